// The now-playing screen's set-up, life cycle and the few helpers its other files share.
#include "ViewControllers/Player/NowPlayingViewController.h"

#include "Application/ApplicationState.h"
#include "Application/AudioRoutes.h"
#include "Application/UITweaks.h"
#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "Themes/KitExtensions.h"
#include "Themes/TNThemeManager.h"
#include "Themes/TextSizes.h"
#include "Themes/ThemedLabel.h"
#include "Themes/ThemeChange.h"
#include "ViewControllers/Player/NowPlayingTimeText.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"

namespace tonaric {

namespace ui = platform::ui;
using platform::graphics::Color;

NowPlayingViewController::NowPlayingViewController(NowPlayingEnvironment environment) : env_(std::move(environment)) {}

// Ends the observations even if prepareToDie() was not called before; if it was, clearing again
// does nothing.
NowPlayingViewController::~NowPlayingViewController() { prepareToDie(); }

std::weak_ptr<NowPlayingViewController> NowPlayingViewController::weakSelf() {
    return std::static_pointer_cast<NowPlayingViewController>(sharedController());
}

// Loads the view on first use, so that loadView() has set scene_ before it is returned. Use this
// where the view may not be loaded yet.
const std::shared_ptr<NowPlayingView>& NowPlayingViewController::scene() {
    loadViewIfNeeded();
    return scene_;
}

// White stands in as long as there is no theme.
Color NowPlayingViewController::elementTint() const {
    return theme_ ? theme_->nowPlayingSecondaryTintColor() : Color::whiteColor();
}

Color NowPlayingViewController::primaryElementTint() const {
    return theme_ ? theme_->nowPlayingTintColor() : Color::whiteColor();
}

// Null without a player or a playlist, so callers must test the result.
std::shared_ptr<AudioEntity> NowPlayingViewController::currentItem() const {
    auto p = player();
    auto list = p ? p->playlist() : nullptr;
    return list ? list->current() : nullptr;
}

std::shared_ptr<AudioEntity> NowPlayingViewController::nextItem() const {
    auto p = player();
    auto list = p ? p->playlist() : nullptr;
    return list ? list->next() : nullptr;
}

std::shared_ptr<AudioRouteManager> NowPlayingViewController::routeManager() const {
    // The cast gives null for a missing manager as well as for one of another class, and the
    // result is null in both cases.
    auto app = env_.state ? std::dynamic_pointer_cast<AppAudioRouteManager>(env_.state->audioRouteManager()) : nullptr;
    return app ? app->manager() : nullptr;
}

std::shared_ptr<ToastPresenter> NowPlayingViewController::toasts() const {
    return env_.state ? env_.state->services().toasts : nullptr;
}

std::shared_ptr<platform::Observable> NowPlayingViewController::observableForKey(std::string_view key) const {
    // player_ is weak, so this locks it and gives null once the player is gone; other keys go to
    // the base class.
    if (key == "player") return player_.lock();
    return ViewController::observableForKey(key);
}

void NowPlayingViewController::setPlayer(const std::shared_ptr<AudioPlayerBase>& player) {
    // Stored before the notice goes out, so an observer that reads the player gets the new one.
    // The controller doesn't keep the player alive through this field.
    player_ = player;
    didChangeValueForKey("player");
}

std::string NowPlayingViewController::formattedDuration(double seconds) const {
    return nowplaying::formattedDuration(seconds);
}

bool NowPlayingViewController::isRemoteAudioPlayer() const {
    auto p = player();
    // Category 1 is the one that doesn't count as remote; without a player the answer is false.
    return p && p->category() != 1;
}

platform::graphics::ImagePtr NowPlayingViewController::coverArtPlaceholderImage() const {
    return theme_ ? theme_->fullsizeCoverArtPlaceholderImage() : nullptr;
}

// ---- set-up

void NowPlayingViewController::loadView() {
    // scene_ keeps the concrete type and setView() gets the same object, so both name one view.
    scene_ = NowPlayingView::make();
    scene_->setFrame(ui::Screen::main().bounds());
    // The screen fills whatever shows it, sideways too.
    scene_->setAutoresizingMask(ui::kFlexibleWidth | ui::kFlexibleHeight);
    setView(scene_);
}

void NowPlayingViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setUpView();
    setUpRecognizers();
    wireActions();
    registerObservations();
    scene_->contexMenuButton->setImageNamed("Options", playerTintedImage("Options", Color::whiteColor()));
    // The handler gets the controller as an argument and captures nothing, so it holds no
    // reference of its own to it.
    onThemeChange<NowPlayingViewController>(
        *this,
        [](NowPlayingViewController& self, const TNThemePtr& theme, TNThemeChangeType type) { self.applyTheme(theme, type); },
        env_.themeManager);
    setUpAccessibility();
}

