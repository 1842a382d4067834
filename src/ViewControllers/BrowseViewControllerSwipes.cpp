// The list screen's row actions: the buttons a left swipe shows (chosen by the row's item,
// SwipeActionChoice.h), what each button does, and the five requests a row's controls and
// edit menu send. Every handler finds its row again by index path, so a row reloaded while
// the swipe was open is left alone.
#include <algorithm>

#include "Application/AppUseTracker.h"
#include "Application/ApplicationState.h"
#include "Application/PlaybackTargets.h"
#include "Application/UITweaks.h"
#include "Categories/RadioStationMetadata.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Model/server/SubsonicUser.h"
#include "Themes/AppColors.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/Swipes/SwipeActionChoice.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {

using Action = std::optional<ui::TableRowAction>;

// The five requests a row cell may send; its edit menu offers nothing else.
constexpr const char* kCellRequests[] = {
    "browseListTableViewCellPlayRequest",    "browseListTableViewCellAddToPlayQueueRequest",
    "browseListTableViewCellDownloadRequest", "browseListTableViewCellStarRequest",
    "browseListTableViewCellRadioRequest",
};

// Null when the table has no cell for the path or the cell is of another class; callers test for
// both at once.
std::shared_ptr<BrowseListBaseTableViewCell> rowCell(ui::TableView& table, const ui::IndexPath& ip) {
    return std::dynamic_pointer_cast<BrowseListBaseTableViewCell>(table.cellForRow(ip));
}

}  // namespace

// ---- choosing the actions

std::vector<ui::TableRowAction> BrowseViewController::editActionsForRow(ui::TableView& table, const IndexPath& indexPath) {
    const ui::Color positions[] = {tonaric_leftActionColor(), tonaric_middleActionColor(), tonaric_rightActionColor()};
    std::vector<ui::TableRowAction> actions;
    // Creators may return nothing, as the download ones do when offline; such an action is dropped
    // and leaves no gap in the row of buttons.
    auto add = [&actions](Action a) {
        if (a) actions.push_back(std::move(*a));
    };
    auto cell = table.cellForRow(indexPath);
    const auto presentedType = presentedEntity_ ? presentedEntity_->type() : AudioEntityTypeNone;
    auto* row = dynamic_cast<BrowseListBaseTableViewCell*>(cell.get());
    const bool stationRow = dataSource_ &&
                            std::holds_alternative<std::shared_ptr<RadioStationMetadata>>(dataSource_->objectAtIndexPath(indexPath));
    // The play queue is tested before the edit mode, because both use playlistEditMode_ but remove
    // in different ways. Outside edit mode the queue's rows offer no buttons.
    if (presentedType == AudioEntityTypePlayQueue) {
        if (playlistEditMode_) add(createRemoveFromPlayQueueAction(table));
    } else if (playlistEditMode_) {
        add(createRemoveFromPlayListAction(table));
    } else if (stationRow) {
        // Station rows are recognised by the data source's object, so they need no entity in their
        // cell.
        add(createAddRadioStationAction(table));
    } else if (auto entity = row ? row->audioEntity() : nullptr) {
        // The choice is made from the entity's type and the current facts; the order returned is
        // the order in which the colours are given out below.
        for (auto kind : swipeActionsForEntityType(entity->entityTypeValue(), swipeFactsFor(entity)))
            add(createSwipeAction(kind, table, indexPath, entity));
        // The buttons take their colour by position, whatever they do.
        const std::size_t n = actions.size();
        // Colouring waits until all actions are gathered, so a dropped one does not shift the
        // colours. With four actions, indexes 0 to 2 take the position colours and the fourth
        // keeps the colour its creator gave it.
        for (std::size_t i = 0; i < n && i < 3; ++i) actions[i].backgroundColor = positions[i];
        // A bookmark's second button turns red over its position colour; with a single button
        // there is none to change.
        if (entity->type() == AudioEntityTypeBookmark && n >= 2) actions[1].backgroundColor = ui::Color::systemRed();
    }
    AppAnalytics::didShowSwipeMenu();
    // The table lays the buttons out from the trailing edge.
    std::reverse(actions.begin(), actions.end());
    return actions;
}

