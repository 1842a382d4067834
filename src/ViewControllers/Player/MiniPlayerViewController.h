#pragma once
// The mini player: the bar the main tab bar shows above its tabs while the full-screen player
// is closed. One line of what plays (a station's stream title and name), thin playback and
// caching bars along its top, play/pause and the output-route button. A sideways drag on the
// text previews the previous or next track and, released far enough (60 % of the text's
// width), moves there; the bar itself (taps, upward drags) belongs to the pop-up controller
// that the tab bar puts on it (ModalPopupController.h).
//
// It follows the active player, its play list and stream tags, the route manager's active
// route and this device's name by observation; it never polls.
//
// Split over files: this one (view, observations, what it shows) and MiniPlayerTrackDrag.cpp
// (the drag that changes track).
//
// Threads: main thread only. The playback status and progress handlers continue on the main
// queue (the player may report from another thread).

#include <memory>
#include <optional>
#include <string>

#include "Themes/TNTheme.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ValueControls.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/VisualEffectView.h"

namespace tonaric {

class ApplicationState;
class AudioPlayerBase;
class AudioRouteManager;
class DirectionPanGestureRecognizer;

class MiniPlayerViewController : public platform::ui::ViewController {
public:
    TONARIC_UI_CLASS("MiniPlayerViewController", platform::ui::ViewController)

    static constexpr const char* kSceneIdentifier = "miniPlayerVC";
    // How far a drag must go (a share of the text's width) to change the track on release.
    static constexpr float kChangeTrackThreshold = 0.6f;
    static constexpr double kHeight = 56;

    // The card the route button opens, as the now-playing screen's route button opens it.
    static constexpr const char* kRouteSegue = "showAudioRouteSelector";

    // `chosenOutput`: how the program chose its sound output, for the outputs sheet that this
    // device's route opens (empty when the host does not say).
    explicit MiniPlayerViewController(std::weak_ptr<ApplicationState> state, std::string chosenOutput = {});
    ~MiniPlayerViewController() override;

    // ---- the views (the view loads on first use)
    struct Outlets {
        std::shared_ptr<platform::ui::VisualEffectView> visualEffectView;
        std::shared_ptr<platform::ui::ProgressView> cachingProgressView, playerProgressView;
        std::shared_ptr<platform::ui::View> bottomSeparatorView;
        std::shared_ptr<platform::ui::Label> trackInfoLabel, prevTrackLabel, nextTrackLabel;
        std::shared_ptr<platform::ui::Button> playPauseButton, audioRouteButton;
        std::shared_ptr<platform::ui::ImageView> prevTrackImageView, nextTrackImageView;
        std::shared_ptr<platform::ui::LayoutConstraint> audioRouteButtonEdgeConstraint, playPauseButtonEdgeConstraint;
    };
    const Outlets& outlets();
    const std::shared_ptr<DirectionPanGestureRecognizer>& trackDragRecognizer() const { return trackDrag_; }

    // ---- drag state
    platform::graphics::Point gestureBeginPoint() const { return gestureBeginPoint_; }
    float gestureProgress() const { return gestureProgress_; }
    bool playNext() const { return playNext_; }

    // ---- what it shows
    void updateTrackInfo();
    void updateProgressUI();
    void updateAudioRouteImage();
    // The status's number (1: playing), or none when the change carried no value.
    void onPlaybackStatusChanged(std::optional<int> status);
    void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType);

    // ---- actions
    void togglePlaying();
    void handleNextPrevGesture(platform::ui::GestureRecognizer& recognizer);
    // Opens the output-route card.
    void audioRouteButtonClicked();
    void prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::KitObject* sender) override;

    // ---- view controller
    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    std::shared_ptr<AudioPlayerBase> player() const;
    std::shared_ptr<AudioRouteManager> routeManager() const;
    std::weak_ptr<MiniPlayerViewController> weakSelf();
    void registerObservations();
    void showDragPreview(float progress, float previous);
    void endDragPreview();

    std::weak_ptr<ApplicationState> state_;
    std::string chosenOutput_;
    Outlets outlets_;
    std::shared_ptr<DirectionPanGestureRecognizer> trackDrag_;
    TNThemePtr theme_;
    platform::graphics::Point gestureBeginPoint_;
    float gestureProgress_ = 0;
    bool playNext_ = false;
    platform::ObserverTokenBag observations_;
};

}  // namespace tonaric
