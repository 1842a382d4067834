#pragma once
// The tips-and-tricks document: a small JSON object that says where the tips page is ("url"),
// a hash of its content ("hash"), how many updates were published ("update-count") and how
// many tips it holds ("item-count"). The manager fetches it, keeps it in the user defaults and
// counts the updates the user has not seen.
//
// Both addresses are settings with empty defaults ("kTipsAndTricksConfigUrl",
// "kTipsAndTricksPageUrl"): without a document address nothing is fetched. The document's
// "url" is taken only when it is an https address; anything else (another scheme, a local
// file, one of the app's own links) gives the page address of the settings instead.
//
// Threads: main thread; the completions run there too.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AppStore/CachedDocument.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"

namespace tonaric {

class TipsAndTricksManager : public std::enable_shared_from_this<TipsAndTricksManager> {
public:
    // (the manager, or nothing when it is gone; YES when the document comes from the cache; error)
    using Completion = std::function<void(const std::shared_ptr<TipsAndTricksManager>& manager, bool cached,
                                          const std::optional<platform::Error>& error)>;

    static constexpr const char* kFetchDateKey = "TipsAndTricks_FetchDate";
    static constexpr const char* kConfigKey = "TipsAndTricks_Config";
    static constexpr const char* kViewedUpdateKey = "TipsAndTricks_ViewedUpdate";
    static constexpr const char* kConfigUrlKey = "kTipsAndTricksConfigUrl";
    static constexpr const char* kPageUrlKey = "kTipsAndTricksPageUrl";
    static constexpr const char* kErrorDomain = "TipsAndTricksError";
    static constexpr long long kNoDocumentAddress = 1;
    static const char* className() { return "TipsAndTricksManager"; }

    struct Settings {
        std::string configUrl;  // the document
        std::string pageUrl;    // the page shown when the document names none
        std::shared_ptr<platform::UserDefaults> defaults;
        std::shared_ptr<platform::net::HttpClient> client;  // empty: the app's shared client
    };

    // A manager with the cached document loaded.
    static std::shared_ptr<TipsAndTricksManager> tipsAndTricksManagerWithConfigUrl(Settings settings);
    // With both addresses from the settings in `defaults`.
    static std::shared_ptr<TipsAndTricksManager> newFromSettings(std::shared_ptr<platform::UserDefaults> defaults,
                                                                 std::shared_ptr<platform::net::HttpClient> client = nullptr);

    // With a cached document: a call at once (cached YES). When it is older than `maxAge`
    // seconds, or missing, it is fetched again and the completion called after the fetch.
    void getWithMaxAge(double maxAge, Completion completion);
    // Fetches the document; while a fetch runs, nothing happens and the completion is dropped.
    void refresh(Completion completion);
    bool shouldTryFetchingNewInfoFromAppStore(double maxAge) const;
    void loadCachedInfo();
    void saveInfo();

    // Updates published since the user last looked; 0 also when the document counts fewer
    // than the user has seen.
    std::uint64_t unreadUpdates() const;
    void userDidViewTipsAndTricks();
    std::int64_t updateCountOnLastVisit() const;
    void setUpdateCountOnLastVisit(std::int64_t count);

    std::string tipsAndTricksUrl() const;
    std::optional<std::string> contentHash() const;
    std::int64_t updateCount() const;
    std::optional<double> itemCount() const;
    const platform::Value& configDict() const { return cache_.document; }
    const std::string& configUrl() const { return settings_.configUrl; }
    std::optional<platform::Date> fetchDateTime() const { return cache_.fetchDate; }
    const std::shared_ptr<platform::net::HttpTask>& fetchOperation() const { return fetchOperation_; }

    explicit TipsAndTricksManager(Settings settings);

private:
    Settings settings_;
    CachedDocument cache_{kFetchDateKey, kConfigKey, std::nullopt, platform::Value()};
    std::shared_ptr<platform::net::HttpTask> fetchOperation_;
};

// Whether a page address may be opened from a downloaded document: https with a host.
bool isSecureWebAddress(const std::string& address);

}  // namespace tonaric
