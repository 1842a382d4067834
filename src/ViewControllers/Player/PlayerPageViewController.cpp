/*
 * Runs the full-screen player as a ring of pages: now playing, play queue and track information.
 * Each page is made on first request and then kept; orderedViewControllers() decides which ones
 * take part, and the swipe neighbours, the first page and the page control all follow its order.
 * Buttons change pages through switchToViewController(), while swipes end in didFinishAnimating();
 * both refresh the page control. The playerSwipeMode tweak governs swiping, applied by turning
 * scrolling on or off in the page controller's scroll views. The dismiss button and the pull to
 * dismiss exist only for a presented player.
 */
#include "ViewControllers/Player/PlayerPageViewController.h"

#include <algorithm>

#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"
#include "Themes/TNTheme.h"
#include "Themes/Views/NavBarLessNavigationController.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/Player/PlayerTabBarHost.h"
#include "platform/ui/Animation.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TabBarController.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// Below the safe area's top on a tablet, where the status bar leaves more room.
constexpr double kPadDismissButtonTop = 24;
}  // namespace

PlayerPageViewController::PlayerPageViewController(std::weak_ptr<ApplicationState> state) : state_(std::move(state)) {}

// The now-playing screen may be held elsewhere for a while longer, so its observations are ended
// here and not left to its own destructor.
PlayerPageViewController::~PlayerPageViewController() {
    if (nowPlaying_) nowPlaying_->prepareToDie();
}

// The cast to PlayerPage comes before the conversion to void*: the interface part of the object
// may lie at another address than the object, and a caller can only cast the bare pointer back to
// the type it asked for.
void* PlayerPageViewController::adoptedInterface(std::string_view name) {
    if (name == PlayerPage::kInterfaceName) return static_cast<PlayerPage*>(this);
    return PageViewController::adoptedInterface(name);
}

// A controller that was not made from a storyboard takes its pages from "Main".
std::shared_ptr<ui::Storyboard> PlayerPageViewController::board() const {
    auto board = storyboard();
    return board ? board : ui::Storyboard::named("Main");
}

// ---- the pages

std::shared_ptr<NowPlayingViewController> PlayerPageViewController::nowPlayingViewController() {
    if (!nowPlaying_) {
        // A scene of another class leaves the member null; orderedViewControllers() then skips the
        // page, and the next call tries again.
        nowPlaying_ = std::dynamic_pointer_cast<NowPlayingViewController>(board()->instantiate(NowPlayingViewController::kSceneIdentifier));
        if (nowPlaying_) nowPlaying_->setDelegate(std::static_pointer_cast<NowPlayingViewControllerDelegate>(self()));
    }
    return nowPlaying_;
}

std::shared_ptr<ui::ViewController> PlayerPageViewController::queueViewController() {
    if (!queue_) {
        queue_ = board()->instantiate(kQueueSceneIdentifier);
        keepClearOfDismissButton(queue_);
    }
    return queue_;
}

// The list pages start below the chevron, which floats over the top of every page.
void PlayerPageViewController::keepClearOfDismissButton(const std::shared_ptr<ui::ViewController>& page) {
    // Does nothing without a dismiss button, as in a player that is not presented.
    auto button = dismissButton_.lock();
    if (!page || !button) return;
    // The kit's extra insets reach only the controller's own view: the list at the root of a
    // page's stack takes them.
    auto target = page;
    if (auto* stack = dynamic_cast<ui::NavigationController*>(page.get()); stack && !stack->viewControllers().empty())
        target = stack->viewControllers().front();
    // The inset is only what the button covers beyond the safe area. With a safe area of 44 and a
    // button ending at 74 it is 30; before the first layout the button may still end at 30, and
    // the negative result becomes 0.
    const double below = std::max(button->frame().maxY() - view()->safeAreaInsets().top, 0.0);
    // Set only when it differs: this runs from viewDidLayoutSubviews(), where setting the same
    // inset on each pass could ask for yet another layout.
    if (target->additionalSafeAreaInsets().top != below) target->setAdditionalSafeAreaInsets({below, 0, 0, 0});
}

