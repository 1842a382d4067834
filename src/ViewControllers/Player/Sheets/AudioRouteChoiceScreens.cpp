/*
 * Two cards with the same shape, a header over two buttons: one asks which play queue to use when
 * the output changes, the other how to disconnect from an output. Both build their views in
 * loadView, place them in viewDidLayoutSubviews and set texts and colours in applyTheme. A button
 * press ends in a call to the route manager, with the screen itself passed along to receive the
 * outcome. The queue screen is dismissed at once and keeps itself alive until that outcome
 * arrives; the disconnect screen stays open until the disconnect has succeeded.
 */
#include "ViewControllers/Player/Sheets/AudioRouteChoiceScreens.h"

#include "Application/ApplicationServices.h"
#include "Themes/ThemeChange.h"
#include "Themes/ThemedLabel.h"
#include "platform/ui/FormSheetController.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr double kChoiceButtonInset = 16;

// Buttons are made in the constructors, before any view is loaded, and get their titles later from
// themeRouteChoiceButton.
std::shared_ptr<ui::Button> routeChoiceButton(const char* identifier) {
    auto button = std::make_shared<ui::Button>();
    button->setAccessibilityIdentifier(identifier);
    button->titleLabel()->setTextAlignment(ui::TextAlignment::Center);
    return button;
}

// The header over two buttons of a row each, the same for both screens.
void layoutRouteChoice(ui::View& root, ui::View& header, ui::Label& title, ui::Button& first, ui::Button& second) {
    const ui::Rect b = root.bounds();
    header.setFrame({0, 0, b.width(), kAudioRouteHeaderHeight});
    // With a root 288 points wide the title is 256 wide, 16 points in from either side.
    title.setFrame({kChoiceButtonInset, 0, b.width() - 2 * kChoiceButtonInset, kAudioRouteHeaderHeight});
    first.setFrame({0, kAudioRouteHeaderHeight, b.width(), kAudioRouteRowHeight});
    second.setFrame({0, kAudioRouteHeaderHeight + kAudioRouteRowHeight, b.width(), kAudioRouteRowHeight});
}

// Builds the shared view tree. The header and title are created here and handed back through the
// reference parameters, while the buttons come from the caller. Apart from the root's starting
// size no frames are set; layoutRouteChoice does that.
std::shared_ptr<ui::View> routeChoiceRoot(std::shared_ptr<ui::View>& header, std::shared_ptr<ui::Label>& title,
                                          const std::shared_ptr<ui::Button>& first, const std::shared_ptr<ui::Button>& second) {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 288, kAudioRouteHeaderHeight + 2 * kAudioRouteRowHeight});
    header = std::make_shared<ui::View>();
    title = std::make_shared<ui::Label>();
    title->setAccessibilityIdentifier("titleLabel");
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setNumberOfLines(2);
    header->addSubview(title);
    root->addSubview(header);
    root->addSubview(first);
    root->addSubview(second);
    return root;
}

// The frame's bottom edge of the last button: what the card must show.
double routeChoiceHeight() { return kAudioRouteHeaderHeight + 2 * kAudioRouteRowHeight; }

// The theme must not be null; both applyTheme methods return early without one. The text is set on
// the button and again on its label, where it gets the themed title style.
void themeRouteChoiceButton(ui::Button& button, const std::string& text, const TNThemePtr& theme) {
    button.setTitle(text);
    themed::setTitleDetailString(*button.titleLabel(), text, std::nullopt);
    button.setTintColor(theme->titleColor());
    button.setTitleColor(theme->titleColor());
}
}  // namespace

// ---- queue choice --------------------------------------------------------------------------

AudioRouteQueueSelectorViewController::AudioRouteQueueSelectorViewController(AudioRouteScreensEnvironment environment)
    : env_(std::move(environment)), prevButton_(routeChoiceButton("usePrevQueueButton")),
      nextButton_(routeChoiceButton("useNewQueueButton")) {}

// The cast to the interface has to come before the conversion to void*. With several base classes
// the interface can sit at another address than the object, and a void* can only be turned back
// into the type it was made from.
void* AudioRouteQueueSelectorViewController::adoptedInterface(std::string_view name) {
    if (name == IViewControllerFullContentHeight::kInterfaceName) return static_cast<IViewControllerFullContentHeight*>(this);
    return ViewController::adoptedInterface(name);
}

