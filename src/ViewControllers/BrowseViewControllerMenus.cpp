// The list screen's options menus: which menu a long press, the options button or a resume
// point opens, the segue preparation of each (and of the sub-type chooser), and what the
// screen does with the row the user picked when a menu closes.
#include <algorithm>

#include "Application/AppUseTracker.h"
#include "Application/ApplicationState.h"
#include "Categories/RadioStationMetadata.h"
#include "Logging/Log.h"
#include "Model/server/SubsonicUser.h"
#include "Themes/NavigationBarTitleTap.h"
#include "ViewControllers/BrowseOptionsMenuAction.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/ContextMenu/FormSheetContextMenu.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr ContextMenuType kBrowseItemMenu = 1;
constexpr double kRadioIconsRefreshDelay = 2.0;

// The four delete actions share one follow-up in reactToMenuAction. A delete action missing from
// this test would match no branch there, so no screen would be popped or refetched for it.
bool isDeleteAction(std::uint64_t action) {
    return action == BrowseOptionsMenuActionDelete || action == BrowseOptionsMenuActionDeleteSecondary ||
           action == BrowseOptionsMenuActionDeleteTertiary || action == BrowseOptionsMenuActionDeleteQuaternary;
}
}  // namespace

// ---- opening

bool BrowseViewController::shouldShowMenuForRow(ui::TableView&, const IndexPath& indexPath) {
    if (!dataSource_) return false;
    const auto object = dataSource_->objectAtIndexPath(indexPath);
    if (auto entity = entityOf(object)) {
        // The selection is stored before the segue is asked for, because prepareForSegue reads the
        // item through it and contextMenuDidClose later uses the index path to deselect the row.
        selectedEntity_ = entity;
        selectedIndexPath_ = indexPath;
        showContextMenuForListItem(entity);
    } else if (const auto* station = std::get_if<std::shared_ptr<RadioStationMetadata>>(&object); station && *station) {
        selectedRadioStation_ = *station;
        selectedIndexPath_ = indexPath;
        showContextMenuForAddingRadioStation(*station);
    } else {
        return false;
    }
    AppAnalytics::didShowLongpressMenu();
    ui::Haptics::play(ui::HapticKind::Selection);
    return true;
}

// Opens the item's menu, except for a podcast episode that needs a server-side action when the
// user lacks the podcast role. No application state or no user counts as lacking it.
void BrowseViewController::showContextMenuForListItem(const AudioEntity::Ptr& entity) {
    if (!entity) return;
    if (entity->type() == AudioEntityTypePodcastEpisode && entity->serverSideActionNeededValue()) {
        auto state = applicationState();
        auto user = state ? state->user() : nullptr;
        if (!user || !user->podcastRole()) return;
    }
    performSegue("showBrowseItemContextMenu", this);
}

void BrowseViewController::showContextMenuForContainer() {
    if (presentedEntity_) performSegue("showBrowseContainerContextMenu", this);
}

// The argument goes unused: prepareForSegue takes the station from selectedRadioStation_, so a
// caller must set that member first, as shouldShowMenuForRow does.
void BrowseViewController::showContextMenuForAddingRadioStation(const std::shared_ptr<RadioStationMetadata>&) {
    performSegue("showAddRadioStationContextMenu", this);
}

void BrowseViewController::presentOptionsMenuForSelectingPlaybackPointFor(const AudioEntity::Ptr& entity) {
    selectedEntity_ = entity;
    auto table = tableView();
    selectedIndexPath_ = table ? table->indexPathForSelectedRow() : std::nullopt;
    performSegue("showAskForResumePointSegue", this);
}

// ---- preparing

void BrowseViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::KitObject*) {
    // Runs before the identifier is looked at, so a segue ends playlist editing even when it
    // matches no branch below.
    setPlaylistEditMode(false);
    const auto& id = segue.identifier();
    SheetResult result;
    if (id == "showBrowseItemContextMenu") {
        result = configureContextMenuForAudioEntity(*this, selectedEntity(), presentedEntity_, kBrowseItemMenu, segue,
                                                    contextMenuCompletionBlock());
    } else if (id == "showBrowseContainerContextMenu") {
        result = configureContextMenuForAudioEntity(*this, presentedEntity_, nullptr, kBrowseItemMenu, segue,
                                                    contextMenuCompletionBlock());
    } else if (id == "showAddRadioStationContextMenu") {
        result = configureContextMenuForAddingRadioStation(
            *this, selectedRadioStation_ ? selectedRadioStation_->stationDict() : platform::Value(), kBrowseItemMenu, segue,
            contextMenuCompletionBlock());
    } else if (id == "showAskForResumePointSegue") {
        // The last argument is null where the other menus get a block, so contextMenuDidClose is
        // not handed to this one.
        result = configureContextMenuForSelectingPlaybackPointForAudioEntity(*this, selectedEntity(), presentedEntity_,
                                                                            segue, nullptr);
    } else if (id == "showBrowseContentFilter" || id == "showBrowseContentFilterCentered") {
        // Title taps are switched off while the chooser is up. filterMenuCompletionBlock switches
        // them on again, provided the list then has more than one sub type.
        if (auto bar = navBar_.lock()) enableTitleTapDetection(*bar, false, nullptr);
        result = configureFilterMenuForDataSource(*this, dataSource_, id == "showBrowseContentFilter", segue,
                                                  filterMenuCompletionBlock());
    }
    if (result) TN_LOG("browse", kLogError, "segue %s: %s", id.c_str(), result->description().c_str());
}

