/*
 * Holds one immutable snapshot of the station list and decides when to replace it. A load begins
 * with a single cache read, which stores snapshot and timestamp on the main loop; its completion
 * then checks the age and may start a fetch. The fetch follows the same path: parse and count in
 * the background, store on the main loop, then finish the signal. Members are changed on the main
 * loop without locks, so background blocks carry copies and a weak pointer and post back. A failed
 * fetch leaves snapshot and timestamp alone and sets the time before which a load starts no other.
 */
#include "RadioDirectory/RadioBrowser/RadioBrowserRepository.h"

#include "Categories/OperationChaining.h"
#include "Categories/ValueCoercion.h"
#include "Logging/Log.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tonaric {

namespace {

// Lower case, split at ",", trimmed, empty pieces left out.
void countCommaSeparated(CountedSet& set, const platform::Value& value) {
    auto text = stringify(value);
    if (!text || text->empty()) return;
    const std::string lower = platform::text::lowercased(*text);
    // "Pop, Rock,,jazz" counts "pop", "rock" and "jazz" once each. After a trailing comma, start
    // equals the size, where substr still gives a valid empty piece. A tag that one station lists
    // twice counts twice.
    std::size_t start = 0;
    while (start <= lower.size()) {
        std::size_t comma = lower.find(',', start);
        std::size_t end = comma == std::string::npos ? lower.size() : comma;
        std::string piece = platform::text::trimmed(std::string_view(lower).substr(start, end - start));
        if (!piece.empty()) set.add(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

// The text is counted as it stands, so two spellings of a country are two entries. Missing and
// null fields are left out before they can be turned into text and counted as a value.
void countValue(CountedSet& set, const platform::Value& value) {
    if (value.isNone() || value.isNull()) return;
    if (auto text = stringify(value)) set.add(*text);
}

// The file's modification time; nothing when it cannot be read.
std::optional<platform::Date> modificationDateOfRadioCache(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return platform::Date(static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
}

void setModificationDateOfRadioCache(const std::filesystem::path& path, platform::Date date) {
    // Rounding down keeps the nanoseconds from going negative, also before 1970: -0.25 becomes -1
    // s and 750000000 ns, 100.25 becomes 100 s and 250000000 ns.
    double whole = std::floor(date.secondsSince1970);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(whole);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((date.secondsSince1970 - whole) * 1e9);
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A signal that finishes on a later turn of the main loop.
std::shared_ptr<platform::Operation> finishedSoonRadioSignal(const char* name) {
    // The start is posted rather than done here, so the caller has the rest of its turn to chain
    // completions onto a signal that is not yet finished.
    auto signal = std::make_shared<platform::Operation>(name);
    platform::RunLoop::main().post([signal] { signal->start(); });
    return signal;
}

}  // namespace

std::shared_ptr<const RadioBrowserRepository::Snapshot> RadioBrowserRepository::Snapshot::make(platform::Value stations) {
    auto s = std::make_shared<Snapshot>();
    for (const auto& station : stations.arrayItems()) {
        countValue(s->countries, station["country"]);
        countValue(s->languages, station["language"]);
        countValue(s->bitrates, station["bitrate"]);
        countCommaSeparated(s->tags, station["tags"]);
        countCommaSeparated(s->codecs, station["codec"]);
        if (const std::string* url = station["url"].getString()) {
            const platform::Value& icon = station["favicon"];
            // emplace leaves an existing entry alone, which is how the first station with an
            // address wins, even when it has no icon and a later one does.
            s->iconByStreamUrl.emplace(*url, icon.isNone() || icon.isNull() ? std::nullopt : stringify(icon));
        }
    }
    // Moved last, because the loop above still reads the stations through this value.
    s->stations = std::move(stations);
    return s;
}

std::shared_ptr<RadioBrowserRepository> RadioBrowserRepository::sharedInstance() {
    static const auto instance =
        create(platform::files::cacheFolder() / "RadioBrowserCache.json", kDefaultMaxCacheAge);
    return instance;
}

std::shared_ptr<RadioBrowserRepository> RadioBrowserRepository::create(
    std::optional<std::filesystem::path> cacheFilename, double maxCacheAge, std::shared_ptr<RadioBrowserAPI> api) {
    // The constructor is private, so make_shared cannot reach it. The object must be owned by a
    // shared_ptr, since weakSelf relies on shared_from_this.
    return std::shared_ptr<RadioBrowserRepository>(
        new RadioBrowserRepository(std::move(cacheFilename), maxCacheAge, std::move(api)));
}

RadioBrowserRepository::RadioBrowserRepository(std::optional<std::filesystem::path> cacheFilename, double maxCacheAge,
                                               std::shared_ptr<RadioBrowserAPI> api)
    : cacheFilename_(std::move(cacheFilename)), maxCacheAge_(maxCacheAge), api_(std::move(api)) {}

std::weak_ptr<RadioBrowserRepository> RadioBrowserRepository::weakSelf() {
    return std::static_pointer_cast<RadioBrowserRepository>(shared_from_this());
}

// Made on first use and then kept: the mirror hosts are read from the defaults once, and a later
// change of the setting does not reach this repository.
std::shared_ptr<RadioBrowserAPI> RadioBrowserRepository::api() {
    if (!api_)
        api_ = std::make_shared<RadioBrowserAPI>(
            RadioBrowserAPI::mirrorHostsFromDefaults(*platform::UserDefaults::standard()));
    return api_;
}

// ---- load

std::shared_ptr<platform::Operation> RadioBrowserRepository::load() {
    std::shared_ptr<platform::Operation> signal = loadCache();
    // Once the cache has been read, its finished signal is of no use to a new caller, so the
    // answer is the fetch, if one is due or running. Until then the caller gets the signal of the
    // cache read, and the age check is chained onto it.
    if (signal->isFinished()) {
        signal = syncIfCacheIsExpired();
    } else {
        // Completions chained before this one (the caller's earlier ones) all stay.
        auto weak = weakSelf();
        // Several loads during the cache read chain several of these checks; sync hands back the
        // running operation, so they still lead to one fetch.
        kwx_addCompletionBlock(signal, [weak] {
            if (auto self = weak.lock()) self->syncIfCacheIsExpired();
        });
    }
    if (!signal || signal->isFinished()) return finishedSoonRadioSignal("load");
    return signal;
}

// This lifts the pause but leaves the failure count, so if the fetch after three failures fails
// too, the next pause is 240 s, not 30 s. A list within its maximum age is still not fetched.
std::shared_ptr<platform::Operation> RadioBrowserRepository::retry() {
    nextFetchAt_.reset();
    return load();
}

std::optional<platform::Clock::Duration> RadioBrowserRepository::timeUntilNextFetch() const {
    if (!nextFetchAt_) return std::nullopt;
    return std::max(platform::Clock::Duration::zero(), *nextFetchAt_ - platform::Clock::monotonicNow());
}

std::shared_ptr<platform::Operation> RadioBrowserRepository::loadCache() {
    // The operation is kept after it finishes, so the file is read once in the life of the
    // repository.
    if (loadOperation_) return loadOperation_;
    auto signal = std::make_shared<platform::Operation>("loadCache");
    loadOperation_ = signal;
    loadBegan();
    auto weak = weakSelf();
    auto path = cacheFilename_;
    platform::DispatchQueue::global(platform::QualityOfService::UserInitiated).async([weak, path, signal] {
        // The distant past stands for "no usable list": without a file, or with one that cannot be
        // read or parsed, the list counts as expired and a fetch is due. A file that does not
        // exist is not recorded as an error.
        platform::Date timestamp = platform::Date::distantPast();
        std::optional<platform::Error> parseError;
        std::shared_ptr<const Snapshot> snapshot;
        std::error_code ec;
        if (path && std::filesystem::exists(*path, ec) && !std::filesystem::is_directory(*path, ec)) {
            platform::Error error;
            std::optional<std::string> text = platform::files::readFile(*path, &error);
            platform::Value parsed;
            if (text) parsed = platform::parseJson(*text, &error);
            if (parsed.isArray()) {
                timestamp = modificationDateOfRadioCache(*path).value_or(timestamp);
                snapshot = Snapshot::make(std::move(parsed));
            } else {
                // Text that parsed but is not an array gets the repository's own error; otherwise
                // the one from reading or parsing stays.
                if (parsed.exists()) error = platform::Error(kErrorDomain, kNotAStationListError);
                parseError = error;
                TN_LOG("radiorepo", kLogError, "[E] Unable to load cache from %s (err=%s)", path->c_str(),
                       error.description().c_str());
            }
        }
        platform::RunLoop::main().post([weak, signal, timestamp, parseError, snapshot] {
            auto self = weak.lock();
            // The timestamp must be set before the signal starts, because the age check run by its
            // completions does nothing without one. The signal is started even when the repository
            // is gone, so whoever waits on it is released.
            if (self) {
                self->error_ = parseError;
                self->refreshTimestamp_ = timestamp;
                if (snapshot) self->storeStations(snapshot);
            }
            // Its completions start the fetch of an expired list first: the loading goes on.
            signal->start();
            if (self) self->loadEnded();
        });
    });
    return signal;
}

// ---- fetch

std::shared_ptr<platform::Operation> RadioBrowserRepository::syncIfCacheIsExpired() {
    // A null answer means there is nothing to wait for: the cache is not read yet, the pause after
    // a failure still runs, or the list is young enough. With a maximum age of 86400 s, a list
    // exactly that old is not yet expired.
    if (!refreshTimestamp_) return nullptr;
    if (nextFetchAt_ && platform::Clock::monotonicNow() < *nextFetchAt_) return nullptr;
    if (*refreshTimestamp_ < platform::Date::now().addingSeconds(-maxCacheAge_)) return sync();
    return nullptr;
}

std::shared_ptr<platform::Operation> RadioBrowserRepository::sync() {
    // One fetch at a time: callers that come while it runs share its signal.
    if (syncOperation_ && !syncOperation_->isFinished()) return syncOperation_;
    auto signal = std::make_shared<platform::Operation>("syncIfCacheIsExpired");
    syncOperation_ = signal;
    loadBegan();
    auto weak = weakSelf();
    auto path = cacheFilename_;
    api()->fetchAllRadioStationsWithCompletion([weak, signal, path](const RadioBrowserAPI::FetchResult& r) {
        std::optional<platform::Error> error = r.error;
        std::shared_ptr<const Snapshot> snapshot;
        // An answer without an error of its own still has to be a 2xx status with an array;
        // anything else becomes the not-a-list error and so counts as a failed fetch.
        if (!error && r.status >= 200 && r.status < 300 && r.stations.isArray())
            snapshot = Snapshot::make(r.stations);
        else if (!error)
            error = platform::Error(kErrorDomain, kNotAStationListError);
        if (!error && path && r.body) {
            // The time is taken on arrival and stamped onto the file, so a write that waits in the
            // background queue does not make the list look younger when the file is next read. The
            // block needs no repository and finishes without it.
            const platform::Date now = platform::Date::now();
            platform::DispatchQueue::global(platform::QualityOfService::Background).async([path, body = r.body, now] {
                platform::Error writeError;
                if (platform::files::writeFileAtomically(*path, *body, &writeError))
                    setModificationDateOfRadioCache(*path, now);
                else
                    TN_LOG("radiorepo", kLogError, "[E] Unable to write cache to %s (err=%s)", path->c_str(),
                           writeError.description().c_str());
            });
        }
        platform::RunLoop::main().post([weak, signal, error, snapshot] {
            auto self = weak.lock();
            if (self) {
                // Error, retry state and timestamp are settled before the stations are stored, so
                // observers of "stations" see them up to date.
                self->fetchEnded(error);
                if (snapshot) {
                    // The list is new: it is due again a full maximum age from now.
                    self->refreshTimestamp_ = platform::Date::now();
                    self->storeStations(snapshot);
                }
            }
            signal->start();
            if (self) self->loadEnded();
        });
    });
    return signal;
}

void RadioBrowserRepository::fetchEnded(const std::optional<platform::Error>& error) {
    error_ = error;
    if (!error) {
        if (failedFetches_ > 0)
            TN_LOG("radiorepo", kLogDebug, "RadioBrowserRepository: the stations came after %d failed fetches", failedFetches_);
        failedFetches_ = 0;
        nextFetchAt_.reset();
        return;
    }
    // The count is read before it is raised: the pauses are 30, 60, 120, 240, 480 and 960 s, and
    // the seventh, 1920 s, is cut to 1800 s. The cap on the exponent keeps the power small however
    // long the failures last.
    const double delay =
        std::min(kLongestRetryDelay, kFirstRetryDelay * std::pow(2.0, std::min(failedFetches_, 16)));
    ++failedFetches_;
    nextFetchAt_ = platform::Clock::monotonicNow() + platform::seconds(delay);
    if (failedFetches_ == 1)
        TN_LOG("radiorepo", kLogError,
               "[E] RadioBrowserRepository: fetching the stations failed: %s (tried again after %.0f s, then less "
               "often while it fails)",
               error->description().c_str(), delay);
}

void RadioBrowserRepository::loadBegan() {
    // Cache read and fetch overlap in this count: the fetch raises it to 2 before the read lowers
    // it to 1, so observers see "loading" change at the first start and the last end, not in
    // between.
    if (++pendingLoads_ == 1) didChangeValueForKey("loading");
}

void RadioBrowserRepository::loadEnded() {
    if (pendingLoads_ > 0 && --pendingLoads_ == 0) didChangeValueForKey("loading");
}

// ---- stations and what is derived from them

void RadioBrowserRepository::storeStations(std::shared_ptr<const Snapshot> snapshot) {
    // The new snapshot is in place before observers are told, so they read the new list.
    auto old = std::exchange(snapshot_, std::move(snapshot));
    didChangeValueForKey("stations");
    // Freeing a directory's worth of station objects takes long: not on the main thread.
    if (old)
        platform::DispatchQueue::global(platform::QualityOfService::Background).async([old = std::move(old)]() mutable {
            old.reset();
        });
}

platform::Value RadioBrowserRepository::stations() const { return snapshot_ ? snapshot_->stations : platform::Value(); }

// The returned pointer points at the set inside the snapshot but shares ownership of the whole
// snapshot. A caller may keep it after the stations are replaced, at the price of keeping the old
// list in memory.
#define TONARIC_RADIO_SET(name)                                                                                    \
    std::shared_ptr<const CountedSet> RadioBrowserRepository::name() const {                                     \
        if (!snapshot_ || snapshot_->stations.empty()) return nullptr;                                           \
        return std::shared_ptr<const CountedSet>(snapshot_, &snapshot_->name);                                   \
    }
TONARIC_RADIO_SET(countries)
TONARIC_RADIO_SET(languages)
TONARIC_RADIO_SET(tags)
TONARIC_RADIO_SET(codecs)
TONARIC_RADIO_SET(bitrates)
#undef TONARIC_RADIO_SET

std::optional<std::string> RadioBrowserRepository::iconUrlForStreamUrl(const std::string& streamUrl) const {
    // Nothing is returned both for an unknown address and for a known station without an icon;
    // callers cannot tell the two apart.
    if (!snapshot_) return std::nullopt;
    auto it = snapshot_->iconByStreamUrl.find(streamUrl);
    if (it == snapshot_->iconByStreamUrl.end()) return std::nullopt;
    return it->second;
}

// The any holds exactly a platform::Value for "stations" and a bool for "loading", and any_cast
// must name those types.
std::any RadioBrowserRepository::valueForKey(std::string_view key) const {
    if (key == "stations") return std::any(stations());
    if (key == "loading") return std::any(isLoading());
    return platform::Observable::valueForKey(key);
}

std::string RadioBrowserRepository::debugDescription() const {
    char head[64];
    std::snprintf(head, sizeof head, "<RadioBrowserRepository %p:", static_cast<const void*>(this));
    // The getters give null while there are no stations, which is shown as 0.
    auto count = [](const std::shared_ptr<const CountedSet>& set) { return std::to_string(set ? set->count() : 0); };
    std::string out = head;
    out += "\n  path     : " + (cacheFilename_ ? cacheFilename_->string() : std::string("(null)"));
    out += "\n  date     : " + (refreshTimestamp_ ? std::to_string(refreshTimestamp_->secondsSince1970) : std::string("(null)"));
    out += "\n  error    : " + (error_ ? error_->description() : std::string("(null)"));
    out += "\n  stations : " + std::to_string(stations().size());
    out += "\n  countries: " + count(countries());
    out += "\n  languages: " + count(languages());
    out += "\n  tags     : " + count(tags());
    out += "\n  codecs   : " + count(codecs());
    out += "\n  bitrates : " + count(bitrates());
    return out + "\n";
}

}  // namespace tonaric