void NowPlayingViewController::setUpView() {
    auto& s = *scene_;
    s.setClipsToBounds(true);
    std::shared_ptr<NowPlayingViewController> self = std::static_pointer_cast<NowPlayingViewController>(sharedController());
    // These two pointers share the controller's reference count but point at its data source and
    // delegate parts, so the slider can call it through either interface.
    s.progressSlider->setDataSource(std::shared_ptr<ValueBubbleSliderDataSource>(self, this));
    s.progressSlider->setDelegate(std::shared_ptr<ValueBubbleSliderDelegate>(self, this));
    s.progressSlider->setFont(themed::nowPlayingTrackFont());
    // The tree is made in code and not loaded from a nib, so awakeFromNib() has to be called by
    // hand on both sliders.
    s.progressSlider->awakeFromNib(env_.themeManager);
    s.volumeSlider->awakeFromNib(env_.themeManager);
    // Without an active theme the bubble keeps the colour it has.
    if (auto theme = TNTheme::activeTheme()) s.progressSlider->setPopUpViewColor(theme->tintColor().withAlpha(0.9));

    // The route is chosen on the app's own route screen; the volume view's route button stays
    // hidden and is pressed from code, and here it opens the outputs sheet.
    s.mpVolumeView->setTintColor(s.tintColor());
    s.mpVolumeView->setBackgroundColor(Color::clearColor());
    s.mpVolumeView->setShowsRouteButton(false);
    // Only a weak reference goes into the action: the controller owns the scene, the scene the
    // volume view and its button, so a strong one would close a cycle and none of them would be
    // freed.
    std::weak_ptr<NowPlayingViewController> weak = self;
    s.mpVolumeView->routeButton()->addAction(ui::kControlEventTouchUpInside, [weak](ui::Control&, unsigned) {
        if (auto me = weak.lock()) me->presentAudioOutputsSheet();
    });

    s.coverImageFrameView->layer().borderWidth = 1.0;
    s.coverImageFrameView->layer().borderColor = Color::white(1, 0.2);
    s.skipAnimationImageView->setHidden(true);
    s.skipAnimationImageView->setUserInteractionEnabled(false);
    // The bar lies along the slider's track and must leave the touches to it.
    s.cachingProgressView->setUserInteractionEnabled(false);
    s.bufferingIndicator->setHidesWhenStopped(true);
    s.whatsPlayingLabel->setUserInteractionEnabled(false);

    // Before the first layout pass: the phone's spacing and the control widths.
    applyLayoutRules(s.bounds().size, true, true);
}

void NowPlayingViewController::setUpAccessibility() {
    auto& s = *scene_;
    s.audioRouteButton->setAccessibilityHint("Playback Destination");
    s.contexMenuButton->setAccessibilityLabel("Context menu");
    s.whatsPlayingLabel->setAccessibilityHint("Current Track Information");
    // The cover's label and hint are of use only if VoiceOver can reach the image view, so it is
    // made an element of its own.
    s.coverImageView->setIsAccessibilityElement(true);
    s.coverImageView->setAccessibilityLabel("Cover Art");
    s.coverImageView->setAccessibilityHint("Context Menu Available");
    const std::pair<std::shared_ptr<PlayerButton>, const char*> labels[] = {
        {s.repeatToggleButton, "Repeat"},
        {s.shuffleToggleButton, "Shuffle"},
        {s.replayGainButton, "Replay Gain"},
        {s.gaplessCrossfadeToggleButton, "Toggle Gapless/Crossfade"},
        {s.equalizerButton, "Equalizer"},
        {s.prevButton, "Previous track"},
        {s.nextButton, "Next track"},
        {s.togglePlayingButton, "Play/Pause"},
        {s.aboutButton, "Information"},
        {s.queueButton, "Play Queue"},
    };
    for (const auto& [button, label] : labels) button->setAccessibilityLabel(label);
    s.playbackRateButton->setAccessibilityHint("Change Playback Rate");
    s.sleepTimerButton->setAccessibilityLabel("Sleep Timer");
    // The player page's page control serves VoiceOver users instead.
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{s.aboutButton, s.queueButton, s.cachingProgressView})
        v->setIsAccessibilityElement(false);
}

// ---- life cycle

void NowPlayingViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    const ui::Size size = scene_->bounds().size;
    // Both depend on the view's size, which may have changed since the last appearance, so they
    // run each time.
    configureWhatsNextLabelForViewSize(size);
    configureControlButtonsForViewSize(size);
    // With a player only the controls are brought up to date; without one the handler for a
    // changed player runs instead.
    if (!player())
        onAudioPlayerChanged();
    else
        updatePlayerControls();
    updateGestureRecognizers();
    // Without a state the star stays hidden. The two buttons share one corner of the cover, so
    // exactly one of them must be visible.
    const bool star = env_.state && env_.state->tweaks()->starButtonOnPlayerScreen();
    scene_->starringButton->setHidden(!star);
    scene_->contexMenuButton->setHidden(star);
    // The dismiss button may be missing. The block holds its own pointer to it, so the button
    // lives at least as long as the block.
    if (auto dismiss = tonaric_playerDismissButton(*this))
        ui::Animation::animate(0.3, [dismiss] { dismiss->setAlpha(1); });
}

void NowPlayingViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Set here and not in viewWillAppear(), which runs before the screen is fully shown.
    didFullyAppear_ = true;
}

void NowPlayingViewController::prepareToDie() {
    // Dropping a token ends its observation; a later change reaches nobody here.
    observations_.clear();
}

}  // namespace tonaric
