#pragma once
// One track (or radio station) as the engine plays it: an address, the library stream opened
// from it wrapped in a tempo stream (so the playback rate can change), an optional replay-gain
// volume effect, and the crossfade sync the engine places on it.
//
// Threads: open, reopen, close and the setters run on the main queue. The stream is created
// on a high-priority global queue and handed back to the main queue, where the delegate hears
// the result. hStream() and applyReplayGain() may also be used from the library's mixing
// thread; the open stream's handle is atomic.

#include "AudioLibrary/tonal.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

namespace tonal_engine {

class TonalDataSource;

class TonalDataSourceDelegate {
public:
    virtual ~TonalDataSourceDelegate() = default;
    // result: 0, a library error code, or one of the engine's own codes
    virtual void dataSourceDidOpenWithResult(TonalDataSource& source, int32_t result) = 0;
    virtual void dataSourceDidClose(TonalDataSource& source) = 0;
};

class TonalDataSource : public std::enable_shared_from_this<TonalDataSource> {
public:
    // Replaces how a network address is opened (the library's URL stream by default): returns a
    // decoding float stream, or 0 with the library's error code set on the calling thread.
    using UrlStreamFactory = std::function<TONAL_Handle(const std::string& address)>;
    static void setUrlStreamFactory(UrlStreamFactory factory);

    // url: "file://..." or a plain absolute path for a local file, anything else is an address
    static std::shared_ptr<TonalDataSource> create(std::string url);
    virtual ~TonalDataSource();

    virtual void open();
    void reopen();
    // Opens the stream again and, once it is open, decodes forward to the given second before
    // it plays (a stream that broke off mid-track goes on where it broke off).
    void reopenAt(double seconds);
    void close();
    virtual void enqueuedForPlayback() {}

    TONAL_Handle createTempoStreamForStream(TONAL_Handle stream);
    void applyPlaybackRate(float rate);
    void applyPlaybackRate();
    bool applyReplayGain(double dB);

    virtual float cachingProgress() const;
    virtual uint64_t bitRate() const;  // kbps; unknownBitRate when not known
    static constexpr uint64_t unknownBitRate = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    std::string description() const;
    const std::string& name() const { return url_; }
    virtual bool shouldRecoverOnClose() const { return !isFile_; }

    TONAL_Handle hStream() const { return hStreamInternal_.load(); }
    TONAL_Handle hStreamTempo() const { return hStreamTempo_; }
    TONAL_Handle replayGainFX() const { return replayGainFX_; }
    double replayGain() const { return replayGain_; }
    float playbackRate() const { return playbackRate_; }
    int32_t tonalErrorCode() const { return tonalErrorCode_; }
    bool didClose() const { return didClose_; }
    bool isOpeningStream() const { return isOpeningStream_.load(); }
    bool isLiveStream() const { return isLiveStream_; }
    void setLiveStream(bool live) { isLiveStream_ = live; }
    // Set on the mixing thread when a crossfade fades the source in; the flag is shared so that
    // the engine's hand-over plan can hold it without holding the source.
    bool didCrossFade() const { return didCrossFade_->load(); }
    void setDidCrossFade(bool v) { didCrossFade_->store(v); }
    const std::shared_ptr<std::atomic<bool>>& didCrossFadeFlag() const { return didCrossFade_; }
    TONAL_Handle hCrossFadeSync() const { return hCrossFadeSync_; }
    void setHCrossFadeSync(TONAL_Handle h) { hCrossFadeSync_ = h; }
    std::string queueItemId() const;
    void setQueueItemId(std::string id);
    void setDelegate(std::weak_ptr<TonalDataSourceDelegate> d) { delegate_ = std::move(d); }

protected:
    explicit TonalDataSource(std::string url);
    // Creates the decoder stream (a decoding float channel), or returns 0 with the library's
    // error in error; runs on the global queue.
    virtual TONAL_Handle createDecoderStream(int32_t& error);
    bool isFile() const { return isFile_; }
    const std::string& path() const { return path_; }
    // Makes stream (a tempo stream, or 0 with code) the open result and tells the delegate.
    void finishOpen(TONAL_Handle stream, int32_t code);
    // For sources that run their own open: marks the open as running (false when it already
    // ran), and reports a failure also when no open runs (a source lost before its open).
    bool beginOpening() { return !isOpeningStream_.exchange(true); }
    void reportOpenFailure(int32_t code);

private:
    void freeStream();
    std::shared_ptr<TonalDataSourceDelegate> delegate() const { return delegate_.lock(); }

    std::string url_;
    std::string path_;
    bool isFile_ = false;
    std::shared_ptr<std::atomic<bool>> didCrossFade_ = std::make_shared<std::atomic<bool>>(false);
    bool didClose_ = false;
    bool isLiveStream_ = false;
    std::atomic<bool> isOpeningStream_{false};
    TONAL_Handle hCrossFadeSync_ = 0;
    int32_t tonalErrorCode_ = 0;
    float playbackRate_ = 1.0f;
    std::atomic<TONAL_Handle> hStreamInternal_{0};
    TONAL_Handle replayGainFX_ = 0;
    TONAL_Handle hStreamTempo_ = 0;
    double replayGain_ = 0;
    double resumeAt_ = 0;
    mutable std::mutex idMutex_;
    std::string queueItemId_;
    std::weak_ptr<TonalDataSourceDelegate> delegate_;
};

}  // namespace tonal_engine
