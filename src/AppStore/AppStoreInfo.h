#pragma once
// The app's own record in the store, kept in the user defaults for a while: how many ratings
// the running version has and where its store page is. The record is looked up again when it
// is older than the caller's maximum age, or incomplete.
//
// The store identifier and the look-up service's address are settings ("kAppStoreId",
// "kAppStoreLookupAddress"). A build that has no store identifier (the default) looks nothing
// up: its first completion runs at once without a record, and no second one follows.
//
// Threads: main thread; the completions run there too.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AppStore/AppStoreInfoFetcher.h"
#include "AppStore/CachedDocument.h"
#include "platform/foundation/UserDefaults.h"

namespace tonaric {

class AppStoreInfo : public std::enable_shared_from_this<AppStoreInfo> {
public:
    // (store identifier, the record or None, YES when it comes from the cache, error or nothing)
    using Completion = std::function<void(const std::string& appStoreId, const platform::Value& record, bool cached,
                                          const std::optional<platform::Error>& error)>;

    static constexpr const char* kFetchDateKey = "AppStoreInfo_FetchDate";
    static constexpr const char* kInfoKey = "AppStoreInfo_AppStoreInfo";
    static constexpr const char* kAppStoreIdKey = "kAppStoreId";
    static constexpr const char* kLookupAddressKey = "kAppStoreLookupAddress";
    // The store's public look-up service.
    static constexpr const char* kDefaultLookupAddress = "https://itunes.apple.com/";
    static const char* className() { return "AppStoreInfo"; }

    // For that identifier, with the cached record loaded from `defaults`.
    static std::shared_ptr<AppStoreInfo> newWithAppId(std::string appStoreId, std::shared_ptr<platform::UserDefaults> defaults,
                                                      AppStoreLookupService service);
    // With the identifier and the service address of the settings in `defaults`.
    static std::shared_ptr<AppStoreInfo> newFromSettings(std::shared_ptr<platform::UserDefaults> defaults,
                                                         std::shared_ptr<platform::net::HttpClient> client = nullptr);

    // Calls the completion at once with the cached state (cached YES), then, when the cache is
    // older than `maxAge` seconds or incomplete, looks up again and calls it a second time.
    void getWithMaxAge(double maxAge, Completion completion);
    // Looks up now; the completion gets cached NO.
    void refresh(Completion completion);
    bool shouldTryFetchingNewInfoFromAppStore(double maxAge) const;
    void loadInfo();
    void saveInfo();

    const std::string& appStoreId() const { return appStoreId_; }
    const platform::Value& appStoreInfo() const { return cache_.document; }
    std::optional<platform::Date> fetchDateTime() const { return cache_.fetchDate; }
    const std::shared_ptr<AppStoreInfoFetcher>& fetcher() const { return fetcher_; }

    AppStoreInfo(std::string appStoreId, std::shared_ptr<platform::UserDefaults> defaults, AppStoreLookupService service);

private:
    std::string appStoreId_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    AppStoreLookupService service_;
    CachedDocument cache_{kFetchDateKey, kInfoKey, std::nullopt, platform::Value()};
    std::shared_ptr<AppStoreInfoFetcher> fetcher_;
};

}  // namespace tonaric
