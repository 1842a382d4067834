#include "AudioPlayback/TonalEngine/TonalAudioEnginePlugin.h"

#include "AudioEqualizer/Equalizer.h"
#include "AudioLibrary/ape/tonal_ape.h"
#include "AudioLibrary/dsd/tonal_dsd.h"
#include "AudioLibrary/flac/tonal_flac.h"
#include "AudioLibrary/fx/tonal_fx.h"
#include "AudioLibrary/hls/tonal_hls.h"
#include "AudioLibrary/mixer/tonal_mix.h"
#include "AudioLibrary/mpc/tonal_mpc.h"
#include "AudioLibrary/opus/tonal_opus.h"
#include "AudioLibrary/tonal_addon.h"
#include "AudioLibrary/wavpack/tonal_wv.h"
#include "AudioLibrary/webm/tonal_webm.h"
#include "Logging/Log.h"
#include "platform/audio/Session.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Timer.h"

#include <atomic>
#include <cmath>
#include <map>
#include <vector>

namespace tonal_engine {

using tonaric::kLogDebug;
using tonaric::kLogError;
using tonaric::kLogInfo;
using tonaric::kLogWarning;

namespace {

constexpr const char* kEngineTag = "tonal";

// After a library call whose success matters: its error, when it set one, goes to the log.
void logTonalError(const char* method, int line) {
    const int32_t code = TONAL_ErrorGetCode();
    if (code != 0)
        TN_LOG(kEngineTag, kLogError, "[E] %s:%d: TONAL_ErrorGetCode: %s", method, line, errorStringFromErrorCode(code).c_str());
}

void logComponentVersion(const char* name, uint32_t version) {
    TN_LOG(kEngineTag, kLogDebug, "%s v%u.%u.%u.%u initialized", name, (version >> 24) & 0xff, (version >> 16) & 0xff,
           (version >> 8) & 0xff, version & 0xff);
}

std::string recoveryBeganText(const std::optional<platform::Date>& began) {
    return began ? platform::formatIso8601(*began) : std::string("(null)");
}

}  // namespace

// What the library's threads get as sync user data: a weak handle to the engine, so that a
// late sync never touches an engine that is gone.
struct TonalAudioEnginePlugin::HandOverPlan {
    TONAL_Handle mixer = 0;
    TONAL_Handle outgoing = 0;  // the current source's stream
    TONAL_Handle outgoingDecoder = 0;  // and its decoder stream
    bool recoverAtEnd = false;  // the current source is a network stream
    // the current source's stream is being reopened: a mixer that ends meanwhile only runs on
    bool recovering = false;
    bool live = false;          // ... of a radio station
    bool hasNext = false;
    std::weak_ptr<TonalDataSource> next;  // weak: the mixing thread must never free a source
    TONAL_Handle nextStream = 0;
    int32_t nextError = 0;
    bool nextHasCrossFadeSync = false;
    std::shared_ptr<std::atomic<bool>> nextDidCrossFade;
    double crossFadeDuration = 0;
    bool fadeOut = true;
    // set by the first hand-over acted on, so that a plan is never acted on twice before the
    // main queue has caught up
    mutable std::atomic<bool> used{false};
};

struct TonalAudioEnginePlugin::SyncTarget {
    std::weak_ptr<TonalAudioEnginePlugin> engine;
    std::atomic<std::shared_ptr<const HandOverPlan>> plan;
    // the decoder stream of a network source that ended before all of it was downloaded, and
    // the second it reached
    std::atomic<TONAL_Handle> brokenOff{0};
    std::atomic<double> brokenOffAt{0};
    // where the last reopen after a break went on from: a stream that breaks off there again
    // without getting further is not reopened once more
    std::atomic<double> resumedAt{-1};
    // main queue only: whether the mixer took the next source's stream in when it ended, for
    // the gapless hand-over that runs next
    bool endJoinedNext = false;
};

std::shared_ptr<TonalAudioEnginePlugin> TonalAudioEnginePlugin::create(bool oggPrescanEnabled, uint64_t netRadioBuffer,
                                                                       std::string userAgent) {
    std::shared_ptr<TonalAudioEnginePlugin> e(
        new TonalAudioEnginePlugin(oggPrescanEnabled, netRadioBuffer, std::move(userAgent)));
    e->syncTarget_ = std::make_unique<SyncTarget>();
    e->syncTarget_->engine = e;
    e->internalInitTONAL();
    e->state_ = AudioEngineStateRunning;
    e->logVersionInfo();
    return e;
}

TonalAudioEnginePlugin::TonalAudioEnginePlugin(bool oggPrescanEnabled, uint64_t netRadioBuffer, std::string userAgent)
    : oggPrescanEnabled_(oggPrescanEnabled), netRadioBuffer_(netRadioBuffer), userAgent_(std::move(userAgent)) {}

TonalAudioEnginePlugin::~TonalAudioEnginePlugin() {
    forgetMetaDataSyncs();
    if (stallRecoveryTimer_) stallRecoveryTimer_->invalidate();
    if (mixer_) {
        TONAL_ChannelStop(mixer_);
        TONAL_StreamFree(mixer_);  // its syncs go with it before the sync target does
    }
}

void TonalAudioEnginePlugin::internalInitTONAL() {
    // The format add-ons, in the order the probe asks them: FLAC, WavPack, Opus, DSD, Monkey's
    // Audio, Musepack, HLS and WebM, of those the library has. It keeps them for the process's
    // life, so they are loaded once however often this runs.
    static const std::pair<const char*, TONAL_PluginEntry> kFormatAddons[] = {
        {"TONALflac", &TONALFLACplugin}, {"TONALwv", &TONALWVplugin},   {"TONALopus", &TONALOPUSplugin},
        {"TONALdsd", &TONALDSDplugin},   {"TONALape", &TONAL_APEplugin}, {"TONALmpc", &TONAL_MPCplugin},
        {"TONALhls", &TONALHLSplugin},   {"TONALwebm", &TONALWEBMplugin}};
    static const std::map<std::string, uint32_t> loaded = [] {
        std::map<std::string, uint32_t> handles;
        for (const auto& [name, entry] : kFormatAddons) handles[name] = TONAL_PluginLoad(reinterpret_cast<const char*>(entry), 0);
        return handles;
    }();
    formatAddons_ = loaded;
    flacPlugin_ = loaded.at("TONALflac");
    TONAL_SetConfig(TONAL_CONFIG_AudioSessionUntouched, 1);
    TONAL_SetConfig(TONAL_CONFIG_OggPrescan, oggPrescanEnabled_ ? 1 : 0);
    TONAL_SetConfig(TONAL_CONFIG_NetBufferMs, static_cast<uint32_t>(netRadioBuffer_ * 1000));
    TONAL_SetConfig(TONAL_CONFIG_NetPlaylist, 1);
    TONAL_SetConfig(TONAL_CONFIG_NetPrebufferPercent, 2000);
    // The library's default resampling (8 taps) aliases audibly when a 44.1 kHz track plays on
    // a 48 kHz card (about 28 dB below a 14 kHz tone); 32 taps keep the error 100 dB down.
    TONAL_SetConfig(TONAL_CONFIG_ResampleQuality, kPlaybackResampleQuality);
    TONAL_SetConfigPtr(TONAL_CONFIG_NetAgent, userAgent_.c_str());
}

void TonalAudioEnginePlugin::initDevice() {
    bool ok = TONAL_Init(-1, static_cast<uint32_t>(preferredSampleRate_), 0);
    const int32_t code = TONAL_ErrorGetCode();
    TN_LOG(kEngineTag, kLogInfo, "TONAL_Init returned %s: %s", ok ? "YES" : "NO", errorStringFromErrorCode(code).c_str());
    // A device that is still initialised is usable: the engine must not believe otherwise.
    didInitTonalLib_ = ok || code == TONAL_ERROR_ALREADY;
}

void TonalAudioEnginePlugin::logVersionInfo() const {
    logComponentVersion("TONAL", TONAL_GetVersion());
    logComponentVersion("TONALfx", TONAL_FX_GetVersion());
    for (const char* name : {"TONALflac", "TONALopus", "TONALwv", "TONALdsd", "TONALape", "TONALmpc", "TONALhls", "TONALwebm"}) {
        const auto it = formatAddons_.find(name);
        const TONAL_PluginInfo* info = it != formatAddons_.end() && it->second ? TONAL_PluginGetInfo(it->second) : nullptr;
        if (info)
            logComponentVersion(name, info->version);
        else
            // An add-on the library refused (built for another core version, say): its format
            // does not play.
            TN_LOG(kEngineTag, kLogWarning, "[W] %s absent", name);
    }
}

void TonalAudioEnginePlugin::setPreferredSampleRate(uint64_t hz) {
    platform::audio::Session::shared().setPreferredSampleRate(static_cast<double>(hz));
    if (hz == preferredSampleRate_) return;
    TN_LOG(kEngineTag, kLogInfo, "preferredSampleRate: %llu => %llu", static_cast<unsigned long long>(preferredSampleRate_),
           static_cast<unsigned long long>(hz));
    preferredSampleRate_ = hz;
}

uint64_t TonalAudioEnginePlugin::outputSampleRate() const {
    TONAL_OutputInfo info{};
    return TONAL_GetInfo(&info) ? info.freq : 0;
}

void TonalAudioEnginePlugin::setEqualizer(std::shared_ptr<tonaric::Equalizer> preset) {
    equalizer_ = std::move(preset);
    if (equalizer_) {
        if (!tonalEqualizer_) tonalEqualizer_ = std::make_unique<tonaric::TonalEqualizer>();
        tonalEqualizer_->updateFromEqualizer(*equalizer_);
        tonalEqualizer_->applyToStream(mixer_);
    } else if (tonalEqualizer_) {
        tonalEqualizer_->applyToStream(0);
        tonalEqualizer_.reset();
    }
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
    logTonalError(__func__, __LINE__);
    if (mixer_) {
        TONAL_ChannelSetSync(mixer_, TONAL_SYNC_MIXTIME | TONAL_SYNC_END, 0, &mixerEndedSyncProc, syncTarget_.get());
        logTonalError(__func__, __LINE__);
        TONAL_ChannelSetSync(mixer_, TONAL_SYNC_STALL, 0, &mixerSyncProc, syncTarget_.get());
        logTonalError(__func__, __LINE__);
    }
    if (tonalEqualizer_) tonalEqualizer_->applyToStream(mixer_);
    TONAL_Start();
    logTonalError(__func__, __LINE__);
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
    publishHandOverPlan();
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
    queue_.clear();
    publishHandOverPlan();
    if (auto d = delegate()) d->didCancelQueuedItems(*this, copy);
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
    recovering_ = false;
    lastValidDuration_ = lastValidPosition_ = 0;
    shouldRecoverOnStreamClose_ = current_ && current_->shouldRecoverOnClose();
    cancelStreamRecovery();
    if (syncTarget_) syncTarget_->resumedAt.store(-1);
    // With no source left the output is not paused here: the mixer hands over ahead of what is
    // heard, and a pause would cut off the end of the last track still in its buffer. The
    // mixer stops by itself once that has played.
    if (current_) current_->applyPlaybackRate(playbackRate_);
    publishHandOverPlan();
    refreshReplayGainInfo();
    updateStreamInfo();
    updateStreamTagsForChannel(playingStream());
}

void TonalAudioEnginePlugin::dataSourceDidOpenWithResult(TonalDataSource& source, int32_t result) {
    const bool isCurrent = current_.get() == &source;
    if (result == 0) {
        setupCrossFadeSyncForDataSource(source);
        // every opened source reports new metadata; only the playing one's is shown
        setupMetaDataSyncsForDataSource(source);
        applyReplayGainToDataSource(source);
        if (source.shouldRecoverOnClose())
            if (TONAL_Handle decoder = TONAL_FX_TempoGetSource(source.hStream()))
                TONAL_ChannelSetSync(decoder, TONAL_SYNC_MIXTIME | TONAL_SYNC_END, 0, &sourceEndSyncProc,
                                     syncTarget_.get());
        if (!isCurrent) {  // a pending source waits in the queue
            publishHandOverPlan();
            return;
        }
        recovering_ = false;
        if (pendingSeek_ > 0) {
            seekToTime(pendingSeek_);
            pendingSeek_ = 0;
        }
        // The source joins the mixer before the mixer is restarted: a restart of a mixer that
        // ran dry fills it at once, and with nothing in it that fill would end it again.
        TONAL_Mixer_StreamAddChannel(mixer_, source.hStream(), TONAL_STREAM_AUTOFREE);
        publishHandOverPlan();
        startMixerWithCurrentSource();
        // The tags are read again now that there is a stream: a station's title that came in
        // while it buffered has fired no sync, and the next one may be minutes away.
        updateStreamTagsForChannel(source.hStream());
        updateStreamInfo();
        // a hand-over already reported this source's start while it was opening
        const bool reported = startReportedBeforeOpen_ == &source;
        startReportedBeforeOpen_ = nullptr;
        if (!reported)
            if (auto d = delegate()) d->didStartPlayingQueueItemId(*this, source.queueItemId());
        return;
    }
    if (isCurrent) recovering_ = false;
    publishHandOverPlan();
    if (!isCurrent) return;  // reported when it becomes current
    TN_LOG(kEngineTag, kLogError, "[E] tonalError=%s", errorStringFromErrorCode(result).c_str());
    if (mixerRanDry_) {
        // the mixer kept running for this source: it ends now, and the next one takes over
        mixerRanDry_ = false;
        TONAL_ChannelFlags(mixer_, TONAL_MIXER_END, TONAL_MIXER_END | TONAL_MIXER_NONSTOP);
    }
    if (auto d = delegate())
        d->unexpectedErrorWithQueueItemId(*this, mapTonalErrorToAudioEngineError(result), source.queueItemId());
    if (current_.get() == &source && queue_.empty()) setAudioEngineState(AudioEngineStateStopped);
}

void TonalAudioEnginePlugin::startMixerWithCurrentSource() {
    // A mixer kept running in silence for this source ends again with its last source.
    if (mixerRanDry_) TONAL_ChannelFlags(mixer_, TONAL_MIXER_END, TONAL_MIXER_END | TONAL_MIXER_NONSTOP);
    mixerRanDry_ = false;
    if (TONAL_ChannelIsActive(mixer_) == TONAL_ACTIVE_STOPPED) TONAL_ChannelSetPosition(mixer_, 0, TONAL_POS_BYTE);
    TONAL_ChannelPlay(mixer_, 0);
    updateAudioEngineStateFromMixerChannelState();
}

void TonalAudioEnginePlugin::updateAudioEngineStateFromMixerChannelState() {
    const uint32_t active = TONAL_ChannelIsActive(mixer_);
    logTonalError(__func__, __LINE__);
    int32_t state = state_;
    const char* name = nullptr;
    switch (active) {
        case TONAL_ACTIVE_STOPPED:
            state = AudioEngineStateStopped;
            name = "TONAL_ACTIVE_STOPPED";
            break;
        case TONAL_ACTIVE_PLAYING:
            state = AudioEngineStatePlaying;
            name = "TONAL_ACTIVE_PLAYING";
            break;
        case TONAL_ACTIVE_STALLED:
            state = AudioEngineStateBuffering;
            name = "TONAL_ACTIVE_STALLED";
            break;
        case TONAL_ACTIVE_PAUSED:
        case TONAL_ACTIVE_PAUSED_DEVICE:
            state = AudioEngineStatePaused;
            name = "TONAL_ACTIVE_PAUSED/TONAL_ACTIVE_PAUSED_DEVICE";
            break;
        default: TN_LOG(kEngineTag, kLogError, "[E] TONAL_ChannelIsActive() = %u", active); return;
    }
    // The mixer is asked about every second while it plays: only a change is worth a line.
    if (state != state_) TN_LOG(kEngineTag, kLogDebug, "TONAL_ChannelIsActive() = %s", name);
    setAudioEngineState(state);
}

void TonalAudioEnginePlugin::setAudioEngineState(int32_t state) {
    if (state == state_) return;
    int32_t old = state_;
    state_ = state;
    if (old == AudioEngineStateBuffering) cancelStreamRecovery();
    if (state == AudioEngineStateBuffering) startStallRecoveryTimer();
    if (state == AudioEngineStatePaused) {
        pauseBegan_ = platform::Clock::monotonicNow();
        cancelStreamRecovery();
    }
    if (auto d = delegate()) d->stateChanged(*this, state, old);
}

void TonalAudioEnginePlugin::pause() {
    TONAL_Pause();
    updateAudioEngineStateFromMixerChannelState();
}

void TonalAudioEnginePlugin::resume() {
    // After a pause longer than the radio buffer what a network stream holds is stale: it is
    // reopened, so that a station goes on at its live point.
    bool recover = false;
    if (shouldRecoverOnStreamClose_ && state_ == AudioEngineStatePaused &&
        platform::Clock::monotonicNow() - pauseBegan_ >= platform::seconds(static_cast<double>(netRadioBuffer_))) {
        TONAL_Stop();
        recover = true;
    }
    if (TONAL_Start() && TONAL_ChannelIsActive(mixer_) != TONAL_ACTIVE_STOPPED) {
        if (recover) beginStreamRecoveryForCurrentDataSource();
        updateAudioEngineStateFromMixerChannelState();
        return;
    }
    // The add-ons stay registered; only the device is brought up again.
    internalInitTONAL();
    initDevice();
    play();
    if (recover) beginStreamRecoveryForCurrentDataSource();
}

void TonalAudioEnginePlugin::_stop() {
    // The mixing thread hands nothing over while the mixer is taken down: closing the current
    // source ends the mixer, and a queued track it took on would be freed with it.
    if (syncTarget_) syncTarget_->plan.store(nullptr);
    if (current_) {
        current_->close();
        setCurrentDataSource(nullptr);
    }
    setFinishingDataSource(nullptr);
    startReportedBeforeOpen_ = nullptr;
    mixerRanDry_ = false;
    recovering_ = false;
    cancelStreamRecovery();
    if (mixer_) {
        // The effects come off while the mixer is still there, so the next mixer gets fresh
        // ones without first removing them from a freed channel.
        if (tonalEqualizer_) tonalEqualizer_->applyToStream(0);
        TONAL_ChannelStop(mixer_);
        TONAL_StreamFree(mixer_);
    }
    mixer_ = 0;
    lastValidPosition_ = lastValidDuration_ = 0;
    publishHandOverPlan();
}

void TonalAudioEnginePlugin::stop() {
    _stop();
    setCurrentDataSource(nullptr);
    TONAL_Pause();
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
    // The library reports a stall only once the stalled stream yields data again (its network
    // reads wait for data), so a dead connection would never be seen as buffering: the state
    // is also read from the mixer whenever the player polls.
    if (mixer_ && (state_ == AudioEngineStatePlaying || state_ == AudioEngineStateBuffering))
        updateAudioEngineStateFromMixerChannelState();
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

// ---- hand-over ----

void TonalAudioEnginePlugin::publishHandOverPlan() {
    if (!syncTarget_) return;
    auto plan = std::make_shared<HandOverPlan>();
    plan->mixer = mixer_;
    plan->recovering = recovering_;
    plan->outgoing = playingStream();
    plan->recoverAtEnd = shouldRecoverOnStreamClose_ && current_->hStream();
    plan->live = plan->recoverAtEnd && current_->isLiveStream();
    plan->outgoingDecoder = plan->recoverAtEnd ? TONAL_FX_TempoGetSource(plan->outgoing) : 0;
    plan->crossFadeDuration = crossFadeDuration_;
    plan->fadeOut = crossfadeFadeOutCurrentTrack_;
    if (!queue_.empty()) {
        const auto& n = queue_.front();
        plan->hasNext = true;
        plan->next = n;
        plan->nextStream = n->hStream();
        plan->nextError = n->tonalErrorCode();
        plan->nextHasCrossFadeSync = n->hCrossFadeSync() != 0;
        plan->nextDidCrossFade = n->didCrossFadeFlag();
    }
    syncTarget_->plan.store(std::move(plan));
}

void TonalAudioEnginePlugin::mixerEndedSyncProc(TONAL_Handle, TONAL_Handle, uint32_t, void* user) {
    auto* target = static_cast<SyncTarget*>(user);
    std::weak_ptr<TonalAudioEnginePlugin> weak = target->engine;
    std::shared_ptr<const HandOverPlan> plan = target->plan.load();
    if (!plan) return;
    if (plan->recovering) {
        TONAL_ChannelFlags(plan->mixer, TONAL_MIXER_NONSTOP, TONAL_MIXER_END | TONAL_MIXER_NONSTOP);
        TONAL_ChannelSetPosition(plan->mixer, 0, TONAL_POS_BYTE);
        return;
    }
    if (plan->recoverAtEnd) {
        // A station is reopened whenever it ends. A finite network stream is reopened only when
        // it broke off (at the second it reached, unless it broke off there before); one that
        // reached its end is followed by the next track like a file.
        bool recover = plan->live;
        double at = 0;
        if (!recover && plan->outgoingDecoder && target->brokenOff.load() == plan->outgoingDecoder) {
            at = target->brokenOffAt.load();
            recover = at > target->resumedAt.load() + 0.5;
            if (recover) target->resumedAt.store(at);
        }
        if (recover) {
            if (plan->used.exchange(true)) return;
            // the mixer runs on in silence until the stream is back, so that the end of what
            // it played is still heard
            TONAL_ChannelFlags(plan->mixer, TONAL_MIXER_NONSTOP, TONAL_MIXER_END | TONAL_MIXER_NONSTOP);
            TONAL_ChannelSetPosition(plan->mixer, 0, TONAL_POS_BYTE);
            platform::DispatchQueue::main().async([weak, at] {
                if (auto e = weak.lock()) {
                    e->mixerRanDry_ = true;
                    e->beginStreamRecoveryForCurrentDataSource(at);
                }
            });
            return;
        }
    }
    // a next source already faded in only waits for its hand-over on the main queue
    if (plan->hasNext && plan->nextHasCrossFadeSync && plan->nextDidCrossFade->load()) return;
    if (plan->used.exchange(true)) return;
    const bool joined = plan->hasNext && plan->nextError == 0 && plan->nextStream;
    if (joined) {
        // no ramp-in, and the ended mixer restarts within this very fill: the next track's first
        // sample follows the last one of the previous track
        TONAL_Mixer_StreamAddChannel(plan->mixer, plan->nextStream,
                                     static_cast<uint32_t>(TONAL_STREAM_AUTOFREE) | TONAL_MIXER_CHAN_NORAMPIN);
        TONAL_ChannelSetPosition(plan->mixer, 0, TONAL_POS_BYTE);
    } else if (plan->hasNext && plan->nextError == 0) {
        // The next track is still opening. The mixer goes on in silence until it joins, so that
        // it simply starts playing then: restarting an ended mixer would throw away the end of
        // this track that the output has yet to play.
        TONAL_ChannelFlags(plan->mixer, TONAL_MIXER_NONSTOP, TONAL_MIXER_END | TONAL_MIXER_NONSTOP);
        TONAL_ChannelSetPosition(plan->mixer, 0, TONAL_POS_BYTE);
    }
    std::weak_ptr<TonalDataSource> next = plan->next;
    bool hadNext = plan->hasNext;
    const TONAL_Handle mixer = plan->mixer;
    platform::DispatchQueue::main().async([weak, next, hadNext, joined, mixer] {
        if (auto e = weak.lock()) {
            // A stop or a new start since then freed this mixer: what it ended is over.
            if (e->mixer_ != mixer) return;
            if (e->syncTarget_) e->syncTarget_->endJoinedNext = joined;
            e->gaplessHandOver(next.lock(), hadNext);
        }
    });
}

void TonalAudioEnginePlugin::crossFadeSyncProc(TONAL_Handle, TONAL_Handle channel, uint32_t, void* user) {
    auto* target = static_cast<SyncTarget*>(user);
    std::shared_ptr<const HandOverPlan> plan = target->plan.load();
    if (!plan || channel != plan->outgoing || !plan->hasNext) return;
    if (!plan->nextHasCrossFadeSync || plan->nextError != 0 || !plan->nextStream) return;  // joined at the end
    if (plan->used.exchange(true)) return;
    plan->nextDidCrossFade->store(true);
    TONAL_Mixer_StreamAddChannel(plan->mixer, plan->nextStream, TONAL_STREAM_AUTOFREE);
    const uint64_t d = TONAL_ChannelSeconds2Bytes(plan->mixer, plan->crossFadeDuration);
    const TONAL_MixerNode in[2] = {{0, 0.0f}, {d, 1.0f}};
    TONAL_Mixer_ChannelSetEnvelope(plan->nextStream, TONAL_MIXER_ENV_VOL, in, 2);
    if (plan->fadeOut) {
        const TONAL_MixerNode out[2] = {{0, 1.0f}, {d, 0.0f}};
        TONAL_Mixer_ChannelSetEnvelope(plan->outgoing, TONAL_MIXER_ENV_VOL, out, 2);
    }
    std::weak_ptr<TonalAudioEnginePlugin> weak = target->engine;
    std::weak_ptr<TonalDataSource> next = plan->next;
    platform::DispatchQueue::main().async([weak, next] {
        if (auto e = weak.lock()) e->crossFadeHandOver(next.lock());
    });
}

void TonalAudioEnginePlugin::setFinishingDataSource(std::shared_ptr<TonalDataSource> s) {
    if (s == finishing_) return;
    if (finishing_) finishing_->close();
    finishing_ = std::move(s);
}

void TonalAudioEnginePlugin::crossFadeHandOver(const std::shared_ptr<TonalDataSource>& next) {
    setFinishingDataSource(current_);
    setCurrentDataSource(next);
    if (!next) {
        setAudioEngineState(AudioEngineStateStopped);
        return;
    }
    if (queue_.empty() || queue_.front() != next) return;
    queue_.pop_front();
    publishHandOverPlan();
    if (auto d = delegate()) d->didStartPlayingQueueItemId(*this, next->queueItemId());
}

void TonalAudioEnginePlugin::gaplessHandOver(const std::shared_ptr<TonalDataSource>& next, bool hadNext) {
    const bool joined = syncTarget_ && syncTarget_->endJoinedNext;
    if (hadNext && !next) return;  // the source is gone: the queue was cleared meanwhile
    if (next && next->didClose()) return;
    if (next == finishing_ && !next) {
        // nothing followed: the last track finished
        if (state_ == AudioEngineStateStopped) return;
        setCurrentDataSource(nullptr);
        setAudioEngineState(AudioEngineStateStopped);
        return;
    }
    setFinishingDataSource(current_);
    setCurrentDataSource(next);
    if (!next) {
        setAudioEngineState(AudioEngineStateStopped);
        return;
    }
    if (queue_.empty() || queue_.front() != next) return;
    queue_.pop_front();
    if (!next->hStream() && next->tonalErrorCode() == 0) {
        startReportedBeforeOpen_ = next.get();
        mixerRanDry_ = true;
    } else if (!joined && next->hStream()) {
        // It opened after the mixer ended without it and before this hand-over: the mixer runs
        // on in silence, and only here can the stream join it.
        mixerRanDry_ = true;
        TONAL_Mixer_StreamAddChannel(mixer_, next->hStream(), TONAL_STREAM_AUTOFREE);
        publishHandOverPlan();
        startMixerWithCurrentSource();
    }
    publishHandOverPlan();
    if (auto d = delegate()) d->didStartPlayingQueueItemId(*this, next->queueItemId());
    if (next->tonalErrorCode() != 0)
        if (auto d = delegate())
            d->unexpectedErrorWithQueueItemId(*this, mapTonalErrorToAudioEngineError(next->tonalErrorCode()),
                                              next->queueItemId());
}

void TonalAudioEnginePlugin::sourceEndSyncProc(TONAL_Handle, TONAL_Handle channel, uint32_t, void* user) {
    // Runs on the thread that read the decoder to its end, while the stream still exists.
    uint64_t size = TONAL_StreamGetFilePosition(channel, 2);
    uint64_t downloaded = TONAL_StreamGetFilePosition(channel, 1);
    if (size == 0 || size == ~0ull || downloaded == ~0ull || downloaded >= size) return;  // all of it
    uint64_t pos = TONAL_ChannelGetPosition(channel, TONAL_POS_BYTE | TONAL_POS_DECODE);
    if (pos == ~0ull) return;
    auto* target = static_cast<SyncTarget*>(user);
    target->brokenOffAt.store(TONAL_ChannelBytes2Seconds(channel, pos));
    target->brokenOff.store(channel);
}

void TonalAudioEnginePlugin::keepMixerRunningForCurrentSource() {
    if (!mixer_ || mixerRanDry_) return;
    TONAL_ChannelFlags(mixer_, TONAL_MIXER_NONSTOP, TONAL_MIXER_END | TONAL_MIXER_NONSTOP);
    mixerRanDry_ = true;
}

void TonalAudioEnginePlugin::beginStreamRecoveryForCurrentDataSource(double at) {
    if (!current_ || current_->didClose()) return;
    TN_LOG(kEngineTag, kLogInfo, "[RECOV] %s: %s", __func__, recoveryBeganText(recoveryBegan_).c_str());
    recoveryBegan_ = platform::Date::now();
    // The stream leaves the mixer when it is freed: the mixer must not end without it. A stalled
    // stream may hold the mixer's fill (and its lock) in a network read until it is freed, so
    // the mixer is told to run on only once the stream is gone; a fill that ends the mixer
    // meanwhile keeps it running by itself.
    recovering_ = true;
    publishHandOverPlan();
    current_->reopenAt(at);
    keepMixerRunningForCurrentSource();
    publishHandOverPlan();
}

void TonalAudioEnginePlugin::cancelStreamRecovery() {
    if (recoveryBegan_) TN_LOG(kEngineTag, kLogInfo, "[RECOV] %s: %s", __func__, recoveryBeganText(recoveryBegan_).c_str());
    recoveryBegan_.reset();
    cancelStallRecoveryTimer();
}

void TonalAudioEnginePlugin::startStallRecoveryTimer() {
    if (!shouldRecoverOnStreamClose_ || stallRecoveryTimer_) return;
    TN_LOG(kEngineTag, kLogInfo, "[RECOV] %s", __func__);
    std::weak_ptr<TonalAudioEnginePlugin> weak = weak_from_this();
    stallRecoveryTimer_ = platform::Timer::scheduled(platform::seconds(stallRecoveryInterval), true,
                                                     [weak](platform::Timer&) {
                                                         if (auto e = weak.lock()) {
                                                             TN_LOG(kEngineTag, kLogInfo, "[RECOV] %s: EXPIRY",
                                                                    "startStallRecoveryTimer");
                                                             e->beginStreamRecoveryForCurrentDataSource();
                                                         }
                                                     });
}

void TonalAudioEnginePlugin::cancelStallRecoveryTimer() {
    if (!stallRecoveryTimer_) return;
    TN_LOG(kEngineTag, kLogInfo, "[RECOV] %s", __func__);
    stallRecoveryTimer_->invalidate();
    stallRecoveryTimer_.reset();
}

// ---- rate, mute ----

void TonalAudioEnginePlugin::setPlaybackRate(float rate) {
    if (std::fabs(rate - playbackRate_) <= 0.01f) return;
    playbackRate_ = rate;
    if (current_) current_->applyPlaybackRate(rate);
    for (auto& s : queue_) s->applyPlaybackRate(rate);
}

bool TonalAudioEnginePlugin::muted() const { return TONAL_GetConfig(TONAL_CONFIG_GlobalStreamVolume) == 0; }

void TonalAudioEnginePlugin::setMuted(bool on) {
    if (on == muted()) return;
    TONAL_SetConfig(TONAL_CONFIG_GlobalStreamVolume, on ? 0 : 10000);
}

uint64_t TonalAudioEnginePlugin::mixerSampleRate() const {
    TONAL_ChannelInfo info;
    if (!mixer_ || !TONAL_ChannelGetInfo(mixer_, &info)) return 0;
    return info.freq;
}

// ---- crossfade settings and syncs ----

void TonalAudioEnginePlugin::setCrossFade(bool on) {
    if (on == crossFade_) return;
    crossFade_ = on;
    updateCrossFadeSyncForAllDataSources(on);
}

void TonalAudioEnginePlugin::setCrossFadeDuration(double seconds) {
    if (std::fabs(seconds - crossFadeDuration_) <= 0.1) return;
    crossFadeDuration_ = seconds;
    if (crossFade_) {
        updateCrossFadeSyncForAllDataSources(false);
        updateCrossFadeSyncForAllDataSources(true);
    }
}

void TonalAudioEnginePlugin::setupCrossFadeSyncForDataSource(TonalDataSource& s) {
    TONAL_Handle h = s.hStream();
    if (!crossFade_ || crossFadeDuration_ < 1.0 || !h || s.hCrossFadeSync()) return;
    uint64_t len = TONAL_ChannelGetLength(h, TONAL_POS_BYTE);
    if (TONAL_ErrorGetCode() != 0) return;
    double seconds = TONAL_ChannelBytes2Seconds(h, len);
    if (!(seconds > 2 * crossFadeDuration_)) return;
    auto p = static_cast<uint64_t>((seconds - crossFadeDuration_) / seconds * static_cast<double>(len));
    if (TONAL_ChannelGetPosition(h, TONAL_POS_BYTE) >= p) return;
    s.setHCrossFadeSync(
        TONAL_ChannelSetSync(h, TONAL_SYNC_MIXTIME | TONAL_SYNC_POS, p, &crossFadeSyncProc, syncTarget_.get()));
}

void TonalAudioEnginePlugin::removeCrossFadeForDataSource(TonalDataSource& s) {
    if (s.hCrossFadeSync() && s.hStream()) TONAL_ChannelRemoveSync(s.hStream(), s.hCrossFadeSync());
    s.setHCrossFadeSync(0);
}

void TonalAudioEnginePlugin::updateCrossFadeSyncForDataSource(TonalDataSource* s, bool add) {
    if (!s) return;
    if (add) setupCrossFadeSyncForDataSource(*s);
    else removeCrossFadeForDataSource(*s);
}

void TonalAudioEnginePlugin::updateCrossFadeSyncForAllDataSources(bool add) {
    updateCrossFadeSyncForDataSource(current_.get(), add);
    for (auto& s : queue_) updateCrossFadeSyncForDataSource(s.get(), add);
    publishHandOverPlan();
}

}  // namespace tonal_engine