// The button's frame and the safe area are settled only after layout, so the insets worked out
// when the pages were made are corrected here, and again after a rotation. The members are used
// directly, so a page not made yet is passed as null and is not created by a layout.
void PlayerPageViewController::viewDidLayoutSubviews() {
    PageViewController::viewDidLayoutSubviews();
    keepClearOfDismissButton(queue_);
    keepClearOfDismissButton(info_);
    // Upright, the chevron floats over the space above the cover; sideways the controls'
    // column starts at the top, and its first line ("NEXT UP:") would lie under it.
    if (nowPlaying_) {
        // Bounds of 844 by 390 count as sideways and get the inset; 390 by 844 sets it back to 0.
        // Equal sides count as upright.
        const auto b = view()->bounds();
        if (b.width() > b.height())
            keepClearOfDismissButton(nowPlaying_);
        else if (nowPlaying_->additionalSafeAreaInsets().top != 0)
            nowPlaying_->setAdditionalSafeAreaInsets({0, 0, 0, 0});
    }
}

std::shared_ptr<ui::ViewController> PlayerPageViewController::infoViewController() {
    if (!info_) {
        auto root = std::dynamic_pointer_cast<BrowseViewController>(board()->instantiate(BrowseViewController::kSceneIdentifier));
        // Nothing is stored on this path, so a later call tries again and the page is left out of
        // the ring until then.
        if (!root) return nullptr;
        auto state = state_.lock();
        // Each link from the state to the playing record may be missing; the page is then
        // configured with null. The record is read when the page is built, and later calls return
        // the kept page without passing through here.
        auto player = state ? state->audioPlayer() : nullptr;
        auto controlled = player ? player->controlledPlayer() : nullptr;
        auto list = controlled ? controlled->playlist() : nullptr;
        root->configureForShowingTrackInfo(list ? list->current() : nullptr);
        info_ = std::make_shared<NavBarLessNavigationControllerViewController>(root);
        keepClearOfDismissButton(info_);
    }
    return info_;
}

// The order here is the order of the ring. Calling this creates the pages that do not exist yet,
// so it is more than a plain query.
std::vector<std::shared_ptr<ui::ViewController>> PlayerPageViewController::orderedViewControllers() {
    auto* host = ui::adopts<PlayerTabBarHost>(static_cast<ui::KitObject*>(tabBarController()));
    std::vector<std::shared_ptr<ui::ViewController>> pages;
    auto add = [&pages](std::shared_ptr<ui::ViewController> page) {
        if (page) pages.push_back(std::move(page));
    };
    add(nowPlayingViewController());
    // While the tab bar host shows the queue itself, the queue is left out here, and the ring is
    // now playing and information only.
    if (!(host && host->isShowingQueue())) add(queueViewController());
    add(infoViewController());
    return pages;
}

std::shared_ptr<ui::ViewController> PlayerPageViewController::currentPage() const {
    return viewControllers().empty() ? nullptr : viewControllers().front();
}

// The page before the first is the last, which closes the ring: from now playing it leads to
// information. A page no longer in the list, such as the queue after the host took it over, also
// leads to the last one.
std::shared_ptr<ui::ViewController> PlayerPageViewController::viewControllerBefore(ui::PageViewController&,
                                                                                  ui::ViewController& page) {
    auto pages = orderedViewControllers();
    if (pages.empty()) return nullptr;
    auto it = std::find_if(pages.begin(), pages.end(), [&page](const auto& p) { return p.get() == &page; });
    if (it == pages.end() || it == pages.begin()) return pages.back();
    return *(it - 1);
}

// The counterpart of viewControllerBefore(): information leads on to now playing, and a page not
// in the list leads to the first. With two pages both methods give the same neighbour, and with
// one page they give that page itself.
std::shared_ptr<ui::ViewController> PlayerPageViewController::viewControllerAfter(ui::PageViewController&,
                                                                                 ui::ViewController& page) {
    auto pages = orderedViewControllers();
    if (pages.empty()) return nullptr;
    auto it = std::find_if(pages.begin(), pages.end(), [&page](const auto& p) { return p.get() == &page; });
    if (it == pages.end() || it + 1 == pages.end()) return pages.front();
    return *(it + 1);
}

// ---- set-up and life cycle

