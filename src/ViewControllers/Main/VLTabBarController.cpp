/*
 * Turns the kind stored for each of the five slots into a list of tab controllers, taken from a
 * cache or made by the factory, and keeps the mini player, icons and saved position in step with
 * that list. Positions in the displayed list are not slot numbers: duplicate or empty slots close
 * up, so navigation works from the positions recorded at each reload. The view load fills the
 * cache, factory and tabs first, then restores the selection, and builds the mini player last
 * because its visibility depends on the selected tab. Changes of settings, server, offline mode
 * and theme later re-enter through the same reload and icon methods.
 */
#include "ViewControllers/Main/VLTabBarController.h"

#include "ViewControllers/Player/ModalPopupController.h"

#include <algorithm>

#include "Application/AppUseTracker.h"
#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"
#include "Themes/AppImages.h"
#include "Themes/ThemeChange.h"
#include "ViewControllers/Main/TabBarItemKind.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/Window.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// A strong reference: the tab bar stays alive through it until `resetAppTabBar` or until another
// tab bar loads its view.
std::shared_ptr<VLTabBarController>& appTabBarSlot() {
    static std::shared_ptr<VLTabBarController> slot;
    return slot;
}
}  // namespace

VLTabBarController::VLTabBarController(std::weak_ptr<ApplicationState> state, std::shared_ptr<TNThemeManager> themeManager)
    : state_(std::move(state)), themeManager_(std::move(themeManager)) {
    loadTabBarDefaults();
}

VLTabBarController::~VLTabBarController() = default;

std::shared_ptr<VLTabBarController> VLTabBarController::appTabBar() { return appTabBarSlot(); }
void VLTabBarController::resetAppTabBar() { appTabBarSlot().reset(); }

// Falls back to the standard store when the application state is gone or its environment carries
// no defaults.
std::shared_ptr<platform::UserDefaults> VLTabBarController::defaults() const {
    auto state = state_.lock();
    return state && state->environment().defaults ? state->environment().defaults : platform::UserDefaults::standard();
}

// ---- configuration

std::string VLTabBarController::keyForTabIndex(std::uint64_t slot) {
    // The key is built from the class name, so renaming the class would leave the users' stored
    // choices behind under the old keys.
    return std::string(kClassName) + "_tab" + std::to_string(slot);
}

// Registered values are only fallbacks: a slot the user has set keeps its choice. With nothing
// stored the slots read 16, 3, 2, 6, 17, that is Music, Artists, Albums, Favourites, Home.
void VLTabBarController::loadTabBarDefaults() {
    platform::Dictionary registered;
    registered.set(keyForTabIndex(1), static_cast<std::int64_t>(TabBarItemArtists));
    registered.set(keyForTabIndex(2), static_cast<std::int64_t>(TabBarItemAlbums));
    registered.set(keyForTabIndex(3), static_cast<std::int64_t>(TabBarItemFavourites));
    defaults()->registerDefaults(registered);
}

// Slots 0 and 4 never consult the store, so a value saved for them has no effect. For slots 1 to 3
// the stored number is passed on unchecked, and callers must cope with one that matches no kind.
std::uint64_t VLTabBarController::tabBarItemForTabIndex(std::uint64_t slot) const {
    if (slot == 0) return TabBarItemMusic;
    if (slot == 4) return TabBarItemHome;
    if (slot >= 1 && slot <= 3) return static_cast<std::uint64_t>(defaults()->integerForKey(keyForTabIndex(slot)));
    return TabBarItemNone;
}

// The choice is stored before the reload because the reload reads each slot back from the
// defaults.
void VLTabBarController::setTabBarItem(std::uint64_t kind, std::uint64_t slot) {
    defaults()->set(keyForTabIndex(slot), static_cast<std::int64_t>(kind));
    loadConfiguredTabContent(true);
}

std::vector<std::string> VLTabBarController::titlesForConfiguredTabs() const {
    std::vector<std::string> titles;
    for (std::uint64_t slot = 0; slot <= 4; ++slot) {
        auto title = titleForTabBarItem(tabBarItemForTabIndex(slot));
        // A slot set to None still contributes "None"; just a stored number outside the table,
        // such as 25, has an empty title and is dropped.
        if (!title.empty()) titles.push_back(std::move(title));
    }
    return titles;
}