// Gathers what the choice of buttons depends on. Each service that is absent leaves its facts at
// their defaults, and without an application state the entity's own facts are left out as well.
SwipeActionFacts BrowseViewController::swipeFactsFor(const AudioEntity::Ptr& entity) const {
    SwipeActionFacts facts;
    auto state = applicationState();
    if (!state) return facts;
    facts.offline = state->offlineMode();
    if (auto client = state->mediaHarvester()) {
        if (auto caps = client->serverCapabilities()) {
            facts.topSongs = caps->topSongs();
            facts.similarSongs = caps->similarSongs();
        }
    }
    if (auto user = state->user()) facts.podcastRole = user->podcastRole();
    // Enhanced starring means mode 1 exactly; any other mode counts as plain.
    if (auto tweaks = state->tweaks()) facts.enhancedStarring = tweaks->starringMode() == 1;
    if (entity) {
        facts.audioBook = entity->isAudioBook();
        facts.serverSideActionNeeded = entity->serverSideActionNeededValue();
        facts.playing = entity->isPlayingValue();
        facts.hasResumePoint = entity->haveResumePoint();
    }
    return facts;
}

std::optional<ui::TableRowAction> BrowseViewController::createSwipeAction(SwipeActionKind kind, ui::TableView& table,
                                                                           const IndexPath& ip,
                                                                           const AudioEntity::Ptr& entity) {
    // There is no default case, so a compiler that warns about unhandled enum values can point
    // here when a kind is added. A value outside the enum falls through to nullopt, which the
    // caller skips.
    switch (kind) {
        case SwipeActionKind::RemoveFromPlayQueue: return createRemoveFromPlayQueueAction(table);
        case SwipeActionKind::RemoveFromPlaylist: return createRemoveFromPlayListAction(table);
        case SwipeActionKind::Star: return createStarAction(table, ip);
        case SwipeActionKind::Play: return createPlayAction(table);
        case SwipeActionKind::Resume: return createResumeAction(table);
        case SwipeActionKind::Queue: return createQueueAction(table);
        case SwipeActionKind::Download: return createDownloadAction(table);
        case SwipeActionKind::ServerDownload: return createServerDownloadAction(table);
        case SwipeActionKind::Radio: return createRadioAction(table, ip);
        case SwipeActionKind::TopSongs: return createTopSongsAction(table, ip);
        case SwipeActionKind::DeleteBookmark: return createDeleteBookmarkAction(table);
        case SwipeActionKind::AddRadioStation: return createAddRadioStationAction(table);
    }
    (void)entity;
    return std::nullopt;
}

// ---- the buttons

std::optional<ui::TableRowAction> BrowseViewController::rowEntityAction(
    ui::TableView& table, std::string title, ui::Color color,
    std::function<void(BrowseViewController&, const AudioEntity::Ptr&)> run) {
    // The action may outlive the screen or its table, so its handler holds both weakly and does
    // nothing once either is gone.
    std::weak_ptr<BrowseViewController> weak = sharedBrowseController();
    std::weak_ptr<ui::TableView> weakTable = std::static_pointer_cast<ui::TableView>(table.sharedView());
    ui::TableRowAction action;
    action.title = std::move(title);
    action.backgroundColor = color;
    // The entity is read from the cell when the button is tapped, not when the swipe opens, so run
    // works on what the row shows at that moment.
    action.handler = [weak, weakTable, run](const ui::TableRowAction&, const IndexPath& ip) {
        auto self = weak.lock();
        auto t = weakTable.lock();
        if (!self || !t) return;
        if (auto cell = rowCell(*t, ip)) run(*self, cell->audioEntity());
        // The swipe is closed even when the row's cell is gone and run was not called.
        self->endSwipe(*t);
    };
    return action;
}

void BrowseViewController::endSwipe(ui::TableView& table) {
    // The swiped table need not be the screen's own, so both are taken out of editing; when they
    // are the same table the second call merely repeats the first.
    table.setEditing(false);
    if (auto own = tableView()) own->setEditing(false);
}

// Built by hand rather than through rowEntityAction because the handler passes on the cell,
// sharing starBrowseListCell with the cell's own star request.
std::optional<ui::TableRowAction> BrowseViewController::createStarAction(ui::TableView& table, const IndexPath& ip) {
    auto cell = rowCell(table, ip);
    auto entity = cell ? cell->audioEntity() : nullptr;
    std::weak_ptr<BrowseViewController> weak = sharedBrowseController();
    std::weak_ptr<ui::TableView> weakTable = std::static_pointer_cast<ui::TableView>(table.sharedView());
    ui::TableRowAction action;
    // The title is fixed when the swipe opens, while the tap toggles whatever the star is by then.
    // A row without an entity reads "Star".
    action.title = entity && entity->isStarred() ? "Unstar" : "Star";
    action.backgroundColor = tonaric_starActionColor();
    action.handler = [weak, weakTable](const ui::TableRowAction&, const IndexPath& at) {
        auto self = weak.lock();
        auto t = weakTable.lock();
        if (!self || !t) return;
        if (auto c = rowCell(*t, at)) self->starBrowseListCell(*c);
        self->endSwipe(*t);
    };
    return action;
}

