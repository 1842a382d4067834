/*
 * Stands in for a real player so that tests can check both the requests made and their visible
 * effects. Transport calls append a text line to a shared journal, and play, pause, stop and
 * toggle then publish a status through the base class, so observers of the status react without
 * any audio. Tests set the public fields directly to choose what the getters answer.
 */
#pragma once
// A player that only records what it was asked, for the play-queue and now-playing tests.

#include <string>
#include <vector>

#include "AudioPlayback/PlayQueue/ControlledPlayer.h"

namespace tonaric::test {

class FakePlayer final : public ControlledPlayer {
public:
    std::vector<std::string> calls;
    bool canChangeRate = true;
    float rate = 1.0f;
    std::string stream;
    double itemDuration = 0;

    void setStatus(AudioPlaybackStatus s) { setAudioPlaybackStatus(s); }
    void play() override { calls.push_back("play"); setStatus(AudioPlaybackStatus::Playing); }
    void pause() override { calls.push_back("pause"); setStatus(AudioPlaybackStatus::Paused); }
    void stop() override { calls.push_back("stop"); setStatus(AudioPlaybackStatus::Stopped); }
    // Reads isPlaying() again after the change, so the result describes the new status, not the
    // one before the call.
    bool togglePlayPause() override {
        calls.push_back("togglePlayPause");
        setStatus(isPlaying() ? AudioPlaybackStatus::Paused : AudioPlaybackStatus::Playing);
        return isPlaying();
    }
    // Moves the list but leaves the status alone; without a list the call is just recorded.
    void playNext() override { calls.push_back("playNext"); if (playlist()) playlist()->moveNext(); }
    void playPrevious() override { calls.push_back("playPrevious"); if (playlist()) playlist()->movePrev(); }
    // The cast drops the fraction, so 12.7 is journalled as "seekTo 12".
    void seekTo(double s) override { calls.push_back("seekTo " + std::to_string(static_cast<int>(s))); }
    void seekRelative(double s, bool skip) override {
        calls.push_back("seekRelative " + std::to_string(static_cast<int>(s)) + (skip ? " skip" : ""));
    }
    bool canChangePlaybackRate() const override { return canChangeRate; }
    bool variablePlaybackRateSupported() const override { return canChangeRate; }
    float playbackRate() const override { return rate; }
    std::string streamTitle() const override { return stream; }
    double currentItemDurationSeconds() const override { return itemDuration; }
};

}  // namespace tonaric::test
