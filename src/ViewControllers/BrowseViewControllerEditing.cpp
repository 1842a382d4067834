// List editing and locating the playing item. Only a playlist and the play queue can be
// reordered; a playlist changed while editing is written back to the server when editing ends
// (the done button, or the screen going away). Inside the player's pager the page swipes and
// the pull-down are off while editing, so a drag of a row is never taken for them.
#include "Application/AppUseTracker.h"
#include "Application/ApplicationState.h"
#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Themes/Views/ThemeAwareCell.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/Player/PlayerPageViewController.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

namespace ui = platform::ui;

void BrowseViewController::setPlaylistEditMode(bool on) {
    if (on == playlistEditMode_) return;
    playlistEditMode_ = on;
    if (auto table = tableView()) table->setEditing(on);
    if (on) {
        browseBarButtonMode_ = BrowseBarButtonModeDone;
        AppAnalytics::didEditPlaylist();
    } else {
        browseBarButtonMode_ = BrowseBarButtonModeOptions;
    }
    updateNavBarButtonUI();
    if (auto* pager = playerPageViewController(*this)) pager->enableGestures(!on);
    if (!on) return;
    // The reorder controls appear with the editing mode: give them the theme's tint once they are there.
    std::weak_ptr<BrowseViewController> weak = sharedBrowseController();
    platform::RunLoop::main().post([weak] {
        auto self = weak.lock();
        auto table = self ? self->tableView() : nullptr;
        if (!table) return;
        for (const auto& cell : table->visibleCells()) tn_adaptToTheme(*cell);
    });
}

void BrowseViewController::donePlaylistEditing() {
    setPlaylistEditMode(false);
    auto state = applicationState();
    if (auto harvester = state ? state->mediaHarvester() : nullptr) harvester->syncPlaylist(presentedEntity_, nullptr);
}

bool BrowseViewController::canMoveRow(ui::TableView&, const IndexPath&) {
    const auto type = presentedEntity_ ? presentedEntity_->type() : AudioEntityTypeNone;
    return type == AudioEntityTypePlaylist || type == AudioEntityTypePlayQueue;
}

void BrowseViewController::moveRow(ui::TableView& table, const IndexPath& from, const IndexPath& to) {
    if (dataSource_ && dataSource_->moveRowAtIndexPath(from, to)) table.reloadData();
}

void BrowseViewController::scrollToPlayingItem() {
    auto table = tableView();
    auto state = applicationState();
    BasePlaylist::Ptr list;
    if (auto* lists = state ? state->playlistPlayer() : nullptr) {
        list = lists->playlist();
    } else if (auto player = state ? state->audioPlayer() : nullptr) {
        if (auto controlled = player->controlledPlayer()) list = controlled->playlist();
    }
    auto playing = list ? list->current() : nullptr;
    if (!table || !dataSource_ || !playing) return;
    auto rows = dataSource_->indexPathsOfObjectsReferencingAudioEntity(playing);
    if (rows.empty() && presentedEntity_) {
        // A list of containers (an artist's albums): the row of the container holding the item.
        auto referencing = presentedEntity_->childItemsReferencing(playing);
        if (!referencing.empty()) {
            rows = dataSource_->indexPathsOfObjectsPassingTest([&referencing](const BrowseObject& object, bool& stop) {
                auto entity = entityOf(object);
                stop = entity && std::find(referencing.begin(), referencing.end(), entity) != referencing.end();
                return stop;
            });
        }
    }
    if (!rows.empty()) table->scrollToRow(rows.front(), ui::TableScrollPosition::Middle, false);
}

}  // namespace tonaric
