// The list screen's table: its questions go to the data source; a row's prototype and height
// follow the kind of object it shows and, for library items, the item's type and the
// thumbnail-size tweak.
#include "ViewControllers/BrowseViewController.h"

#include "Application/ApplicationState.h"
#include "ViewControllers/Cells/BrowseCellPrototypes.h"
#include "ViewControllers/Cells/BrowseTextCell.h"
#include "ViewControllers/Cells/SearchCategoryTableViewCell.h"
#include "ViewControllers/Radio/AddRadioStationsDataSource.h"
#include "ViewControllers/Radio/RadioStationCell.h"
#include "ViewControllers/DataSources/DecadeModel.h"
#include "Model/objects/ArtistInfo.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr const char* kInfoCellId = "InfoCell";
constexpr const char* kRadioStationCellId = "radioStationCell";

// Both the prototype and the height of a library item's row depend on this test before the item's
// own type is considered. No presented entity counts as no queue.
bool presentsPlayQueue(const AudioEntity::Ptr& presented) {
    return presented && presented->type() == AudioEntityTypePlayQueue;
}
}  // namespace

// ---- the table's questions

int BrowseViewController::numberOfSections(ui::TableView&) { return dataSource_ ? dataSource_->numberOfSections() : 0; }

// Without a data source the table's questions get neutral answers (no sections, no rows, no
// titles), so the table can load before the list's source is set.
int BrowseViewController::numberOfRows(ui::TableView&, int section) {
    return dataSource_ ? dataSource_->numberOfRowsInSection(section) : 0;
}

std::optional<std::string> BrowseViewController::titleForHeader(ui::TableView&, int section) {
    return dataSource_ ? dataSource_->titleForHeaderInSection(section) : std::nullopt;
}

std::vector<std::string> BrowseViewController::sectionIndexTitles(ui::TableView&) {
    return dataSource_ ? dataSource_->sectionIndexTitles() : std::vector<std::string>{};
}

int BrowseViewController::sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) {
    return dataSource_ ? dataSource_->sectionForSectionIndexTitle(title, index) : index;
}

double BrowseViewController::heightForHeader(ui::TableView&, int section) {
    return dataSource_ ? dataSource_->heightForHeaderInSection(section) : 0;
}

std::shared_ptr<ui::View> BrowseViewController::viewForHeader(ui::TableView&, int section) {
    return dataSource_ ? dataSource_->viewForHeaderInSection(section) : nullptr;
}

void BrowseViewController::willDisplayHeaderView(ui::TableView&, ui::View& view, int) {
    if (auto theme = TNTheme::activeTheme()) theme->applyThemeToTableViewHeaderFooterView(view);
}

// The object is read here to choose the prototype and read again in configureCellAtIndexPath to
// fill it. Both reads must give the same kind, or the casts there fail and the cell goes out
// unfilled.
ui::TableViewCellPtr BrowseViewController::cellForRow(ui::TableView& table, const IndexPath& indexPath) {
    const auto object = dataSource_ ? dataSource_->objectAtIndexPath(indexPath) : BrowseObject{};
    auto cell = table.dequeueReusableCell(getCellReuseIdForObject(object));
    if (cell) configureCellAtIndexPath(*cell, indexPath);
    // Also brings the back button to the front again, so that rows added during a scroll do not
    // end up above it.
    adjustCustomBackButtonPosition();
    return cell;
}

void BrowseViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const IndexPath&) {
    if (auto* row = dynamic_cast<BrowseListBaseTableViewCell*>(&cell)) {
        auto entity = row->audioEntity();
        // A bookmark is brought up to date from its target just before it shows. The entity is
        // taken from the cell, so the row must have been configured already.
        if (entity && entity->isBookmark()) entity->updateBookmarkFromTargetEntity(AudioEntityRepository::resolvedAudioEntityFor(entity));
    }
    tn_adaptToTheme(cell);
}

// ---- prototypes

