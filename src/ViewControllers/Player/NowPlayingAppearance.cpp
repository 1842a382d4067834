// How the now-playing screen looks: the theme's colours and pictures, the blurred copy of the
// cover behind everything, the two gradients, and the layout rules run for each layout pass
// and size transition.
#include "ViewControllers/Player/NowPlayingViewController.h"

#include <algorithm>

#include "Application/SystemInformation.h"
#include "Themes/KitExtensions.h"
#include "Themes/TextSizes.h"
#include "Themes/ThemedLabel.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"

namespace tonaric {

namespace ui = platform::ui;
using platform::graphics::Color;
using nowplaying::LayoutConstants;

namespace {

constexpr double kBackgroundFadeSeconds = 0.2;
constexpr double kLayoutAnimationSeconds = 0.3;

// The toggles' pictures are system symbols, drawn in the button's tint.
ImagePtr templateSymbol(const std::string& name) {
    // A symbol that cannot be found gives null, which the callers pass on as the button's picture.
    auto image = playerSymbolImage(name);
    return image ? image->withRenderingMode(platform::graphics::ImageRenderingMode::AlwaysTemplate) : nullptr;
}

}  // namespace

// Answers Default until a first theme has been applied. applyTheme asks for the style to be read
// again once theme_ has changed.
ui::StatusBarStyle NowPlayingViewController::preferredStatusBarStyle() const {
    return theme_ && theme_->isDarkTheme() ? ui::StatusBarStyle::LightContent : ui::StatusBarStyle::Default;
}

// Works in two halves: pictures, tints and sliders take the new theme directly, then the update
// methods redraw what depends on the player's state as well. A null theme leaves the old look in
// place. theme_ is stored first because setToggleLook and preferredStatusBarStyle read the member,
// not the argument.
void NowPlayingViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType) {
    if (!theme) return;
    theme_ = theme;
    auto& s = *scene_;
    setupBackgroundGradient(theme);
    // Has to come before the update calls below: setToggleLook, updateVolumeUI and
    // updateAudioRouteButton take their active colour from the scene's tint and would otherwise
    // redraw in the old one.
    s.setTintColor(theme->tintColor());
    const Color primary = primaryElementTint();
    const Color secondary = elementTint();
    // The normal state holds the pause picture and the selected state the play picture, so
    // updatePlaylistNavigationUI switches between them with setSelected alone.
    s.togglePlayingButton->setImageNamed("NewPauseButton", playerTintedImage("NewPauseButton", primary), ui::kControlStateNormal);
    s.togglePlayingButton->setImageNamed("NewPlayButton", playerTintedImage("NewPlayButton", primary), ui::kControlStateSelected);
    s.prevButton->setImageNamed("NewBkwdButton", playerTintedImage("NewBkwdButton", primary));
    s.nextButton->setImageNamed("NewFwdButton", playerTintedImage("NewFwdButton", primary));
    s.progressSlider->setTintColor(secondary);
    const std::pair<std::shared_ptr<PlayerButton>, const char*> tinted[] = {
        {s.queueButton, "playqueue-icon"},
        {s.aboutButton, "circled-i-for-info"},
        {s.skipForwardButton, "forward-skip-symbol-small"},
        {s.skipBackButton, "backward-skip-symbol-small"},
    };
    for (const auto& [button, name] : tinted) button->setImageNamed(name, playerTintedImage(name, secondary));
    const std::pair<std::shared_ptr<PlayerButton>, const char*> symbols[] = {
        {s.repeatToggleButton, "repeat"},
        {s.shuffleToggleButton, "shuffle"},
        {s.starringButton, "star"},
    };
    for (const auto& [button, name] : symbols) button->setImageNamed(name, templateSymbol(name));
    // Drawn in the button's tint too, which the toggle's look sets.
    const std::pair<std::shared_ptr<PlayerButton>, const char*> templates[] = {
        {s.replayGainButton, "replay-gain"},
        {s.equalizerButton, "equalizerIcon"},
    };
    for (const auto& [button, name] : templates) {
        auto image = platform::graphics::Image::named(name);
        button->setImageNamed(name, image ? image->withRenderingMode(platform::graphics::ImageRenderingMode::AlwaysTemplate) : nullptr);
    }
    s.starringButton->setImageNamed("star.fill", templateSymbol("star.fill"), ui::kControlStateSelected);
    for (const auto& skip : {s.skipForwardButton, s.skipBackButton}) skip->setTitleColor(secondary);
    for (const auto& label : {s.currentTimeLabel, s.infoLabel}) label->setTextColor(secondary);
    // The blur view does not exist until updateBlurredBackgroundImage first runs. That method
    // takes the style from theme_ when it builds the view, so either order gives the theme's blur.
    if (s.blurEffectView) s.blurEffectView->setEffect(static_cast<ui::BlurEffectStyle>(theme->blurEffectStyle()));
    theme->applyThemeToSlider(*s.progressSlider, s.progressSlider->thumbImageName());
    theme->applyThemeToProgressView(*s.cachingProgressView);
    const auto thumb = playerTintedImage("playerProgressSliderThumbSmall", theme->nowPlayingTintColor());
    theme->applyThemeToVolumeView(*s.mpVolumeView, thumb);
    theme->applyThemeToVolumeSlider(*s.volumeSlider, thumb);
    theme->applyThemeToActivityIndicator(*s.bufferingIndicator);
    s.progressSlider->setPopUpViewColor(theme->tintColor().withAlpha(0.9));
    s.progressSlider->setFont(themed::nowPlayingTrackFont());
    setNeedsStatusBarAppearanceUpdate();

    // The colours are fixed when these methods run, so they have to run again for a new theme even
    // though the player's state is the same.
    updatePlaylistNavigationUI();
    updateCrossfadeUI();
    updateVolumeUI();
    // The title block's fonts follow the text size.
    showTrackTitle();
    onNextItemChanged();
    updateAudioRouteButton();
    updateReplayGainUI();
    updateSleepTimerUI();
}

