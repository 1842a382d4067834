#pragma once
// The now-playing screen: the first page of the full-screen player. It shows what the
// application's active player plays (the local player, the server's jukebox, a Google Cast
// receiver) and every playback setting, and keeps itself current by observing the player,
// the application state, the tweaks and the route manager; it never polls. Its controls send
// transport commands to the player and settings to the application state's verbs.
//
// The player is the screen's `player`, published under the key "player": the screen's player
// observations run through it ("player.playlist.current", ...), so storing another player
// re-targets them all at once and runs their handlers for the new one.
//
// Split over files by concern: this one (set-up and life cycle), NowPlayingObservations.cpp,
// NowPlayingDisplay.cpp (what each part shows), NowPlayingControls.cpp (what the controls and
// gestures do), NowPlayingSheets.cpp (the buttons that open sheets) and
// NowPlayingAppearance.cpp (theme, background, gradients, layout for a size).
//
// Threads: main thread only. The handlers of the playback status, the played seconds and
// buffering take the change's value and continue on the main queue (the player may report
// them from another thread); the buffering re-check, the rate button's lock-out and the
// gesture fade run on the main run loop's clock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Themes/TNTheme.h"
#include "ViewControllers/Player/NowPlayingLayout.h"
#include "ViewControllers/Player/NowPlayingView.h"
#include "ViewControllers/Player/ValueBubbleSlider.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class ApplicationState;
class AudioEntity;
class AudioPlayerBase;
class AudioRouteManager;
class TNThemeManager;
class ToastPresenter;

class NowPlayingViewControllerDelegate {
public:
    virtual ~NowPlayingViewControllerDelegate() = default;
    virtual void queueButtonClicked() = 0;
    virtual void infoButtonClicked() = 0;
};

// What the screen is made with.
struct NowPlayingEnvironment {
    std::shared_ptr<ApplicationState> state;
    std::shared_ptr<TNThemeManager> themeManager;  // empty: the shared one
    // How the program chose its sound output, for the output sheet that stands in for the
    // system's route picker; empty when the host does not say.
    std::string chosenOutput;
};

class NowPlayingViewController : public platform::ui::ViewController,
                                 public ValueBubbleSliderDataSource,
                                 public ValueBubbleSliderDelegate {
public:
    TONARIC_UI_CLASS("NowPlayingViewController", platform::ui::ViewController)

    static constexpr const char* kSceneIdentifier = "playerVC";

    explicit NowPlayingViewController(NowPlayingEnvironment environment);
    ~NowPlayingViewController() override;

    // ---- state
    std::shared_ptr<AudioPlayerBase> player() const { return player_.lock(); }
    std::int64_t currentItemDuration() const { return currentItemDuration_; }
    std::int64_t currentItemPosition() const { return currentItemPosition_; }
    bool didFullyAppear() const { return didFullyAppear_; }
    void setDelegate(std::weak_ptr<NowPlayingViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    // The theme's secondary and primary now-playing tints.
    platform::graphics::Color elementTint() const;
    platform::graphics::Color primaryElementTint() const;
    // The view tree (loads the view).
    const std::shared_ptr<NowPlayingView>& scene();
    // The cover recognizers and the rate button's long press.
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& coverDoubleTapRecognizer() const { return coverDoubleTap_; }
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& coverSingleTapRecognizer() const { return coverSingleTap_; }
    const std::shared_ptr<platform::ui::SwipeGestureRecognizer>& coverSwipeLeftRecogniser() const { return coverSwipeLeft_; }
    const std::shared_ptr<platform::ui::SwipeGestureRecognizer>& coverSwipeRightRecognizer() const { return coverSwipeRight_; }
    const std::shared_ptr<platform::ui::LongPressGestureRecognizer>& rateLongPressRecognizer() const { return rateLongPress_; }
    // How often the navigation state was refreshed (what the played-seconds rule saves).
    int navigationRefreshes() const { return navigationRefreshes_; }

    // ---- interfaces
    // Ends every observation the screen registered.
    void prepareToDie();
    void onAudioPlayerChanged();
    void updatePlayerControls();
    void onCurrentItemChanged();
    void onNextItemChanged();
    void updateProgressUI();
    void updatePlaylistNavigationUI();
    void updateScrubbingUI();
    void updateSkipButtons();
    void updateVolumeUI();
    void updateVolumeFromPlayer();
    void updateCrossfadeUI();
    void updateReplayGainUI();
    void updateStarringButton();
    void updateSleepTimerUI();
    void updateAudioRouteButton();
    void updateNowPlayingFromRadioStreamTags();
    void updateBlurredBackgroundImage();
    void updateGestureRecognizers();
    void onStreamInfoChanged();
    // The handlers' work on the main queue: the new value, or none when the change has none.
    void onPlaybackStatusChanged(std::optional<int> status);
    void onBufferingStatusChanged();
    void onCurrentItemPlayedSecondsChanged(std::optional<double> seconds);
    std::string formattedDuration(double seconds) const;
    bool isRemoteAudioPlayer() const;
    platform::graphics::ImagePtr coverArtPlaceholderImage() const;

    // ---- controls and gestures
    void togglePlaying();
    void playNext();
    void playPrev();
    void skipBackwards();
    void skipForwards();
    void playbackRateButtonClicked();
    void resetPlaybackRate(platform::ui::GestureRecognizer& recognizer);
    void replayGainButtonClicked();
    void repeatButtonClicked();
    void shuffleButtonClicked();
    void gaplessCrossfadeButtonClicked();
    void queueButtonClicked();
    void infoButtonClicked();
    void onVolumeValueChanged();
    void toggleStarringOfPlayingTrack();
    void doubleTapOnImage();
    void onCoverSwipeLeft();
    void onCoverSwipeRight();
    // "Repeat is ON" and the like, as a one-line toast.
    void showMiniMessage(const std::string& title, bool value);
    void showGestureAnimation(const std::string& imageName);

    // ---- the buttons that open sheets
    void equalizerButtonClicked();
    void contextMenuButtonClicked();
    void audioRouteButtonClicked();
    void onSleepTimerTapped();
    void onLongPressTogglePlayingButton(platform::ui::GestureRecognizer& recognizer);
    void singleTapOnImage();
    void longPressOnImage(platform::ui::GestureRecognizer& recognizer);
    bool shouldPerformSegue(const std::string& identifier, platform::ui::KitObject* sender) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::KitObject* sender) override;
    // The output sheet that stands in for the system's route picker (the volume view's
    // hidden route button opens it).
    void presentAudioOutputsSheet();

    // ---- appearance and layout
    void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType);
    platform::ui::StatusBarStyle preferredStatusBarStyle() const override;
    void configureWhatsNextLabelForViewSize(platform::ui::Size size);
    void configureControlButtonsForViewSize(platform::ui::Size size);
    // What the layout rules see for a size: the device, the orientation, the safe area.
    nowplaying::LayoutInputs layoutInputsForSize(platform::ui::Size size, bool layoutPass) const;

    // ---- life cycle
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(platform::ui::Size size, platform::ui::TransitionCoordinator& coordinator) override;

    // ---- the progress slider's bubble
    std::string sliderStringForValue(ValueBubbleSlider& slider, double value) override;
    void sliderWillDisplayPopUpView(ValueBubbleSlider&) override {}
    void sliderDidEndTracking(ValueBubbleSlider& slider) override;

    // "player" leads to the screen's player.
    std::shared_ptr<platform::Observable> observableForKey(std::string_view key) const override;

