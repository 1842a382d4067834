#pragma once
// Plays a track from the app's own download while the download still writes the file: the
// library reads the growing file through file procedures instead of opening a second
// connection to the server.
//
// The file is opened once and read with pread at each stream's own offset, so the file
// procedures never share a position and nothing is swapped under the library's reading
// threads when the download finishes. The library is told the download's expected length,
// so a read at the download's edge that comes back short stalls the stream instead of
// ending it.
//
// Threads: open, close, the open loop and the download watch run on the main queue (where
// the download lives); the download's progress, reported on whichever thread receives the
// bytes, only pokes the open loop on the main queue. The stream is created on a global queue.
// The file procedures run on the library's threads and touch only the shared file state
// (descriptor and atomics).
//
// While the download runs, the open loop tries again as soon as the download reports new
// bytes (so the first sound waits for the bytes the probe needs, not for a timer); a slow
// retry timer stays as a safety net for a file that cannot be opened yet. A finished download
// is opened on a global queue as well: the main queue never makes a stream.

#include "AudioPlayback/TonalEngine/TonalDataSource.h"
#include "Downloading/Download.h"
#include "platform/foundation/ObserverToken.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tonal_engine {

// What the library needs of the growing file, shared by every stream made over it.
class CachingFile : public std::enable_shared_from_this<CachingFile> {
public:
    // Opens path for reading; nullptr when it cannot be opened.
    static std::shared_ptr<CachingFile> open(const std::string& path);
    ~CachingFile();
    CachingFile(const CachingFile&) = delete;
    CachingFile& operator=(const CachingFile&) = delete;

    uint64_t bytesOnDisk() const;
    // The length the library sees: the expected full length while the download runs.
    uint64_t length() const;
    uint32_t readAt(uint64_t offset, void* buffer, uint32_t length) const;

    void setExpectedLength(int64_t v) { expectedLength_.store(v); }
    void setFinished(bool v) { finished_.store(v); }

    // Procedures for TONAL_StreamCreateFileUser; the user pointer comes from newReader and is
    // deleted by the close procedure.
    static const TONAL_FileProcs procs;
    void* newReader();

private:
    explicit CachingFile(int fd) : fd_(fd) {}
    int fd_;
    std::atomic<int64_t> expectedLength_{-1};
    std::atomic<bool> finished_{false};
};

// The download values that decide whether the growing file may start playing.
struct BufferingState {
    double incomingSecondsPerSecond = -1;  // v: seconds of audio per second, -1 unknown
    int64_t receivedBytes = 0;             // r
    float completion = 0;                  // p, 0..1
    double expectedDuration = 0;           // T, seconds, 0 unknown
    float playbackRate = 1;                // q
};
bool enoughBufferedToPlay(const BufferingState& s);

class TonalCachingDataSource : public TonalDataSource {
public:
    static constexpr uint64_t kMinBytesForStream = 100001;

    static std::shared_ptr<TonalCachingDataSource> create(std::shared_ptr<tonaric::Download> download);
    ~TonalCachingDataSource() override;

    void open() override;
    void enqueuedForPlayback() override;
    bool shouldRecoverOnClose() const override { return false; }
    float cachingProgress() const override;
    uint64_t bitRate() const override;

    const std::shared_ptr<tonaric::Download>& download() const { return download_; }
    double dtOpeningStream() const { return dtOpeningStream_; }

private:
    explicit TonalCachingDataSource(std::shared_ptr<tonaric::Download> download);
    void startWatching();
    void handleDownloadStatusChange();
    void handleDownloadProgress();
    void tryOpenTonalStream();
    void tryOpenTonalStreamAfter(double seconds);
    bool getDownloadFile();
    bool getTonalStream(double& delay);
    // The whole file is here: makes its stream on a global queue, then finishes the open.
    void openFinishedFile();
    void finishOpenOfFinishedFile();
    bool waitForStreamBuffering();
    void finishOpenTonalStreamWithResult(int32_t code);
    void updateDownloadContentDuration();
    void syncFileState();
    void freePendingStream();

    std::shared_ptr<tonaric::Download> download_;
    std::shared_ptr<CachingFile> file_;
    platform::ObserverToken statusToken_, progressToken_;
    std::shared_ptr<std::atomic<bool>> progressPoked_ = std::make_shared<std::atomic<bool>>(false);
    uint64_t retryGeneration_ = 0;  // a newer retry (or a try now) supersedes the pending timer
    bool backgroundOpenRunning_ = false;
    TONAL_Handle pendingStream_ = 0;  // made but not yet accepted
    int32_t lastOpenError_ = 0;       // why the last open of the finished file made no stream
    double dtOpeningStream_ = 0;
};

}  // namespace tonal_engine
