/*
 * Keeps downloads in a table by key and in a queue sorted by priority, and lets the first
 * maxConcurrentDownloads_ of the queue run. downloadURL enters a new download in both;
 * prioritizeDownloadQueue sorts, pauses what lies beyond the limit and hands the head to the
 * throttler, or starts it directly when there is none. A download's completion or failure leads to
 * downloadDidFinish, which removes it from both and offers the slot to the next one. The manager
 * must be owned by a shared_ptr, since callbacks and timer hold it weakly.
 */
#include "Downloading/DownloadManager.h"

#include "Logging/Log.h"
#include "Logging/LogMasking.h"

#include <algorithm>
#include <set>

namespace tonaric {

namespace {
constexpr const char* kDownloadManagerTag = "download";
}

std::shared_ptr<DownloadManager> DownloadManager::create(std::shared_ptr<platform::net::HttpClient> client) {
    return std::shared_ptr<DownloadManager>(new DownloadManager(std::move(client)));
}

DownloadManager::DownloadManager(std::shared_ptr<platform::net::HttpClient> client)
    : client_(std::move(client)), urlToKeyMapper_(std::make_shared<IdentityUrlToKeyMapper>()) {}

DownloadManager::~DownloadManager() { stopThrottleTimer(); }

// Without a mapper, or when it has no key for the URL, the absolute URL is the key.
// downloadDidFinish computes the key again to erase the table entry, so a mapper must keep its
// answer for a URL while that download is listed.
std::string DownloadManager::keyForUrl(const platform::Url& url) const {
    checkInternalConsistency();
    auto key = urlToKeyMapper_ ? urlToKeyMapper_->keyForUrl(url) : std::nullopt;
    return key ? *key : url.absoluteString();
}

std::shared_ptr<Download> DownloadManager::existingDownloadForURL(const platform::Url& url) const {
    std::string key = keyForUrl(url);
    if (auto it = downloads_.find(key); it != downloads_.end()) return it->second;
    // Covers a download that is queued but has no table entry; here the key stored on the download
    // counts.
    for (const auto& d : downloadQueue_)
        if (d->key() == key) return d;
    return nullptr;
}

std::shared_ptr<Download> DownloadManager::downloadURL(const std::optional<platform::Url>& url,
                                                       const std::optional<platform::Url>& headUrl,
                                                       const std::optional<std::string>& destination,
                                                       int32_t priority, bool useTempFile, bool throttlable,
                                                       Download::Callback onCompletion,
                                                       Download::Callback onFailure) {
    if (!url) TN_LOG(kDownloadManagerTag, kLogError, "[E] Download url is nil");
    if (!destination || destination->empty()) TN_LOG(kDownloadManagerTag, kLogError, "[E] Download destination is nil/empty");
    if (!url || !destination) return nullptr;
    // A second request for the same key gets the existing download back; the destination, priority
    // and callbacks passed with it are not applied.
    if (auto existing = existingDownloadForURL(*url)) return existing;

    auto download = Download::create(*destination, *url, headUrl, client_);
    std::string key = keyForUrl(*url);
    downloads_[key] = download;
    download->setUseTempFile(useTempFile);
    download->setPriority(priority);
    download->setServerTrust(trust_);
    download->setKey(key);
    download->setThrottlable(throttlable);
    // The manager owns the download and the download owns these callbacks, so a strong capture
    // would form a cycle and neither would be freed.
    std::weak_ptr<DownloadManager> weak = std::static_pointer_cast<DownloadManager>(shared_from_this());
    download->setOnCompletion([weak, onCompletion](const std::shared_ptr<Download>& d) {
        // The bookkeeping runs before the caller's callback, so a callback that asks for the same
        // URL again gets a new download and not the one that just ended.
        if (auto self = weak.lock()) self->downloadDidFinish(d, true);
        if (onCompletion) onCompletion(d);
    });
    download->setOnFailure([weak, onFailure](const std::shared_ptr<Download>& d) {
        if (auto self = weak.lock()) self->downloadDidFinish(d, false);
        if (onFailure) onFailure(d);
    });
    queueDownload(download);
    return download;
}

// Priority -1 sorts ahead of 0, and a download that is not throttlable is never paused by the
// throttler, only by the queue limit or a pause of the manager.
std::shared_ptr<Download> DownloadManager::downloadURL(const platform::Url& url, const std::string& destination) {
    return downloadURL(url, std::nullopt, destination, -1, false, false, nullptr, nullptr);
}

void DownloadManager::queueDownload(const std::shared_ptr<Download>& download) {
    downloadQueue_.push_back(download);
    prioritizeDownloadQueue();
}

void DownloadManager::prioritizeDownloadQueue() {
    checkInternalConsistency();
    // Lower numbers go first and equal ones by age. With a limit of 2 and priorities 1, -1 and 0,
    // the order becomes -1, 0, 1 and the last is paused.
    std::stable_sort(downloadQueue_.begin(), downloadQueue_.end(), [](const auto& a, const auto& b) {
        if (a->priority() != b->priority()) return a->priority() < b->priority();
        return a->created() < b->created();
    });
    auto max = static_cast<size_t>(std::max(maxConcurrentDownloads_, 0));
    // Pausing the tail comes before starting the head, so a download that moved up does not run
    // beside the one it displaced. A negative limit counts as zero and pauses the whole queue.
    for (size_t i = max; i < downloadQueue_.size(); ++i) downloadQueue_[i]->pause();
    startHighestPriorityDownloads();
    checkInternalConsistency();
}

void DownloadManager::startHighestPriorityDownloads() {
    size_t n = std::min(static_cast<size_t>(std::max(maxConcurrentDownloads_, 0)), downloadQueue_.size());
    if (!isPaused_ && !cancellingAll_) {
        if (n > 0) {
            // Works on a copy, so a change of the queue while downloads are being started cannot
            // invalidate the iteration.
            std::vector<std::shared_ptr<Download>> head(downloadQueue_.begin(), downloadQueue_.begin() + n);
            if (throttler_) {
                throttler_->throttleDownloads(head, *this);
                startThrottleTimer();
            } else {
                for (auto& d : head) d->start();
            }
        } else {
            stopThrottleTimer();
        }
    }
    // n never exceeds the limit, so the unsigned subtraction cannot wrap: limit 3 with 2 queued
    // leaves 1. Downloads the throttler holds back still take up a slot.
    setFreeDownloadSlots(static_cast<uint64_t>(std::max(maxConcurrentDownloads_, 0)) - n);
}

// A larger number is less urgent, so this makes room in front: an existing 0 becomes 1, and a
// newer download with 0 then goes first. The relative order of the existing ones stays, and the
// queue is sorted again only by the next prioritizeDownloadQueue.
void DownloadManager::demoteExistingDownloadPriorities() {
    for (auto& d : downloadQueue_) d->setPriority(d->priority() + 1);
}

void DownloadManager::downloadDidFinish(const std::shared_ptr<Download>& download, bool success) {
    TN_LOG(kDownloadManagerTag, kLogDebug, "downloadDidFinish:success:%d url=%s", success ? 1 : 0, download->description().c_str());
    auto self = shared_from_this();  // a callback may drop the last owner
    downloads_.erase(keyForUrl(download->url()));
    downloadQueue_.erase(std::remove(downloadQueue_.begin(), downloadQueue_.end(), download), downloadQueue_.end());
    // Erasing keeps the order of the rest, so the next one moves up without a sort. During a pause
    // or cancelAllDownloads this only updates the free slots.
    startHighestPriorityDownloads();
    checkInternalConsistency();
    TN_LOG(kDownloadManagerTag, kLogDebug, "%s", debugDescription().c_str());
}

void DownloadManager::pause() {
    if (isPaused_) return;
    isPaused_ = true;
    // The flag is already set, so nothing is started from here on; the copy keeps the loop valid
    // if the queue changes meanwhile.
    for (auto& d : std::vector<std::shared_ptr<Download>>(downloadQueue_)) d->pause();
    stopThrottleTimer();
}

void DownloadManager::resume() {
    if (!isPaused_) return;
    isPaused_ = false;
    for (auto& d : std::vector<std::shared_ptr<Download>>(downloadQueue_)) d->resume();
    if (throttler_) startThrottleTimer();
}

// Cancels a snapshot once, last first, with nothing started in between; each download's
// failure callback runs once and removes it. What a callback queued meanwhile is dropped too.
void DownloadManager::cancelAllDownloads() {
    auto self = shared_from_this();
    // Each cancelled download reaches downloadDidFinish, which would otherwise start the next
    // waiting one just before it is cancelled as well.
    cancellingAll_ = true;
    std::vector<std::shared_ptr<Download>> snapshot(downloadQueue_);
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) (*it)->cancel();
    // Walks a copy because the failure callbacks erase entries from downloads_.
    for (auto& [key, d] : std::map<std::string, std::shared_ptr<Download>>(downloads_)) d->cancel();
    downloads_.clear();
    downloadQueue_.clear();
    cancellingAll_ = false;
    stopThrottleTimer();
    setFreeDownloadSlots(static_cast<uint64_t>(std::max(maxConcurrentDownloads_, 0)));
}

