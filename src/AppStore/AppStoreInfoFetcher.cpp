/*
 * Builds a look-up address from an identifier and a country, sends the request and turns the
 * answer into a record or an error. The shorter fetch calls fill in the fetcher's own identifier
 * and the locale's country and end in the three-argument fetchInfoForAppId. That one stores what
 * is being asked before it starts, which lets shouldFetchInfoForAppId recognise a repeat. A
 * generation number ties an answer to its request, so an overtaken answer still reaches its
 * completion but leaves the shared state alone.
 */
#include "AppStore/AppStoreInfoFetcher.h"

#include <cctype>
#include <cstdlib>

#include "AppStore/CachedDocument.h"
#include "Logging/Log.h"
#include "platform/foundation/Text.h"

namespace tonaric {

std::string countryCodeOfLocaleName(const std::string& localeName) {
    // Encoding and modifier are cut off first: "en_us.UTF-8" becomes "en_us" and yields "US".
    // "zh_Hant_TW" yields nothing, because what follows the first underscore is "Hant_TW", not two
    // letters.
    std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    const std::size_t underscore = name.find('_');
    if (underscore == std::string::npos) return {};
    std::string region = name.substr(underscore + 1);
    if (region.size() != 2) return {};
    for (char& c : region) {
        if (!std::isalpha(static_cast<unsigned char>(c))) return {};
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return region;
}

std::string currentLocaleCountryCode() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // The first variable that is set and not empty decides, even when it names no country:
        // with LC_ALL=C and LANG=de_DE the result is empty, not "DE".
        if (value && *value) return countryCodeOfLocaleName(value);
    }
    return {};
}

std::shared_ptr<AppStoreInfoFetcher> AppStoreInfoFetcher::initWithAppStoreId(std::string appStoreId,
                                                                             AppStoreLookupService service) {
    return std::make_shared<AppStoreInfoFetcher>(std::move(appStoreId), std::move(service));
}

AppStoreInfoFetcher::AppStoreInfoFetcher(std::string appStoreId, AppStoreLookupService service)
    : service_(std::move(service)), appStoreId_(std::move(appStoreId)) {
    if (!service_.client) service_.client = platform::net::HttpClient::shared();
}

AppStoreInfoFetcher::Task AppStoreInfoFetcher::fetchInfoForAppCompletion(Completion completion) {
    return fetchInfoForAppId(appStoreId_, std::move(completion));
}

AppStoreInfoFetcher::Task AppStoreInfoFetcher::fetchInfoForAppId(const std::string& appStoreId, Completion completion) {
    return fetchInfoForAppId(appStoreId, currentLocaleCountryCode(), std::move(completion));
}

bool AppStoreInfoFetcher::shouldFetchInfoForAppId(const std::string& appStoreId, const std::string& countryCode) const {
    // No record and no running request means that nothing was asked yet, the last attempt failed
    // or the state was reset, so a failure can be retried.
    if (appStoreInfo_.isNone() && !appStoreFetchOperation_) return true;
    return appStoreId != appStoreId_ || countryCode != countryCode_;
}

std::string AppStoreInfoFetcher::lookupUrl(const std::string& appStoreId, const std::string& countryCode) const {
    std::string url = service_.address;
    // back() needs a non-empty address; fetchInfoForAppId turns an empty one away before it calls
    // this. Identifier 123 and country US give "lookup?id=123&country=US" after the slash.
    if (url.back() != '/') url += '/';
    url += "lookup?id=" + platform::text::percentEncoded(appStoreId, platform::text::PercentEncoding::FormValue);
    // Without a country the service answers from its default store.
    if (!countryCode.empty())
        url += "&country=" + platform::text::percentEncoded(countryCode, platform::text::PercentEncoding::FormValue);
    return url;
}

AppStoreInfoFetcher::Task AppStoreInfoFetcher::fetchInfoForAppId(const std::string& appStoreId,
                                                                 const std::string& countryCode, Completion completion) {
    // An app without a store identifier has no record to look up.
    if (appStoreId.empty()) {
        TN_LOG("app", kLogDebug, "No store identifier: the store record is not looked up");
        return nullptr;
    }
    if (!shouldFetchInfoForAppId(appStoreId, countryCode)) {
        // While the request is still running, the record passed here is None without an error;
        // once it has answered, it is the stored record.
        if (completion) completion(appStoreId, appStoreInfo_, std::nullopt);
        return appStoreFetchOperation_;
    }
    appStoreId_ = appStoreId;
    countryCode_ = countryCode;
    appStoreInfo_ = platform::Value();
    fetchDateTime_ = platform::Date::distantPast();
    if (service_.address.empty()) {
        fetchDateTime_ = platform::Date::now();
        platform::Error error(kErrorDomain, kNoServiceAddress,
                              std::make_shared<const platform::Value>(platform::Value::dictionary(
                                  {{"NSLocalizedDescription", "No address is set for the store look-up service"}})));
        TN_LOG("app", kLogWarning, "[W] Store look-up of %s: no service address is set", appStoreId.c_str());
        if (completion) completion(appStoreId, platform::Value(), error);
        return nullptr;
    }

    platform::net::HttpRequest request;
    request.url = lookupUrl(appStoreId, countryCode);
    request.maxBodyBytes = kRemoteDocumentMaxBytes;
    request.setHeader("Accept", "application/json");
    std::weak_ptr<AppStoreInfoFetcher> weak = weak_from_this();
    // Two overlapping look-ups get, say, 1 and 2. When answer 1 arrives, generation_ is already 2,
    // so that answer writes nothing into the fetcher.
    const std::uint64_t generation = ++generation_;
    platform::net::HttpHandlers handlers;
    handlers.completion = [weak, generation, appStoreId,
                           completion = std::move(completion)](platform::net::HttpResult result) {
        std::optional<platform::Error> error;
        platform::Value record = jsonOfAnswer(result, error);
        if (!error && !record.isDictionary()) {
            error = remoteDocumentError(kErrorDomain, kRemoteDocumentNotAnObject, "The look-up answer is not a JSON object");
            record = platform::Value();
        }
        // A look-up for another identifier or country that started since then owns the state.
        if (auto self = weak.lock(); self && self->generation_ == generation) {
            // The state is settled before the completion runs, so a completion that asks again
            // finds a finished look-up and not a running one.
            self->appStoreInfo_ = error ? platform::Value() : record;
            self->fetchDateTime_ = platform::Date::now();
            self->appStoreFetchOperation_.reset();
        }
        if (error) {
            TN_LOG("app", kLogWarning, "[W] Store look-up of %s failed: %s", appStoreId.c_str(),
                   error->description().c_str());
            if (completion) completion(appStoreId, platform::Value(), error);
        } else if (completion) {
            completion(appStoreId, record, std::nullopt);
        }
    };
    // The handler clears appStoreFetchOperation_, so it has to run after this assignment; an
    // answer delivered inside start would leave a finished request looking like a running one.
    appStoreFetchOperation_ = service_.client->start(std::move(request), std::move(handlers));
    return appStoreFetchOperation_;
}

void AppStoreInfoFetcher::reset() {
    // Raised before the cancel, so whatever the cancelled request still reports no longer matches
    // and cannot write into the cleared state.
    ++generation_;
    if (appStoreFetchOperation_) appStoreFetchOperation_->cancel();
    appStoreFetchOperation_.reset();
    appStoreInfo_ = platform::Value();
    countryCode_.clear();
    fetchDateTime_ = platform::Date::distantPast();
}

}  // namespace tonaric