// The cache is asked first, so a kind keeps one controller and its pushed stack. A failed creation
// is not cached and is tried again at the next request. Before the view load there is no factory,
// and an uncached kind gives nothing.
std::shared_ptr<ui::ViewController> VLTabBarController::viewControllerForTabBarItem(std::uint64_t kind) {
    if (auto it = viewControllerCache_.find(kind); it != viewControllerCache_.end()) return it->second;
    auto controller = factory_ ? factory_->viewControllerForKind(kind) : nullptr;
    if (controller) viewControllerCache_[kind] = controller;
    return controller;
}

// The list tabs hold the containers of the server selected when they were made, and the lists
// pushed onto them its items: after a switch they are made again for the new server. The
// library menu and Home keep their own stacks (the menu goes back to its root by itself); the
// player screens follow the player, not the server.
void VLTabBarController::rebuildLibraryTabs() {
    // Cached kinds that no slot shows at the moment go too; otherwise picking one later would
    // bring back lists of the previous server.
    std::erase_if(viewControllerCache_, [](const auto& entry) {
        const auto kind = entry.first;
        return kind != TabBarItemMusic && kind != TabBarItemHome && kind != TabBarItemPlayer && kind != TabBarItemQueue;
    });
    loadConfiguredTabContent(false);
}

// Builds the displayed list from the slots, left to right. With kinds 16, 3, 3, 15, 17 the second
// Artists is skipped, the list becomes 16, 3, 15, 17, and the queue's position is 2 although its
// slot is 3.
void VLTabBarController::loadConfiguredTabContent(bool animated) {
    std::vector<std::shared_ptr<ui::ViewController>> controllers;
    std::vector<std::uint64_t> kinds;
    std::size_t player = kNotFound, queue = kNotFound;
    for (std::uint64_t slot = 0; slot <= 4; ++slot) {
        const auto kind = tabBarItemForTabIndex(slot);
        auto controller = viewControllerForTabBarItem(kind);
        if (controller && std::find(controllers.begin(), controllers.end(), controller) == controllers.end()) {
            controllers.push_back(controller);
            kinds.push_back(kind);
        }
        if (controller && (kind == TabBarItemPlayer || kind == TabBarItemQueue)) {
            // Looked up in the list rather than taken from the slot, so skipped slots before it,
            // or the same kind picked twice, still give the right position.
            const auto position = static_cast<std::size_t>(std::find(controllers.begin(), controllers.end(), controller) - controllers.begin());
            (kind == TabBarItemPlayer ? player : queue) = position;
        }
    }
    displayedKinds_ = kinds;
    // Compares the controllers themselves and their order, so a reload that changes nothing leaves
    // the bar alone. The safe area and icon updates walk the displayed tabs and therefore have to
    // follow the replacement.
    if (controllers != viewControllers()) {
        ++tabListReplacements_;
        setViewControllers(controllers, animated);
        updateMiniPlayerSafeArea();
        updateTabBarImagesForTheme(TNTheme::activeTheme());
    }
    playerTabIndex_ = player;
    queueTabIndex_ = queue;
    // Repeated at each reload, since the settings can add or remove the player tab while the mini
    // player exists. Before the mini player is built there is no pop-up, and `showMiniPlayerView`
    // applies the same rule then.
    if (miniPlayerPopup_) miniPlayerPopup_->setDragEnabled(playerTabIndex_ == kNotFound);
}

// ---- navigation

std::size_t VLTabBarController::loadStartupTabIndex() const {
    // A negative stored value counts as position 0. The upper bound is checked by `viewDidLoad`,
    // which knows how many tabs there are.
    const auto stored = defaults()->integerForKey(kStartupTabIndexKey);
    return stored < 0 ? 0 : static_cast<std::size_t>(stored);
}

void VLTabBarController::saveStartupTabIndex(std::size_t position) {
    defaults()->set(kStartupTabIndexKey, static_cast<std::int64_t>(position));
}

void VLTabBarController::switchToTab(std::size_t position) {
    TabBarController::setSelectedIndex(position);
    saveStartupTabIndex(position);
}

