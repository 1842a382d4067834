/*
 * Fetches a small JSON document over HTTP, keeps it in a cache backed by the user defaults, and
 * answers questions about the tips page from that cached copy. A fetch goes from getWithMaxAge to
 * refresh, whose handler stores the answer, saves it and then calls the caller's completion. The
 * accessors read the cached document afresh at each call, so they follow a new document at once
 * and fall back to defaults while there is none. The count the user last saw lives under its own
 * defaults key, apart from the document, so a newly fetched document does not reset it.
 */
#include "AppStore/TipsAndTricksManager.h"

#include <charconv>
#include <cmath>

#include "Logging/Log.h"
#include "platform/net/Url.h"

namespace tonaric {

namespace {

// Writes the shortest text that reads back as the same double, with a point whatever the locale:
// 1700000000.25 becomes "1700000000.25". The fraction keeps two requests within one second apart.
// Should the buffer be too small, std::to_string with its six decimals stands in.
std::string tipsRequestTimeText(double seconds) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    return ec == std::errc() ? std::string(buffer, end) : std::to_string(seconds);
}

}  // namespace

bool isSecureWebAddress(const std::string& address) {
    return platform::net::webAddressScheme(address) == "https";
}

// Loading is a separate step after construction, so a manager built directly through the
// constructor starts with an empty document until loadCachedInfo is called.
std::shared_ptr<TipsAndTricksManager> TipsAndTricksManager::tipsAndTricksManagerWithConfigUrl(Settings settings) {
    auto manager = std::make_shared<TipsAndTricksManager>(std::move(settings));
    manager->loadCachedInfo();
    return manager;
}

std::shared_ptr<TipsAndTricksManager> TipsAndTricksManager::newFromSettings(
    std::shared_ptr<platform::UserDefaults> defaults, std::shared_ptr<platform::net::HttpClient> client) {
    if (!defaults) defaults = platform::UserDefaults::standard();
    Settings settings;
    settings.configUrl = defaults->stringForKey(kConfigUrlKey).value_or("");
    settings.pageUrl = defaults->stringForKey(kPageUrlKey).value_or("");
    settings.defaults = std::move(defaults);
    settings.client = std::move(client);
    return tipsAndTricksManagerWithConfigUrl(std::move(settings));
}

// Fills in missing defaults and client here, so the other methods use both without testing them.
TipsAndTricksManager::TipsAndTricksManager(Settings settings) : settings_(std::move(settings)) {
    if (!settings_.defaults) settings_.defaults = platform::UserDefaults::standard();
    if (!settings_.client) settings_.client = platform::net::HttpClient::shared();
}

void TipsAndTricksManager::loadCachedInfo() { cache_.load(*settings_.defaults); }

void TipsAndTricksManager::saveInfo() {
    if (!cache_.save(*settings_.defaults))
        TN_LOG("app", kLogWarning, "[W] The tips-and-tricks document could not be kept in the settings (a text in it "
                                   "is no settings value); it is fetched again next time");
}

bool TipsAndTricksManager::shouldTryFetchingNewInfoFromAppStore(double maxAge) const { return cache_.isStale(maxAge); }

// The completion can run twice: with a stale cached document, once at once and once after the
// fetch. With a fresh one it runs once, and if a fetch is already running the second call does not
// come. The first call must use the completion before it is moved into refresh. shared_from_this
// needs the manager to be owned by a shared_ptr.
void TipsAndTricksManager::getWithMaxAge(double maxAge, Completion completion) {
    if (cache_.document.exists() && completion) completion(shared_from_this(), true, std::nullopt);
    if (shouldTryFetchingNewInfoFromAppStore(maxAge)) refresh(std::move(completion));
}

