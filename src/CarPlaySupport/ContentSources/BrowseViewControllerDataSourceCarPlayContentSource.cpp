/*
 * Turns one browse list into rows for the car and keeps them in step with that list. The factories
 * meet in create, which builds the source and has finishCreation give it an identifier, a root row
 * and an observer on the list. The list is read when an accessor calls readIfStale: the first read
 * goes through fetchData to readListContent, which settles the display mode, then the items, then
 * their common type, and the extra rows are chosen last. Later changes arrive at listChanged,
 * where read_ and stale_ decide between ignoring them, marking them and a delayed reread.
 */
#include "CarPlaySupport/ContentSources/BrowseViewControllerDataSourceCarPlayContentSource.h"

#include <algorithm>

#include "CarPlaySupport/CarPlayAppServices.h"
#include "CarPlaySupport/CarPlayController.h"
#include "Categories/RandomSequence.h"
#include "ViewControllers/DataSources/BrowseAudioEntityContainerDataSource.h"
#include "ViewControllers/DataSources/DecadeModel.h"
#include "ViewControllers/DataSources/PlaylistDataSource.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

using Source = BrowseViewControllerDataSourceCarPlayContentSource;

namespace {

constexpr const char* kFetchSelector = "fetchData";

// Null both for a null list and for a list of another kind, so callers test the result before
// asking about shuffle or sort order.
BrowseAudioEntityContainerDataSource* asContainerList(const BrowseViewControllerDataSource::Ptr& list) {
    return dynamic_cast<BrowseAudioEntityContainerDataSource*>(list.get());
}

// Two descriptors give, for example, "(title ascending, year descending)". The text becomes part
// of the identifier, so changing its form changes identifiers.
std::string sortText(const std::vector<platform::SortDescriptor>& sort) {
    if (sort.empty()) return "(null)";
    std::string text = "(";
    for (std::size_t i = 0; i < sort.size(); ++i) {
        if (i) text += ", ";
        text += sort[i].key + (sort[i].ascending ? " ascending" : " descending");
    }
    return text + ")";
}

}  // namespace

Source::Ptr Source::newWithController(const std::shared_ptr<CarPlayController>& controller, const BrowseViewControllerDataSource::Ptr& list,
                                      ImagePtr image, std::optional<std::string> title) {
    return create(controller, list, std::move(image), std::move(title), CarPlayListDisplayModeAutomatic, kWholeList);
}

Source::Ptr Source::newWithController(const std::shared_ptr<CarPlayController>& controller, const BrowseViewControllerDataSource::Ptr& list,
                                      ImagePtr image, std::optional<std::string> title, CarPlayListDisplayMode mode) {
    return create(controller, list, std::move(image), std::move(title), mode, kWholeList);
}

Source::Ptr Source::newWithControllerForSection(const std::shared_ptr<CarPlayController>& controller,
                                                const BrowseViewControllerDataSource::Ptr& list, ImagePtr image,
                                                std::optional<std::string> title, std::uint64_t section) {
    return create(controller, list, std::move(image), std::move(title), CarPlayListDisplayModeAllItems, section);
}

// The factories all end here. A null list gives a null source, so callers must check the result.
// Set-up takes two steps because finishCreation calls shared_from_this, which works only once a
// shared_ptr owns the object.
Source::Ptr Source::create(const std::shared_ptr<CarPlayController>& controller, const BrowseViewControllerDataSource::Ptr& list,
                           ImagePtr image, std::optional<std::string> title, CarPlayListDisplayMode mode, std::uint64_t section) {
    if (!list) return nullptr;
    auto source = std::make_shared<Source>(controller, list, std::move(image), mode, section);
    source->finishCreation(std::move(title));
    return source;
}