// Finds the controller's position so that this way of selecting a tab is remembered like the
// others. The last tab is taken to be Home, because slot 4 is loaded last.
void VLTabBarController::setSelectedViewController(const std::shared_ptr<ui::ViewController>& controller) {
    const auto& tabs = viewControllers();
    auto it = std::find(tabs.begin(), tabs.end(), controller);
    if (it == tabs.end()) {
        TabBarController::setSelectedViewController(controller);  // logs the stranger
        return;
    }
    if (controller == tabs.back()) AppAnalytics::didShowHome();
    switchToTab(static_cast<std::size_t>(it - tabs.begin()));
}

void VLTabBarController::showHome() {
    // Home is at the end whatever the slots hold: position 4 with five tabs, 3 when one slot is
    // skipped.
    if (!viewControllers().empty()) switchToTab(viewControllers().size() - 1);
}

void VLTabBarController::showMusicLibrary() { switchToTab(0); }

void VLTabBarController::showPlayer() {
    if (playerTabIndex_ != kNotFound) {
        switchToTab(playerTabIndex_);
    } else {
        performSegue(kPlayerSegue, this);
    }
}

std::vector<std::uint64_t> VLTabBarController::optionsForTabIndex(std::uint64_t slot) const {
    // The namespace is needed: without it the name would resolve to this member and call itself
    // forever.
    return tonaric::optionsForTabIndex(slot);
}

std::string VLTabBarController::titleForTabBarItem(std::uint64_t kind) const { return tonaric::titleForTabBarItem(kind); }

void* VLTabBarController::adoptedInterface(std::string_view name) {
    // Cast to the interface before it becomes a `void*`: with several base classes the interface's
    // address can differ from that of the object, and the receiver can only cast back to the exact
    // type.
    if (name == PlayerTabBarHost::kInterfaceName) return static_cast<PlayerTabBarHost*>(this);
    return TabBarController::adoptedInterface(name);
}

// The result says whether a queue tab exists. On false nothing was switched.
bool VLTabBarController::showQueue() {
    if (queueTabIndex_ != kNotFound) switchToTab(queueTabIndex_);
    return isShowingQueue();
}

void VLTabBarController::dismissPresentedScreens(bool animated) {
    if (presentedViewController()) dismiss(animated);
}

// ---- mini player

double VLTabBarController::miniPlayerHeight() const {
    auto view = miniPlayerView_.lock();
    // Reports 0 while hidden, even though the view keeps its frame.
    return miniPlayerHidden_ || !view ? 0 : view->frame().size.height;
}

// A square size counts as sideways: 390 by 844 gives 66, while 844 by 390 and 500 by 500 give 44.
double VLTabBarController::miniPlayerHeightForViewSize(ui::Size size) { return size.height > size.width ? 66 : 44; }

bool VLTabBarController::shouldHideMiniPlayerForTabIndex(std::size_t position) const {
    // Takes a displayed position, not a slot; one past the list keeps the mini player visible.
    if (position >= displayedKinds_.size()) return false;
    return displayedKinds_[position] == TabBarItemPlayer || displayedKinds_[position] == TabBarItemHome;
}

void VLTabBarController::setMiniPlayerHidden(bool hidden) {
    if (hidden == miniPlayerHidden_) return;
    // The flag must change before the calls below, because both can come back into this method;
    // the equality check above then ends the recursion.
    miniPlayerHidden_ = hidden;
    if (hidden) {
        hideMiniPlayerView();
    } else {
        showMiniPlayerView();
    }
    updateMiniPlayerSafeArea();
}

// The tabs' content ends above the mini player, as it ends above the tab bar: their safe area
// is laid out again.
void VLTabBarController::updateMiniPlayerSafeArea() {
    // Tabs whose view has not loaded are passed over, so this doesn't force them to load.
    for (const auto& tab : viewControllers())
        if (auto view = tab->viewIfLoaded()) view->setNeedsLayout();
}

ui::EdgeInsets VLTabBarController::barInsetsInWindow() const {
    auto insets = TabBarController::barInsetsInWindow();
    auto mini = miniPlayerView_.lock();
    auto window = mini && !miniPlayerHidden_ ? mini->window() : nullptr;
    // Measures from the window's bottom edge to the mini player's top. In a window 800 high with
    // the mini player's top at 651 the inset is 149, which covers the tab bar beneath it as well.
    // The maximum keeps the mini player from ever shrinking the tab bar's own inset.
    if (window) insets.bottom = std::max(insets.bottom, window->bounds().height() - mini->frameInWindow().minY());
    return insets;
}