void PlayerPageViewController::viewDidLoad() {
    PageViewController::viewDidLoad();
    // With the delay off, a touch reaches the sliders and buttons on a page at once, without
    // waiting to see whether it becomes a swipe.
    for (const auto& sub : view()->subviews())
        if (auto* scroll = dynamic_cast<ui::ScrollView*>(sub.get())) scroll->setDelaysContentTouches(false);
    auto me = self();
    setDataSource(std::static_pointer_cast<ui::PageViewControllerDataSource>(me));
    setDelegate(std::static_pointer_cast<ui::PageViewControllerDelegate>(me));
    // Must come before the pages are requested below: keepClearOfDismissButton() needs the button
    // to exist when the queue and information pages are made.
    if (isPresentedPlayer()) {
        addDismissButton();
        pullToDismiss_ = ModalPullToDismissController::initWithViewController(me);
    }
    observeVoiceOverStatus();
    configureAccessibilityPageControl();
    auto pages = orderedViewControllers();
    if (!pages.empty()) switchToViewController(pages.front(), ui::PageNavigationDirection::Forward);
    // Runs after the first page is set, because switchToViewController() turns swiping on whatever
    // the mode, and because mode 1 depends on which page is shown.
    onSwipeModeSettingChanged();
    if (auto state = state_.lock()) {
        // The tweak's handler holds the controller weakly, so the stored observation does not form
        // a cycle with it.
        std::weak_ptr<PlayerPageViewController> weak = me;
        swipeModeObservation_ = state->tweaks()->observe("playerSwipeMode", platform::ObserveOptions::New,
                                                         [weak](const platform::ObservedChange&) {
                                                             if (auto page = weak.lock()) page->onSwipeModeSettingChanged();
                                                         });
    }
}

void PlayerPageViewController::addDismissButton() {
    auto button = ui::Button::make(ui::ButtonType::Custom);
    auto theme = TNTheme::activeTheme();
    button->setImage(TNTheme::imageNamed("chevron", theme ? theme->tintColor() : platform::graphics::Color::blackColor()));
    // Gives the button a size before any layout, which keepClearOfDismissButton() may read while
    // viewDidLoad() is still making the pages.
    button->sizeToFit();
    button->setAccessibilityLabel("Dismiss Player Screen");
    std::weak_ptr<PlayerPageViewController> weak = self();
    button->addAction(ui::kControlEventTouchUpInside, [weak](ui::Control&, unsigned) {
        if (auto page = weak.lock()) page->dismissButtonClicked();
    });
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto root = view();
    root->addSubview(button);
    const double top = ui::Screen::main().idiom() == ui::UserInterfaceIdiom::Pad ? kPadDismissButtonTop : 0;
    ui::LayoutConstraint::activate({button->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
                                    button->topAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Top), top)});
    dismissButton_ = button;
}

void PlayerPageViewController::viewDidAppear(bool animated) {
    PageViewController::viewDidAppear(animated);
    // A player shown in another way, for instance as a tab, reports false here, so the state's
    // flag stands for the presented player alone.
    if (auto state = state_.lock()) state->setIsShowingFullscreenPlayer(isPresentedPlayer());
}

void PlayerPageViewController::viewDidDisappear(bool animated) {
    PageViewController::viewDidDisappear(animated);
    if (auto state = state_.lock()) state->setIsShowingFullscreenPlayer(false);
}

ui::StatusBarStyle PlayerPageViewController::preferredStatusBarStyle() const {
    // The page in front decides the style; the base class answers while there is no page.
    auto page = currentPage();
    return page ? page->preferredStatusBarStyle() : PageViewController::preferredStatusBarStyle();
}

// ---- paging

void PlayerPageViewController::switchToViewController(const std::shared_ptr<ui::ViewController>& page,
                                                      ui::PageNavigationDirection direction) {
    // Page getters can return null when a scene cannot be made, so callers may pass their result
    // straight in; the shown page then stays.
    if (!page) return;
    setViewControllers({page}, direction, true);
    enableSwipeGesture(true);
    updatePageControl();
}

// Creates the now-playing page if needed, and does nothing when it is already in front, so no
// animation runs for it.
void PlayerPageViewController::showPlayerPage() {
    auto nowPlaying = nowPlayingViewController();
    if (currentPage() != nowPlaying) switchToViewController(nowPlaying, ui::PageNavigationDirection::Reverse);
}