// ---- closing

SheetCompletion BrowseViewController::contextMenuCompletionBlock() {
    // The block holds a shared pointer to the screen, so the screen stays alive for as long as the
    // block is kept.
    auto self = sharedBrowseController();
    return [self](ui::ViewController& content) { self->contextMenuDidClose(content); };
}

SheetCompletion BrowseViewController::filterMenuCompletionBlock() {
    auto self = sharedBrowseController();
    return [self](ui::ViewController&) {
        if (!self->dataSource_) return;
        if (auto title = self->dataSource_->title()) self->navigationItem()->setTitle(*title);
        if (self->dataSource_->subTypesAvailable().size() > 1)
            if (auto bar = self->navBar_.lock())
                enableTitleTapDetection(*bar, true, std::static_pointer_cast<NavigationBarTitleTapDetectorProtocol>(self));
    };
}

// Clears the row's highlight first, whether or not something was picked, then looks for a chosen
// action. An empty navigation stack, a page that does not adopt OptionsMenuSelectedAction and a
// page without a choice all end with no reaction.
void BrowseViewController::contextMenuDidClose(ui::ViewController& content) {
    if (selectedIndexPath_) {
        if (auto table = tableView()) {
            if (auto cell = table->cellForRow(*selectedIndexPath_)) cell->setSelected(false);
            table->deselectRow(*selectedIndexPath_, true);
        }
        // Emptied so that a later close of the container's menu, which sets no index path, does
        // not deselect an old row.
        selectedIndexPath_.reset();
    }
    // The menu's first page tells what was picked (the sheet may hold it directly).
    ui::ViewController* first = &content;
    if (auto* navigation = dynamic_cast<ui::NavigationController*>(&content)) {
        const auto& pages = navigation->viewControllers();
        first = pages.empty() ? nullptr : pages.front().get();
    }
    auto* page = first ? ui::adopts<OptionsMenuSelectedAction>(first) : nullptr;
    const auto action = page ? page->selectedAction() : std::nullopt;
    if (!action) return;
    reactToMenuAction(*action, page->menuPresentedEntity());
}

void BrowseViewController::reactToMenuAction(std::uint64_t action, const AudioEntity::Ptr& menuEntity) {
    if (action == BrowseOptionsMenuActionShowPlayingItem) {
        scrollToPlayingItem();
    } else if (action == BrowseOptionsMenuActionEditPlaylist) {
        // prepareForSegue turned editing off when the menu opened, so the mode is turned on here,
        // after the close.
        setPlaylistEditMode(true);
    } else if (isDeleteAction(action)) {
        auto state = applicationState();
        // presentedEntity_ is tested for null first, otherwise a missing entity would equal a
        // missing root. On either of these two roots the screen is kept and refetched instead of
        // popped.
        const bool listOfLists = state && presentedEntity_ &&
                                 (presentedEntity_ == state->mediaPlaylistContainer() || presentedEntity_ == state->bookmarksRoot());
        if (listOfLists) {
            refreshAfterDeletion();
            return;
        }
        auto navigation = navigationController();
        std::shared_ptr<BrowseViewController> below;
        if (navigation) {
            const auto& stack = navigation->viewControllers();
            // The screen below is picked before the pop, while this one is still on top: in a
            // stack of 3 it is index 1, whereas with 2 left the same sum would give index 0. It
            // stays null when that controller is not a BrowseViewController.
            if (stack.size() >= 2) below = std::dynamic_pointer_cast<BrowseViewController>(stack[stack.size() - 2]);
            navigation->popViewController(true);
        }
        if (below) below->refreshAfterDeletion();
    } else if (action == BrowseOptionsMenuActionArtistRadio) {
        startArtistRadio(menuEntity);
    } else if (action == BrowseOptionsMenuActionDecadeRadio) {
        startDecadeRadio(menuEntity);
    } else if (action == BrowseOptionsMenuActionTopSongs) {
        startTopSongsForArtist(menuEntity);
    } else if (action == BrowseOptionsMenuActionShareOnServer) {
        // Only a weak reference to the state waits out the 2 seconds. If the application state is
        // gone by then, the call does nothing.
        std::weak_ptr<ApplicationState> weakState = state_;
        platform::performAfterDelay(this, "refreshRadioIcons", platform::seconds(kRadioIconsRefreshDelay), [weakState] {
            if (auto state = weakState.lock()) state->refreshRadioIcons();
        });
    }
}

// Asks the data source to fetch again and then sets the footer by hand, because the footer is a
// view placed on the table, not an answer to one of its row or section questions.
void BrowseViewController::refreshAfterDeletion() {
    if (!dataSource_) return;
    dataSource_->performFetch(nullptr);
    if (auto table = tableView()) table->setTableFooterView(dataSource_->tableFooterView());
}

}  // namespace tonaric
