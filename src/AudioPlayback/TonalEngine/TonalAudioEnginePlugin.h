#pragma once
// The local player's playback engine over the audio library: one output device, one mixer
// from each start of playback to the next stop, and one source per track plugged into the
// mixer when its turn comes.
//
// Threads: every public member is called on the main queue and every delegate callback is made
// there. The library calls the mixer's syncs on its own threads; they only post to the main
// queue and read nothing of the engine (their user data is a weak handle made at start).

#include "AudioPlayback/TonalEngine/AudioEngineTypes.h"
#include "AudioPlayback/TonalEngine/TonalDataSource.h"
#include "AudioPlayback/TonalEngine/TonalEqualizer.h"
#include "AudioPlayback/tags/TagsBase.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Timer;
}
namespace tonaric {
class Equalizer;
}

namespace tonal_engine {

class TonalAudioEnginePlugin;

class AudioEnginePluginDelegate {
public:
    virtual ~AudioEnginePluginDelegate() = default;
    virtual void didFinishPlayingQueueItemId(TonalAudioEnginePlugin&, const std::string& /*id*/, int32_t /*reason*/,
                                             double /*progress*/, double /*duration*/) {}
    virtual void didStartPlayingQueueItemId(TonalAudioEnginePlugin&, const std::string& /*id*/) {}
    virtual void stateChanged(TonalAudioEnginePlugin&, int32_t /*state*/, int32_t /*previous*/) {}
    virtual void unexpectedErrorWithQueueItemId(TonalAudioEnginePlugin&, AudioEngineError, const std::string&) {}
    virtual void didCancelQueuedItems(TonalAudioEnginePlugin&, const std::vector<std::shared_ptr<TonalDataSource>>&) {}
    // The stream description or the tags of what plays changed (tags: none when it has none).
    // Quick changes may each be reported with the latest values.
    virtual void didUpdateStreamInfo(TonalAudioEnginePlugin&, const std::string& /*info*/,
                                     const std::shared_ptr<const tonaric::TagsBase>& /*tags*/) {}
};

class TonalAudioEnginePlugin : public TonalDataSourceDelegate,
                               public std::enable_shared_from_this<TonalAudioEnginePlugin> {
public:
    static std::shared_ptr<TonalAudioEnginePlugin> create(bool oggPrescanEnabled, uint64_t netRadioBuffer,
                                                          std::string userAgent);
    ~TonalAudioEnginePlugin() override;

    void setDelegate(std::weak_ptr<AudioEnginePluginDelegate> d) { delegate_ = std::move(d); }

    void setDataSource(const std::shared_ptr<TonalDataSource>& source, const std::string& queueItemId);
    void queueDataSource(const std::shared_ptr<TonalDataSource>& source, const std::string& queueItemId);
    void clearQueue();
    void pause();
    void resume();
    void stop();
    void seekToTime(double seconds);
    void clearPendingSeek() { pendingSeek_ = 0; }

    std::shared_ptr<TonalDataSource> createDataSourceForFileWithPath(const std::string& path);
    std::shared_ptr<TonalDataSource> createDataSourceForUrl(const std::string& url);
    std::shared_ptr<TonalDataSource> createDataSourceForLiveStream(const std::string& url);

    std::string currentlyPlayingQueueItemId() const;
    std::vector<std::string> pendingQueue() const;
    uint64_t pendingQueueCount() const { return queue_.size(); }
    double progress();
    double duration();
    double position();
    float cachingProgress() const;

    int32_t audioEngineState() const { return state_; }
    TONAL_Handle mixer() const { return mixer_; }
    // The resampling quality of every stream the engine opens (32-tap windowed sinc).
    static constexpr uint32_t kPlaybackResampleQuality = 3;
    bool didInitTonalLib() const { return didInitTonalLib_; }
    // The plug-in handle of the FLAC add-on (0 when it did not load).
    uint32_t flacPlugin() const { return flacPlugin_; }
    uint64_t preferredSampleRate() const { return preferredSampleRate_; }
    // Asks the audio session for the rate; the next mixer is made at it.
    void setPreferredSampleRate(uint64_t hz);
    // The rate the output device runs at; 0 before it is open.
    uint64_t outputSampleRate() const;
    // One log line per library component and loaded add-on, with its version.
    void logVersionInfo() const;
    bool oggPrescanEnabled() const { return oggPrescanEnabled_; }
    void setOggPrescanEnabled(bool on);
    uint64_t netRadioBuffer() const { return netRadioBuffer_; }
    void setNetRadioBuffer(uint64_t seconds);

    bool crossFade() const { return crossFade_; }
    void setCrossFade(bool on);
    double crossFadeDuration() const { return crossFadeDuration_; }
    void setCrossFadeDuration(double seconds);
    bool crossfadeFadeOutCurrentTrack() const { return crossfadeFadeOutCurrentTrack_; }
    void setCrossfadeFadeOutCurrentTrack(bool on) {
        crossfadeFadeOutCurrentTrack_ = on;
        publishHandOverPlan();
    }
    float playbackRate() const { return playbackRate_; }
    void setPlaybackRate(float rate);
    float effectivePlaybackRate() const { return current_ ? current_->playbackRate() : 0.0f; }
    bool canChangePlaybackRate() const { return !(current_ && current_->isLiveStream()); }
    bool muted() const;
    void setMuted(bool muted);

    // Replay gain: each source gets its gain when it opens and again when a setting changes.
    bool replayGainEnabled() const { return replayGainEnabled_; }
    void setReplayGainEnabled(bool on);
    bool albumGainEnabled() const { return albumGainEnabled_; }
    void setAlbumGainEnabled(bool on);
    double defaultTrackGain() const { return defaultTrackGain_; }
    void setDefaultTrackGain(double dB);
    void applyReplayGainToDataSource(TonalDataSource& source);
    // The tags of a stream (a tempo stream answers with its source's): the first of its ID3v2,
    // MP4, Ogg, ICY header and ICY title blocks that parses (an ICY header block without any
    // key=value entry only when no title block follows); none without any.
    static std::shared_ptr<tonaric::TagsBase> getTagsForStream(TONAL_Handle stream);
    // The text of the gain the current source gets ("-6.00 dB (D)"); empty when none.
    const std::string& replayGainInfo() const { return replayGainInfo_; }

    // What plays, in short ("FLAC, 24 bit, 96 kHz, 2800 kbps, -4.50 dB"), and its tags: rebuilt
    // when the current source changes or opens and when its gain text changes; the tags are read
    // again when the stream reports new metadata (a station's title, a chained Ogg stream's next
    // part). The delegate hears each change.
    const std::string& streamInfo() const { return streamInfo_; }
    const std::shared_ptr<const tonaric::TagsBase>& streamTags() const { return streamTags_; }
    // The label of a stream's format ("MP3", "WAV(pcm)", "AAC"...); empty when not known.
    static std::string formatForTonalChannel(TONAL_Handle stream);
    // The equalizer preset (none: off). It shapes the mixer, so it applies to every track, and
    // each new mixer gets it; the player sends it again after every edit. None takes its
    // effects off the mixer.
    const std::shared_ptr<tonaric::Equalizer>& equalizer() const { return equalizer_; }
    void setEqualizer(std::shared_ptr<tonaric::Equalizer> preset);
    // What applies the preset to the mixer; null while there is none.
    const tonaric::TonalEqualizer* tonalEqualizer() const { return tonalEqualizer_.get(); }
    uint64_t mixerSampleRate() const;

    // Stream recovery: a network stream that stalls is reopened every stallRecoveryInterval
    // while the engine stays Buffering; a live stream that ends is reopened; a finite one that
    // broke off before its end is reopened where it broke off; a finite one that reached its
    // end hands over to the next track like a file.
    static constexpr double stallRecoveryInterval = 3.0;
    bool shouldRecoverOnStreamClose() const { return shouldRecoverOnStreamClose_; }
    bool isStallRecoveryTimerRunning() const { return stallRecoveryTimer_ != nullptr; }

    std::shared_ptr<TonalDataSource> currentDataSource() const { return current_; }
    std::shared_ptr<TonalDataSource> finishingDataSource() const { return finishing_; }

    // TonalDataSourceDelegate
    void dataSourceDidOpenWithResult(TonalDataSource& source, int32_t result) override;
    void dataSourceDidClose(TonalDataSource&) override {}

private:
    TonalAudioEnginePlugin(bool oggPrescanEnabled, uint64_t netRadioBuffer, std::string userAgent);
    struct SyncTarget;
    struct HandOverPlan;

    void internalInitTONAL();
    void initDevice();
    void _stop();
    std::shared_ptr<TonalDataSource> _queueDataSource(const std::shared_ptr<TonalDataSource>& s,
                                                      const std::string& id);
    void play();
    void setCurrentDataSource(std::shared_ptr<TonalDataSource> s);
    void updateAudioEngineStateFromMixerChannelState();
    void startMixerWithCurrentSource();
    void setAudioEngineState(int32_t state);
    TONAL_Handle playingStream() const { return current_ ? current_->hStream() : 0; }
    std::shared_ptr<AudioEnginePluginDelegate> delegate() const { return delegate_.lock(); }
    static void mixerSyncProc(TONAL_Handle, TONAL_Handle, uint32_t, void* user);
    static void mixerEndedSyncProc(TONAL_Handle, TONAL_Handle, uint32_t, void* user);
    static void crossFadeSyncProc(TONAL_Handle, TONAL_Handle channel, uint32_t, void* user);

    // Hand-over: what the mixing thread may act on is published as an immutable plan, rebuilt on
    // the main queue whenever the current source, the queue, a source's stream or the crossfade
    // settings change.
    void publishHandOverPlan();
    void setFinishingDataSource(std::shared_ptr<TonalDataSource> s);
    void setupCrossFadeSyncForDataSource(TonalDataSource& s);
    void removeCrossFadeForDataSource(TonalDataSource& s);
    void updateCrossFadeSyncForDataSource(TonalDataSource* s, bool add);
    void updateCrossFadeSyncForAllDataSources(bool add);
    void crossFadeHandOver(const std::shared_ptr<TonalDataSource>& next);
    void gaplessHandOver(const std::shared_ptr<TonalDataSource>& next, bool hadNext);
    void beginStreamRecoveryForCurrentDataSource(double at = 0);
    void cancelStreamRecovery();
    void startStallRecoveryTimer();
    void cancelStallRecoveryTimer();
    void keepMixerRunningForCurrentSource();
    static void sourceEndSyncProc(TONAL_Handle, TONAL_Handle channel, uint32_t, void* user);

    // Stream information and tags (TonalAudioEngineStreamInfo.cpp).
    void updateStreamInfo();
    void updateStreamTagsForChannel(TONAL_Handle stream);
    void refreshReplayGainInfo();
    void setupMetaDataSyncsForDataSource(TonalDataSource& s);
    void tonalChannelMetaDataCallback(TONAL_Handle channel);
    void notifyStreamMetadataUpdate();
    void forgetMetaDataSyncs();
    static void metaDataSyncProc(TONAL_Handle, TONAL_Handle channel, uint32_t, void* user);

    bool oggPrescanEnabled_ = false;
    bool didInitTonalLib_ = false;
    uint32_t flacPlugin_ = 0;
    // The format add-ons' plug-in handles by the names their versions are logged under (0:
    // the library refused it).
    std::map<std::string, uint32_t> formatAddons_;
    uint64_t netRadioBuffer_ = 0;
    std::string userAgent_;
    uint64_t preferredSampleRate_ = 48000;
    float playbackRate_ = 1.0f;
    bool replayGainEnabled_ = false;
    bool albumGainEnabled_ = false;
    double defaultTrackGain_ = 0;
    std::shared_ptr<tonaric::Equalizer> equalizer_;
    std::unique_ptr<tonaric::TonalEqualizer> tonalEqualizer_;
    TONAL_Handle mixer_ = 0;
    int32_t state_ = AudioEngineStateStopped;
    std::shared_ptr<TonalDataSource> current_;
    std::shared_ptr<TonalDataSource> finishing_;
    // the source whose start was already reported by a hand-over while it was still opening
    const TonalDataSource* startReportedBeforeOpen_ = nullptr;
    // the mixer reached the end of a track whose next one was still opening: it runs on in
    // silence until that source joins
    bool mixerRanDry_ = false;
    // the current source's stream is being reopened (stream recovery)
    bool recovering_ = false;
    bool crossFade_ = false;
    double crossFadeDuration_ = 0;
    bool crossfadeFadeOutCurrentTrack_ = true;
    std::deque<std::shared_ptr<TonalDataSource>> queue_;
    double lastValidDuration_ = 0, lastValidPosition_ = 0;
    double pendingSeek_ = 0;
    bool shouldRecoverOnStreamClose_ = false;
    std::shared_ptr<platform::Timer> stallRecoveryTimer_;
    platform::Clock::TimePoint pauseBegan_{};
    std::optional<platform::Date> recoveryBegan_;  // the last recovery's start, for the log
    std::string replayGainInfo_;
    std::string streamInfo_;
    std::shared_ptr<const tonaric::TagsBase> streamTags_;
    // what the metadata syncs carry: a number, as they may outlive the engine (a station's
    // download thread reports new metadata whether or not anything plays the stream)
    uint64_t metaSyncKey_ = 0;
    std::unique_ptr<SyncTarget> syncTarget_;
    std::weak_ptr<AudioEnginePluginDelegate> delegate_;
};

}  // namespace tonal_engine
