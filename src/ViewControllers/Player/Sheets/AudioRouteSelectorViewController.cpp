/*
 * Lists the audio routes in a card and drives a switch from a tap to its result. Loading takes a
 * snapshot of the manager's routes, which feeds the table and the card height and is replaced
 * whenever the manager reports a change. A tap either shows a toast, dismisses the card, opens the
 * disconnect screen or asks the manager to activate the route with this screen as delegate. The
 * manager's answer then closes the card or, when the queues differ, loads the remote tracks and
 * opens the queue choice. Values for the pushed screens wait in members until prepareForSegue
 * hands them over.
 */
#include "ViewControllers/Player/Sheets/AudioRouteSelectorViewController.h"

#include <set>

#include "Application/ApplicationServices.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Logging/Log.h"
#include "Themes/AccessibilityDismissButton.h"
#include "Themes/ThemeChange.h"
#include "Themes/ThemedLabel.h"
#include "ViewControllers/ContextMenu/AudioEntityOptionsMenuNavigationController.h"
#include "ViewControllers/Player/Sheets/AudioRouteChoiceScreens.h"
#include "ViewControllers/Player/Sheets/AudioRouteSelectorCell.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"

namespace tonaric {

namespace ui = platform::ui;

AudioRouteSelectorViewController::AudioRouteSelectorViewController(AudioRouteScreensEnvironment environment)
    : env_(std::move(environment)) {}

// Each interface is a separate base subobject, so the cast has to happen before the pointer
// becomes void*; returning plain `this` could give the caller the wrong address.
void* AudioRouteSelectorViewController::adoptedInterface(std::string_view name) {
    if (name == IViewControllerFullContentHeight::kInterfaceName) return static_cast<IViewControllerFullContentHeight*>(this);
    if (name == AudioRouteSelectorPage::kInterfaceName) return static_cast<AudioRouteSelectorPage*>(this);
    return ViewController::adoptedInterface(name);
}

std::shared_ptr<AudioRouteTransitioningDelegate> AudioRouteSelectorViewController::asTransitioningDelegate() {
    return std::static_pointer_cast<AudioRouteSelectorViewController>(sharedController());
}

// Before viewDidLoad there is no snapshot and the manager is asked directly; afterwards the count
// comes from the same vector as the table rows, so height and rows agree.
std::size_t AudioRouteSelectorViewController::numberOfAvailableAudioRoutes() const {
    if (hasSnapshot_) return audioRoutes_.size();
    return env_.routeManager ? env_.routeManager->availableAudioRoutes().size() : 0;
}

// Shows as many whole rows as fit in 80% of the screen less 88 points, and the list scrolls for
// the rest. On an 800-point screen that is 552 / 66 = 8 rows, so ten routes give 8 * 66 + 68 = 596
// points, while three give 266. On a very short screen the row count is held at zero and only the
// header height remains.
double AudioRouteSelectorViewController::fullContentHeight() {
    const long fitting =
        static_cast<long>(ui::Screen::main().bounds().height() * 0.8 - 88) / static_cast<long>(kAudioRouteRowHeight);
    const long rows = std::min<long>(std::max<long>(fitting, 0), static_cast<long>(numberOfAvailableAudioRoutes()));
    return static_cast<double>(rows) * kAudioRouteRowHeight + kAudioRouteHeaderHeight;
}

// One radio station anywhere in the active player's queue is enough. Without a player or a
// playlist the answer is false, so no route is greyed on that account.
bool AudioRouteSelectorViewController::determineIfQueueContainsNetRadio() const {
    auto player = env_.activePlayer ? env_.activePlayer() : nullptr;
    auto list = player ? player->playlist() : nullptr;
    if (!list) return false;
    for (const auto& item : list->allItems())
        if (item && item->type() == AudioEntityTypeRadioStation) return true;
    return false;
}

// Works from the flag taken in viewDidLoad, not from the queue as it is now. A null route counts
// as compatible.
bool AudioRouteSelectorViewController::playQueueIsCompatibleWithRoute(const AudioRoutePtr& route) const {
    return !(queueContainsNetRadio_ && route && !route->canPlayNetRadio());
}

void AudioRouteSelectorViewController::loadView() {
    // This runs before the snapshot exists, so the starting height comes from the manager's live
    // route count.
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 288, fullContentHeight()});
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setAccessibilityIdentifier("titleLabel");
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    tableView_ = std::make_shared<ui::TableView>(ui::TableViewStyle::Plain);
    // Rows scrolled past the list's top must not show over the header above it.
    tableView_->setClipsToBounds(true);
    tableView_->setAccessibilityIdentifier("audioRouteTable");
    root->addSubview(titleLabel_);
    root->addSubview(tableView_);
    setView(root);
}

