/*
 * Builds a page of the options card from a list of row kinds, and registers the scenes and segues
 * the card is made of. A configure call comes first: the base class takes the item or station,
 * then itemTypeDefs_ is filled, for an item from a snapshot of the application state. That list
 * drives the table, the page height and the taps, since a row's position in it is its table row.
 * If an item's list has a cache row, the page also watches a CacheStatus and redraws that row when
 * its content changes. A tap runs handleAction, whose result decides whether the page closes
 * afterwards.
 */
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuViewController.h"

#include <algorithm>

#include "Application/ApplicationState.h"
#include "Application/PlaybackTargets.h"
#include "Application/UITweaks.h"
#include "Cache/status/CacheStatusService.h"
#include "Categories/OperationChaining.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Model/server/SubsonicUser.h"
#include "ViewControllers/ContextMenu/AudioEntityOptionsMenuNavigationController.h"
#include "ViewControllers/ContextMenu/ContextMenuCell.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuAddToPlaylistViewController.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuCachingStatusViewController.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuNewPlaylistViewController.h"
#include "platform/ui/Storyboard.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"

namespace tonaric {

namespace ui = platform::ui;

// Reads the state afresh on every call. A missing source (state, harvester, capabilities, user or
// tweaks) leaves its facts at their defaults instead of failing, so the row rules must cope with a
// partly filled set.
OptionsMenuFacts AudioEntityOptionsMenuViewController::currentFacts() const {
    OptionsMenuFacts facts;
    auto state = applicationState();
    if (!state) return facts;
    auto harvester = state->mediaHarvester();
    if (auto capabilities = harvester ? harvester->serverCapabilities() : nullptr) {
        facts.similarSongs = capabilities->similarSongs();
        facts.topSongs = capabilities->topSongs();
        facts.internetRadioAPI = capabilities->internetRadioAPI();
    }
    if (auto user = state->user()) {
        facts.podcastRole = user->podcastRole();
        facts.adminRole = user->adminRole();
    }
    if (auto tweaks = state->tweaks()) {
        facts.starringMode = tweaks->starringMode();
        facts.manualBookmarking = tweaks->manualBookmarking();
        facts.manualBookmarkDurationMinimum = tweaks->manualBookmarkDurationMinimum();
    }
    facts.offlineMode = state->offlineMode();
    auto* player = state->playlistPlayer();
    auto list = player ? player->playlist() : nullptr;
    // No player, no list and a list without tracks all count as an empty queue.
    facts.playQueueEmpty = !list || list->count() == 0;
    facts.playlistSource = list ? list->playlistSource() : nullptr;
    facts.mediaPlaylistContainer = state->mediaPlaylistContainer();
    facts.mediaRootFolder = state->mediaRootFolder();
    facts.quickActionOrder = quickActionOrder();
    // The facts carry a callback that may outlive this call, so it holds the state weakly. Once
    // the state is gone, or has no repository, resolving parents does nothing.
    std::weak_ptr<ApplicationState> weak = state;
    facts.resolveParents = [weak](const AudioEntity::Ptr& item) {
        auto s = weak.lock();
        if (auto repository = s ? s->audioEntityRepository() : nullptr) repository->resolveParentObjectsForAudioEntity(item);
    };
    return facts;
}

// The base call has to come first: the presented entity, resolved entity and container read for
// the subject are the ones it has just been given. The rows are worked out once here, so a later
// change in the application state does not alter them until the page is configured again.
void AudioEntityOptionsMenuViewController::configureForAudioEntity(const std::shared_ptr<AudioEntity>& entity,
                                                                   const std::shared_ptr<AudioEntity>& container,
                                                                   ContextMenuType type) {
    AudioEntityOptionsMenuBaseViewController::configureForAudioEntity(entity, container, type);
    const OptionsMenuSubject subject{presentedEntity(), resolvedEntity(), containerContext()};
    itemTypeDefs_ = optionsMenuRows(type, subject, currentFacts(), parents_);
    // Only a page that shows the cache row asks for a status; the others skip the counting and the
    // observation.
    if (std::find(itemTypeDefs_.begin(), itemTypeDefs_.end(), ContextMenuCellCacheState) != itemTypeDefs_.end())
        observeCacheStatus();
}

// A station's rows depend on neither the application facts nor a cache status, so nothing is
// observed here.
void AudioEntityOptionsMenuViewController::configureForRadioStation(const platform::Value& station, ContextMenuType type) {
    AudioEntityOptionsMenuBaseViewController::configureForRadioStation(station, type);
    itemTypeDefs_ = optionsMenuRowsForRadioStation();
}

// Connects the cache row to its status in two ways: through the observation of status changes, and
// through one more count when a running load of the item ends. Without a resolved entity or a
// status the row simply stays as first drawn.
void AudioEntityOptionsMenuViewController::observeCacheStatus() {
    auto resolved = resolvedEntity();
    if (!resolved) return;
    cacheStatus_ = CacheStatusService::sharedInstance()->cacheStatusForAudioEntity(resolved, 60.0);
    if (!cacheStatus_) return;
    // The page owns the observation token, so a strong reference in the callback would form a
    // cycle and keep the page alive after the card has closed.
    std::weak_ptr<ui::ViewController> weakSelf = sharedController();
    cacheObservation_ = cacheStatus_->observe("cacheStatus", platform::ObserveOptions::New, [weakSelf](const platform::ObservedChange&) {
        if (auto self = weakSelf.lock()) static_cast<AudioEntityOptionsMenuViewController&>(*self).updateCachingItem();
    });
    // The children the load brings in count too: count again once it is done.
    if (auto load = MediaHarvesterBase::loadOperationOf(resolved)) {
        // The load may finish long after the card is gone; the weak reference lets the status go
        // in the meantime, and the late completion then does nothing.
        std::weak_ptr<CacheStatus> weakStatus = cacheStatus_;
        kwx_addCompletionBlock(load, [weakStatus] {
            platform::DispatchQueue::main().async([weakStatus] {
                if (auto status = weakStatus.lock()) status->update();
            });
        });
    }
}

// Reacts to a status change. Unknown means the tracks still need counting, so it may start a
// count; Updating is passed over because a result will follow; any other status can be shown and
// leads to a redraw of the row.
void AudioEntityOptionsMenuViewController::updateCachingItem() {
    if (!cacheStatus_) return;
    switch (cacheStatus_->cacheStatus()) {
        case CacheStatusUnknown: {
            auto resolved = resolvedEntity();
            auto load = resolved ? MediaHarvesterBase::loadOperationOf(resolved) : nullptr;
            if (load && load->isExecuting()) return;  // its completion counts
            // A count that ended Unknown found no tracks in an item that has not loaded them (a
            // playlist only this device knows, an album offline): counting again would find the
            // same and keep the main loop busy for good. A change to the item, or its load
            // ending, counts again.
            if (cacheStatus_->updateTimestamp()) return;
            // Reached only if no load is executing and no count has left a timestamp yet, so this
            // starts the first count. Its result comes back through the observation and enters
            // this method again.
            cacheStatus_->update();
            return;
        }
        case CacheStatusUpdating: return;
        default: break;
    }
    const auto it = std::find(itemTypeDefs_.begin(), itemTypeDefs_.end(), ContextMenuCellCacheState);
    auto table = tableView();
    if (it == itemTypeDefs_.end() || !table) return;
    // The table has one section, and the row number is the kind's offset in itemTypeDefs_: a cache
    // row that is fourth in the list is row 3.
    const ui::IndexPath path{0, static_cast<int>(it - itemTypeDefs_.begin())};
    auto cell = table->cellForRow(path);
    // The table may have no cell for this row at the moment. Nothing is lost by leaving, because
    // configureCell reads the current status whenever the cell is made.
    if (!cell || !cell->isKindOfClass(ContextMenuCell::kClassName)) return;
    const auto content = contentForCellType(ContextMenuCellCacheState, cacheStatus_.get());
    // Counts can change many times during a download while the row's content stays the same.
    // Comparing with what was last drawn avoids an animation for each of those changes.
    if (drawnCacheRow_ == content) return;
    // Noted before the animation is started, so a further status change with the same content does
    // not start a second one.
    drawnCacheRow_ = content;
    std::weak_ptr<ui::ViewController> weakSelf = sharedController();
    ++cacheRowRedraws_;
    ui::Animation::animate(kCacheRowAnimationSeconds, [weakSelf, cell, path] {
        if (auto self = weakSelf.lock())
            static_cast<AudioEntityOptionsMenuViewController&>(*self).configureCell(static_cast<ContextMenuCell&>(*cell), path);
    });
}

// Depends on the row count, so it is meaningful only after a configure call.
double AudioEntityOptionsMenuViewController::fullContentHeight() {
    return optionsMenuHeight(itemTypeDefs_.size(), ui::Screen::main().bounds().height(), rowHeight());
}

// The cell class is registered before the reload, since cellForRow dequeues by its identifier and
// uses the result unchecked. The data source and delegate are also in place before the base class
// does its own setup, and the reload comes last.
void AudioEntityOptionsMenuViewController::viewDidLoad() {
    auto table = tableView();
    table->setSeparatorInset({0, 0, 0, 0});
    registerContextMenuCell(*table);
    // The cast goes through the concrete class first: the table's two interfaces are separate
    // bases, unrelated to ViewController, so a static cast cannot reach them from it directly.
    auto self = std::static_pointer_cast<AudioEntityOptionsMenuViewController>(sharedController());
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    AudioEntityOptionsMenuBaseViewController::viewDidLoad();
    table->reloadData();
}

// Expects a row within itemTypeDefs_ and does not check it; the table keeps to this by asking
// numberOfRows.
void AudioEntityOptionsMenuViewController::configureCell(ContextMenuCell& cell, const ui::IndexPath& indexPath) {
    const auto kind = itemTypeDefs_[static_cast<std::size_t>(indexPath.row)];
    AudioEntityOptionsMenuBaseViewController::configureCell(cell, kind, cacheStatus_.get());
    // Also records the content for ordinary table draws, so that updateCachingItem compares with
    // what is really on screen and not just with its own last redraw.
    if (kind == ContextMenuCellCacheState) drawnCacheRow_ = contentForCellType(kind, cacheStatus_.get());
}

int AudioEntityOptionsMenuViewController::numberOfRows(ui::TableView&, int) { return static_cast<int>(itemTypeDefs_.size()); }

ui::TableViewCellPtr AudioEntityOptionsMenuViewController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) {
    auto cell = std::static_pointer_cast<ContextMenuCell>(table.dequeueReusableCell(ContextMenuCell::kReuseIdentifier));
    configureCell(*cell, indexPath);
    return cell;
}

void AudioEntityOptionsMenuViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath&) {
    tn_adaptToTheme(cell);
}

// The kind is copied out of the list before the handler runs, so the closing step below still
// knows which row was tapped even if the handler changes the rows.
void AudioEntityOptionsMenuViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) {
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= itemTypeDefs_.size()) return;
    const auto kind = itemTypeDefs_[static_cast<std::size_t>(indexPath.row)];
    setSelectedAction(kind);
    if (handleAction(kind)) {
        // Closing waits for the next turn, so the row's own work (and its toast) comes first.
        std::weak_ptr<ui::ViewController> weakSelf = sharedController();
        platform::DispatchQueue::main().async([weakSelf, kind] {
            auto self = weakSelf.lock();
            if (!self) return;
            if (kind == ContextMenuCellBack) {
                if (auto navigation = self->navigationController()) navigation->popViewController(true);
            } else {
                // An acknowledgement may have closed the card already.
                ui::ViewController* card = self->navigationController();
                while (card && !card->presentingViewController() && card->parent()) card = card->parent().get();
                if (card && (card->isBeingDismissed() || !card->presentingViewController())) return;
                static_cast<AudioEntityOptionsMenuViewController&>(*self).dismissCard();
            }
        });
    }
    // Runs whether or not the page is closing, so a row does not stay highlighted when the user
    // comes back from a pushed page.
    table.deselectRow(indexPath, true);
}

