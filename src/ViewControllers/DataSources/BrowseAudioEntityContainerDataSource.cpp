/*
 * Turns one container plus the filter and override properties into a fetch request, runs it
 * through a controller made on first use, and answers the table's questions from the result.
 * Lookups of a single row pass through listPathOf, which applies the random order when there is
 * one; allItems and allItemsInSection keep the controller's order. A property changed later does
 * not touch a controller that already exists: reinitFetch drops it, the next question builds
 * another, and performFetch fills it and draws a new random order. A null container has to be
 * ruled out before makeFetchRequest or fetchedResultsController is called, because both
 * dereference it unchecked.
 */
#include "ViewControllers/DataSources/BrowseAudioEntityContainerDataSource.h"

#include <numeric>

#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Categories/RandomSequence.h"
#include "Logging/Log.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "platform/foundation/Text.h"

namespace tonaric {

namespace {
constexpr std::size_t kContainerFetchBatchSize = 20;
}  // namespace

std::shared_ptr<BrowseAudioEntityContainerDataSource> BrowseAudioEntityContainerDataSource::dataSourceForAudioEntity(
    const AudioEntity::Ptr& container, TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter) {
    return create<BrowseAudioEntityContainerDataSource>(container, std::move(tableView), std::move(delegate), filter);
}

BrowseAudioEntityContainerDataSource::BrowseAudioEntityContainerDataSource(const AudioEntity::Ptr& container,
                                                                           TableViewRef tableView, DelegateRef delegate,
                                                                           const MediaFilterState& filter)
    : BrowseViewControllerDataSource(container, std::move(tableView), std::move(delegate), filter) {
    setPresentedEntity(container);
}

BrowseAudioEntityContainerDataSource::~BrowseAudioEntityContainerDataSource() {
    // Detached first, so that no change is reported to an object that is being destroyed. There is
    // no controller when nothing has asked for one yet.
    if (frc_) frc_->setDelegate({});
}

void BrowseAudioEntityContainerDataSource::didConstruct() {
    // The focus hook is optional: without it, or without a container, construction goes on and no
    // focus is set.
    const auto& environment = DataSourceEnvironment::current();
    if (presentedEntity() && environment.setBrowseFocus) environment.setBrowseFocus(presentedEntity());
}

void BrowseAudioEntityContainerDataSource::setOverrideSortDescriptor(std::optional<platform::SortDescriptor> d) {
    // Cleared first, so passing nothing leaves the list empty, which makeFetchRequest reads as no
    // override and answers with the usual sorting.
    overrideSortDescriptors_.clear();
    if (d) overrideSortDescriptors_.push_back(std::move(*d));
}

bool BrowseAudioEntityContainerDataSource::isPodcastContainer() const {
    auto container = presentedEntity();
    return container && container->type() == AudioEntityTypePodcast;
}

// ---- the controller

platform::FetchRequest BrowseAudioEntityContainerDataSource::makeFetchRequest(std::string* sectionKey) const {
    // Starts from the container's own predicate and sorting and only adds to them. The container
    // must not be null.
    auto container = presentedEntity();
    platform::FetchRequest request = container->fetchRequestForChildrenDefaultSorting();
    request.fetchBatchSize = kContainerFetchBatchSize;
    std::string key;
    // Exactly one branch applies. Shuffle wins over an override sort, and an override sort wins
    // over the usual sections; in the first case the key stays empty, which means one section
    // without a name.
    if (shuffle_) {
        // default order, no sections
    } else if (!overrideSortDescriptors_.empty()) {
        // The override descriptors go in front and the container's own follow, so the default
        // order still decides between rows the override holds equal. Without an override section
        // key the list has no sections, even where shouldDisplaySections is true.
        auto sort = overrideSortDescriptors_;
        sort.insert(sort.end(), request.sortDescriptors.begin(), request.sortDescriptors.end());
        request.sortDescriptors = std::move(sort);
        key = overrideSectionKey_.value_or("");
    } else if (shouldDisplaySections()) {
        // Rows of one section must be adjacent, so the section key becomes the first sort and the
        // default order applies within a section. For a podcast the ascending key puts episodes
        // with serverSideActionNeeded false before those with true.
        key = propertyNameForSectioning();
        request.sortDescriptors.insert(request.sortDescriptors.begin(), platform::SortDescriptor(key, true));
    }

    std::vector<platform::Predicate> extra;
    if (offlineMode()) extra.push_back(platform::key("offlineAvailabilityCount") != 0);
    if (starredItemsOnly_) extra.push_back(platform::key("starredDate") != nullptr);
    if (searchString() && !searchString()->empty())
        extra.push_back(platform::key("nameForSorting").contains(platform::text::lowercased(*searchString())));
    // A list holding a single genre does not count here; it falls through to genre(), so one
    // selected genre must be present there to have an effect.
    if (genres().size() >= 2) {
        std::vector<platform::Predicate> any;
        for (const auto& g : genres()) any.push_back(platform::key("genre").equals(g, platform::textmatch::CaseInsensitive));
        extra.push_back(platform::Predicate::orPredicate(std::move(any)));
    } else if (genre() && !genre()->empty()) {
        extra.push_back(platform::key("genre") == *genre());
    }
    if (overridePredicate_) extra.push_back(*overridePredicate_);
    // The folder id is dereferenced without a test because shouldApplyMusicFolderFilter has
    // already checked that it has a value.
    if (shouldApplyMusicFolderFilter())
        extra.push_back(platform::key("musicFolderId") == *mediaFilterState().mediaFolderId());
    if (auto span = yearSpanPredicate()) extra.push_back(std::move(*span));
    if (overrideServerSideAction_) extra.push_back(platform::key("serverSideActionNeeded") == *overrideServerSideAction_);
    if (!extra.empty()) {
        // The parts are joined by "and". A container without a predicate contributes a true
        // predicate, so the extra conditions alone decide.
        std::vector<platform::Predicate> all;
        all.push_back(request.predicate.value_or(platform::Predicate::truePredicate()));
        all.insert(all.end(), extra.begin(), extra.end());
        request.predicate = platform::Predicate::andPredicate(std::move(all));
    }
    if (sectionKey) *sectionKey = key;
    return request;
}

std::optional<platform::Predicate> BrowseAudioEntityContainerDataSource::yearSpanPredicate() const {
    const auto& filter = mediaFilterState();
    // A from year of 0 means no year filter. Otherwise the end is excluded: from 1990 to 2000
    // keeps 1990 through 1999.
    if (filter.fromYear() == 0) return std::nullopt;
    return platform::key("year") >= static_cast<long long>(filter.fromYear()) &&
           platform::key("year") < static_cast<long long>(filter.toYear());
}

BrowseAudioEntityContainerDataSource::FRC& BrowseAudioEntityContainerDataSource::fetchedResultsController() const {
    // The properties are read at this moment and stay fixed for the life of the controller. Making
    // it does not fetch: performFetch has to follow before there are rows.
    if (!frc_) {
        std::string key;
        auto request = makeFetchRequest(&key);
        frc_ = std::make_unique<FRC>(std::move(request), presentedEntity()->context(), key);
        // Rows are sized by their entity's type: kept with the list, so sizing reads no row.
        frc_->keepValuesOf({"entityType"});
        // The data source hands itself over as the delegate through a shared pointer that shares
        // its ownership but points at its Delegate base. The casts are needed because const
        // content questions may be the first to get here.
        auto self = const_cast<BrowseAudioEntityContainerDataSource*>(this)->sharedDataSource();
        frc_->setDelegate(std::shared_ptr<FRC::Delegate>(self, const_cast<BrowseAudioEntityContainerDataSource*>(this)));
    }
    return *frc_;
}

// ---- about the container

std::int32_t BrowseAudioEntityContainerDataSource::presentedEntityType() const {
    auto container = presentedEntity();
    return container ? container->entityTypeValue() : 0;
}

std::optional<std::string> BrowseAudioEntityContainerDataSource::title() const {
    auto container = presentedEntity();
    return container ? container->name() : std::nullopt;
}

std::uint64_t BrowseAudioEntityContainerDataSource::duration() const {
    auto container = presentedEntity();
    // Clamped before the cast: a stored -1 would otherwise become 18446744073709551615 as an
    // unsigned value.
    return container ? static_cast<std::uint64_t>(std::max(0, container->durationValue())) : 0;
}

std::size_t BrowseAudioEntityContainerDataSource::childCount() const {
    auto container = presentedEntity();
    return container ? static_cast<std::size_t>(std::max(0, container->childCountValue())) : 0;
}

// ---- fetching

void BrowseAudioEntityContainerDataSource::reinitFetch() {
    // Recorded before the attempt, so a request made during a change batch is not lost:
    // reallyReinitFetch returns early then and leaves the flag set for a later call.
    reinitRequested_ = true;
    reallyReinitFetch();
}

bool BrowseAudioEntityContainerDataSource::reallyReinitFetch() {
    // The base part runs on each call, even when the controller is kept. True is returned only
    // when a controller was really dropped.
    BrowseViewControllerDataSource::reinitFetch();
    if (!frc_ || !reinitRequested_ || inTransaction_) return false;
    // The delegate goes before the controller does, so the old one cannot report into a list that
    // is about to be rebuilt. The next content question makes the new one.
    frc_->setDelegate({});
    frc_.reset();
    reinitRequested_ = false;
    return true;
}

bool BrowseAudioEntityContainerDataSource::performFetch(platform::Error* error) {
    if (auto d = delegate()) d->dataSourceWillBeginSearch(*this);
    platform::Error e;
    // Without a container this counts as a failed fetch, and the short circuit keeps the
    // controller from being built on a null entity.
    const bool ok = presentedEntity() && fetchedResultsController().performFetch(&e);
    if (!ok) {
        TN_LOG("browse", kLogError, "[E] Error fetching browse items %s, %s", e.description().c_str(),
               e.userInfo ? e.userInfo->description().c_str() : "");
        if (error) *error = e;
    }
    // Has to follow the fetch, since the sequence is as long as the fetched list, and to precede
    // the finish call, so that a delegate reading rows there sees the new order. These steps also
    // run after a failure: the delegate gets its finish call and the fetch counts as performed.
    initIterationSequence();
    setDidPerformFetch(true);
    if (auto d = delegate()) d->dataSourceDidFinishSearch(*this);
    configureFooterMessage();
    return ok;
}

void BrowseAudioEntityContainerDataSource::initIterationSequence() {
    // The old order is dropped first, so a list that is no longer shuffled returns to the
    // controller's order.
    randomSeq_.reset();
    auto container = presentedEntity();
    if (!frc_ || !(shuffle_ || (container && container->shouldRandomizeChildOrder()))) return;
    randomSeq_ = randomIterationSequenceWithMax(static_cast<std::uint32_t>(frc_->fetchedObjects().size()));
}

// ---- rows

int BrowseAudioEntityContainerDataSource::numberOfSections() const {
    if (!presentedEntity()) return 0;
    return static_cast<int>(fetchedResultsController().sections().size());
}

int BrowseAudioEntityContainerDataSource::numberOfRowsInSection(int section) const {
    if (!presentedEntity() || section < 0) return 0;
    const auto& sections = fetchedResultsController().sections();
    return static_cast<std::size_t>(section) < sections.size()
               ? static_cast<int>(sections[static_cast<std::size_t>(section)].numberOfObjects())
               : 0;
}

std::size_t BrowseAudioEntityContainerDataSource::numberOfItems() const {
    if (!presentedEntity()) return 0;
    std::size_t n = 0;
    for (const auto& s : fetchedResultsController().sections()) n += s.numberOfObjects();
    return n;
}

std::optional<platform::IndexPath> BrowseAudioEntityContainerDataSource::listPathOf(const IndexPath& indexPath) const {
    if (!presentedEntity() || indexPath.section < 0 || indexPath.row < 0) return std::nullopt;
    platform::IndexPath path{static_cast<std::size_t>(indexPath.section), static_cast<std::size_t>(indexPath.row)};
    // Only the shuffled branch checks the bounds here, since the row is used as an index;
    // otherwise the path goes to the controller as it is. With the sequence {2, 0, 1}, row 0 shows
    // the controller's row 2.
    if (randomSeq_) {
        const auto& sections = fetchedResultsController().sections();
        if (path.section >= sections.size() || path.row >= sections[path.section].numberOfObjects()) return std::nullopt;
        // Rows that arrived after the sequence was drawn lie beyond its end and keep their own
        // position until the next fetch.
        if (path.row < randomSeq_->size()) path.row = (*randomSeq_)[path.row];
        path.section = 0;
    }
    return path;
}

BrowseObject BrowseAudioEntityContainerDataSource::objectAtIndexPath(const IndexPath& indexPath) const {
    const auto path = listPathOf(indexPath);
    if (!path) return {};
    auto object = fetchedResultsController().objectAtIndexPath(*path);
    if (!object) return {};
    return std::static_pointer_cast<AudioEntity>(object);
}

std::optional<std::int32_t> BrowseAudioEntityContainerDataSource::entityTypeAtIndexPath(const IndexPath& indexPath) const {
    const auto path = listPathOf(indexPath);
    if (!path) return std::nullopt;
    // Reads the value registered with keepValuesOf when the controller was made, so the entity
    // itself is not touched. A value that is not a number gives no type.
    const platform::AttributeValue type = fetchedResultsController().keptValue(*path, "entityType");
    if (!type.isNumber()) return std::nullopt;
    return static_cast<std::int32_t>(type.toInt64());
}

std::vector<BrowseObject> BrowseAudioEntityContainerDataSource::allItems() const {
    std::vector<BrowseObject> out;
    if (!presentedEntity()) return out;
    for (const auto& o : fetchedResultsController().fetchedObjects()) out.emplace_back(std::static_pointer_cast<AudioEntity>(o));
    return out;
}

std::vector<BrowseObject> BrowseAudioEntityContainerDataSource::allItemsInSection(int section) const {
    std::vector<BrowseObject> out;
    if (!presentedEntity()) return out;
    // The section must exist: at() throws for one past the end, and a negative number turns into a
    // huge index and throws too.
    for (const auto& o : fetchedResultsController().sections().at(static_cast<std::size_t>(section)).objects)
        out.emplace_back(std::static_pointer_cast<AudioEntity>(o));
    return out;
}

// ---- sections

bool BrowseAudioEntityContainerDataSource::shouldDisplaySections() const {
    const auto type = presentedEntityType();
    return type == AudioEntityTypeRoot || type == AudioEntityTypePodcast;
}

std::string BrowseAudioEntityContainerDataSource::propertyNameForSectioning() const {
    return isPodcastContainer() ? "serverSideActionNeeded" : "nameForIndex";
}

bool BrowseAudioEntityContainerDataSource::shouldDisplaySectionIndex() const {
    // Tested before the override, so overrideShowSectionIndex cannot turn the index on for a
    // podcast.
    if (isPodcastContainer()) return false;
    if (overrideShowSectionIndex_) return *overrideShowSectionIndex_;
    return shouldDisplaySections();
}

std::vector<std::string> BrowseAudioEntityContainerDataSource::sectionIndexTitles() const {
    if (!shouldDisplaySectionIndex() || !presentedEntity()) return {};
    return fetchedResultsController().sectionIndexTitles();
}

int BrowseAudioEntityContainerDataSource::sectionForSectionIndexTitle(const std::string& title, int index) const {
    if (!presentedEntity()) return index;
    return static_cast<int>(fetchedResultsController().sectionForSectionIndexTitle(title, static_cast<std::size_t>(index)));
}

std::optional<std::string> BrowseAudioEntityContainerDataSource::titleForHeaderInSection(int section) const {
    if (!shouldDisplaySections() || section < 0 || section >= numberOfSections()) return std::nullopt;
    // A shuffled list is one section without a key: no title.
    if (fetchedResultsController().sectionNameKeyPath().empty()) return std::nullopt;
    if (isPodcastContainer()) return section == 0 ? "Ready for playback" : "Available for download";
    return fetchedResultsController().sections()[static_cast<std::size_t>(section)].name;
}

bool BrowseAudioEntityContainerDataSource::shouldApplyMusicFolderFilter() const {
    return mediaFilterState().mediaFolderId().has_value() && !isPodcastContainer();
}

// ---- playback and reordering

BasePlaylist::Ptr BrowseAudioEntityContainerDataSource::playlistForItemsAtIndexPath(const IndexPath& indexPath,
                                                                                   std::int64_t count) {
    if (!presentedEntity()) return nullptr;
    const auto& frc = fetchedResultsController();
    // Flattens section and row into a position in the whole list: with sections of 3 and 5 rows
    // before it, row 2 of section 2 is 3 + 5 + 2 = 10.
    std::int64_t position = indexPath.row;
    for (int s = 0; s < indexPath.section && static_cast<std::size_t>(s) < frc.sections().size(); ++s)
        position += static_cast<std::int64_t>(frc.sections()[static_cast<std::size_t>(s)].numberOfObjects());
    if (!randomSeq_) {
        return PlaylistFactory::playlistForAudioEntity(presentedEntity(), AudioEntity::listFromObjects(frc.fetchedObjects()),
                                                       position, count);
    }
    // A shuffled list is copied out in display order, from the tapped row until count items or the
    // end. The playlist therefore starts at 0 and its length is what was really found.
    AudioEntity::List picked;
    for (std::int64_t row = position;
         row < static_cast<std::int64_t>(randomSeq_->size()) && static_cast<std::int64_t>(picked.size()) < count; ++row) {
        if (auto entity = entityOf(objectAtIndexPath({0, static_cast<int>(row)}))) picked.push_back(entity);
    }
    const auto n = static_cast<std::int64_t>(picked.size());
    return PlaylistFactory::playlistForAudioEntity(presentedEntity(), picked, 0, n);
}

bool BrowseAudioEntityContainerDataSource::moveRowAtIndexPath(const IndexPath& from, const IndexPath& to) {
    const auto type = presentedEntityType();
    // Only playlists and play queues can be reordered by hand; other containers refuse the move.
    if (type != AudioEntityTypePlaylist && type != AudioEntityTypePlayQueue) return false;
    auto list = AudioEntity::listFromObjects(fetchedResultsController().fetchedObjects());
    // Only the rows count, the sections are ignored. A negative row becomes a huge number here and
    // fails the range test below.
    const auto source = static_cast<std::size_t>(from.row), destination = static_cast<std::size_t>(to.row);
    if (source >= list.size() || destination >= list.size()) return false;
    auto moved = list[source];
    // Taken before the erase, which shifts the indexes behind the source.
    auto target = list[destination];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(source));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(destination), moved);
    // Starts one below the target's number, and the loop then repairs the order. With numbers 1,
    // 2, 3, 4, moving row 3 to row 1 gives the moved item 2 - 1 = 1; the loop raises it to 2 and
    // the two items after it to 3 and 4.
    moved->setTrackNoValue(target->trackNoValue() - 1);
    // Begins at 1 at the least because each step looks at the item before. It stops at the first
    // pair already in ascending order, so later items keep their numbers and are not written
    // needlessly.
    for (std::size_t i = std::max<std::size_t>(destination, 1); i < list.size(); ++i) {
        if (list[i - 1]->trackNoValue() < list[i]->trackNoValue()) break;
        list[i]->setTrackNoValue(list[i - 1]->trackNoValue() + 1);
    }
    presentedEntity()->playlist_markSyncNeeded();
    fetchedResultsController().managedObjectContext()->save();
    return true;
}

}  // namespace tonaric