// Call this before the view is loaded. The button titles are read from the routes in applyTheme,
// so routes set later would not show until the next theme change. The routes and the player are
// held weakly and may be gone by the time a button is pressed.
void AudioRouteQueueSelectorViewController::configure(const AudioRoutePtr& prevRoute, const AudioRoutePtr& nextRoute,
                                                      BasePlaylist::Ptr nextPlayList,
                                                      const std::shared_ptr<AudioPlayerBase>& nextPlayer) {
    prevRoute_ = prevRoute;
    nextRoute_ = nextRoute;
    nextPlayList_ = std::move(nextPlayList);
    nextPlayer_ = nextPlayer;
}

// This device and a jukebox are labelled by the route's detail, the other known categories by its
// name. A missing route or an unlisted category gives an empty title.
std::string AudioRouteQueueSelectorViewController::queueNameForRoute(const AudioRoutePtr& route) {
    if (!route) return "";
    switch (route->category()) {
        case kAudioPlayerCategoryThisDevice:
        case kAudioPlayerCategoryJukebox: return route->detail();
        case kAudioPlayerCategoryBase:
        case kAudioPlayerCategorySonos:
        case kAudioPlayerCategoryGoogleCast:
        case kAudioPlayerCategoryAlexa: return route->name();
        default: return "";
    }
}

double AudioRouteQueueSelectorViewController::fullContentHeight() { return routeChoiceHeight(); }

void AudioRouteQueueSelectorViewController::loadView() {
    setView(routeChoiceRoot(headerBackground_, titleLabel_, prevButton_, nextButton_));
    // The buttons belong to this screen, so an action holding it strongly would be a cycle. The
    // cast in the actions is valid because the weak pointer was taken from this very object.
    std::weak_ptr<ui::ViewController> weak = sharedController();
    prevButton_->addAction(ui::kControlEventTouchUpInside, [weak](ui::Control&, unsigned) {
        if (auto s = weak.lock()) static_cast<AudioRouteQueueSelectorViewController&>(*s).onUsePreviousQueueSelected();
    });
    nextButton_->addAction(ui::kControlEventTouchUpInside, [weak](ui::Control&, unsigned) {
        if (auto s = weak.lock()) static_cast<AudioRouteQueueSelectorViewController&>(*s).onUseNextQueueSelected();
    });
}

void AudioRouteQueueSelectorViewController::viewDidLayoutSubviews() {
    layoutRouteChoice(*view(), *headerBackground_, *titleLabel_, *prevButton_, *nextButton_);
}

void AudioRouteQueueSelectorViewController::viewDidLoad() {
    onThemeChange<AudioRouteQueueSelectorViewController>(
        *this,
        [](AudioRouteQueueSelectorViewController& s, const TNThemePtr& theme, TNThemeChangeType type) { s.applyTheme(theme, type); },
        env_.themeManager);
}

// Runs again on each theme change, so the queue names are also read anew from the routes. Without
// a theme everything is left as it is.
void AudioRouteQueueSelectorViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType) {
    if (!theme) return;
    theme->applyThemeToViewControllerView(*this);
    theme->applyThemeToContextMenuHeaderView(*headerBackground_);
    themed::setTitleDetailString(*titleLabel_, std::string("Use Play Queue From"), std::nullopt, true);
    themeRouteChoiceButton(*prevButton_, queueNameForRoute(prevRoute_.lock()), theme);
    themeRouteChoiceButton(*nextButton_, queueNameForRoute(nextRoute_.lock()), theme);
}

namespace {
// Climbs from the page's parent to the nearest form sheet, passing any navigation controller in
// between. The answer is null when the page is not inside a sheet, and callers must check for
// that.
ui::FormSheetController* enclosingRouteSheet(ui::ViewController& page) {
    for (auto p = page.parent(); p; p = p->parent())
        if (p->isKindOfClass(ui::FormSheetController::kClassName)) return static_cast<ui::FormSheetController*>(p.get());
    return nullptr;
}
}  // namespace