// A null record gives a null list. Playlists have a data source class of their own; other records
// share the container one, whose result may be null and is checked before the podcast setting is
// applied.
BrowseViewControllerDataSource::Ptr Source::listForRecord(const AudioEntity::Ptr& record, const MediaFilterState& filter) {
    if (!record) return nullptr;
    if (record->type() == AudioEntityTypePlaylist) return PlaylistDataSource::dataSourceForAudioEntity(record, {}, {}, filter);
    auto list = BrowseAudioEntityContainerDataSource::dataSourceForAudioEntity(record, {}, {}, filter);
    if (list && record->type() == AudioEntityTypePodcast) list->setOverrideServerSideAction(false);
    return list;
}

// Leaves the root row, the identifier and the observer unset: finishCreation supplies them, so a
// source should be made through create.
Source::BrowseViewControllerDataSourceCarPlayContentSource(const std::shared_ptr<CarPlayController>& controller,
                                                           BrowseViewControllerDataSource::Ptr list, ImagePtr image,
                                                           CarPlayListDisplayMode mode, std::uint64_t section)
    : list_(std::move(list)), displayMode_(mode), displayedSection_(section), defaultImage_(std::move(image)) {
    setCarPlayController(controller);
}

// The delayed refetch is filed under this object's address, so it is withdrawn here rather than
// left queued under an address that a later object may reuse.
Source::~BrowseViewControllerDataSourceCarPlayContentSource() { platform::cancelPreviousPerformRequests(this); }

bool Source::isShuffledContainerList() const {
    const auto* container = asContainerList(list_);
    return container && container->shuffle();
}

// The identifier joins the class names, the record, the section, the shuffle flag and the sort
// order, with "(null)" for missing parts, so two lists of one record that differ in any of these
// stay apart. It is not rebuilt when readListContent later lowers displayedSection_.
void Source::finishCreation(std::optional<std::string> title) {
    const auto record = list_->presentedEntity();
    const auto* container = asContainerList(list_);
    identifier_ = std::string(className()) + "_" + list_->className() + "_" +
                  (record ? record->providerId().value_or("(null)") : "(null)") + "_" +
                  (record ? record->objectID().uriRepresentation() : "(null)") + "_" +
                  (displayedSection_ == kWholeList ? "NSNotFound" : std::to_string(displayedSection_)) + "_" +
                  (container && container->shuffle() ? "1" : "0") + "_" +
                  (container ? sortText(container->overrideSortDescriptors()) : "(null)");
    if (!list_->genres().empty()) {
        std::string joined;
        // Genres follow the sort text with no underscore between: "Jazz" and "Rock" add
        // "Jazz-Rock".
        for (const auto& genre : list_->genres()) joined += (joined.empty() ? "" : "-") + genre;
        identifier_ += joined;
    }

    root_ = std::make_shared<TNContentItem>(identifier_);
    root_->setContainer(true);
    root_->setPlayable(false);
    root_->setArtworkFromImage(defaultImage_);
    setTitle(std::move(title));
    // The list itself is fetched when its rows are first asked for: a tab row costs nothing.

    if (!isShuffledContainerList()) {
        // The source owns the list, so a strong pointer held by the list's observer would form a
        // cycle that keeps both alive.
        std::weak_ptr<Source> weak = std::static_pointer_cast<Source>(shared_from_this());
        generationToken_ = list_->observe(BrowseViewControllerDataSource::kContentGenerationKey, platform::ObserveOptions::New,
                                          [weak](const platform::ObservedChange&) {
                                              if (auto self = weak.lock()) self->listChanged();
                                          });
    }
}

// The fetch must come first: the extra rows depend on effectiveDisplayMode_, which stays Automatic
// until the list is read, and a list shown by sections would then gain rows it should not have.
// readListContent sets read_, so later calls return at once.
void Source::ensureRead() {
    if (read_ || !list_) return;
    fetchData();
    configureExtraItemsForPresentedEntity(list_->presentedEntity());
}

// A source whose controller is gone counts as not connected.
bool Source::carConnected() const {
    auto controller = carPlayController();
    return controller && controller->carPlayConnected();
}

void Source::listChanged() {
    // Unread, the list is read as it is when it is first asked for.
    if (!read_) return;
    // With no car, nothing reads the rows until one connects: they are read again then.
    if (!carConnected()) {
        stale_ = true;
        return;
    }
    scheduleRefetch();
}

