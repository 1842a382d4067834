/*
 * Registers a factory for each of the list rows' reuse identifiers, so that a storyboard can build
 * the matching cell class from the identifier alone. Most factories make the cell as a shared_ptr
 * and run commonInit afterwards, because the base row's set-up takes a weak reference to the cell,
 * which needs that ownership to exist.
 */
#include "ViewControllers/Cells/BrowseCellPrototypes.h"

#include "ViewControllers/Cells/BrowseListCell.h"
#include "ViewControllers/Cells/BrowseListTrackCell.h"
#include "ViewControllers/Cells/PlaylistCell.h"
#include "ViewControllers/Cells/BrowseTextCell.h"
#include "ViewControllers/Cells/SearchCategoryTableViewCell.h"
#include "ViewControllers/Cells/WebViewTableViewCell.h"
#include "ViewControllers/Radio/RadioStationCell.h"

namespace tonaric {

namespace {
// Cell cannot be deduced and is named at the call. It needs a constructor that takes the reuse
// identifier, and a commonInit that can be called without arguments.
template <class Cell>
platform::ui::TableView::CellFactory browseCellFactory() {
    return [](const std::string& reuseIdentifier) -> platform::ui::TableViewCellPtr {
        auto cell = std::make_shared<Cell>(reuseIdentifier);
        cell->commonInit();
        return cell;
    };
}
}  // namespace

void registerBrowseCellPrototypes(platform::ui::Storyboard& storyboard) {
    storyboard.registerCellPrototype(kBrowseCellId, browseCellFactory<BrowseListTableViewCell>());
    storyboard.registerCellPrototype(kBrowseCellLargeId, browseCellFactory<BrowseListCell>());
    storyboard.registerCellPrototype(kBrowseCellTrackId, browseCellFactory<BrowseListTrackCell>());
    storyboard.registerCellPrototype(kBrowseCellTrackWithCoverId, browseCellFactory<BrowseListTrackWithCoverCell>());
    storyboard.registerCellPrototype(kPlaylistCellId, browseCellFactory<PlaylistCell>());
    storyboard.registerCellPrototype(kSearchResultCellId, browseCellFactory<SearchCategoryTableViewCell>());
    storyboard.registerCellPrototype(kBrowseTextCellId, browseCellFactory<BrowseTextCell>());
    storyboard.registerCellPrototype(RadioStationCell::kReuseIdentifier, [](const std::string& reuseIdentifier) -> platform::ui::TableViewCellPtr {
        auto cell = std::make_shared<RadioStationCell>(reuseIdentifier);
        cell->commonInit();
        return cell;
    });
    // This factory returns the cell straight from its constructor, without a commonInit call.
    storyboard.registerCellPrototype(WebViewTableViewCell::kReuseIdentifier, [](const std::string& reuseIdentifier) {
        return std::make_shared<WebViewTableViewCell>(reuseIdentifier);
    });
}

}  // namespace tonaric
