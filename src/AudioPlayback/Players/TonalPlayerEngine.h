/*
 * Declares a thin adapter that lets the local player drive the TONAL engine without knowing its
 * types. Transport, queue and sound calls go straight through to the engine, so there is no cached
 * copy of a setting that could disagree with it. Data sources are the exception: they travel
 * through the player inside a wrapper and are unwrapped again on their way into the engine. Events
 * come back through a private forwarder that holds the player's delegate.
 */
#pragma once
// TonalPlayerEngine: the local player's engine seam over the TONAL engine. Sources are the
// engine's own data sources; engine callbacks are passed on to the player as they come (on the
// main queue).
//
// Every sound setting is the engine's own.
//
// Threads: main queue only.

#include <memory>

#include "AudioPlayback/Players/PlayerInterfaces.h"
#include "AudioPlayback/TonalEngine/TonalAudioEnginePlugin.h"

namespace tonaric {

class TonalPlayerSource : public PlayerSource {
public:
    // Takes a share of the engine's source, which therefore lives at least as long as the wrapper
    // the player holds.
    explicit TonalPlayerSource(std::shared_ptr<tonal_engine::TonalDataSource> s) : source(std::move(s)) {}
    std::shared_ptr<tonal_engine::TonalDataSource> source;
};

class TonalPlayerEngine : public PlayerEngine {
public:
    // The engine must not be null: the constructor registers the forwarder with it at once, and
    // the calls below use it unchecked.
    explicit TonalPlayerEngine(std::shared_ptr<tonal_engine::TonalAudioEnginePlugin> engine);
    ~TonalPlayerEngine() override;

    // Gives direct access for what the interface does not cover. The reference does not extend the
    // engine's life, so it should not be kept beyond this adapter unless the caller also shares
    // ownership.
    tonal_engine::TonalAudioEnginePlugin& engine() { return *engine_; }
    // Returns null when the engine makes no source for the path; the result can go straight into
    // setDataSource or queueDataSource.
    std::shared_ptr<PlayerSource> sourceForFile(const std::string& path);

    // The delegate is kept as a raw pointer and not owned; null stops the forwarding.
    void setDelegate(PlayerEngineDelegate* delegate) override;
    void setDataSource(const std::shared_ptr<PlayerSource>& source, const std::string& queueItemId) override;
    void queueDataSource(const std::shared_ptr<PlayerSource>& source, const std::string& queueItemId) override;
    void clearQueue() override { engine_->clearQueue(); }
    void pause() override { engine_->pause(); }
    void resume() override { engine_->resume(); }
    void stop() override { engine_->stop(); }
    void seekToTime(double seconds) override { engine_->seekToTime(seconds); }
    void clearPendingSeek() override { engine_->clearPendingSeek(); }
    std::string currentlyPlayingQueueItemId() const override { return engine_->currentlyPlayingQueueItemId(); }
    std::vector<std::string> pendingQueue() const override { return engine_->pendingQueue(); }
    double progress() const override { return engine_->progress(); }
    double duration() const override { return engine_->duration(); }
    float cachingProgress() const override { return engine_->cachingProgress(); }
    std::string streamInfo() const override { return engine_->streamInfo(); }

    bool crossFade() const override { return engine_->crossFade(); }
    void setCrossFade(bool on) override { engine_->setCrossFade(on); }
    void setCrossfadeDuration(double seconds) override { engine_->setCrossFadeDuration(seconds); }
    void setCrossfadeFadeOutCurrentTrack(bool on) override { engine_->setCrossfadeFadeOutCurrentTrack(on); }
    bool replayGainEnabled() const override { return engine_->replayGainEnabled(); }
    void setReplayGainEnabled(bool on) override { engine_->setReplayGainEnabled(on); }
    void setAlbumGainEnabled(bool on) override { engine_->setAlbumGainEnabled(on); }
    double defaultTrackGain() const override { return engine_->defaultTrackGain(); }
    void setDefaultTrackGain(double db) override { engine_->setDefaultTrackGain(db); }
    void setEqualizer(const std::shared_ptr<Equalizer>& preset) override { engine_->setEqualizer(preset); }
    float playbackRate() const override { return engine_->playbackRate(); }
    void setPlaybackRate(float rate) override { engine_->setPlaybackRate(rate); }
    bool canChangePlaybackRate() const override { return engine_->canChangePlaybackRate(); }
    bool isMuted() const override { return engine_->muted(); }
    void setMuted(bool muted) override { engine_->setMuted(muted); }
    std::uint64_t preferredSampleRate() const override { return engine_->preferredSampleRate(); }
    void setPreferredSampleRate(std::uint64_t hz) override { engine_->setPreferredSampleRate(hz); }
    std::uint64_t netRadioBuffer() const override { return engine_->netRadioBuffer(); }
    void setNetRadioBuffer(std::uint64_t seconds) override { engine_->setNetRadioBuffer(seconds); }

private:
    struct Forwarder;
    // Shared, so the engine may outlast this adapter; the destructor detaches the delegate for
    // that case.
    std::shared_ptr<tonal_engine::TonalAudioEnginePlugin> engine_;
    // Shared because it is also handed to the engine as its delegate.
    std::shared_ptr<Forwarder> forwarder_;
};

}  // namespace tonaric