void DownloadManager::cancelDownloadForURL(const platform::Url& url) {
    if (auto d = existingDownloadForURL(url)) d->cancel();
}

// Compares the number of distinct URLs with the queue length: two entries with one URL give 1
// against 2. A mismatch is only logged, nothing is repaired.
void DownloadManager::checkInternalConsistency() const {
    std::set<std::string> urls;
    for (const auto& d : downloadQueue_) urls.insert(d->url().absoluteString());
    if (urls.size() != downloadQueue_.size())
        TN_LOG(kDownloadManagerTag, kLogError, "[E] Consistency failure in dlq: %s", debugDescription().c_str());
}

void DownloadManager::setFreeDownloadSlots(uint64_t n) {
    if (n == freeDownloadSlots_) return;
    freeDownloadSlots_ = n;
    didChangeValueForKey("freeDownloadSlots");
}

void DownloadManager::startThrottleTimer() {
    // Every throttled pass calls this, also the passes the timer itself triggers; the check keeps
    // it at one timer.
    if (throttleTimer_) return;
    std::weak_ptr<DownloadManager> weak = std::static_pointer_cast<DownloadManager>(shared_from_this());
    throttleTimer_ = platform::Timer::scheduled(platform::seconds(kThrottleInterval), true, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->prioritizeDownloadQueue();
    });
}