// The first call builds the mini player; later calls just fade the existing one in. Without a
// storyboard or its scene nothing is built, and a later call tries again.
void VLTabBarController::showMiniPlayerView() {
    if (auto view = miniPlayerView_.lock()) {
        view->setHidden(false);
        ui::Animation::animate(0.3, [view] { view->setAlpha(1); });
        return;
    }
    auto board = storyboard();
    miniPlayerVC_ = board ? board->instantiate(kMiniPlayerScene) : nullptr;
    if (!miniPlayerVC_) return;
    miniPlayerConstraintHeight_ = miniPlayerHeightForViewSize(view()->bounds().size);
    miniPlayerVC_->willMoveToParent(this);
    addChild(miniPlayerVC_);
    auto mini = miniPlayerVC_->view();
    view()->addSubview(mini);
    miniPlayerVC_->didMoveToParent(this);
    miniPlayerView_ = mini;
    // A tap or an upward drag on the bar opens the player: its tab when there is one (no drag
    // then), else the full-screen player through the pop-up.
    std::weak_ptr<VLTabBarController> weak = sharedTabBar();
    // The tab bar owns the pop-up, so the callback holds the tab bar weakly; a strong reference
    // would keep both alive in a cycle.
    miniPlayerPopup_ = ModalPopupController::initWithViewController(sharedController(), mini, [weak](ModalPopupController&) {
        if (auto self = weak.lock()) self->showPlayer();
    });
    miniPlayerPopup_->setDragEnabled(playerTabIndex_ == kNotFound);
    layoutMiniPlayer();
    // The flag starts as hidden, so this comes back into `showMiniPlayerView`, which finds the
    // view and fades it in. `miniPlayerView_` must be set by now, or that inner call would build a
    // second mini player.
    setMiniPlayerHidden(false);
}

void VLTabBarController::hideMiniPlayerView() {
    auto view = miniPlayerView_.lock();
    if (!view) return;
    // Brings the flag into line when a caller hides the bar directly. Coming from
    // `setMiniPlayerHidden`, the flag is already set and this returns at once.
    setMiniPlayerHidden(true);
    ui::Animation::animate(0.3, [view] { view->setAlpha(0); },
                           [weak = std::weak_ptr<ui::View>(view), this](bool) {
                               // Gone from taps once faded, unless shown again meanwhile.
                               if (auto v = weak.lock(); v && miniPlayerHidden_) v->setHidden(true);
                           });
}

// Width of the screen, its height constrained, standing on the tab bar.
void VLTabBarController::layoutMiniPlayer() {
    auto mini = miniPlayerView_.lock();
    auto bar = tabBar();
    if (!mini || !bar) return;
    const auto bounds = view()->bounds();
    // With the tab bar's top at 717 and a height of 66 the mini player starts at 651.
    mini->setFrame({0, bar->frame().minY() - miniPlayerConstraintHeight_, bounds.width(), miniPlayerConstraintHeight_});
}

void VLTabBarController::viewDidLayoutSubviews() {
    // The base class goes first because the mini player is placed from the tab bar's frame.
    TabBarController::viewDidLayoutSubviews();
    layoutMiniPlayer();
}

void VLTabBarController::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) {
    TabBarController::viewWillTransitionToSize(size, coordinator);
    transitionedToSize_ = size;
    const double h = miniPlayerHeightForViewSize(size);
    // A hidden mini player reports 0, so the test passes and the height for the new size is stored
    // for when it reappears.
    if (h != miniPlayerHeight()) {
        miniPlayerConstraintHeight_ = h;
        if (auto v = viewIfLoaded()) v->setNeedsLayout();
        layoutMiniPlayer();
        updateMiniPlayerSafeArea();
    }
}

// ---- view load

