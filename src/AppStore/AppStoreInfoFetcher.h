#pragma once
// One look-up of the app's record in the store's public look-up service ("<address>lookup?
// id=<store identifier>&country=<country>"), with duplicate suppression: while a look-up for
// the same identifier and country runs, or after one has answered, asking again starts
// nothing.
//
// Threads: main thread. The HTTP client delivers the answer on the main run loop; the
// request's callbacks hold the fetcher weakly, and a completion runs even when the fetcher
// is gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"

namespace tonaric {

// The country of a locale name such as "en_US.UTF-8" or "de_AT@euro": "US", "AT"; empty
// when the name carries none ("C", "POSIX", "en").
std::string countryCodeOfLocaleName(const std::string& localeName);
// The country of the current locale (LC_ALL, else LC_MESSAGES, else LANG).
std::string currentLocaleCountryCode();

// Where the look-ups go: the service's address (ending in "/"; "lookup" is added) and the
// client that carries them.
struct AppStoreLookupService {
    std::string address;
    std::shared_ptr<platform::net::HttpClient> client;  // empty: the app's shared client
};

class AppStoreInfoFetcher : public std::enable_shared_from_this<AppStoreInfoFetcher> {
public:
    // (store identifier, the answer when it is a dictionary else None, the error or nothing)
    using Completion = std::function<void(const std::string& appStoreId, const platform::Value& record,
                                          const std::optional<platform::Error>& error)>;
    using Task = std::shared_ptr<platform::net::HttpTask>;

    static std::shared_ptr<AppStoreInfoFetcher> initWithAppStoreId(std::string appStoreId, AppStoreLookupService service);

    // A look-up for the fetcher's own identifier and the current locale's country. With an
    // empty identifier nothing is looked up, nothing is returned and the completion never runs.
    Task fetchInfoForAppCompletion(Completion completion);
    Task fetchInfoForAppId(const std::string& appStoreId, Completion completion);
    // The look-up itself: the running request, or nothing.
    Task fetchInfoForAppId(const std::string& appStoreId, const std::string& countryCode, Completion completion);
    // Whether a look-up for this identifier and country has to be made.
    bool shouldFetchInfoForAppId(const std::string& appStoreId, const std::string& countryCode) const;
    // Cancels a running look-up and forgets the record and the country.
    void reset();

    const std::string& appStoreId() const { return appStoreId_; }
    const std::string& countryCode() const { return countryCode_; }
    const platform::Value& appStoreInfo() const { return appStoreInfo_; }
    const Task& appStoreFetchOperation() const { return appStoreFetchOperation_; }
    platform::Date fetchDateTime() const { return fetchDateTime_; }

    // The error of a look-up that cannot be made: the service address is not set.
    static constexpr const char* kErrorDomain = "AppStoreInfoError";
    static constexpr long long kNoServiceAddress = 1;

    AppStoreInfoFetcher(std::string appStoreId, AppStoreLookupService service);

private:
    std::string lookupUrl(const std::string& appStoreId, const std::string& countryCode) const;

    AppStoreLookupService service_;
    std::string appStoreId_;
    std::string countryCode_;
    platform::Value appStoreInfo_;
    Task appStoreFetchOperation_;
    platform::Date fetchDateTime_ = platform::Date::distantPast();
    std::uint64_t generation_ = 0;  // of the newest look-up
};

}  // namespace tonaric
