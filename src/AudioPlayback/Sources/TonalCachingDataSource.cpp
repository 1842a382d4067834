#include "AudioPlayback/Sources/TonalCachingDataSource.h"

#include "AudioLibrary/fx/tonal_fx.h"
#include "AudioPlayback/TonalEngine/AudioEngineTypes.h"
#include "Logging/Log.h"
#include "platform/foundation/DispatchQueue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace tonal_engine {

using tonaric::Download;
using tonaric::DownloadStatus;

namespace {

constexpr const char* kCachingSourceTag = "tonal";
// How long the open loop waits for a download that reports no new bytes before it looks again.
constexpr double kQuietRetrySeconds = 0.5;

// Open failures that say the bytes are there but cannot be decoded.
bool isUndecodableFormat(int32_t tonalError) {
    return tonalError == TONAL_ERROR_FORMAT || tonalError == TONAL_ERROR_FILEFORM || tonalError == TONAL_ERROR_CODEC;
}

// Open failures that say no sound output is open: the file may well be sound.
bool isOutputFailure(int32_t tonalError) { return tonalError == TONAL_ERROR_INIT || tonalError == TONAL_ERROR_DRIVER; }

// One stream's view of the file: the shared file and the stream's own read position.
struct Reader {
    std::shared_ptr<CachingFile> file;
    std::atomic<uint64_t> offset{0};
};

void closeProc(void* user) { delete static_cast<Reader*>(user); }

uint64_t lengthProc(void* user) { return static_cast<Reader*>(user)->file->length(); }

uint32_t readProc(void* buffer, uint32_t length, void* user) {
    auto* r = static_cast<Reader*>(user);
    uint64_t at = r->offset.load();
    uint32_t n = r->file->readAt(at, buffer, length);
    r->offset.store(at + n);
    return n;
}

TONAL_Bool seekProc(uint64_t offset, void* user) {
    auto* r = static_cast<Reader*>(user);
    // Inside the expected length is fine even before those bytes arrived: reads there come
    // back empty until they do.
    if (offset >= r->file->length()) return 0;
    r->offset.store(offset);
    return 1;
}

}  // namespace

const TONAL_FileProcs CachingFile::procs = {closeProc, lengthProc, readProc, seekProc};

std::shared_ptr<CachingFile> CachingFile::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::shared_ptr<CachingFile>(new CachingFile(fd));
}

CachingFile::~CachingFile() { ::close(fd_); }

uint64_t CachingFile::bytesOnDisk() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

uint64_t CachingFile::length() const {
    uint64_t size = bytesOnDisk();
    int64_t expected = expectedLength_.load();
    if (!finished_.load() && expected >= 0 && static_cast<uint64_t>(expected) > size) return static_cast<uint64_t>(expected);
    return size;
}

uint32_t CachingFile::readAt(uint64_t offset, void* buffer, uint32_t length) const {
    uint32_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the download's edge (or an error): what is there so far
        done += static_cast<uint32_t>(n);
    }
    return done;
}

void* CachingFile::newReader() {
    auto* r = new Reader;
    r->file = shared_from_this();
    return r;
}

bool enoughBufferedToPlay(const BufferingState& s) {
    const double v = s.incomingSecondsPerSecond;
    const double q = s.playbackRate;
    const double T = s.expectedDuration;
    double A = T * s.completion;
    double V = static_cast<double>(1.1f);
    const bool rateAdjusted = q < 0.99 || q > 1.01;
    if (rateAdjusted) {
        A = A / q;
        V = static_cast<double>(static_cast<float>(q * 1.1));
    }
    if (!(s.receivedBytes > 500000 || s.completion >= 0.01f || A > 10)) return false;
    if (rateAdjusted)
        TN_LOG(kCachingSourceTag, tonaric::kLogInfo, "Adjusted for playback rate: estimatedDurationAvailable=%g, incomingSpeedRequired=%g",
               A, V);
    // An unknown speed (a download without a length) leaves the decision to the thresholds.
    if (v < 0) return true;
    // A stalled or crawling download is never fast enough, whatever the remaining time says.
    if (v > 0.05) {
        double remainingDownload = T / (v - 0.05) - A;
        if (A > remainingDownload) {
            TN_LOG(kCachingSourceTag, tonaric::kLogInfo,
                   "Creating stream because: estimated remaining download time is less than remaining playback time "
                   "(%.1f < %.1f)",
                   remainingDownload, A);
            return true;
        }
    }
    if (v > V) {
        TN_LOG(kCachingSourceTag, tonaric::kLogInfo, "Creating stream because: average s/s incoming is above threshold");
        return true;
    }
    if (T == 0 && s.receivedBytes > 2000000) {
        TN_LOG(kCachingSourceTag, tonaric::kLogInfo, "Creating stream because: duration = 0 and a lot of data is available (APE workaround)");
        return true;
    }
    return false;
}