void AudioRouteQueueSelectorViewController::viewDidAppear(bool) {
    auto* sheet = enclosingRouteSheet(*this);
    if (!sheet) return;
    // The switch is waiting for an answer, so a tap beside the card must not close it; the tap
    // shows a reminder instead.
    sheet->shouldDismissOnBackgroundViewTap = false;
    std::weak_ptr<ui::ViewController> weak = sharedController();
    auto toasts = env_.toasts;
    sheet->didTapOnBackgroundViewHandler = [weak, toasts] {
        if (weak.lock() && toasts) toasts->showMiniMessage("Please select queue");
    };
}

void AudioRouteQueueSelectorViewController::viewDidDisappear(bool) {
    // The handler belongs to the sheet, not to this page, so it is taken away when the page goes
    // and the reminder does not appear over another page.
    if (auto* sheet = enclosingRouteSheet(*this)) sheet->didTapOnBackgroundViewHandler = nullptr;
}

void AudioRouteQueueSelectorViewController::continueSwitch() {
    // Alive until the manager has asked which queue to use and reported the end of the switch.
    keepAlive_ = std::static_pointer_cast<AudioRouteQueueSelectorViewController>(sharedController());
    // The manager gets this screen as its delegate: it reads the choice through
    // resolvePlayQueueToUse and reports the end through one of the two transition callbacks, which
    // release keepAlive_. The reference is set before this call so that a callback arriving during
    // it finds something to release.
    if (env_.routeManager) env_.routeManager->continueActivateAudioRoute(nextRoute_.lock(), keepAlive_);
    dismiss(true);
}

void AudioRouteQueueSelectorViewController::onUsePreviousQueueSelected() {
    // The choice must be stored before continueSwitch, since the manager may ask for it during
    // that call.
    continueWithCurrent_ = true;
    continueSwitch();
}

void AudioRouteQueueSelectorViewController::onUseNextQueueSelected() {
    continueWithCurrent_ = false;
    // The next player gets its playlist before the switch goes on, so the queue is in place when
    // the manager is told to take the remote one. If the player has gone, the step is skipped and
    // the switch still continues.
    if (auto player = nextPlayer_.lock()) player->setPlaylist(nextPlayList_);
    continueSwitch();
}

int AudioRouteQueueSelectorViewController::resolvePlayQueueToUse() {
    return continueWithCurrent_ ? kPlayQueueKeepCurrent : kPlayQueueTakeRemote;
}

void AudioRouteQueueSelectorViewController::didTransitionFromRoute(const AudioRoutePtr&, const AudioRoutePtr&) {
    // This may drop the last reference and destroy the screen, since the card is already
    // dismissed. Nothing in the object may be touched after it.
    keepAlive_.reset();
}

void AudioRouteQueueSelectorViewController::failedTransitioningFromRoute(const AudioRoutePtr&, const AudioRoutePtr&,
                                                                         const AudioRoutePlayer&) {
    // A failed switch must release the screen too, or it would hold itself forever.
    keepAlive_.reset();
}

// ---- disconnect ----------------------------------------------------------------------------

AudioRouteDisconnectViewController::AudioRouteDisconnectViewController(AudioRouteScreensEnvironment environment)
    : env_(std::move(environment)), disconnectButton_(routeChoiceButton("disconnectButton")),
      stopButton_(routeChoiceButton("disconnectAndStopButton")) {}

void* AudioRouteDisconnectViewController::adoptedInterface(std::string_view name) {
    if (name == IViewControllerFullContentHeight::kInterfaceName) return static_cast<IViewControllerFullContentHeight*>(this);
    return ViewController::adoptedInterface(name);
}

double AudioRouteDisconnectViewController::fullContentHeight() { return routeChoiceHeight(); }

void AudioRouteDisconnectViewController::loadView() {
    setView(routeChoiceRoot(headerBackground_, titleLabel_, disconnectButton_, stopButton_));
    std::weak_ptr<ui::ViewController> weak = sharedController();
    disconnectButton_->addAction(ui::kControlEventTouchUpInside, [weak](ui::Control&, unsigned) {
        if (auto s = weak.lock()) static_cast<AudioRouteDisconnectViewController&>(*s).onDisconnectSelected();
    });
    stopButton_->addAction(ui::kControlEventTouchUpInside, [weak](ui::Control&, unsigned) {
        if (auto s = weak.lock()) static_cast<AudioRouteDisconnectViewController&>(*s).onDisconnectAndStopSelected();
    });
}