private:
    std::shared_ptr<AudioEntity> currentItem() const;
    std::shared_ptr<AudioEntity> nextItem() const;
    std::shared_ptr<AudioRouteManager> routeManager() const;
    // The player's name, which is the name of the route it plays to: the one it was given,
    // else its route's.
    std::string playerRouteName() const;
    std::shared_ptr<ToastPresenter> toasts() const;
    std::weak_ptr<NowPlayingViewController> weakSelf();
    void setPlayer(const std::shared_ptr<AudioPlayerBase>& player);
    void setUpView();
    void setUpRecognizers();
    void wireActions();
    void registerObservations();
    void setUpAccessibility();
    void loadCoverArtForAudioEntity(const std::shared_ptr<AudioEntity>& item);
    // The title block of the playing record (a station's from its stream), in the fonts of
    // the text size in use.
    void showTrackTitle();
    void showNotSupported(const std::string& title, const std::string& subtitle = "Not supported for this player");
    void lockPlaybackRateControls();
    void setToggleLook(platform::ui::Button& button, bool active);
    void setupCoverTextGradient();
    void setupBackgroundGradient(const TNThemePtr& theme);
    void applyLayoutRules(platform::ui::Size size, bool layoutPass, bool atLoad);
    void applyNextUpRule(platform::ui::Size size);
    // Performs a sheet's segue; a storyboard without that sheet yet says so in a toast.
    void openSheet(const std::string& segue, const std::string& title);

    NowPlayingEnvironment env_;
    std::shared_ptr<NowPlayingView> scene_;
    std::weak_ptr<AudioPlayerBase> player_;
    std::weak_ptr<NowPlayingViewControllerDelegate> delegate_;
    std::int64_t currentItemDuration_ = 0;
    std::int64_t currentItemPosition_ = 0;
    bool didFullyAppear_ = false;
    TNThemePtr theme_;
    std::vector<platform::ObserverToken> observations_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> coverDoubleTap_, coverSingleTap_;
    std::shared_ptr<platform::ui::SwipeGestureRecognizer> coverSwipeLeft_, coverSwipeRight_;
    std::shared_ptr<platform::ui::LongPressGestureRecognizer> coverLongPress_, rateLongPress_, playLongPress_;
    // Generations of the delayed steps, so a later start or stop wins.
    std::uint64_t bufferingCheck_ = 0;
    std::uint64_t gestureFade_ = 0;
    int navigationRefreshes_ = 0;
    // The size the next-up rule last ran for.
    platform::ui::Size nextUpSize_;
};

}  // namespace tonaric
