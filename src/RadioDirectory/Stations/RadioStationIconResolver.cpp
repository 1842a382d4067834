/*
 * Finds cover art for radio stations by fetching each one's home page and taking the first usable
 * image address from its HTML. A station enters the pending list before its request starts and
 * leaves it whatever the outcome. That list both prevents a second request for the same station
 * and tells when the batch is over: once it is empty, the changed icons are saved together.
 */
#include "RadioDirectory/Stations/RadioStationIconResolver.h"

#include "Logging/Log.h"
#include "RadioDirectory/Stations/StationIconLinks.h"
#include "Categories/WebAddress.h"
#include "platform/foundation/Utf8.h"

#include <algorithm>
#include <exception>

namespace tonaric {

namespace {

// A page cut at the size limit may end inside a character: that piece goes.
std::string_view withoutCutCharacter(std::string_view body) {
    // Steps back over at most three continuation bytes to the lead byte, whose high bits give the
    // character's full length. A page ending in E2 82 has back 1 and needs 3 bytes, so both go;
    // one ending in C3 A9 is complete and stays. If there is no lead byte, the text is returned as
    // it is, before the index below could wrap around.
    std::size_t back = 0;
    while (back < 3 && back < body.size() && (static_cast<unsigned char>(body[body.size() - 1 - back]) & 0xC0) == 0x80)
        ++back;
    if (back == body.size()) return body;
    const auto lead = static_cast<unsigned char>(body[body.size() - 1 - back]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (length > back + 1) return body.substr(0, body.size() - 1 - back);
    return body;
}

std::string joinedIconUrls(const std::vector<std::string>& urls) {
    std::string out = "(";
    for (std::size_t i = 0; i < urls.size(); ++i) out += (i ? ", " : "") + urls[i];
    return out + ")";
}

}  // namespace

std::shared_ptr<RadioStationIconResolver> RadioStationIconResolver::sharedInstance() {
    static const auto instance = std::make_shared<RadioStationIconResolver>();
    return instance;
}

RadioStationIconResolver::RadioStationIconResolver(std::shared_ptr<platform::net::HttpClient> client)
    : client_(client ? std::move(client) : platform::net::HttpClient::shared()) {}

std::vector<std::string> RadioStationIconResolver::imageUrlsFromHtml(std::string_view html, const std::string& baseUrl) {
    return station_icons::imageUrlsFromHtml(html, baseUrl);
}

std::optional<std::int64_t> RadioStationIconResolver::widthFromAppleTouchIconLink(std::string_view tag) {
    return station_icons::widthFromAppleTouchIconLink(tag);
}

// Compares pointers, so two objects that describe the same station count as different.
bool RadioStationIconResolver::isPending(const AudioEntity::Ptr& station) const {
    return std::find(pendingResolves_.begin(), pendingResolves_.end(), station) != pendingResolves_.end();
}

void RadioStationIconResolver::resolve(const std::vector<AudioEntity::Ptr>& stations) {
    for (const auto& station : stations) {
        if (!station || !station->coverArtUrlValue().empty()) continue;
        const std::string homePage = station->homePageUrlValue();
        if (homePage.empty() || isPending(station)) continue;
        if (!isWebAddress(homePage)) {
            TN_LOG("radio", kLogError, "[E] RadioStationIconResolver: not a web page: %s", homePage.c_str());
            continue;
        }
        // Listed before the request starts, so that its completion finds the entry and a station
        // given twice in one call is asked for once.
        pendingResolves_.push_back(station);
        platform::net::HttpRequest request;
        request.url = homePage;
        request.timeoutSeconds = kHomePageTimeoutSeconds;
        request.keepBodyBytes = kHomePageMaxBytes;
        // The request holds the station but not the resolver: if the resolver goes away first, the
        // answer is dropped. The weak pointer works just for a resolver owned by a shared_ptr.
        std::weak_ptr<RadioStationIconResolver> weak = weak_from_this();
        platform::net::HttpHandlers handlers;
        handlers.completion = [weak, station, homePage](platform::net::HttpResult r) {
            if (auto self = weak.lock()) self->pageArrived(station, homePage, r);
        };
        client_->start(std::move(request), std::move(handlers));
    }
}

void RadioStationIconResolver::pageArrived(const AudioEntity::Ptr& station, const std::string& homePage,
                                           const platform::net::HttpResult& r) {
    if (!r.ok()) {
        TN_LOG("radio", kLogError, "[E] RadioStationIconResolver: %s", r.error->description().c_str());
        removePendingResolveForRadioStation(station);
        return;
    }
    // An exception is caught here so that the removal below still runs; a station left pending
    // would be skipped by later calls and would hold back the save.
    try {
        std::string_view page = r.response.body;
        if (r.response.truncated) page = withoutCutCharacter(page);
        if (!page.empty() && platform::utf8::isValid(page)) {
            const auto urls = imageUrlsFromHtml(page, homePage);
            TN_LOG("radio", kLogInfo, "Image Urls for %s = %s", station->nameValue().c_str(), joinedIconUrls(urls).c_str());
            auto usable = std::find_if(urls.begin(), urls.end(), [](const std::string& u) { return isWebAddress(u); });
            if (usable != urls.end()) station->setCoverArtUrl(*usable);
        }
    } catch (const std::exception& e) {
        TN_LOG("radio", kLogError, "[E] RadioStationIconResolver::resolve(): failed with exception %s", e.what());
    }
    removePendingResolveForRadioStation(station);
}

void RadioStationIconResolver::removePendingResolveForRadioStation(const AudioEntity::Ptr& station) {
    // The station must not be a reference into this list, since it is used again after the erase;
    // the callers pass the copy held by the request's handler.
    pendingResolves_.erase(std::remove(pendingResolves_.begin(), pendingResolves_.end(), station), pendingResolves_.end());
    if (!pendingResolves_.empty() || !station) return;
    // With three stations pending, the first two answers end above and the third saves. The
    // context used is that of the last station to finish.
    if (auto context = station->context(); context && context->hasChanges()) {
        platform::Error error;
        if (!context->save(&error))
            TN_LOG("radio", kLogError, "[E] RadioStationIconResolver: saving the icons failed: %s",
                   error.description().c_str());
    }
}

}  // namespace tonaric