std::shared_ptr<TonalCachingDataSource> TonalCachingDataSource::create(std::shared_ptr<Download> download) {
    auto s = std::shared_ptr<TonalCachingDataSource>(new TonalCachingDataSource(std::move(download)));
    s->startWatching();
    return s;
}

TonalCachingDataSource::TonalCachingDataSource(std::shared_ptr<Download> download)
    : TonalDataSource(download ? download->url().absoluteString() : std::string()), download_(std::move(download)) {}

TonalCachingDataSource::~TonalCachingDataSource() {
    statusToken_.reset();
    progressToken_.reset();
    freePendingStream();
}

void TonalCachingDataSource::startWatching() {
    if (!download_) return;
    std::weak_ptr<TonalCachingDataSource> weak = std::static_pointer_cast<TonalCachingDataSource>(shared_from_this());
    statusToken_ = download_->observe("status", [weak](const platform::ObservedChange&) {
        if (auto s = weak.lock()) s->handleDownloadStatusChange();
    });
    // New bytes: one poke of the open loop on the main queue at a time, however many arrive.
    progressToken_ = download_->observe("progressContentLength", [weak, poked = progressPoked_](const platform::ObservedChange&) {
        if (poked->exchange(true)) return;
        platform::DispatchQueue::main().async([weak, poked] {
            poked->store(false);
            if (auto s = weak.lock()) s->handleDownloadProgress();
        });
    });
}

void TonalCachingDataSource::handleDownloadProgress() {
    if (!isOpeningStream() || backgroundOpenRunning_ || !download_ ||
        download_->status() != DownloadStatus::Active)
        return;
    ++retryGeneration_;  // this try replaces the pending timer
    tryOpenTonalStream();
}

void TonalCachingDataSource::syncFileState() {
    if (!file_ || !download_) return;
    file_->setExpectedLength(download_->expectedContentLength());
    // A lost download ends the file where it stopped, so playback ends there instead of
    // waiting for bytes that never come.
    file_->setFinished(download_->hasFinishedSuccessfully() || download_->isFailedOrCancelled());
}

void TonalCachingDataSource::enqueuedForPlayback() { handleDownloadStatusChange(); }

void TonalCachingDataSource::handleDownloadStatusChange() {
    syncFileState();
    if (isOpeningStream()) {
        // The open loop reads the state itself: at once when the download starts or ends well;
        // an ending that fails is noticed at its next retry, after an owner that cancelled the
        // download on purpose has closed this source.
        const DownloadStatus status = download_ ? download_->status() : DownloadStatus::Unknown;
        if (!backgroundOpenRunning_ && (status == DownloadStatus::Active || status == DownloadStatus::Finished)) {
            ++retryGeneration_;
            tryOpenTonalStream();
        }
        return;
    }
    if (!download_ || download_->isFailedOrCancelled()) {
        if (hStream()) return;  // playing what arrived; the stream reports its own end
        reportOpenFailure(TN_TONAL_ERROR_DOWNLOAD_FAILED);
        statusToken_.reset();
    }
}

void TonalCachingDataSource::open() {
    if (hStream()) {
        TonalDataSource::open();  // reports the open result again
        return;
    }
    if (!beginOpening()) return;
    dtOpeningStream_ = 0;
    tryOpenTonalStream();
}

void TonalCachingDataSource::freePendingStream() {
    if (pendingStream_) {
        TONAL_StreamFree(pendingStream_);
        pendingStream_ = 0;
    }
}

void TonalCachingDataSource::tryOpenTonalStreamAfter(double seconds) {
    std::weak_ptr<TonalCachingDataSource> weak = std::static_pointer_cast<TonalCachingDataSource>(shared_from_this());
    const uint64_t generation = ++retryGeneration_;
    platform::DispatchQueue::main().after(platform::seconds(seconds), [weak, seconds, generation] {
        if (auto s = weak.lock()) {
            if (generation != s->retryGeneration_) return;  // tried meanwhile
            s->dtOpeningStream_ += seconds;
            s->tryOpenTonalStream();
        }
    });
}

