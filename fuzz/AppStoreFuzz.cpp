// Fuzz target over the answers of the store look-up service and the tips-and-tricks document:
// the input is an answer's body, read as JSON as the fetchers read it; the look-up readers take
// their values from it; and when it is an object it is kept in in-memory user defaults as the
// cached document (and, when it can be stored, written as a property list in both formats and
// read back, which must give it again), then read by the tips manager: page address, hash,
// update and item counts, unread updates.
#include <cstddef>
#include <cstdint>
#include <string>

#include "AppStore/AppStoreLookup.h"
#include "AppStore/CachedDocument.h"
#include "AppStore/TipsAndTricksManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/net/HttpClient.h"

namespace {

volatile size_t g_storeSink;

size_t storeFuzzText(const std::optional<std::string>& s) { return s ? s->size() + 1 : 0; }
size_t storeFuzzNumber(const std::optional<double>& d) { return d ? static_cast<size_t>(*d != 0) + 1 : 0; }

size_t readLookupAnswer(const platform::Value& answer) {
    using namespace tonaric;
    size_t n = asl_resultDict(answer) != nullptr;
    n += storeFuzzNumber(asl_averageUserRatingForCurrentVersion(answer)) +
         storeFuzzNumber(asl_userRatingCountForCurrentVersion(answer)) + storeFuzzNumber(asl_averageUserRating(answer)) +
         storeFuzzNumber(asl_userRatingCount(answer));
    for (auto reader : {asl_appStoreUrl, asl_developerUrl, asl_appSupportUrl, asl_appStoreVersion, asl_appStoreDescription,
                        asl_appStoreFirstReleaseDate, asl_appStoreReleaseDate, asl_appStoreReleaseNotes})
        n += storeFuzzText(reader(answer));
    return n;
}

// What the user defaults file does with the document: a value it accepts must come back whole.
void checkStoredRoundTrip(const platform::Value& document) {
    if (!platform::isPropertyListValue(document)) return;
    for (auto format : {platform::PropertyListFormat::Xml, platform::PropertyListFormat::Binary}) {
        const auto bytes = platform::serializePropertyList(document, format);
        if (!bytes) continue;
        if (platform::parsePropertyList(*bytes) != document) __builtin_trap();
    }
}

size_t readTipsDocument(const platform::Value& document) {
    static const auto client = platform::net::HttpClient::shared();
    auto defaults = platform::UserDefaults::inMemory();
    if (!defaults->set(tonaric::TipsAndTricksManager::kConfigKey, document)) return 0;
    defaults->set(tonaric::TipsAndTricksManager::kFetchDateKey, platform::Date::now());
    auto manager = tonaric::TipsAndTricksManager::tipsAndTricksManagerWithConfigUrl(
        {"https://tips.example/config.json", "https://tips.example/page", defaults, client});
    size_t n = manager->tipsAndTricksUrl().size() + storeFuzzText(manager->contentHash()) +
               storeFuzzNumber(manager->itemCount()) + manager->unreadUpdates();
    manager->userDidViewTipsAndTricks();
    return n + static_cast<size_t>(manager->updateCountOnLastVisit() == manager->updateCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::net::HttpResult answer;
    answer.response.status = 200;
    answer.response.body.assign(reinterpret_cast<const char*>(data), size);
    std::optional<platform::Error> error;
    const platform::Value json = tonaric::jsonOfAnswer(answer, error);
    size_t n = readLookupAnswer(json);
    if (json.isDictionary()) {
        checkStoredRoundTrip(json);
        n += readTipsDocument(json);
    }
    g_storeSink = g_storeSink + n;
    return 0;
}