// The page controller offers its paging scroll view only as a subview, so each direct subview that
// scrolls is switched. Lists inside the pages lie deeper and are not touched.
void PlayerPageViewController::enableSwipeGesture(bool enable) {
    for (const auto& sub : view()->subviews())
        if (auto* scroll = dynamic_cast<ui::ScrollView*>(sub.get())) scroll->setScrollEnabled(enable);
}

// Reads the first scroll view that enableSwipeGesture() would switch. A view that is not loaded
// gives false and is not loaded just to answer.
bool PlayerPageViewController::isSwipeEnabled() const {
    auto v = viewIfLoaded();
    if (!v) return false;
    for (const auto& sub : v->subviews())
        if (auto* scroll = dynamic_cast<ui::ScrollView*>(sub.get())) return scroll->isScrollEnabled();
    return false;
}

// Turning gestures back on restores swiping only in mode 0; in the other modes, or without a
// state, swiping stays off and only the pull to dismiss returns.
void PlayerPageViewController::enableGestures(bool enable) {
    auto state = state_.lock();
    const bool swipeMode0 = state && state->tweaks()->playerSwipeMode() == 0;
    enableSwipeGesture(enable && swipeMode0);
    if (pullToDismiss_) pullToDismiss_->setEnabled(enable);
}

void PlayerPageViewController::onSwipeModeSettingChanged() {
    auto state = state_.lock();
    // Mode 1 stops swiping on the now-playing page alone, so the other pages can still be swiped
    // away. The other modes, and a missing state, allow it everywhere.
    if (state && state->tweaks()->playerSwipeMode() == 1)
        enableSwipeGesture(currentPage() != nowPlaying_);
    else
        enableSwipeGesture(true);
}

void PlayerPageViewController::didFinishAnimating(ui::PageViewController&, bool,
                                                  const std::vector<std::shared_ptr<ui::ViewController>>&, bool) {
    // The outcome is read from the page now in front and not from the flags passed in.
    auto page = currentPage();
    // A list page sits in a navigation stack. Its top controller is what trackScrollViewOfPage()
    // can recognise as a list; now playing is not in a stack and stays as it is.
    if (auto* stack = dynamic_cast<ui::NavigationController*>(page.get())) page = stack->topViewController();
    auto state = state_.lock();
    if (state && state->tweaks()->playerSwipeMode() == 1) enableSwipeGesture(page != nowPlaying_);
    trackScrollViewOfPage(page);
    updatePageControl();
}

// Lets the pull to dismiss follow the list of the page in front. A page that is not a list passes
// null, which drops the table of the page before it.
void PlayerPageViewController::trackScrollViewOfPage(const std::shared_ptr<ui::ViewController>& page) {
    if (!pullToDismiss_) return;
    std::shared_ptr<ui::TableView> table;
    if (auto* list = dynamic_cast<BrowseViewController*>(page.get())) table = list->tableView();
    pullToDismiss_->setTrackScrollView(table);
}

// ---- buttons

void PlayerPageViewController::queueButtonClicked() {
    auto* host = ui::adopts<PlayerTabBarHost>(static_cast<ui::KitObject*>(tabBarController()));
    // A host that can show the queue itself takes the request; the queue page is used only when
    // there is no such host or it answers false.
    if (host && host->showQueue()) return;
    switchToViewController(queueViewController(), ui::PageNavigationDirection::Forward);
}

void PlayerPageViewController::infoButtonClicked() {
    // Information is the last page and so the one before now playing in the ring, hence the
    // reverse direction.
    switchToViewController(infoViewController(), ui::PageNavigationDirection::Reverse);
}

void PlayerPageViewController::dismissButtonClicked() { dismiss(true); }

// ---- lookup

PlayerPageViewController* playerPageViewController(const ui::ViewController& controller) {
    // The search starts at the parent, so a page controller passed in does not find itself. The
    // nearest match wins, through any navigation stack in between, and the plain pointer returned
    // does not keep the controller alive.
    for (auto parent = controller.parent(); parent; parent = parent->parent())
        if (auto* page = dynamic_cast<PlayerPageViewController*>(parent.get())) return page;
    return nullptr;
}

}  // namespace tonaric