// Each call drops the waiting read and starts the delay again: changes at 0, 0.05 and 0.09 s give
// one read, at about 0.19 s.
void Source::scheduleRefetch() {
    platform::cancelPreviousPerformRequests(this, kFetchSelector);
    std::weak_ptr<Source> weak = std::static_pointer_cast<Source>(shared_from_this());
    platform::performAfterDelay(this, kFetchSelector, platform::seconds(kRefetchDelay), [weak] {
        auto self = weak.lock();
        if (!self) return;
        // The rows are read before the car is told, because the car comes back for them and must
        // find the new ones.
        self->readListContent();
        // The car holds what it read: it reads the shown lists again.
        if (auto controller = self->carPlayController()) controller->playableContentManager().contentItemsChanged();
    });
}

void Source::readIfStale() {
    ensureRead();
    if (!stale_) return;
    // A read can still be waiting here if one change came with the car connected and another after
    // it left. The read below covers both changes, so the waiting one is dropped.
    platform::cancelPreviousPerformRequests(this, kFetchSelector);
    readListContent();
}

// Without a title the root row takes the list's own, or an empty text if the list has none. root_
// is tested because it does not exist before finishCreation makes it.
void Source::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    if (root_) root_->setTitle(title_ ? *title_ : list_ ? list_->title().value_or("") : "");
}

std::string Source::debugDescription() const {
    return "<BrowseViewControllerDataSourceCarPlayContentSource: " + (list_ ? list_->debugDescription() : std::string("(null)")) + ">";
}

// Only a source over the whole list performs the fetch; a source for one section reads what the
// list already holds.
void Source::fetchData() {
    if (!list_) return;
    if (displayedSection_ == kWholeList) list_->performFetch();
    readListContent();
}

// The order of steps matters: the section is brought into range first, the mode is settled next,
// and the choice of items depends on both.
void Source::readListContent() {
    if (!list_) return;
    ++fetchCount_;
    read_ = true;
    stale_ = false;
    // kWholeList is the largest unsigned value, so without the first test it would pass for a
    // section beyond the end. A negative count is raised to 0 before the cast, which would
    // otherwise make it huge. If section 4 was shown and 3 sections remain, section 2 is shown
    // instead.
    if (displayedSection_ != kWholeList && displayedSection_ >= static_cast<std::uint64_t>(std::max(0, list_->numberOfSections()))) {
        // The shown section is gone: show the last one (none left: no rows).
        displayedSection_ = static_cast<std::uint64_t>(std::max(0, list_->numberOfSections() - 1));
    }
    updateEffectiveDisplayMode();
    setupItemsForEffectiveDisplayMode();
    readPresentedEntityType();
}

// The stored type changes only when the rows with a known type all agree. An empty list, mixed
// types or a first row without a record leave the former value in place.
void Source::readPresentedEntityType() {
    // The rows' types come from the list where it keeps them: a row read for its type would
    // load every row of a list of a whole library.
    std::optional<std::int32_t> only;
    bool first = true;
    for (int s = 0, sections = list_->numberOfSections(); s < sections; ++s) {
        for (int r = 0, rows = list_->numberOfRowsInSection(s); r < rows; ++r) {
            const IndexPath path{s, r};
            auto type = list_->entityTypeAtIndexPath(path);
            if (!type) {
                const auto record = entityOf(list_->objectAtIndexPath(path));
                // A list whose first row is no record (decades) names no type.
                if (!record && first) return;
                if (record) type = record->entityTypeValue();
            }
            first = false;
            // A row without a type is passed over and does not make the list mixed: types 2, none,
            // 2 still give 2.
            if (!type) continue;
            if (only && *only != *type) return;  // mixed: the type stays as it was
            only = type;
        }
    }
    if (only) presentedEntityType_ = *only;
}

