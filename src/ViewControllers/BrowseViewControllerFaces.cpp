// The list screen's other faces: the row requests and swipe actions and the options menus
// (list editing: BrowseViewControllerEditing.cpp; rows of measured height:
// BrowseViewControllerWebRows.cpp). Their members are
// called from the screen's life cycle, its taps and its data source's callbacks at the
// moments they will act; what they do comes with each face, and until then they leave the
// list as it is. The playing marks are kept already.
#include "ViewControllers/BrowseViewController.h"

#include "Model/repository/AudioEntityRepository.h"
#include "platform/ui/Animation.h"

namespace tonaric {

namespace ui = platform::ui;

// ---- playing marks

void BrowseViewController::updateNowPlayingIndicators() {
    auto table = tableView();
    if (!table) return;
    std::vector<std::shared_ptr<BrowseListBaseTableViewCell>> stale;
    for (const auto& cell : table->visibleCells()) {
        auto row = std::dynamic_pointer_cast<BrowseListBaseTableViewCell>(cell);
        auto entity = row ? row->audioEntity() : nullptr;
        if (!entity) continue;
        if (entity->isBookmark()) entity->updateBookmarkFromTargetEntity(AudioEntityRepository::resolvedAudioEntityFor(entity));
        if (row->showPlayingState() != entity->isPlayingValue()) stale.push_back(row);
    }
    if (stale.empty()) return;
    // Only the rows whose mark is wrong are redrawn; the table is not reloaded.
    ui::Animation::animate(0.2, [this, stale] {
        for (const auto& row : stale) row->configureCellForAudioEntity(row->audioEntity(), presentedEntity_, coverArtPlaceholderImage());
    });
}

// ---- row requests and swipe actions

void BrowseViewController::playBrowseListCell(BrowseListBaseTableViewCell&) {}
void BrowseViewController::queueForPlayBrowseListCell(BrowseListBaseTableViewCell&) {}
void BrowseViewController::downloadBrowseListCell(BrowseListBaseTableViewCell&) {}
void BrowseViewController::starBrowseListCell(BrowseListBaseTableViewCell&) {}
void BrowseViewController::radioBrowseListCell(BrowseListBaseTableViewCell&) {}
std::vector<ui::TableRowAction> BrowseViewController::editActionsForRow(ui::TableView&, const IndexPath&) { return {}; }
bool BrowseViewController::canEditRow(ui::TableView&, const IndexPath&) { return false; }
void BrowseViewController::commitEditing(ui::TableView&, ui::TableCellEditingStyle, const IndexPath&) {}

// ---- options menus (the row edit menu; the menus themselves: BrowseViewControllerMenus.cpp)

bool BrowseViewController::canPerformAction(ui::TableView&, const std::string&, const IndexPath&) { return false; }
void BrowseViewController::performAction(ui::TableView&, const std::string&, const IndexPath&) {}


}  // namespace tonaric