// Builds the picture view and its blur on the first call and afterwards changes the picture. It
// takes whatever the cover view holds at that moment, so it has to run again after the cover
// changes. Building without animation keeps the new views from growing into place when the caller
// is itself inside an animation.
void NowPlayingViewController::updateBlurredBackgroundImage() {
    auto& s = *scene_;
    ui::Animation::performWithoutAnimation([&] {
        // Leaves the block, not the method: on later calls the picture below is still replaced.
        if (s.backgroundImageView) return;
        s.backgroundImageView = std::make_shared<ui::ImageView>();
        s.backgroundImageView->setAccessibilityIdentifier("backgroundImageView");
        s.backgroundImageView->setFrame(s.bounds());
        s.backgroundImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
        s.backgroundImageView->setAutoresizingMask(ui::kFlexibleWidth | ui::kFlexibleHeight);
        s.backgroundImageView->setClipsToBounds(true);
        const int style = theme_ ? theme_->blurEffectStyle() : 0;
        s.blurEffectView = std::make_shared<ui::VisualEffectView>(static_cast<ui::BlurEffectStyle>(style));
        s.blurEffectView->setAccessibilityIdentifier("blurEffectView");
        s.blurEffectView->setFrame(s.backgroundImageView->bounds());
        s.blurEffectView->setAutoresizingMask(ui::kFlexibleWidth | ui::kFlexibleHeight);
        s.backgroundImageView->addSubview(s.blurEffectView);
        s.insertSubview(s.backgroundImageView, 0);
    });
    auto cover = s.coverImageView->image();
    auto background = s.backgroundImageView;
    auto image = cover ? cover : coverArtPlaceholderImage();
    ui::Animation::animate(kBackgroundFadeSeconds, [background, image] { background->setImage(image); });
}