// Automatic chooses sections only when the list wants them, has at least two and holds more than
// 50 items. Three sections with 51 items are shown by section, the same three with 50 items as one
// list, and a single section of 500 as one list too.
void Source::updateEffectiveDisplayMode() {
    switch (displayMode_) {
        case CarPlayListDisplayModeSections:
        case CarPlayListDisplayModeAllItems:
        case CarPlayListDisplayModeFirstN: effectiveDisplayMode_ = displayMode_; break;
        case CarPlayListDisplayModeAutomatic:
            if (!list_->shouldDisplaySections())
                effectiveDisplayMode_ = CarPlayListDisplayModeAllItems;
            else if (list_->numberOfSections() < 2)
                effectiveDisplayMode_ = CarPlayListDisplayModeAllItems;
            else
                effectiveDisplayMode_ = list_->numberOfItems() > countForDisplayModeFirstN() ? CarPlayListDisplayModeSections
                                                                                             : CarPlayListDisplayModeAllItems;
            break;
    }
}

// Relies on effectiveDisplayMode_ being current. In section mode items_ is left empty, and
// objectForItem takes that as its cue to read from the list directly.
void Source::setupItemsForEffectiveDisplayMode() {
    switch (effectiveDisplayMode_) {
        case CarPlayListDisplayModeAutomatic:
        case CarPlayListDisplayModeSections: items_.clear(); break;
        case CarPlayListDisplayModeAllItems:
            items_ = displayedSection_ == kWholeList ? list_->allItems() : list_->allItemsInSection(static_cast<int>(displayedSection_));
            break;
        case CarPlayListDisplayModeFirstN: {
            auto all = list_->allItems();
            if (isShuffledContainerList()) {
                // The pick is drawn from all the items, not from the first 50.
                items_ = randomItems(all, static_cast<std::uint32_t>(countForDisplayModeFirstN()));
            } else {
                // Taking the smallest count means resize can only shorten, never add empty
                // objects: 120 items become 50, and 30 stay 30.
                all.resize(std::min({all.size(), countForDisplayModeFirstN(), list_->numberOfItems()}));
                items_ = std::move(all);
            }
            break;
        }
    }
}

// Clears the old rows first, so calling it again does not double them. A list shown by sections
// gets none, which is why the mode must be settled before this runs.
void Source::configureExtraItemsForPresentedEntity(const AudioEntity::Ptr& record) {
    extraItems_.clear();
    if (!record || effectiveDisplayMode_ == CarPlayListDisplayModeSections) return;
    const auto type = record->type();
    bool rows = type == AudioEntityTypeArtist || type == AudioEntityTypeAlbum || type == AudioEntityTypeFolder;
    if (type == AudioEntityTypePlaylist) {
        // The playlist that the application state keeps as its media playlist container gets no
        // extra rows. The test compares pointers, and with no state no playlist is excluded.
        auto state = carPlayApplicationState();
        rows = !state || record != state->mediaPlaylistContainer();
    }
    if (!rows) return;
    // The order of these calls is the row order: an artist gets header, shuffle and radio, an
    // album header and shuffle, and an audio book has no shuffle row.
    extraItems_.push_back(headerItemFor(record));
    if (!record->isAudioBook()) extraItems_.push_back(shuffleItemFor(record));
    if (type == AudioEntityTypeArtist) extraItems_.push_back(artistRadioItemFor(record));
}

// A filled items_ alone decides: with 50 items, k = 49 gives the last and k = 50 an empty object.
// When items_ is empty, the row comes from section 0 of the list. A k out of range gives an empty
// object, so callers must allow for one.
BrowseObject Source::objectForItem(std::int64_t k) const {
    if (k < 0) return {};
    if (!items_.empty()) return k < static_cast<std::int64_t>(items_.size()) ? items_[static_cast<std::size_t>(k)] : BrowseObject{};
    if (!list_ || list_->numberOfSections() < 1 || k >= list_->numberOfRowsInSection(0)) return {};
    return list_->objectAtIndexPath(IndexPath{0, static_cast<int>(k)});
}

}  // namespace tonaric