void AudioRouteDisconnectViewController::viewDidLayoutSubviews() {
    layoutRouteChoice(*view(), *headerBackground_, *titleLabel_, *disconnectButton_, *stopButton_);
}

void AudioRouteDisconnectViewController::viewDidLoad() {
    onThemeChange<AudioRouteDisconnectViewController>(
        *this,
        [](AudioRouteDisconnectViewController& s, const TNThemePtr& theme, TNThemeChangeType type) { s.applyTheme(theme, type); },
        env_.themeManager);
    // Without a route there is nothing to observe. The handler holds the screen weakly because the
    // screen itself stores the token.
    if (auto route = audioRoute()) {
        std::weak_ptr<ui::ViewController> weak = sharedController();
        activeToken_ = route->observe("isActive", [weak](const platform::ObservedChange&) {
            if (auto s = weak.lock()) static_cast<AudioRouteDisconnectViewController&>(*s).onAudioRouteDisconnectedAutonomously();
        });
    }
}

void AudioRouteDisconnectViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType) {
    if (!theme) return;
    theme->applyThemeToViewControllerView(*this);
    theme->applyThemeToContextMenuHeaderView(*headerBackground_);
    auto route = audioRoute();
    std::optional<std::string> detail;
    // The detail names the kind of output under the route's name: a Sonos route called Kitchen is
    // titled "Kitchen" with the detail "Sonos". Categories not listed here show no detail.
    switch (route ? route->category() : 0) {
        case kAudioPlayerCategorySonos: detail = "Sonos"; break;
        case kAudioPlayerCategoryJukebox: detail = "Jukebox"; break;
        case kAudioPlayerCategoryGoogleCast: detail = "Google Cast"; break;
        case kAudioPlayerCategoryAlexa: detail = "Alexa"; break;
        default: break;
    }
    themed::setTitleDetailString(*titleLabel_, route ? route->name() : std::string(), detail, true);
    themeRouteChoiceButton(*disconnectButton_, "Disconnect", theme);
    themeRouteChoiceButton(*stopButton_, "Disconnect and Stop", theme);
}

// Handles a change of the route's active state that neither button asked for: it tells the user
// and closes the card. After a button press the flag makes it return at once, and
// didTransitionFromRoute closes the card instead.
void AudioRouteDisconnectViewController::onAudioRouteDisconnectedAutonomously() {
    if (disableAutonomousDisconnectMessage_) return;
    auto route = audioRoute();
    if (env_.toasts) env_.toasts->showMiniMessage("Disconnected " + (route ? route->name() : std::string()));
    dismiss(true);
}

void AudioRouteDisconnectViewController::disconnect(bool stopPlaying) {
    // Set before the manager is called, because disconnecting can itself change isActive and would
    // otherwise bring up the message about an unrequested disconnect.
    disableAutonomousDisconnectMessage_ = true;
    if (env_.routeManager)
        env_.routeManager->disconnectFromRoute(audioRoute(), stopPlaying,
                                               std::static_pointer_cast<AudioRouteDisconnectViewController>(sharedController()));
}

// Both buttons take the same path; the argument alone tells the manager whether to stop playback
// as well.
void AudioRouteDisconnectViewController::onDisconnectSelected() { disconnect(false); }
void AudioRouteDisconnectViewController::onDisconnectAndStopSelected() { disconnect(true); }

// Success is what closes the card after a button press, as disconnect itself does not dismiss it.
void AudioRouteDisconnectViewController::didTransitionFromRoute(const AudioRoutePtr&, const AudioRoutePtr&) { dismiss(true); }

void AudioRouteDisconnectViewController::failedTransitioningFromRoute(const AudioRoutePtr& from, const AudioRoutePtr&,
                                                                      const AudioRoutePlayer&) {
    // The card is not dismissed here, so both buttons stay available for another attempt. Without
    // a source route the toast has an empty title.
    if (env_.toasts) env_.toasts->showErrorToast(from ? from->name() : std::string(), "Failed to disconnect", 3.0);
}

}  // namespace tonaric