std::string BrowseViewController::getCellReuseIdForObject(const BrowseObject& object) const {
    // Maps each kind of object to its prototype. std::visit needs a match for every alternative,
    // so a new kind with no fitting overload stops the build instead of quietly getting a wrong
    // cell.
    struct Pick {
        const BrowseViewController& screen;
        std::string operator()(const AudioEntity::Ptr& e) const {
            return e ? screen.getCellReuseIdForAudioEntity(e) : std::string(kBrowseCellId);
        }
        std::string operator()(const std::shared_ptr<LibrarySearchResult>&) const { return kSearchResultCellId; }
        std::string operator()(const std::shared_ptr<ArtistInfo>&) const { return kInfoCellId; }
        std::string operator()(const std::shared_ptr<DecadeModel>&) const { return kBrowseTextCellId; }
        std::string operator()(const std::string&) const { return kInfoCellId; }
        std::string operator()(const std::shared_ptr<RadioStationMetadata>&) const { return kRadioStationCellId; }
        std::string operator()(std::monostate) const { return kBrowseCellId; }
        std::string operator()(const OtherBrowseObject&) const { return kBrowseCellId; }
    };
    return std::visit(Pick{*this}, object);
}

std::string BrowseViewController::getCellReuseIdForAudioEntity(const AudioEntity::Ptr& entity) const {
    return getCellReuseIdForAudioEntityType(entity ? entity->entityTypeValue() : 0);
}

std::string BrowseViewController::getCellReuseIdForAudioEntityType(std::int32_t type) const {
    // The queue's rows use the track prototype whatever their type, so this test has to come
    // before the switch.
    if (presentsPlayQueue(presentedEntity_)) return trackCellReuseId_;
    switch (type) {
        case AudioEntityTypeArtist:
        case AudioEntityTypeAlbum:
        case AudioEntityTypeFolder:
        case AudioEntityTypePlaylist:
        case AudioEntityTypePodcast:
        case AudioEntityTypePodcastEpisode:
            return kBrowseCellLargeId;
        case AudioEntityTypeTrack:
        case AudioEntityTypeSymlink:
        // Bookmarks get the track prototype here but a container's height in
        // getCellHeightForAudioEntityType, so a change to one does not carry over to the other.
        case AudioEntityTypeBookmark:
        case AudioEntityTypeRadioStation:
            return trackCellReuseId_;
        default:
            return kBrowseCellId;
    }
}

// ---- filling a row

void BrowseViewController::configureCellAtIndexPath(ui::TableViewCell& cell, const IndexPath& indexPath) {
    if (!dataSource_) return;
    // The kinds are tried in turn and the first match ends the method. The tests on shared
    // pointers also check for null, so an empty one is not dereferenced.
    const auto object = dataSource_->objectAtIndexPath(indexPath);
    if (auto entity = entityOf(object)) {
        configureCellWithAudioEntity(cell, entity);
        return;
    }
    if (auto* result = std::get_if<std::shared_ptr<LibrarySearchResult>>(&object); result && *result) {
        if (auto* row = dynamic_cast<SearchCategoryTableViewCell*>(&cell)) row->configureCellForSearchResult(*result);
        return;
    }
    if (auto* decade = std::get_if<std::shared_ptr<DecadeModel>>(&object); decade && *decade) {
        if (auto* row = dynamic_cast<BrowseTextCell*>(&cell))
            row->configureWithText((*decade)->decadeName(), DecadeModel::albumCountText((*decade)->albumCount()));
        return;
    }
    // This step asks for the cell's class, not the object's kind, since artist info and plain text
    // share one prototype. The delegate is set before the load, so the screen is already in place
    // when loading starts.
    if (auto* web = dynamic_cast<WebViewTableViewCell*>(&cell)) {
        web->setDelegate(std::static_pointer_cast<WebViewTableViewCellDelegate>(sharedBrowseController()));
        if (auto* info = std::get_if<std::shared_ptr<ArtistInfo>>(&object); info && *info) web->loadContentFromString((*info)->biography());
        else if (auto* text = std::get_if<std::string>(&object)) web->loadContentFromString(*text);
        return;
    }
    if (auto* station = std::get_if<std::shared_ptr<RadioStationMetadata>>(&object); station && *station) {
        if (auto* row = dynamic_cast<RadioStationCell*>(&cell)) row->configureCellForRadioStation(*station, coverArtPlaceholderImage());
        return;
    }
}