void AudioRouteSelectorViewController::viewDidLayoutSubviews() {
    const ui::Rect b = view()->bounds();
    titleLabel_->setFrame({16, 0, b.width() - 32, kAudioRouteHeaderHeight});
    tableView_->setFrame({0, kAudioRouteHeaderHeight, b.width(), std::max(0.0, b.height() - kAudioRouteHeaderHeight)});
}

void AudioRouteSelectorViewController::viewDidLoad() {
    // Must be settled before the table loads, because cellForRow uses it to decide which rows are
    // greyed.
    queueContainsNetRadio_ = determineIfQueueContainsNetRadio();
    if (env_.routeManager) audioRoutes_ = env_.routeManager->availableAudioRoutes();
    // Set even without a manager: the snapshot is then empty and the count zero.
    hasSnapshot_ = true;
    // The observer's token is a member of this screen, so the callback holds the screen weakly; a
    // strong capture could keep both alive.
    std::weak_ptr<AudioRouteSelectorViewController> weak =
        std::static_pointer_cast<AudioRouteSelectorViewController>(sharedController());
    if (env_.routeManager)
        routesToken_ = env_.routeManager->observe("availableAudioRoutes", [weak](const platform::ObservedChange&) {
            if (auto self = weak.lock()) self->refreshDeviceList();
        });
    tableView_->setSeparatorInset({0, 0, 0, 0});
    tableView_->registerCell(AudioRouteSelectorCell::kReuseIdentifier, [](const std::string& id) -> ui::TableViewCellPtr {
        return ThemeAwareCell::create<AudioRouteSelectorCell>(id);
    });
    auto self = weak.lock();
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    onThemeChange<AudioRouteSelectorViewController>(
        *this,
        [](AudioRouteSelectorViewController& s, const TNThemePtr& theme, TNThemeChangeType type) { s.applyTheme(theme, type); },
        env_.themeManager);
    tn_setAccessibilityFocus(*titleLabel_);
    titleLabel_->setAccessibilityHint("Playback Destination");
    tableView_->reloadData();
}

// The title's text is set here along with its styling, so each theme change writes it again.
// Without a theme nothing is touched.
void AudioRouteSelectorViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType) {
    if (!theme) return;
    theme->applyContextMenuThemeToTableView(*tableView_, changeType);
    view()->setBackgroundColor(theme->contextMenuHeaderBackgroundColor());
    themed::setTitleDetailString(*titleLabel_, std::string("Play On..."), std::nullopt, true);
    tn_accessibilityDismissButton(*view());
}

// Takes a new snapshot first, since both the reload and the height calculation read it.
void AudioRouteSelectorViewController::refreshDeviceList() {
    audioRoutes_ = env_.routeManager ? env_.routeManager->availableAudioRoutes() : std::vector<AudioRoutePtr>{};
    tableView_->reloadData();
    if (auto navigation = navigationController();
        navigation && navigation->isKindOfClass(AudioEntityOptionsMenuNavigationController::kClassName)) {
        // Inside the options menu's navigation controller the container is told that the content
        // height is out of date; this view's own frame is left alone.
        static_cast<AudioEntityOptionsMenuNavigationController&>(*navigation).invalidateChildContentHeight();
        return;
    }
    auto own = view();
    const double height = fullContentHeight();
    const ui::Rect f = own->frame();
    if (f.height() == height) return;
    // Moving the origin up by half the growth keeps the card's centre in place: from 200 points at
    // y 300 to 266 points gives y 267, with the centre at 400 both times.
    ui::Animation::animate(0.3, [own, f, height] { own->setFrame({f.x(), f.y() - (height - f.height()) / 2, f.width(), height}); });
}

int AudioRouteSelectorViewController::numberOfRows(ui::TableView&, int) { return static_cast<int>(audioRoutes_.size()); }

ui::TableViewCellPtr AudioRouteSelectorViewController::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = std::static_pointer_cast<AudioRouteSelectorCell>(table.dequeueReusableCell(AudioRouteSelectorCell::kReuseIdentifier));
    const auto& route = audioRoutes_[static_cast<std::size_t>(ip.row)];
    // Compatibility is worked out per row here and stays fixed in the cell until the next reload.
    cell->configureWithAudioRoute(route, playQueueIsCompatibleWithRoute(route), env_.routeManager);
    return cell;
}

