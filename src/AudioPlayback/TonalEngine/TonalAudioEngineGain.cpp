// The engine's replay gain: the gain chosen for each source and the settings that choose it.
//
// Every source gets its gain when it opens, so a queued track already carries it when the mixer
// takes it over; a changed setting reaches the current source and every queued one.
//
// The replay-gain values come from the stream's tags (getTagsForStream); a track without them
// gets the default track gain.

#include <cmath>

#include "AudioPlayback/TonalEngine/StreamInfo.h"
#include "AudioPlayback/TonalEngine/TonalAudioEnginePlugin.h"

namespace tonal_engine {

namespace {
ReplayGainChoice choiceFor(TONAL_Handle stream, bool albumGainEnabled, double defaultTrackGain) {
    auto tags = TonalAudioEnginePlugin::getTagsForStream(stream);
    auto values = tags ? tags->replayGainValues() : nullptr;
    return chooseReplayGain(values.get(), albumGainEnabled, defaultTrackGain);
}
}  // namespace

void TonalAudioEnginePlugin::setReplayGainEnabled(bool on) {
    if (on == replayGainEnabled_) return;
    replayGainEnabled_ = on;
    if (current_) applyReplayGainToDataSource(*current_);
    for (auto& s : queue_) applyReplayGainToDataSource(*s);
}

void TonalAudioEnginePlugin::setAlbumGainEnabled(bool on) {
    if (on == albumGainEnabled_) return;
    albumGainEnabled_ = on;
    if (current_) applyReplayGainToDataSource(*current_);
    for (auto& s : queue_) applyReplayGainToDataSource(*s);
}

void TonalAudioEnginePlugin::setDefaultTrackGain(double dB) {
    if (std::fabs(dB - defaultTrackGain_) <= 0.01) return;
    defaultTrackGain_ = dB;
    if (current_) applyReplayGainToDataSource(*current_);
    for (auto& s : queue_) applyReplayGainToDataSource(*s);
}

// The gain text follows the current source only: a queued source gets its gain when it opens,
// long before it is heard.
void TonalAudioEnginePlugin::applyReplayGainToDataSource(TonalDataSource& source) {
    const bool isCurrent = current_.get() == &source;
    if (!replayGainEnabled_ || !source.hStream()) {
        const bool changed = source.applyReplayGain(0);
        if (isCurrent && (changed || !replayGainInfo_.empty())) {
            replayGainInfo_.clear();
            updateStreamInfo();
        }
        return;
    }
    const ReplayGainChoice choice = choiceFor(source.hStream(), albumGainEnabled_, defaultTrackGain_);
    const bool changed = source.applyReplayGain(choice.gain);
    if (isCurrent && (changed || choice.info != replayGainInfo_)) {
        replayGainInfo_ = choice.info;
        updateStreamInfo();
    }
}

void TonalAudioEnginePlugin::refreshReplayGainInfo() {
    replayGainInfo_ = replayGainEnabled_ && current_ && current_->hStream()
                          ? choiceFor(current_->hStream(), albumGainEnabled_, defaultTrackGain_).info
                          : std::string();
}

}  // namespace tonal_engine
