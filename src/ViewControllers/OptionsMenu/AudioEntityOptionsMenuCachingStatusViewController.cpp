/*
 * Runs a table of four fixed rows in which cellTypeForRow is the one source for both drawing and
 * tapping, so what a row shows and what it does stay in step. Configuration stores the cover, the
 * entities and a weak cache status before the view loads. A tap then either acts at once, by
 * starting the download or going back, or pushes an AudioEntityOptionsMenuViewController that asks
 * for confirmation about the same item. The status is locked anew at each use and may be null by
 * then.
 */
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuCachingStatusViewController.h"

#include "Themes/TNTheme.h"
#include "ViewControllers/ContextMenu/ContextMenuCell.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"

namespace tonaric {

namespace ui = platform::ui;

void AudioEntityOptionsMenuCachingStatusViewController::configureForAudioEntity(const AudioEntity::Ptr& entity,
                                                                               const AudioEntity::Ptr& container,
                                                                               ContextMenuType type,
                                                                               const std::shared_ptr<CacheStatus>& cacheStatus,
                                                                               const platform::graphics::ImagePtr& coverImage) {
    setCardCover(coverImage);
    // The qualified name is needed: this class's overload with five parameters hides the base's
    // one with three.
    AudioEntityOptionsMenuBaseViewController::configureForAudioEntity(entity, container, type);
    cacheStatus_ = cacheStatus;
}

ContextMenuCellType AudioEntityOptionsMenuCachingStatusViewController::cellTypeForRow(int row) {
    switch (row) {
        case 0: return ContextMenuCellBack;
        case 1: return ContextMenuCellFetchRemaining;
        case 2: return ContextMenuCellAskCancelDownloads;
        case 3: return ContextMenuCellAskRemoveCached;
        default: return ContextMenuCellNone;
    }
}

void AudioEntityOptionsMenuCachingStatusViewController::viewDidLoad() {
    // The table exists because loadView has run. The cell type is registered before the reload
    // below, since cellForRow dequeues by its identifier and uses the result unchecked.
    auto table = tableView();
    table->setSeparatorInset({0, 0, 0, 0});
    registerContextMenuCell(*table);
    auto self = std::static_pointer_cast<AudioEntityOptionsMenuCachingStatusViewController>(sharedController());
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    AudioEntityOptionsMenuBaseViewController::viewDidLoad();
    table->reloadData();
}

ui::TableViewCellPtr AudioEntityOptionsMenuCachingStatusViewController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) {
    auto cell = std::static_pointer_cast<ContextMenuCell>(table.dequeueReusableCell(ContextMenuCell::kReuseIdentifier));
    // This local keeps the status alive while configureCell reads it through a raw pointer.
    auto status = cacheStatus();
    configureCell(*cell, cellTypeForRow(indexPath.row), status.get());
    return cell;
}

void AudioEntityOptionsMenuCachingStatusViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath&) {
    tn_adaptToTheme(cell);
}

void AudioEntityOptionsMenuCachingStatusViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) {
    const auto kind = cellTypeForRow(indexPath.row);
    // Recorded before acting, because the action may close the card and the presenter reads the
    // value then. Back is recorded too, and a later tap replaces it.
    setSelectedAction(kind);
    auto pushConfirmation = [this](ContextMenuType type) {
        auto board = storyboard();
        auto navigation = navigationController();
        auto page = board ? std::dynamic_pointer_cast<AudioEntityOptionsMenuViewController>(
                                board->instantiate(AudioEntityOptionsMenuViewController::kSceneIdentifier))
                          : nullptr;
        // Without a storyboard, a scene of the expected class or a navigation controller, the tap
        // does nothing more.
        if (!page || !navigation) return;
        // The page is configured before the push, since its view must load with the entity and
        // type in place.
        page->configureForAudioEntity(presentedEntity(), containerContext(), type);
        page->setCacheStatus(cacheStatus());
        navigation->pushViewController(page, true);
    };
    switch (kind) {
        case ContextMenuCellFetchRemaining:
            downloadAudioEntity(presentedEntity());
            // With no completion given, the card closes on this message; it does not wait for the
            // download to finish.
            showAckWithMessage("Downloading");
            break;
        case ContextMenuCellAskRemoveCached: pushConfirmation(ContextMenuTypeConfirmRemoveCached); break;
        case ContextMenuCellAskCancelDownloads: pushConfirmation(ContextMenuTypeConfirmCancelDownloads); break;
        case ContextMenuCellBack:
            if (auto navigation = navigationController()) navigation->popViewController(true);
            break;
        default: break;
    }
    // Done for all rows, so that no row is still highlighted when the user comes back from a
    // confirmation page.
    table.deselectRow(indexPath, true);
}

}  // namespace tonaric
