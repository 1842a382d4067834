#pragma once
// RadioBrowserRepository: the public directory's station list, kept in a cache file and
// fetched again when the file is older than the maximum age (a day for the process-wide
// repository), with the counted sets the directory screens group by.
//
// `load` answers a completion signal (an operation that finishes when stations are there):
// the first call reads the cache file in the background; once it is read, a list older than
// the maximum age (or none at all) is fetched from the directory. Only a successful answer
// whose body is a JSON list replaces the stations and the cache file (written atomically);
// a failed fetch keeps both, records its error and leaves the list due, but a later `load`
// fetches again only after a pause: 30 s after the first failure, twice as long after each
// further one (at most half an hour), until a fetch works. A directory out of reach is so not
// asked again and again by every reader that waits on a load, and the log gets one line for
// a run of failures, not one per attempt. `retry` (the user asked) fetches at once.
//
// Threads: the repository belongs to the main thread: call it there; its signals finish
// there and `stations` changes there. Reading and parsing the file, and parsing a fetched
// list, run on background queues, as do the counted sets: they are ready when the stations
// are stored, so no first read stalls the main thread.

#include "RadioDirectory/RadioBrowser/CountedSet.h"
#include "RadioDirectory/RadioBrowser/RadioBrowserAPI.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/Value.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace tonaric {

// What others need of the directory: its stations' icons by stream address.
class RadioStationRepositoryProtocol {
public:
    virtual ~RadioStationRepositoryProtocol() = default;
    virtual std::shared_ptr<platform::Operation> load() = 0;
    // The "favicon" of the first station whose "url" is exactly this text; nothing when none.
    virtual std::optional<std::string> iconUrlForStreamUrl(const std::string& streamUrl) const = 0;
};

class RadioBrowserRepository : public platform::Observable, public RadioStationRepositoryProtocol {
public:
    static constexpr const char* kErrorDomain = "RadioBrowserRepository";
    // A successful answer whose body is not a JSON list of stations.
    static constexpr long long kNotAStationListError = 1;
    static constexpr double kDefaultMaxCacheAge = 86400;
    // The pause after the first failed fetch, and the longest one.
    static constexpr double kFirstRetryDelay = 30;
    static constexpr double kLongestRetryDelay = 1800;

    // The process-wide repository: "RadioBrowserCache.json" in the caches folder, a day old
    // at most, the mirror hosts of the standard defaults.
    static std::shared_ptr<RadioBrowserRepository> sharedInstance();
    // Without a file the repository reads and writes no cache. `api` empty: one over the
    // standard defaults' mirror hosts, made on first use.
    static std::shared_ptr<RadioBrowserRepository> create(std::optional<std::filesystem::path> cacheFilename,
                                                         double maxCacheAge,
                                                         std::shared_ptr<RadioBrowserAPI> api = nullptr);

    std::shared_ptr<platform::Operation> load() override;
    // As `load`, without waiting for the pause after failed fetches.
    std::shared_ptr<platform::Operation> retry();
    std::optional<std::string> iconUrlForStreamUrl(const std::string& streamUrl) const override;

    // The station objects as the directory sent them (an array), or None before any list.
    platform::Value stations() const;
    // Counted sets of the stations' "country", "language", "tags" (lower case, split at ","),
    // "codec" (the same) and "bitrate" values; nothing while there are no stations.
    std::shared_ptr<const CountedSet> countries() const;
    std::shared_ptr<const CountedSet> languages() const;
    std::shared_ptr<const CountedSet> tags() const;
    std::shared_ptr<const CountedSet> codecs() const;
    std::shared_ptr<const CountedSet> bitrates() const;
    // When the stations were downloaded; nothing until the cache was read.
    std::optional<platform::Date> refreshTimestamp() const { return refreshTimestamp_; }
    std::optional<platform::Error> error() const { return error_; }
    // While fetches fail: how long until `load` fetches again (zero once it may); nothing
    // otherwise.
    std::optional<platform::Clock::Duration> timeUntilNextFetch() const;
    // The failed fetches since the last one that worked.
    int failedFetches() const { return failedFetches_; }
    // While the cache is read or the list fetched (observable as "loading"); `error` says how
    // the last fetch ended once it is over.
    bool isLoading() const { return pendingLoads_ > 0; }
    const std::optional<std::filesystem::path>& cacheFilename() const { return cacheFilename_; }
    double maxCacheAge() const { return maxCacheAge_; }
    std::shared_ptr<RadioBrowserAPI> api();
    std::string debugDescription() const;

    // "stations" and "loading" are observable.
    std::any valueForKey(std::string_view key) const override;

    // The stations with everything derived from them; built off the main thread.
    struct Snapshot;

private:
    RadioBrowserRepository(std::optional<std::filesystem::path> cacheFilename, double maxCacheAge,
                           std::shared_ptr<RadioBrowserAPI> api);
    std::shared_ptr<platform::Operation> loadCache();
    std::shared_ptr<platform::Operation> syncIfCacheIsExpired();
    std::shared_ptr<platform::Operation> sync();
    void storeStations(std::shared_ptr<const Snapshot> snapshot);
    void fetchEnded(const std::optional<platform::Error>& error);
    std::weak_ptr<RadioBrowserRepository> weakSelf();

    std::optional<std::filesystem::path> cacheFilename_;
    double maxCacheAge_;
    std::shared_ptr<RadioBrowserAPI> api_;
    std::shared_ptr<const Snapshot> snapshot_;
    std::optional<platform::Date> refreshTimestamp_;
    std::optional<platform::Error> error_;
    std::optional<platform::Clock::TimePoint> nextFetchAt_;  // monotonic
    int failedFetches_ = 0;
    std::shared_ptr<platform::Operation> loadOperation_;
    std::shared_ptr<platform::Operation> syncOperation_;
    int pendingLoads_ = 0;
    void loadBegan();
    void loadEnded();
};

struct RadioBrowserRepository::Snapshot {
    platform::Value stations;  // an array
    CountedSet countries, languages, tags, codecs, bitrates;
    // "url" to the "favicon" of the first station with that address.
    std::unordered_map<std::string, std::optional<std::string>> iconByStreamUrl;

    static std::shared_ptr<const Snapshot> make(platform::Value stations);
};

}  // namespace tonaric