// ---- scenes

void registerOptionsMenuScenes(ui::Storyboard& storyboard, std::weak_ptr<ApplicationState> state,
                               std::shared_ptr<TNThemeManager> themeManager) {
    // The storyboard keeps these factories and calls them later, so they copy the weak state and
    // the theme manager instead of referring to the arguments.
    storyboard.registerScene(AudioEntityOptionsMenuViewController::kSceneIdentifier, [state, themeManager] {
        return std::static_pointer_cast<ui::ViewController>(
            std::make_shared<AudioEntityOptionsMenuViewController>(state, themeManager));
    });
    // The playlist and caching pages, pushed onto the same card.
    auto registerPage = [&](const char* scene, auto make) {
        storyboard.registerScene(scene, [state, themeManager, make] { return std::static_pointer_cast<ui::ViewController>(make(state, themeManager)); });
    };
    registerPage(AudioEntityOptionsMenuAddToPlaylistViewController::kSceneIdentifier, [](auto s, auto t) {
        return std::make_shared<AudioEntityOptionsMenuAddToPlaylistViewController>(s, t);
    });
    registerPage(AudioEntityOptionsMenuNewPlaylistViewController::kSceneIdentifier, [](auto s, auto t) {
        return std::make_shared<AudioEntityOptionsMenuNewPlaylistViewController>(s, t);
    });
    registerPage(AudioEntityOptionsMenuCachingStatusViewController::kSceneIdentifier, [](auto s, auto t) {
        return std::make_shared<AudioEntityOptionsMenuCachingStatusViewController>(s, t);
    });
    const std::string page = AudioEntityOptionsMenuViewController::kSceneIdentifier;
    storyboard.registerSegue(page, {AudioEntityOptionsMenuViewController::kCachingSegue, ui::SegueKind::Show,
                                    AudioEntityOptionsMenuCachingStatusViewController::kSceneIdentifier});
    storyboard.registerSegue(page, {AudioEntityOptionsMenuViewController::kAddToPlaylistSegue, ui::SegueKind::Show,
                                    AudioEntityOptionsMenuAddToPlaylistViewController::kSceneIdentifier});
    // Leads to the same scene as the new-playlist segue below. The segue does not say whether to
    // create or edit; that is the editMode passed when the page is configured.
    storyboard.registerSegue(page, {AudioEntityOptionsMenuViewController::kEditPlaylistSegue, ui::SegueKind::Show,
                                    AudioEntityOptionsMenuNewPlaylistViewController::kSceneIdentifier});
    storyboard.registerSegue(AudioEntityOptionsMenuAddToPlaylistViewController::kSceneIdentifier,
                             {AudioEntityOptionsMenuAddToPlaylistViewController::kNewPlaylistSegue, ui::SegueKind::Show,
                              AudioEntityOptionsMenuNewPlaylistViewController::kSceneIdentifier});
    // The storyboard stores this factory, so a strong reference to the board would keep it alive
    // through itself. The call also requires the storyboard to be owned by a shared_ptr already.
    std::weak_ptr<ui::Storyboard> weakBoard = storyboard.shared_from_this();
    storyboard.registerScene(kOptionsMenuNavigationScene, [weakBoard]() -> std::shared_ptr<ui::ViewController> {
        // The page is made as a scene of its own, so that it finds the storyboard it pushes from.
        auto board = weakBoard.lock();
        auto page = board ? board->instantiate(AudioEntityOptionsMenuViewController::kSceneIdentifier) : nullptr;
        // Covers both a storyboard that is gone and a page that could not be made; the caller then
        // gets no card at all.
        if (!page) return nullptr;
        return std::make_shared<AudioEntityOptionsMenuNavigationController>(page);
    });
}

}  // namespace tonaric
