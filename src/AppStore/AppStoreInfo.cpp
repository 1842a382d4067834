/*
 * Answers callers with the cached store record and, when that is too old or incomplete, with a
 * freshly fetched one. The two factories build the object and load the cache from the user
 * defaults; getWithMaxAge hands out that state first and passes the same completion on to refresh.
 * refresh works through a fetcher that is kept until a record arrives, which is then put in the
 * cache, dated and written back to the defaults.
 */
#include "AppStore/AppStoreInfo.h"

#include "Logging/Log.h"

namespace tonaric {

std::shared_ptr<AppStoreInfo> AppStoreInfo::newWithAppId(std::string appStoreId,
                                                         std::shared_ptr<platform::UserDefaults> defaults,
                                                         AppStoreLookupService service) {
    auto info = std::make_shared<AppStoreInfo>(std::move(appStoreId), std::move(defaults), std::move(service));
    // The constructor does not load, so an object built directly has an empty cache until loadInfo
    // runs.
    info->loadInfo();
    return info;
}

std::shared_ptr<AppStoreInfo> AppStoreInfo::newFromSettings(std::shared_ptr<platform::UserDefaults> defaults,
                                                            std::shared_ptr<platform::net::HttpClient> client) {
    if (!defaults) defaults = platform::UserDefaults::standard();
    AppStoreLookupService service;
    service.address = defaults->stringForKey(kLookupAddressKey).value_or(kDefaultLookupAddress);
    service.client = std::move(client);
    std::string id = defaults->stringForKey(kAppStoreIdKey).value_or("");
    return newWithAppId(std::move(id), std::move(defaults), std::move(service));
}

AppStoreInfo::AppStoreInfo(std::string appStoreId, std::shared_ptr<platform::UserDefaults> defaults,
                           AppStoreLookupService service)
    : appStoreId_(std::move(appStoreId)), defaults_(std::move(defaults)), service_(std::move(service)) {
    if (!defaults_) defaults_ = platform::UserDefaults::standard();
}

void AppStoreInfo::loadInfo() { cache_.load(*defaults_); }

void AppStoreInfo::saveInfo() {
    if (!cache_.save(*defaults_))
        TN_LOG("app", kLogWarning, "[W] The store record could not be kept in the settings (a text in it is no "
                                   "settings value); it is looked up again next time");
}

bool AppStoreInfo::shouldTryFetchingNewInfoFromAppStore(double maxAge) const { return cache_.isStale(maxAge); }

void AppStoreInfo::getWithMaxAge(double maxAge, Completion completion) {
    // This call comes before the age check and the move below, so the completion is still whole
    // here and sees the old record even when a look-up follows.
    if (completion) completion(appStoreId_, cache_.document, true, std::nullopt);
    if (shouldTryFetchingNewInfoFromAppStore(maxAge)) refresh(std::move(completion));
}

void AppStoreInfo::refresh(Completion completion) {
    if (!fetcher_) fetcher_ = AppStoreInfoFetcher::initWithAppStoreId(appStoreId_, service_);
    // The answer drops the fetcher, possibly before this call returns.
    const std::shared_ptr<AppStoreInfoFetcher> fetcher = fetcher_;
    std::weak_ptr<AppStoreInfo> weak = weak_from_this();
    fetcher->fetchInfoForAppCompletion(
        [weak, completion = std::move(completion)](const std::string& id, const platform::Value& record,
                                                   const std::optional<platform::Error>& error) {
            // Only a record replaces the cache. After a failure the old record and its date stay,
            // so a stale cache remains stale and the next getWithMaxAge tries again.
            if (auto self = weak.lock(); self && record.exists()) {
                self->cache_.document = record;
                self->cache_.fetchDate = platform::Date::now();
                self->saveInfo();
                self->fetcher_.reset();
            }
            if (completion) completion(id, record, false, error);
        });
}

}  // namespace tonaric