std::optional<ui::TableRowAction> BrowseViewController::createPlayAction(ui::TableView& table) {
    return rowEntityAction(table, "Play", tonaric_playItemColor(), [](BrowseViewController& self, const AudioEntity::Ptr& e) {
        // Playing starts from the repository's resolved entity, not the one in the cell; if it
        // cannot be resolved, nothing plays.
        auto resolved = AudioEntityRepository::resolvedAudioEntityFor(e);
        if (!resolved) return;
        // A genre is shuffled whatever the setting says; everything else follows the default
        // shuffle setting through the one-argument overload.
        if (resolved->type() == AudioEntityTypeGenre)
            self.playAudioEntity(resolved, true);
        else
            self.playAudioEntity(resolved);
    });
}

std::optional<ui::TableRowAction> BrowseViewController::createResumeAction(ui::TableView& table) {
    return rowEntityAction(table, "Resume", tonaric_playItemColor(), [](BrowseViewController& self, const AudioEntity::Ptr& e) {
        // Resolved first, as for playing, so that an unresolvable entity is dropped here.
        if (auto resolved = AudioEntityRepository::resolvedAudioEntityFor(e)) self.resumeAudioEntity(resolved);
    });
}

std::optional<ui::TableRowAction> BrowseViewController::createPlayOrResumeAction(ui::TableView& table,
                                                                                 const AudioEntity::Ptr& entity) {
    if (!entity || entity->isPlayingValue() || !entity->haveResumePoint()) return createPlayAction(table);
    return createResumeAction(table);
}

std::optional<ui::TableRowAction> BrowseViewController::createQueueAction(ui::TableView& table) {
    return rowEntityAction(table, "Queue", tonaric_queueItemColor(),
                           [](BrowseViewController& self, const AudioEntity::Ptr& e) { self.queueAudioEntity(e); });
}

std::optional<ui::TableRowAction> BrowseViewController::createDownloadAction(ui::TableView& table) {
    auto state = applicationState();
    // Offline there is no button at all, rather than one that fails. This is decided when the
    // swipe opens, and without an application state the button is still offered.
    if (state && state->offlineMode()) return std::nullopt;
    return rowEntityAction(table, "Download", tonaric_downloadItemColor(),
                           [](BrowseViewController& self, const AudioEntity::Ptr& e) { self.downloadAudioEntity(e); });
}

std::optional<ui::TableRowAction> BrowseViewController::createServerDownloadAction(ui::TableView& table) {
    auto state = applicationState();
    // The same rule as for the local download; this one asks the server to fetch the episode,
    // which also needs a connection.
    if (state && state->offlineMode()) return std::nullopt;
    return rowEntityAction(table, "Server Download", tonaric_downloadItemColor(),
                           [](BrowseViewController& self, const AudioEntity::Ptr& e) {
                               // The state is fetched again at the tap, so the handler does not
                               // keep the one seen when the swipe opened.
                               if (auto st = self.applicationState()) st->downloadPodcastEpisode(e);
                           });
}

std::optional<ui::TableRowAction> BrowseViewController::createRadioAction(ui::TableView& table, const IndexPath&) {
    // The colour passed here shows only for a button beyond the third, since editActionsForRow
    // recolours the first three by position.
    return rowEntityAction(table, "Radio", tonaric_radioActionColor(),
                           [](BrowseViewController& self, const AudioEntity::Ptr& e) { self.startArtistRadio(e); });
}

std::optional<ui::TableRowAction> BrowseViewController::createTopSongsAction(ui::TableView& table, const IndexPath&) {
    return rowEntityAction(table, "Top songs", tonaric_topSongsActionColor(),
                           [](BrowseViewController& self, const AudioEntity::Ptr& e) { self.startTopSongsForArtist(e); });
}

