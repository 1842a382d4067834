#include "AudioPlayback/TonalEngine/TonalAudioEnginePlugin.h"

#include "AudioLibrary/fx/tonal_fx.h"
#include "AudioLibrary/mixer/tonal_mix.h"
#include "platform/foundation/DispatchQueue.h"

namespace tonal_engine {

// What the library's threads get as sync user data: a weak handle to the engine, so that a
// late sync never touches an engine that is gone.
struct TonalAudioEnginePlugin::SyncTarget {
    std::weak_ptr<TonalAudioEnginePlugin> engine;
};

std::shared_ptr<TonalAudioEnginePlugin> TonalAudioEnginePlugin::create(bool oggPrescanEnabled, uint64_t netRadioBuffer,
                                                                       std::string userAgent) {
    std::shared_ptr<TonalAudioEnginePlugin> e(
        new TonalAudioEnginePlugin(oggPrescanEnabled, netRadioBuffer, std::move(userAgent)));
    e->syncTarget_ = std::make_unique<SyncTarget>();
    e->syncTarget_->engine = e;
    e->internalInitTONAL();
    e->state_ = AudioEngineStateRunning;
    return e;
}

TonalAudioEnginePlugin::TonalAudioEnginePlugin(bool oggPrescanEnabled, uint64_t netRadioBuffer, std::string userAgent)
    : oggPrescanEnabled_(oggPrescanEnabled), netRadioBuffer_(netRadioBuffer), userAgent_(std::move(userAgent)) {}

TonalAudioEnginePlugin::~TonalAudioEnginePlugin() {
    if (mixer_) {
        TONAL_ChannelStop(mixer_);
        TONAL_StreamFree(mixer_);  // its syncs go with it before the sync target does
    }
}

void TonalAudioEnginePlugin::internalInitTONAL() {
    // No format add-on is built into this library yet; each registers here once it exists.
    TONAL_SetConfig(TONAL_CONFIG_AudioSessionUntouched, 1);
    TONAL_SetConfig(TONAL_CONFIG_OggPrescan, oggPrescanEnabled_ ? 1 : 0);
    TONAL_SetConfig(TONAL_CONFIG_NetBufferMs, static_cast<uint32_t>(netRadioBuffer_ * 1000));
    TONAL_SetConfig(TONAL_CONFIG_NetPlaylist, 1);
    TONAL_SetConfig(TONAL_CONFIG_NetPrebufferPercent, 2000);
    TONAL_SetConfigPtr(TONAL_CONFIG_NetAgent, userAgent_.c_str());
}

void TonalAudioEnginePlugin::initDevice() {
    bool ok = TONAL_Init(-1, static_cast<uint32_t>(preferredSampleRate_), 0);
    // A device that is still initialised is usable: the engine must not believe otherwise.
    didInitTonalLib_ = ok || TONAL_ErrorGetCode() == TONAL_ERROR_ALREADY;
}

void TonalAudioEnginePlugin::setOggPrescanEnabled(bool on) {
    if (on == oggPrescanEnabled_) return;
    oggPrescanEnabled_ = on;
    TONAL_SetConfig(TONAL_CONFIG_OggPrescan, on ? 1 : 0);
}

void TonalAudioEnginePlugin::setNetRadioBuffer(uint64_t seconds) {
    if (seconds == netRadioBuffer_) return;
    netRadioBuffer_ = seconds;
    TONAL_SetConfig(TONAL_CONFIG_NetBufferMs, static_cast<uint32_t>(seconds * 1000));
}

void TonalAudioEnginePlugin::mixerSyncProc(TONAL_Handle, TONAL_Handle, uint32_t, void* user) {
    std::weak_ptr<TonalAudioEnginePlugin> weak = static_cast<SyncTarget*>(user)->engine;
    platform::DispatchQueue::main().async([weak] {
        if (auto e = weak.lock()) e->updateAudioEngineStateFromMixerChannelState();
    });
}

void TonalAudioEnginePlugin::setDataSource(const std::shared_ptr<TonalDataSource>& source,
                                           const std::string& queueItemId) {
    _stop();
    clearQueue();
    if (!didInitTonalLib_) initDevice();
    mixer_ = TONAL_Mixer_StreamCreate(static_cast<uint32_t>(preferredSampleRate_), 2, TONAL_MIXER_END);
    if (mixer_) {
        TONAL_ChannelSetSync(mixer_, TONAL_SYNC_MIXTIME | TONAL_SYNC_END, 0, &mixerSyncProc, syncTarget_.get());
        TONAL_ChannelSetSync(mixer_, TONAL_SYNC_STALL, 0, &mixerSyncProc, syncTarget_.get());
    }
    TONAL_Start();
    _queueDataSource(source, queueItemId);
    play();
}

std::shared_ptr<TonalDataSource> TonalAudioEnginePlugin::_queueDataSource(const std::shared_ptr<TonalDataSource>& s,
                                                                          const std::string& id) {
    if (!s) return nullptr;
    s->setDelegate(weak_from_this());
    s->setQueueItemId(id);
    queue_.push_back(s);
    s->enqueuedForPlayback();
    s->applyPlaybackRate(playbackRate_);
    return s;
}

void TonalAudioEnginePlugin::queueDataSource(const std::shared_ptr<TonalDataSource>& source,
                                             const std::string& queueItemId) {
    if (auto s = _queueDataSource(source, queueItemId)) s->open();
}

void TonalAudioEnginePlugin::clearQueue() {
    std::vector<std::shared_ptr<TonalDataSource>> copy(queue_.begin(), queue_.end());
    for (auto& s : copy) {
        s->close();
        s->setDelegate({});
    }
    if (auto d = delegate()) d->didCancelQueuedItems(*this, copy);
    queue_.clear();
}

void TonalAudioEnginePlugin::play() {
    if (current_) {
        TONAL_ChannelPlay(mixer_, 0);
        updateAudioEngineStateFromMixerChannelState();
        return;
    }
    if (queue_.empty()) return;
    auto next = queue_.front();
    queue_.pop_front();
    setCurrentDataSource(next);
    next->open();
    setAudioEngineState(AudioEngineStateBuffering);
}

void TonalAudioEnginePlugin::setCurrentDataSource(std::shared_ptr<TonalDataSource> s) {
    if (current_) {
        std::string id = current_->queueItemId();
        double pos = position(), dur = duration();
        if (auto d = delegate()) d->didFinishPlayingQueueItemId(*this, id, AudioEngineStopReasonNone, pos, dur);
    }
    current_ = std::move(s);
    lastValidDuration_ = lastValidPosition_ = 0;
    if (current_) current_->applyPlaybackRate(playbackRate_);
    else TONAL_Pause();
}

void TonalAudioEnginePlugin::dataSourceDidOpenWithResult(TonalDataSource& source, int32_t result) {
    const bool isCurrent = current_.get() == &source;
    if (result == 0) {
        if (!isCurrent) return;  // a pending source waits in the queue
        if (pendingSeek_ > 0) {
            seekToTime(pendingSeek_);
            pendingSeek_ = 0;
        }
        TONAL_Mixer_StreamAddChannel(mixer_, source.hStream(), TONAL_STREAM_AUTOFREE);
        TONAL_ChannelPlay(mixer_, 0);
        updateAudioEngineStateFromMixerChannelState();
        if (auto d = delegate()) d->didStartPlayingQueueItemId(*this, source.queueItemId());
        return;
    }
    if (!isCurrent) return;  // reported when it becomes current
    if (auto d = delegate())
        d->unexpectedErrorWithQueueItemId(*this, mapTonalErrorToAudioEngineError(result), source.queueItemId());
    if (current_.get() == &source && queue_.empty()) setAudioEngineState(AudioEngineStateStopped);
}

void TonalAudioEnginePlugin::updateAudioEngineStateFromMixerChannelState() {
    switch (TONAL_ChannelIsActive(mixer_)) {
        case TONAL_ACTIVE_STOPPED: setAudioEngineState(AudioEngineStateStopped); break;
        case TONAL_ACTIVE_PLAYING: setAudioEngineState(AudioEngineStatePlaying); break;
        case TONAL_ACTIVE_STALLED: setAudioEngineState(AudioEngineStateBuffering); break;
        case TONAL_ACTIVE_PAUSED:
        case TONAL_ACTIVE_PAUSED_DEVICE: setAudioEngineState(AudioEngineStatePaused); break;
        default: break;
    }
}

void TonalAudioEnginePlugin::setAudioEngineState(int32_t state) {
    if (state == state_) return;
    int32_t old = state_;
    state_ = state;
    if (auto d = delegate()) d->stateChanged(*this, state, old);
}

void TonalAudioEnginePlugin::pause() {
    TONAL_Pause();
    updateAudioEngineStateFromMixerChannelState();
}

void TonalAudioEnginePlugin::resume() {
    if (TONAL_Start() && TONAL_ChannelIsActive(mixer_) != TONAL_ACTIVE_STOPPED) {
        updateAudioEngineStateFromMixerChannelState();
        return;
    }
    // The add-ons stay registered; only the device is brought up again.
    internalInitTONAL();
    initDevice();
    play();
}

void TonalAudioEnginePlugin::_stop() {
    if (current_) {
        current_->close();
        setCurrentDataSource(nullptr);
    }
    if (mixer_) {
        TONAL_ChannelStop(mixer_);
        TONAL_StreamFree(mixer_);
    }
    mixer_ = 0;
    lastValidPosition_ = lastValidDuration_ = 0;
}

void TonalAudioEnginePlugin::stop() {
    _stop();
    setCurrentDataSource(nullptr);
    setAudioEngineState(AudioEngineStateStopped);
}

double TonalAudioEnginePlugin::duration() {
    TONAL_Handle h = playingStream();
    uint64_t len = TONAL_ChannelGetLength(h, TONAL_POS_BYTE);
    if (TONAL_ErrorGetCode() != 0) return lastValidDuration_;
    double s = TONAL_ChannelBytes2Seconds(h, len);
    if (TONAL_ErrorGetCode() == 0 && s > 0) lastValidDuration_ = s;
    return lastValidDuration_;
}

double TonalAudioEnginePlugin::position() {
    if (pendingSeek_ != 0) return pendingSeek_;
    TONAL_Handle h = playingStream();
    uint64_t pos = TONAL_ChannelGetPosition(h, TONAL_POS_BYTE);
    if (TONAL_ErrorGetCode() != 0) return lastValidPosition_;
    double s = TONAL_ChannelBytes2Seconds(h, pos);
    if (TONAL_ErrorGetCode() == 0 && s >= 0) lastValidPosition_ = s;
    return lastValidPosition_;
}

double TonalAudioEnginePlugin::progress() {
    duration();
    return position();
}

void TonalAudioEnginePlugin::seekToTime(double seconds) {
    TONAL_Handle h = playingStream();
    if (!h) {
        pendingSeek_ = seconds;
        return;
    }
    double d = duration();
    uint64_t pos = 0;
    if (d != 0) pos = static_cast<uint64_t>(seconds / d * static_cast<double>(TONAL_ChannelGetLength(h, TONAL_POS_BYTE)));
    TONAL_ChannelSetPosition(h, pos, TONAL_POS_BYTE);
}

std::string TonalAudioEnginePlugin::currentlyPlayingQueueItemId() const {
    return current_ ? current_->queueItemId() : std::string();
}

std::vector<std::string> TonalAudioEnginePlugin::pendingQueue() const {
    std::vector<std::string> ids;
    for (auto& s : queue_) ids.push_back(s->queueItemId());
    return ids;
}

float TonalAudioEnginePlugin::cachingProgress() const { return current_ ? current_->cachingProgress() : 0.0f; }

std::shared_ptr<TonalDataSource> TonalAudioEnginePlugin::createDataSourceForFileWithPath(const std::string& path) {
    return TonalDataSource::create(path);
}

std::shared_ptr<TonalDataSource> TonalAudioEnginePlugin::createDataSourceForUrl(const std::string& url) {
    return TonalDataSource::create(url);
}

std::shared_ptr<TonalDataSource> TonalAudioEnginePlugin::createDataSourceForLiveStream(const std::string& url) {
    auto s = createDataSourceForUrl(url);
    if (s->shouldRecoverOnClose()) s->setLiveStream(true);
    return s;
}

}  // namespace tonal_engine
