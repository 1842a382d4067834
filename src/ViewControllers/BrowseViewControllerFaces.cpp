// The list screen's playing marks: only the rows whose mark went stale are redrawn (row
// actions: BrowseViewControllerSwipes.cpp; list editing: BrowseViewControllerEditing.cpp;
// rows of measured height: BrowseViewControllerWebRows.cpp).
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

}  // namespace tonaric