// The order of the checks matters: unavailable comes first, then radio compatibility, then the
// active route. An active route that cannot play the queue's radio therefore shows the toast and
// not the disconnect screen.
void AudioRouteSelectorViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    auto cell = table.cellForRow(ip);
    // The route comes from the tapped cell, which holds it weakly; a tap on a row whose route has
    // gone is ignored.
    auto route = cell ? static_cast<AudioRouteSelectorCell&>(*cell).routeDescription() : nullptr;
    if (!route) return;
    if (route->isUnavailable()) {
        if (env_.toasts) env_.toasts->showMiniErrorMessage(route->unavailabilityReason().value_or(""));
        return;
    }
    if (!playQueueIsCompatibleWithRoute(route)) {
        if (env_.toasts) env_.toasts->showErrorToast("Not compatible with radios", "", 3.0);
        return;
    }
    if (route->isActive()) {
        if (route->category() == kAudioPlayerCategoryThisDevice) {
            // The system's picker opens over the screen that showed this card, which can
            // present it only once the card has gone.
            dismiss(true, localBlock_);
        } else if (route->canDisconnect()) {
            // Has to be stored before the segue is performed, because prepareForSegue reads it to
            // fill the disconnect screen.
            route2disconnect_ = route;
            if (auto error = performSegue(kDisconnectSegue, this))
                TN_LOG("ui", kLogError, "[E] routes: %s", error->description().c_str());
        } else {
            dismiss(true);
        }
        return;
    }
    // The card stays open here; closing it or opening the queue choice is left to the delegate
    // callbacks below.
    if (env_.routeManager) env_.routeManager->activateAudioRoute(route, asTransitioningDelegate());
}

void AudioRouteSelectorViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::KitObject*) {
    auto destination = segue.destination();
    if (!destination) return;
    if (destination->isKindOfClass(AudioRouteQueueSelectorViewController::kClassName)) {
        static_cast<AudioRouteQueueSelectorViewController&>(*destination)
            .configure(transitioningPrevAudioRoute_.lock(), transitioningNextAudioRoute_.lock(), transitioningNextPlayList_,
                       transitioningNextAudioPlayer_.lock());
        // The values belong to one switch, so they are cleared once handed over. The playlist is
        // the only one held strongly, and this drops the picker's share of it.
        transitioningPrevAudioRoute_.reset();
        transitioningNextAudioRoute_.reset();
        transitioningNextPlayList_.reset();
        transitioningNextAudioPlayer_.reset();
    } else if (destination->isKindOfClass(AudioRouteDisconnectViewController::kClassName)) {
        static_cast<AudioRouteDisconnectViewController&>(*destination).setAudioRoute(route2disconnect_.lock());
    }
}

void AudioRouteSelectorViewController::willTransitionFromRoute(const AudioRoutePtr&, const AudioRoutePtr&) {
    TN_LOG("dbg", 0, "%p %s", static_cast<void*>(this), "willTransitionFromRoute");
}

void AudioRouteSelectorViewController::didTransitionFromRoute(const AudioRoutePtr&, const AudioRoutePtr& to) {
    TN_LOG("dbg", 0, "%p %s", static_cast<void*>(this), "didTransitionFromRoute");
    if (env_.toasts && to) env_.toasts->showMiniMessage("Playing on " + to->name());
    // Closes the card whether or not a toast could be shown.
    dismiss(true);
}

void AudioRouteSelectorViewController::failedTransitioningFromRoute(const AudioRoutePtr& from, const AudioRoutePtr& to,
                                                                    const AudioRoutePlayer& remotePlayer) {
    TN_LOG("dbg", 0, "%p %s", static_cast<void*>(this), "failedTransitioningFromRoute");
    // Only a failure caused by a differing remote queue leads on to the queue choice; any other
    // returns here with the picker still open.
    if (!remotePlayer || remotePlayer->remotePlaylistStatus() != kRemotePlaylistStatusNotEqual) return;
    auto repository = env_.repository ? env_.repository() : nullptr;
    // The player supplies only track ids, so without a repository there is no playlist to offer
    // and the attempt ends with a toast naming the route.
    if (!repository) {
        if (env_.toasts) env_.toasts->showErrorToast(to ? to->name() : "", "No library to load the device's queue from", 3.0);
        return;
    }
    std::weak_ptr<AudioRouteSelectorViewController> weak =
        std::static_pointer_cast<AudioRouteSelectorViewController>(sharedController());
    // The load may finish after the screen, the routes or the player have gone. Weak captures keep
    // none of them alive for it, and the callback stops if the screen no longer exists.
    std::weak_ptr<AudioOutputDeviceDescription> weakFrom = from, weakTo = to;
    std::weak_ptr<AudioPlayerBase> weakPlayer = remotePlayer;
    repository->loadTracksWithIds(remotePlayer->trackIdsForRemotePlaylist(), [weak, weakFrom, weakTo, weakPlayer](auto tracks) {
        auto self = weak.lock();
        if (!self) return;
        // All four values must be in place before performSegue, since prepareForSegue passes them
        // to the queue screen.
        self->transitioningPrevAudioRoute_ = weakFrom;
        self->transitioningNextAudioRoute_ = weakTo;
        self->transitioningNextPlayList_ = PlaylistFactory::playlistForItems(tracks);
        self->transitioningNextAudioPlayer_ = weakPlayer;
        if (auto error = self->performSegue(kQueueSegue, self.get()))
            TN_LOG("ui", kLogError, "[E] routes: %s", error->description().c_str());
    });
}

}  // namespace tonaric