void TonalCachingDataSource::tryOpenTonalStream() {
    if (!isOpeningStream()) {
        if (pendingStream_) TN_LOG(kCachingSourceTag, tonaric::kLogInfo, "# opening stream cancelled");
        freePendingStream();  // closed meanwhile
        return;
    }
    if (!download_) {
        TN_LOG(kCachingSourceTag, tonaric::kLogError, "[E] TonalCachingDataSource: download required");
        finishOpenTonalStreamWithResult(TN_TONAL_ERROR_DOWNLOAD_FINISHED_UNKNOWN);
        return;
    }
    syncFileState();
    switch (download_->status()) {
        case DownloadStatus::Unknown:
            return;  // downloads start Pending; nothing to wait for
        case DownloadStatus::Pending:
        case DownloadStatus::Paused:
            tryOpenTonalStreamAfter(0.25);
            return;
        case DownloadStatus::Active: {
            // Each wait here ends with the download's next progress report; the timer only
            // covers a download that goes quiet.
            if (backgroundOpenRunning_) return;  // it runs the loop again when done
            double delay = kQuietRetrySeconds;
            if (!getDownloadFile()) {
                tryOpenTonalStreamAfter(kQuietRetrySeconds);
                return;
            }
            if (!getTonalStream(delay)) {
                if (delay > 0) tryOpenTonalStreamAfter(delay);
                return;
            }
            if (!waitForStreamBuffering()) {
                tryOpenTonalStreamAfter(kQuietRetrySeconds);
                return;
            }
            finishOpenTonalStreamWithResult(0);
            return;
        }
        case DownloadStatus::Cancelled:
            finishOpenTonalStreamWithResult(TN_TONAL_ERROR_DOWNLOAD_CANCELLED);
            return;
        case DownloadStatus::Failed:
            finishOpenTonalStreamWithResult(TN_TONAL_ERROR_DOWNLOAD_FAILED);
            return;
        case DownloadStatus::Finished:
            if (backgroundOpenRunning_) return;
            // The descriptor opened while the file grew stays valid: the stream keeps reading
            // through it, with its own position, instead of a handle swapped under it.
            if (getDownloadFile() && !pendingStream_ && file_->bytesOnDisk() > 0) {
                openFinishedFile();
                return;
            }
            finishOpenOfFinishedFile();
            return;
    }
}

bool TonalCachingDataSource::getDownloadFile() {
    if (!file_) {
        // A download into a temporary file writes there until it finishes. Until that file
        // exists there is nothing to read: a file at the destination then is an older one
        // (the copy the download replaces, or what a lost download left), and the finished
        // download removes it.
        const std::string& during = download_->filenameDuringDownload();
        const std::string& dest = download_->destFilename();
        const bool writingElsewhere = !download_->hasFinishedSuccessfully() && !during.empty() && during != dest;
        if (!download_->hasFinishedSuccessfully() && !during.empty()) file_ = CachingFile::open(during);
        if (!file_ && !writingElsewhere) file_ = CachingFile::open(dest);
        syncFileState();
    }
    return file_ != nullptr;
}

bool TonalCachingDataSource::getTonalStream(double& delay) {
    // Too few bytes for the probe: wait for more (the next progress report tries again).
    if (file_ && !pendingStream_ && file_->bytesOnDisk() < kMinBytesForStream) return false;
    if (file_ && !pendingStream_ && !backgroundOpenRunning_) {
        delay = 0;
        backgroundOpenRunning_ = true;
        std::weak_ptr<TonalCachingDataSource> weak = std::static_pointer_cast<TonalCachingDataSource>(shared_from_this());
        auto self = std::static_pointer_cast<TonalCachingDataSource>(shared_from_this());
        auto file = file_;
        platform::DispatchQueue::global(platform::QualityOfService::UserInitiated).async([self, weak, file]() mutable {
            TONAL_Handle t = 0;
            if (const uint64_t size = file->bytesOnDisk(); size >= kMinBytesForStream) {
                TN_LOG(kCachingSourceTag, tonaric::kLogDebug, "# Trying to open stream using %llu bytes", static_cast<unsigned long long>(size));
                TONAL_Handle s = TONAL_StreamCreateFileUser(0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, &CachingFile::procs,
                                                            file->newReader());
                t = self->createTempoStreamForStream(s);
                if (!t && s) TONAL_StreamFree(s);
            }
            self.reset();
            platform::DispatchQueue::main().async([weak, t] {
                auto source = weak.lock();
                if (!source) {
                    if (t) TONAL_StreamFree(t);
                    return;
                }
                source->backgroundOpenRunning_ = false;
                if (t) {
                    TN_LOG(kCachingSourceTag, tonaric::kLogDebug, "# stream opened");
                    source->pendingStream_ = t;
                    source->tryOpenTonalStream();
                } else {
                    source->tryOpenTonalStreamAfter(kQuietRetrySeconds);
                }
            });
        });
    }
    return pendingStream_ != 0;
}