void VLTabBarController::viewDidLoad() {
    TabBarController::viewDidLoad();
    appTabBarSlot() = sharedTabBar();
    TabSlotsController::setAppTabBarSlots(std::static_pointer_cast<TabSlotsController>(sharedTabBar()));
    // The storyboard's stacks are put into the cache before the first reload; otherwise the
    // factory would be asked for Music and Home and these stacks would go unused.
    viewControllerCache_.clear();
    if (!storyboardTabs_.empty()) {
        viewControllerCache_[TabBarItemMusic] = storyboardTabs_.front();
        viewControllerCache_[TabBarItemHome] = storyboardTabs_.back();
    }
    factory_ = std::make_unique<ViewControllerFactory>(storyboard(), state_);
    loadConfiguredTabContent(false);
    onThemeChange<VLTabBarController>(
        *this, [](VLTabBarController& self, const TNThemePtr& theme, TNThemeChangeType type) { self.applyTheme(theme, type); },
        themeManager_);
    setDelegate(std::static_pointer_cast<ui::TabBarControllerDelegate>(sharedTabBar()));
    // A stored position past the tabs shown now (fewer tabs configured since) starts on Music.
    const auto startup = loadStartupTabIndex();
    // Selects through the base class rather than `switchToTab`, so falling back to Music does not
    // overwrite the stored position.
    if (!viewControllers().empty()) TabBarController::setSelectedIndex(startup < viewControllers().size() ? startup : 0);
    // Sets the icon for the present mode; the observer below covers later changes.
    updateTonaricTabIcon();
    if (auto state = state_.lock()) {
        std::weak_ptr<VLTabBarController> weak = sharedTabBar();
        observations_ += state->observe("effectiveOfflineMode", platform::ObserveOptions::New, [weak](const platform::ObservedChange&) {
            if (auto self = weak.lock()) self->updateTonaricTabIcon();
        });
        observations_ += state->observe("selectedMediaProvider", platform::ObserveOptions::New, [weak](const platform::ObservedChange&) {
            if (auto self = weak.lock()) self->rebuildLibraryTabs();
        });
    }
    showMiniPlayerView();
    // Has to follow the build, which leaves the mini player shown: the flag starts as hidden, so
    // asking to hide it earlier would do nothing.
    setMiniPlayerHidden(shouldHideMiniPlayerForTabIndex(selectedIndex()));
    restoreFullscreenPlayerIfNeeded();
}

// The full-screen player open when the app last ran comes back once the tabs are up.
void VLTabBarController::restoreFullscreenPlayerIfNeeded() {
    auto state = state_.lock();
    // With a player tab there is no full-screen player to bring back.
    if (!state || playerTabIndex_ != kNotFound || !state->isShowingFullscreenPlayer()) return;
    auto tweaks = state->tweaks();
    if (!tweaks || !tweaks->restoreFullscreenPlayerOnLaunch()) return;
    std::weak_ptr<VLTabBarController> weak = sharedTabBar();
    // Posted to the run loop so that the player opens after `viewDidLoad` has returned.
    platform::RunLoop::main().post([weak] {
        if (auto self = weak.lock()) self->showPlayer();
    });
}

// ---- theme and icons

void VLTabBarController::applyTheme(const TNThemePtr& theme, TNThemeChangeType) { updateTabBarImagesForTheme(theme); }

// The normal picture keeps the theme's unselected colour as drawn, while the selected one is a
// template that takes the bar's tint. Tabs without a picture are skipped.
void VLTabBarController::updateTabBarImagesForTheme(const TNThemePtr& theme) {
    if (!theme) return;
    for (const auto& controller : viewControllers()) {
        auto item = controller->tabBarItem();
        auto image = item ? item->image() : nullptr;
        if (!image) continue;
        auto tinted = tintedImageWithColor(image, theme->tabBarNonSelectedImageTintColor());
        if (!tinted) continue;
        item->setImage(tinted->withRenderingMode(platform::graphics::ImageRenderingMode::AlwaysOriginal));
        item->setSelectedImage(tinted->withRenderingMode(platform::graphics::ImageRenderingMode::AlwaysTemplate));
    }
    // The bar shows its items' new pictures.
    setViewControllers(viewControllers());
}

void VLTabBarController::updateTonaricTabIcon() {
    if (viewControllers().empty()) return;
    auto state = state_.lock();
    const bool offline = state && state->effectiveOfflineMode();
    auto item = viewControllers().back()->tabBarItem();
    tonaricTabIconName_ = offline ? "tonaric-tabbar-offline" : "tonaric-tabbar-online";
    item->setImage(platform::graphics::Image::named(tonaricTabIconName_));
    item->setAccessibilityIdentifier(tonaricTabIconName_);
    // The picture just set is not tinted yet, so the theme is applied again. Without an
    // application state the online picture is used.
    updateTabBarImagesForTheme(TNTheme::activeTheme());
}

}  // namespace tonaric