// Called after each layout pass because it copies the cover's frame, which is settled by then. It
// replaces the gradient and shadow values outright, so repeated calls do not add up.
void NowPlayingViewController::setupCoverTextGradient() {
    auto& s = *scene_;
    s.coverTextBackgroundGradient->setFrame(s.coverImageView->frame());
    ui::LayerGradient gradient;
    // Black at growing opacity: clear as far as 0.6 of the way, 0.2 at 0.8 and 0.5 at the end.
    gradient.colors = {Color::white(0, 0), Color::white(0, 0.2), Color::white(0, 0.5)};
    gradient.locations = {0.6, 0.8, 1.0};
    s.coverTextBackgroundGradient->layer().gradient = gradient;
    auto& label = s.whatsPlayingLabel->layer();
    label.shadowColor = Color::blackColor();
    label.shadowOpacity = 0.5;
    label.shadowRadius = 5.0;
    label.shadowOffset = {0, 0};
}

void NowPlayingViewController::setupBackgroundGradient(const TNThemePtr& theme) {
    auto& s = *scene_;
    // The old gradient view goes first; otherwise each theme change would lay one more translucent
    // layer over the last.
    if (s.backgroundGradientLayer) s.backgroundGradientLayer->removeFromSuperview();
    s.backgroundGradientLayer = std::make_shared<ui::View>(s.backgroundGradientView->bounds());
    s.backgroundGradientLayer->setAccessibilityIdentifier("backgroundGradientLayer");
    s.backgroundGradientLayer->setUserInteractionEnabled(false);
    ui::LayerGradient gradient;
    const Color base = theme->cellBackgroundColor();
    // Starts from the same colour at zero opacity rather than from another clear colour, so the
    // hue holds along the fade from top to bottom.
    gradient.colors = {base.withAlpha(0), base.withAlpha(theme->isDarkTheme() ? 0.9 : 0.5)};
    gradient.startPoint = {0.5, 0};
    gradient.endPoint = {0.5, 1};
    s.backgroundGradientLayer->layer().gradient = gradient;
    s.backgroundGradientView->addSubview(s.backgroundGradientLayer);
}

// ---- layout for a size

nowplaying::LayoutInputs NowPlayingViewController::layoutInputsForSize(ui::Size size, bool layoutPass) const {
    // The size is the one asked about, which in a transition is the coming one, while the screen,
    // the safe area and the tab bar are read as they are now.
    const auto& screen = ui::Screen::main();
    nowplaying::LayoutInputs in;
    in.width = size.width;
    in.height = size.height;
    in.pad = screen.idiom() == ui::UserInterfaceIdiom::Pad;
    in.screenWidth = screen.bounds().width();
    in.screenHeight = screen.bounds().height();
    // Ordered by length, so the notch test does not depend on how the phone is held: 844 by 390
    // passes, as 844 is at least 780, while 667 by 375 fails, as 667 is less than 750.
    const double longer = std::max(in.screenWidth, in.screenHeight), shorter = std::min(in.screenWidth, in.screenHeight);
    // A phone at least twice as tall as wide has the notch (the screens the kit is given).
    in.notchDevice = SystemInformation::isNotchDevice() || (!in.pad && longer >= 2 * shorter);
    // The kit turns the phone one way only: held sideways, the status bar reads landscape right.
    in.orientation = in.screenWidth > in.screenHeight ? nowplaying::StatusBarOrientation::LandscapeRight
                                                      : nowplaying::StatusBarOrientation::Portrait;
    // Until the scene is in a window, the screen's insets stand in for its own.
    const ui::EdgeInsets safe = scene_ && scene_->window() ? scene_->safeAreaInsets() : screen.safeAreaInsets();
    in.safeAreaLeft = safe.left;
    in.safeAreaRight = safe.right;
    in.insideTabBar = tabBarController() != nullptr;
    in.layoutPass = layoutPass;
    return in;
}