// The first AAC or ALAC file of a run loads FFmpeg as the stream is made, a good part of a
// second on a busy machine: that is paid on a global queue, as for a growing file. The open
// loop's outcome is the one a stream made on the spot would give.
void TonalCachingDataSource::openFinishedFile() {
    backgroundOpenRunning_ = true;
    std::weak_ptr<TonalCachingDataSource> weak = std::static_pointer_cast<TonalCachingDataSource>(shared_from_this());
    auto self = std::static_pointer_cast<TonalCachingDataSource>(shared_from_this());
    auto file = file_;
    platform::DispatchQueue::global(platform::QualityOfService::UserInitiated).async([self, weak, file]() mutable {
        TN_LOG(kCachingSourceTag, tonaric::kLogDebug, "# Trying to open stream using %llu bytes (Sync)",
               static_cast<unsigned long long>(file->bytesOnDisk()));
        TONAL_Handle s = TONAL_StreamCreateFileUser(0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, &CachingFile::procs,
                                                    file->newReader());
        const int32_t error = s ? 0 : TONAL_ErrorGetCode();
        TONAL_Handle t = self->createTempoStreamForStream(s);
        if (!t && s) TONAL_StreamFree(s);
        self.reset();
        platform::DispatchQueue::main().async([weak, t, error] {
            auto source = weak.lock();
            if (!source) {
                if (t) TONAL_StreamFree(t);
                return;
            }
            source->backgroundOpenRunning_ = false;
            source->lastOpenError_ = error;
            if (!source->isOpeningStream()) {
                if (t) TONAL_StreamFree(t);  // closed meanwhile
                return;
            }
            source->pendingStream_ = t;
            source->finishOpenOfFinishedFile();
        });
    });
}

void TonalCachingDataSource::finishOpenOfFinishedFile() {
    if (pendingStream_) {
        finishOpenTonalStreamWithResult(0);
    } else if (file_ && file_->bytesOnDisk() > 0 && isUndecodableFormat(lastOpenError_)) {
        // The whole file is here: it is the format that cannot be played.
        finishOpenTonalStreamWithResult(lastOpenError_);
    } else if (isOutputFailure(lastOpenError_)) {
        // The download is whole; what failed is the sound output, and it is reported as such.
        finishOpenTonalStreamWithResult(lastOpenError_);
    } else {
        finishOpenTonalStreamWithResult(TN_TONAL_ERROR_DOWNLOAD_FINISHED_FAILED);
    }
}

bool TonalCachingDataSource::waitForStreamBuffering() {
    if (!file_ || !pendingStream_ || !isOpeningStream()) return false;
    BufferingState s;
    s.incomingSecondsPerSecond = download_->incomingSecondsPerSecondAvg();
    s.receivedBytes = download_->progressContentLength();
    s.completion = download_->completionPercentage();
    s.expectedDuration = download_->expectedContentDuration();
    s.playbackRate = playbackRate();
    return enoughBufferedToPlay(s);
}

void TonalCachingDataSource::finishOpenTonalStreamWithResult(int32_t code) {
    if (code == 0) {
        TONAL_Handle t = pendingStream_;
        pendingStream_ = 0;
        finishOpen(t, 0);
        if (hStream()) updateDownloadContentDuration();
    } else {
        freePendingStream();
        reportOpenFailure(code);
    }
}

void TonalCachingDataSource::updateDownloadContentDuration() {
    if (!download_ || download_->expectedContentDuration() != 0) return;
    TONAL_Handle h = hStream();
    TONAL_Handle decoder = h ? TONAL_FX_TempoGetSource(h) : 0;
    if (!decoder) return;
    uint64_t bytes = TONAL_ChannelGetLength(decoder, TONAL_POS_BYTE);
    if (bytes == ~0ull) return;
    double secs = TONAL_ChannelBytes2Seconds(decoder, bytes);
    if (secs > 0) download_->setExpectedContentDuration(secs);
}

float TonalCachingDataSource::cachingProgress() const { return download_ ? download_->completionPercentage() : 0; }

uint64_t TonalCachingDataSource::bitRate() const {
    if (!download_) return unknownBitRate;
    if (download_->hasFinishedSuccessfully()) return TonalDataSource::bitRate();
    double T = download_->expectedContentDuration();
    if (T <= 0) return unknownBitRate;
    double kbps = static_cast<double>(download_->expectedContentLength()) * 8 / (T * 1000) + 0.5;
    if (kbps < 33) return unknownBitRate;
    return static_cast<uint64_t>(kbps);
}

}  // namespace tonal_engine