std::optional<ui::TableRowAction> BrowseViewController::createDeleteBookmarkAction(ui::TableView& table) {
    // This colour is a placeholder in practice: editActionsForRow gives the button its position
    // colour, or red when it is a bookmark's second button.
    return rowEntityAction(table, "Delete", tonaric_playItemColor(), [](BrowseViewController& self, const AudioEntity::Ptr& e) {
        if (auto st = self.applicationState()) st->deleteBookmark(e);
    });
}

// A station row is known by its data source object, so this cannot go through rowEntityAction,
// which works on the cell's entity.
std::optional<ui::TableRowAction> BrowseViewController::createAddRadioStationAction(ui::TableView& table) {
    std::weak_ptr<BrowseViewController> weak = sharedBrowseController();
    std::weak_ptr<ui::TableView> weakTable = std::static_pointer_cast<ui::TableView>(table.sharedView());
    ui::TableRowAction action;
    action.title = "Add Station";
    action.backgroundColor = tonaric_playItemColor();
    action.handler = [weak, weakTable](const ui::TableRowAction&, const IndexPath& ip) {
        auto self = weak.lock();
        auto t = weakTable.lock();
        if (!self || !t) return;
        // The object is looked up again at the tap; if the row at this path no longer holds a
        // station, nothing is added and the swipe just closes.
        const auto object = self->dataSource_ ? self->dataSource_->objectAtIndexPath(ip) : BrowseObject{};
        if (const auto* station = std::get_if<std::shared_ptr<RadioStationMetadata>>(&object); station && *station) {
            if (auto state = self->applicationState()) {
                state->addRadioStation(**station);
                if (auto toasts = state->services().toasts) toasts->showMiniMessage("Added radio station");
            }
        }
        self->endSwipe(*t);
    };
    return action;
}

std::optional<ui::TableRowAction> BrowseViewController::createRemoveFromPlayListAction(ui::TableView& table) {
    std::weak_ptr<BrowseViewController> weak = sharedBrowseController();
    std::weak_ptr<ui::TableView> weakTable = std::static_pointer_cast<ui::TableView>(table.sharedView());
    ui::TableRowAction action;
    action.title = "Remove";
    action.backgroundColor = ui::Color::systemRed();
    // Editing goes on after a removal: the user is likely to remove more.
    action.handler = [weak, weakTable](const ui::TableRowAction&, const IndexPath& ip) {
        auto self = weak.lock();
        auto t = weakTable.lock();
        if (!self || !t) return;
        auto cell = rowCell(*t, ip);
        // Returns without touching the table when the row has no cell or no track.
        if (!cell || !cell->audioEntity()) return;
        self->removePlaylistRow(ip, cell->audioEntity());
    };
    return action;
}

// The row's own entry goes, not every entry of its track: the rows before it that show the
// same track tell which of the track's entries it is.
bool BrowseViewController::removePlaylistRow(const IndexPath& ip, const AudioEntity::Ptr& track) {
    // Say the playlist's ids are A, B, A and row 2 is removed. Row 0 shows the same track, so
    // occurrence is 1. Position 0 matches and uses that up, position 1 is skipped, and position 2
    // matches with occurrence 0, so it is the one removed.
    if (!presentedEntity_ || !dataSource_ || !track) return false;
    std::size_t occurrence = 0;
    const auto rows = dataSource_->allItemsInSection(ip.section);
    // The bound on rows.size() covers a section that has become shorter since the row was drawn.
    for (int r = 0; r < ip.row && static_cast<std::size_t>(r) < rows.size(); ++r)
        if (entityOf(rows[static_cast<std::size_t>(r)]) == track) ++occurrence;
    const auto ids = presentedEntity_->playlist_trackIds();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] != track->providerIdValue()) continue;
        // The test sees the value before the decrement, so the entry at count 0 returns at once
        // and the unsigned counter never goes on from its wrapped value. The track goes along with
        // the position.
        if (occurrence-- == 0) return presentedEntity_->playlist_removeTrackAtPosition(i, track);
    }
    // Reached when the playlist holds fewer entries of the track than the rows suggested, or none;
    // nothing is removed then.
    return false;
}

std::optional<ui::TableRowAction> BrowseViewController::createRemoveFromPlayQueueAction(ui::TableView& table) {
    std::weak_ptr<BrowseViewController> weak = sharedBrowseController();
    std::weak_ptr<ui::TableView> weakTable = std::static_pointer_cast<ui::TableView>(table.sharedView());
    ui::TableRowAction action;
    action.title = "Remove";
    action.backgroundColor = ui::Color::systemRed();
    action.handler = [weak, weakTable](const ui::TableRowAction&, const IndexPath& ip) {
        auto self = weak.lock();
        auto t = weakTable.lock();
        if (!self || !t) return;
        auto cell = rowCell(*t, ip);
        if (cell && cell->audioEntity()) self->removePlayQueueRow(ip);
        // In edit mode the table stays in editing so that further rows can be removed; otherwise
        // the swipe is closed.
        if (!self->playlistEditMode_) self->endSwipe(*t);
    };
    return action;
}

