#pragma once
// The animated bars that mark the playing item of a list: moving while the app's player
// plays, still (paused) otherwise. The view follows "audioPlayer.isPlaying" of the playback
// source (the application state), so it follows whichever player is active, also after an
// output switch.
//
// Threads: main thread; changes reported on another thread are moved to the main queue.

#include <memory>

#include "platform/foundation/Observable.h"
#include "platform/ui/View.h"

namespace tonaric {

class TNPlaybackIndicatorView : public platform::ui::View {
public:
    TONARIC_UI_CLASS("TNPlaybackIndicatorView", View)
    enum class State { Stopped = 0, Playing = 1, Paused = 2 };
    static constexpr const char* kPlayingKeyPath = "audioPlayer.isPlaying";

    // The object whose "audioPlayer.isPlaying" the indicators follow; set by the app.
    static void setPlaybackSource(std::weak_ptr<platform::Observable> source);
    static std::shared_ptr<platform::Observable> playbackSource();

    // A 32 x 32 indicator centred on the point, showing and following the source's player.
    static std::shared_ptr<TNPlaybackIndicatorView> initWithCenterPoint(platform::graphics::Point center);

    TNPlaybackIndicatorView();
    void setPlaying(bool playing);
    bool playing() const { return playing_; }
    State state() const { return state_; }
    void setState(State state);

    void willMoveToWindow(platform::ui::Window* newWindow) override;
    void layoutSubviews() override;
    // A new tint reaches the bars at once: a row that is not laid out again must not keep the
    // old colour.
    void tintColorDidChange() override;

private:
    void updateBars();

    bool playing_ = false;
    State state_ = State::Stopped;
    std::vector<std::shared_ptr<platform::ui::View>> bars_;
};

}  // namespace tonaric