// Fills a library item's row; a cell of another class is left alone. The delegate and the section
// index setting are given to the row before the entity is.
void BrowseViewController::configureCellWithAudioEntity(ui::TableViewCell& cell, const AudioEntity::Ptr& entity) {
    auto* row = dynamic_cast<BrowseListBaseTableViewCell*>(&cell);
    if (!row) return;
    row->setDelegate(std::static_pointer_cast<BrowseListBaseTableViewCellDelegate>(sharedBrowseController()));
    row->accountForSectionIndex(dataSource_ && dataSource_->shouldDisplaySectionIndex());
    row->configureCellForAudioEntity(entity, presentedEntity_, coverArtPlaceholderImage());
}

BrowseViewController::ImagePtr BrowseViewController::coverArtPlaceholderImage() const { return DataSourceEnvironment::placeholder(); }

BrowseViewController::ImagePtr BrowseViewController::fullsizeCoverArtPlaceholderImage() const {
    auto theme = TNTheme::activeTheme();
    return theme ? theme->fullsizeCoverArtPlaceholderImage() : nullptr;
}

// ---- heights

namespace {
// Shared by the directory's shortcut and the station objects in heightForRow, so both paths give a
// station row the same 80.
constexpr double kDirectoryStationRowHeight = 80;
}  // namespace

// Tries a cached height, then the fixed directory height, then the height by type, and only then
// makes the row's object. A cached 0 counts as not measured.
double BrowseViewController::heightForRow(ui::TableView&, const IndexPath& indexPath) {
    if (const double measured = getCachedheightForIndexPath(indexPath); measured != 0) return measured;
    // Every row of the directory is a station: sized without making each row's object, as a
    // directory of 50 000 stations would make them all at every reload.
    if (dynamic_cast<const AddRadioStationsDataSource*>(dataSource_.get())) return kDirectoryStationRowHeight;
    // A list that knows its rows' types sizes them without loading them (a whole library's).
    if (const auto type = dataSource_ ? dataSource_->entityTypeAtIndexPath(indexPath) : std::nullopt)
        return getCellHeightForAudioEntityType(*type);
    const auto object = dataSource_ ? dataSource_->objectAtIndexPath(indexPath) : BrowseObject{};
    if (auto entity = entityOf(object)) return getCellHeightForAudioEntity(entity);
    // A text row takes 300 until getCachedheightForIndexPath returns a height for it, which then
    // wins at the top of the method.
    if (std::holds_alternative<std::string>(object)) return 300;
    if (std::holds_alternative<std::shared_ptr<DecadeModel>>(object)) return 56;
    if (std::holds_alternative<std::shared_ptr<RadioStationMetadata>>(object)) return kDirectoryStationRowHeight;
    // What is left lands here: search results, artist info and rows without a usable object.
    return 66;
}

double BrowseViewController::getCellHeightForAudioEntity(const AudioEntity::Ptr& entity) const {
    return getCellHeightForAudioEntityType(entity ? entity->entityTypeValue() : 0);
}

// Picks the height by group of types, with the thumbnail mode as the index. Outside the queue,
// mode 2 gives an album 96, a radio station 72 and a track 56; inside it all three get 66.
double BrowseViewController::getCellHeightForAudioEntityType(std::int32_t type) const {
    const std::uint64_t mode = listThumnailMode_;
    // Tested before the range check, so an out-of-range mode such as 7 still gives 50 in the
    // queue, not 44.
    if (presentsPlayQueue(presentedEntity_)) return mode == 2 ? 66 : 50;
    // The tables below have four entries, 0 to 3, so a larger mode must leave here before it is
    // used as an index. The copy is unsigned, so a negative value would become a huge number and
    // leave here too.
    if (mode > 3) return 44;
    static constexpr double kContainers[] = {56, 70, 96, 192};
    static constexpr double kStations[] = {56, 64, 72, 144};
    static constexpr double kTracks[] = {46, 50, 56, 64};
    switch (type) {
        case AudioEntityTypeArtist:
        case AudioEntityTypeAlbum:
        case AudioEntityTypeFolder:
        case AudioEntityTypePlaylist:
        case AudioEntityTypePodcast:
        case AudioEntityTypePodcastEpisode:
        case AudioEntityTypeBookmark:
            return kContainers[mode];
        case AudioEntityTypeRadioStation:
            return kStations[mode];
        case AudioEntityTypeTrack:
        case AudioEntityTypeSymlink:
        // Genres take a track's height, although getCellReuseIdForAudioEntityType gives them the
        // general prototype through its default.
        case AudioEntityTypeGenre:
            return kTracks[mode];
        default:
            return 44;
    }
}

}  // namespace tonaric