// Translates the row into the list's own index, moves playback off the track if it is the current
// one, then removes it and saves the queue. A missing state, player or list ends it at once.
void BrowseViewController::removePlayQueueRow(const IndexPath& ip) {
    auto state = applicationState();
    auto* lists = state ? state->playlistPlayer() : nullptr;
    auto list = lists ? lists->playlist() : nullptr;
    if (!list) return;
    // The rows are in playback order; the list removes by its own order.
    const auto order = list->random() ? list->allItemsInPlaybackOrder() : list->allItems();
    // The list can change while the table still shows older rows, so a row beyond its end is
    // ignored.
    if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= order.size()) return;
    // With a list A, B, C that plays as C, A, B, row 0 stands for C. C is found at position 2 of
    // the list's own order, and 2 is the index compared with currentIndex and removed.
    const auto all = list->allItems();
    const auto at = std::find(all.begin(), all.end(), order[static_cast<std::size_t>(ip.row)]);
    if (at == all.end()) return;
    const auto i = static_cast<std::uint64_t>(at - all.begin());
    if (list->currentIndex() == i) {
        // Without a next item the removed track would play on with nothing current.
        auto player = state->audioPlayer();
        // A list of one has no next item, so moveNext is not even tried; otherwise playback stops
        // only if the move fails. This must come before the removal, while the index still names
        // the current track.
        if (list->count() < 2 || !lists->moveNext()) {
            if (player) player->stop();
        }
    }
    list->removeItemAtIndex(i);
    // Saved after the removal, so that the stored queue no longer contains the track.
    if (auto saved = state->playQueueState()) saved->saveChangedPlayQueue();
}

// ---- the table's editing questions

bool BrowseViewController::canEditRow(ui::TableView&, const IndexPath&) { return true; }

// This table's delete control (shown while a list is edited) stands for the row's actions:
// it runs the removal the row's swipe would offer. Nothing else is ever committed.
void BrowseViewController::commitEditing(ui::TableView& table, ui::TableCellEditingStyle style, const IndexPath& indexPath) {
    // In edit mode editActionsForRow takes one of the two removal branches for queue and playlist
    // rows, and each yields exactly one action. The size test keeps this from running a button
    // picked out of several.
    if (style == ui::TableCellEditingStyle::Delete && playlistEditMode_) {
        auto actions = editActionsForRow(table, indexPath);
        if (actions.size() == 1 && actions.front().handler) {
            // The handler is called as a tap would call it, so it makes its own checks on the
            // screen, table and cell.
            actions.front().handler(actions.front(), indexPath);
            return;
        }
    }
}

// ---- the row cells' requests

void BrowseViewController::playBrowseListCell(BrowseListBaseTableViewCell& cell) { playAudioEntity(cell.audioEntity()); }
void BrowseViewController::queueForPlayBrowseListCell(BrowseListBaseTableViewCell& cell) { queueAudioEntity(cell.audioEntity()); }
void BrowseViewController::downloadBrowseListCell(BrowseListBaseTableViewCell& cell) { downloadAudioEntity(cell.audioEntity()); }
// Both the swipe button and the cell's own request end here, so starring behaves the same from
// either.
void BrowseViewController::starBrowseListCell(BrowseListBaseTableViewCell& cell) {
    if (auto state = applicationState()) state->toggleStarringOfAudioEntity(cell.audioEntity());
}
// A row's radio request has no meaning in a list: the list offers radio through its swipe.
void BrowseViewController::radioBrowseListCell(BrowseListBaseTableViewCell&) {}

bool BrowseViewController::canPerformAction(ui::TableView&, const std::string& action, const IndexPath&) {
    // The comparison is between a std::string and a C string, so it goes by the text of the name
    // and not by its address.
    return std::any_of(std::begin(kCellRequests), std::end(kCellRequests), [&](const char* a) { return action == a; });
}

// The cell's own action methods forward the request.
void BrowseViewController::performAction(ui::TableView&, const std::string&, const IndexPath&) {}

}  // namespace tonaric