void TipsAndTricksManager::refresh(Completion completion) {
    // A set operation is the mark of a running fetch; the handler clears it when the answer
    // arrives.
    if (fetchOperation_) return;
    if (settings_.configUrl.empty()) {
        TN_LOG("app", kLogDebug, "No tips-and-tricks document address is set: nothing fetched");
        platform::Error error(kErrorDomain, kNoDocumentAddress,
                              std::make_shared<const platform::Value>(platform::Value::dictionary(
                                  {{"NSLocalizedDescription", "No address is set for the tips-and-tricks document"}})));
        if (completion) completion(shared_from_this(), false, error);
        return;
    }
    // A new address every time, so that no cache between here and the maker answers.
    const bool hasQuery = settings_.configUrl.find('?') != std::string::npos;
    // The time joins an existing query with "&" and otherwise starts one: "doc?lang=en" becomes
    // "doc?lang=en&v=1700000000.25", "doc" becomes "doc?v=1700000000.25".
    platform::net::HttpRequest request;
    request.maxBodyBytes = kRemoteDocumentMaxBytes;
    request.url = settings_.configUrl + (hasQuery ? "&v=" : "?v=") +
                  tipsRequestTimeText(platform::Date::now().secondsSince1970);
    // The handler holds the manager weakly, so a running fetch does not keep it alive. If it is
    // gone, nothing is stored, but the completion still runs with a null manager.
    std::weak_ptr<TipsAndTricksManager> weak = weak_from_this();
    platform::net::HttpHandlers handlers;
    handlers.completion = [weak, completion = std::move(completion)](platform::net::HttpResult result) {
        std::optional<platform::Error> error;
        const platform::Value answer = jsonOfAnswer(result, error);
        auto self = weak.lock();
        if (self) {
            // The date moves after a failed fetch too, but only in memory; the document and the
            // saved copy change only on success. The operation is cleared before the completion
            // runs, so a completion may start another refresh.
            self->cache_.fetchDate = platform::Date::now();
            self->fetchOperation_.reset();
            if (!error) {
                // An answer that parses but is no dictionary replaces the old document with an
                // empty value.
                self->cache_.document = answer.isDictionary() ? answer : platform::Value();
                self->saveInfo();
            }
        }
        if (error)
            TN_LOG("app", kLogWarning, "[W] The tips-and-tricks document could not be fetched: %s",
                   error->description().c_str());
        if (completion) completion(self, false, error);
    };
    fetchOperation_ = settings_.client->start(std::move(request), std::move(handlers));
}

// The comparison comes before the subtraction, so a lower published count cannot wrap to a huge
// unsigned number: 12 published and 9 seen give 3, 9 and 12 give 0.
std::uint64_t TipsAndTricksManager::unreadUpdates() const {
    const std::int64_t published = updateCount(), seen = updateCountOnLastVisit();
    return published > seen ? static_cast<std::uint64_t>(published - seen) : 0;
}

void TipsAndTricksManager::userDidViewTipsAndTricks() { setUpdateCountOnLastVisit(updateCount()); }

std::int64_t TipsAndTricksManager::updateCountOnLastVisit() const {
    return settings_.defaults->integerForKey(kViewedUpdateKey);
}

void TipsAndTricksManager::setUpdateCountOnLastVisit(std::int64_t count) {
    settings_.defaults->set(kViewedUpdateKey, count);
}

std::string TipsAndTricksManager::tipsAndTricksUrl() const {
    const platform::Value& url = cache_.document["url"];
    if (url.isString() && isSecureWebAddress(url.string())) return url.string();
    if (url.exists())
        TN_LOG("app", kLogWarning, "[W] The tips-and-tricks document names a page that is not an https address; "
               "the configured page is used instead");
    return settings_.pageUrl;
}

std::optional<std::string> TipsAndTricksManager::contentHash() const {
    const platform::Value& hash = cache_.document["hash"];
    if (!hash.isString()) return std::nullopt;
    return hash.string();
}

std::int64_t TipsAndTricksManager::updateCount() const {
    const platform::Value& count = cache_.document["update-count"];
    if (auto i = count.getInteger(); i && !count.isBool()) return *i;
    // A count written as 12.0 is still a count; what no integer can hold is none.
    if (const auto d = count.getDouble(); count.isDouble() && std::isfinite(*d) && std::fabs(*d) < 9.0e18)
        return static_cast<std::int64_t>(*d);
    return 0;
}

std::optional<double> TipsAndTricksManager::itemCount() const {
    const platform::Value& count = cache_.document["item-count"];
    if (!(count.isInteger() || count.isDouble())) return std::nullopt;
    return count.getDouble();
}

}  // namespace tonaric