// The first six constants are copied only when the rules give them, so one without an answer for
// this size keeps the value an earlier size left. Storing them moves nothing by itself: the scene
// has to be laid out afterwards.
void NowPlayingViewController::applyLayoutRules(ui::Size size, bool layoutPass, bool atLoad) {
    const LayoutConstants c = nowplaying::layoutFor(layoutInputsForSize(size, layoutPass));
    auto& l = scene_->layout;
    if (c.coverImageLandscapeTop) l.coverImageLandscapeTop = c.coverImageLandscapeTop;
    if (c.coverImageLandscapeBottom) l.coverImageLandscapeBottom = c.coverImageLandscapeBottom;
    if (c.playerContentStackWidth) l.playerContentStackWidth = c.playerContentStackWidth;
    if (c.playerContentStackBottom) l.playerContentStackBottom = c.playerContentStackBottom;
    if (c.playerContentStackLeading) l.playerContentStackLeading = c.playerContentStackLeading;
    if (c.playerContentStackTrailing) l.playerContentStackTrailing = c.playerContentStackTrailing;
    // The layout pass and the transition below pass false, so they leave the button width and the
    // top spacing alone.
    if (atLoad) {
        l.controlButtonWidth = c.controlButtonWidth;
        l.playerTopSpacingHidden = c.playerTopSpacingHidden;
        scene_->playerTopSpacingView->setHidden(c.playerTopSpacingHidden);
    }
}

// Sets which next-up label shows, together with the height of the controls row. The size is
// remembered at the end so that viewWillLayoutSubviews repeats the rule only when the scene
// arrives at a different one.
void NowPlayingViewController::applyNextUpRule(ui::Size size) {
    const LayoutConstants c = nowplaying::layoutFor(layoutInputsForSize(size, true));
    auto& s = *scene_;
    s.whatsNextLabel->setAlpha(c.whatsNextAlpha);
    s.whatsNextLabel->setHidden(c.whatsNextHidden);
    s.whatsNextLabelTallLayout->setAlpha(c.whatsNextTallAlpha);
    s.whatsNextLabelTallLayout->setHidden(c.whatsNextTallHidden);
    s.layout.playerControlsRowHeight = c.playerControlsRowHeight;
    nextUpSize_ = size;
}

// The constants are stored first, and the layout forced inside the block is what moves the views,
// so their new frames are set within the animation.
void NowPlayingViewController::configureWhatsNextLabelForViewSize(ui::Size size) {
    applyNextUpRule(size);
    auto view = scene_;
    ui::Animation::animate(kLayoutAnimationSeconds, [view] {
        view->setNeedsLayout();
        view->layoutIfNeeded();
    });
}

void NowPlayingViewController::configureControlButtonsForViewSize(ui::Size size) {
    const LayoutConstants c = nowplaying::layoutFor(layoutInputsForSize(size, true));
    scene_->layout.controlButtonSize = c.controlButtonSize;
    auto view = scene_;
    ui::Animation::animate(kLayoutAnimationSeconds, [view] {
        view->setNeedsLayout();
        view->layoutIfNeeded();
    });
}

// Runs before the scene places its views, so the same pass can use the constants stored here. It
// does not ask for another layout of the scene, which could keep the passes going.
void NowPlayingViewController::viewWillLayoutSubviews() {
    ViewController::viewWillLayoutSubviews();
    const ui::Size size = scene_->bounds().size;
    applyLayoutRules(size, true, false);
    // A size that came without a transition (a presented screen is not always told of one)
    // still gets its next-up labels.
    if (!(size == nextUpSize_)) applyNextUpRule(size);
    for (const auto& skip : {scene_->skipBackButton, scene_->skipForwardButton}) {
        skip->layoutIfNeeded();
        centerVerticallyWithPadding(*skip, 0);
    }
    scene_->layout.controlButtonSize = nowplaying::layoutFor(layoutInputsForSize(size, true)).controlButtonSize;
}

void NowPlayingViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    setupCoverTextGradient();
}

void NowPlayingViewController::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) {
    ViewController::viewWillTransitionToSize(size, coordinator);
    auto weak = weakSelf();
    // The weak pointer lets the controller go away before the block runs. The general constants
    // are stored first, so the layout forced by the next two calls already has them.
    coordinator.animateAlongside([weak, size](ui::TransitionCoordinator&) {
        auto self = weak.lock();
        if (!self) return;
        self->applyLayoutRules(size, false, false);
        self->configureWhatsNextLabelForViewSize(size);
        self->configureControlButtonsForViewSize(size);
    });
}

}  // namespace tonaric