void DownloadManager::stopThrottleTimer() {
    if (!throttleTimer_) return;
    throttleTimer_->invalidate();
    throttleTimer_.reset();
}

// Keys are masked because a key may be the full URL. This must not call keyForUrl, which runs
// checkInternalConsistency, which logs this text on a mismatch and would recurse without end.
std::string DownloadManager::debugDescription() const {
    std::string table = "{";
    for (const auto& [key, d] : downloads_) table += "\n    " + maskCredentials(key) + " = " + d->description();
    table += "\n}";
    std::string queue = "(";
    for (const auto& d : downloadQueue_) queue += "\n    " + d->description();
    queue += "\n)";
    return "<DownloadManager with " + std::to_string(downloads_.size()) + " downloads: " + table + "\nQueued: " + queue;
}

std::any DownloadManager::valueForKey(std::string_view key) const {
    if (key == "freeDownloadSlots") return freeDownloadSlots_;
    return Observable::valueForKey(key);
}

// Walks the downloads in priority order with one gate, open at first. An active throttlable
// download that is too slow closes it for all behind it. With a limit of 2.0, say, a first
// download at 1.5 gets the next active throttlable one paused, and a pending one after that stays
// pending. Each pass begins with an open gate, so paused downloads resume once those ahead are
// fast enough or gone.
void PlaybackPriorityDownloadThrottler::throttleDownloads(const std::vector<std::shared_ptr<Download>>& downloads,
                                                          DownloadManager&) {
    double limit = std::max(likelyToKeepUpLimit_, kMinimumLimit);
    char line[64];
    std::snprintf(line, sizeof line, "throttleDownloads: %zu", downloads.size());
    std::string text = line;
    for (const auto& d : downloads) {
        std::snprintf(line, sizeof line, "\n + %5d : ", d->priority());
        text += line + (d->name().empty() ? maskCredentials(d->url().absoluteString()) : d->name());
    }
    bool allow = true, acted = false;
    auto act = [&](const char* word, const std::shared_ptr<Download>& d) {
        text += std::string("\n => ") + word + " " + d->description();
        acted = true;
    };
    for (size_t i = 0; i < downloads.size(); ++i) {
        const auto& d = downloads[i];
        switch (d->status()) {
            case DownloadStatus::Active:
                if (allow) {
                    if (d->throttlable() && d->duration() > 1.0) {
                        // The first download is judged by its average rate, the others by their
                        // current one. A rate of 0 closes the gate, a negative rate does not, and
                        // one equal to the limit is enough.
                        double rate = i == 0 ? d->incomingSecondsPerSecondAvg() : d->incomingSecondsPerSecondNow();
                        if (rate >= 0 && rate < limit) allow = false;
                    }
                } else if (d->throttlable()) {
                    d->pause();
                    act("PAUSE", d);
                }
                break;
            case DownloadStatus::Paused:
                if (allow) {
                    d->resume();
                    act("RESUME", d);
                }
                break;
            case DownloadStatus::Pending:
                if (allow) {
                    d->start();
                    act("START", d);
                }
                break;
            default:
                break;
        }
    }
    // The timer repeats this pass, so only passes that changed something are logged.
    if (acted) TN_LOG("throttler", kLogDebug, "%s", text.c_str());
}

}  // namespace tonaric
