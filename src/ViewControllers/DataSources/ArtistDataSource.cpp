/*
 * Serves an artist's page by choosing a child list for each sub type: albums, songs, top songs,
 * similar songs or similar artists. The two album orders share one child and the two song orders
 * share another, remembered through weak pointers, so such a child is given the order of the
 * active sub type each time it is handed out. The three remaining sub types depend on what the
 * server can do and get a placeholder list when it lacks the feature. Switching sub type either
 * moves to another child or, when the child stays the same, fetches it again in the new order.
 */
#include "ViewControllers/DataSources/ArtistDataSource.h"

#include <map>

#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/DataSources/MessageDataSource.h"
#include "ViewControllers/DataSources/ServerBasedLists.h"
#include "ViewControllers/DataSources/SimilarArtistsDataSource.h"

namespace tonaric {

namespace {
// Built once, at the first call. A sub type without an entry here gets its title from the base
// class.
const std::map<std::uint64_t, const char*>& artistPageTitles() {
    static const std::map<std::uint64_t, const char*> titles{
        {DataSourceSubTypeAll, "Albums by year"},
        {DataSourceSubTypeByName, "Albums by name"},
        {DataSourceSubTypeAllSecondary, "Songs by year"},
        {DataSourceSubTypeByNameSecondary, "Songs by name"},
        {DataSourceSubTypeTopSongs, "Top Songs"},
        {DataSourceSubTypeArtistRadio, "Similar songs / Artist radio"},
        {DataSourceSubTypeSimilarArtists, "Similar Artists"}};
    return titles;
}
}  // namespace

std::shared_ptr<ArtistDataSource> ArtistDataSource::dataSourceForAudioEntity(const AudioEntity::Ptr& artist,
                                                                             TableViewRef tableView,
                                                                             DelegateRef delegate,
                                                                             const MediaFilterState& filter) {
    // Made without the artist, so that the screen can ask for the default sub type before the
    // first child is chosen (at the first fetch).
    auto list = create<ArtistDataSource>(std::move(tableView), std::move(delegate), filter);
    list->setPresentedEntity(artist);
    // A hook set in the environment takes precedence and the repository is then not told. With
    // neither present the focus is simply not recorded.
    if (const auto& focus = DataSourceEnvironment::current().setBrowseFocus) {
        focus(artist);
    } else if (auto repository = DataSourceEnvironment::audioEntityRepository()) {
        repository->setBrowseFocus(artist);
    }
    return list;
}

std::optional<std::string> ArtistDataSource::title() const {
    auto artist = presentedEntity();
    return artist ? artist->name() : std::nullopt;
}

std::vector<std::uint64_t> ArtistDataSource::subTypesAvailable() const {
    return {DataSourceSubTypeAll,        DataSourceSubTypeByName,      DataSourceSubTypeAllSecondary,
            DataSourceSubTypeByNameSecondary, DataSourceSubTypeArtistRadio, DataSourceSubTypeSimilarArtists,
            DataSourceSubTypeTopSongs};
}

std::string ArtistDataSource::titleForSubType(std::uint64_t subType) const {
    auto found = artistPageTitles().find(subType);
    return found == artistPageTitles().end() ? BrowseViewControllerDataSource::titleForSubType(subType)
                                             : std::string(found->second);
}

std::int32_t ArtistDataSource::presentedEntityType() const {
    auto artist = presentedEntity();
    // Falls back to the artist type while no artist has been set, so callers get a usable type at
    // any time.
    return artist ? artist->entityTypeValue() : static_cast<std::int32_t>(AudioEntityTypeArtist);
}

std::optional<std::string> ArtistDataSource::overrideImageNameForDataSourceSubType(std::uint64_t subType) const {
    if (subType == DataSourceSubTypeByNameSecondary) return std::string("Az");
    if (subType == DataSourceSubTypeAllSecondary) return std::string("song-small");
    return std::nullopt;
}

// Only the album and song lists work offline; the three excluded sub types are the ones
// makeChildForSubType ties to server capabilities.
bool ArtistDataSource::isDataSourceSubTypeAvailableOffline(std::uint64_t subType) const {
    return subType != DataSourceSubTypeTopSongs && subType != DataSourceSubTypeArtistRadio &&
           subType != DataSourceSubTypeSimilarArtists;
}

std::optional<std::string> ArtistDataSource::subtitleForListHeader() const {
    switch (activeSubType()) {
        case DataSourceSubTypeAllSecondary:
        case DataSourceSubTypeByNameSecondary:
        case DataSourceSubTypeTopSongs:
        case DataSourceSubTypeArtistRadio:
        case DataSourceSubTypeSimilarArtists: return titleForSubType(activeSubType());
        // The two album orders end up here and keep the base class's subtitle; the other sub types
        // show their own title.
        default: return BrowseViewControllerDataSource::subtitleForListHeader();
    }
}

std::uint64_t ArtistDataSource::firstSubType() const {
    // The default is albums by year; the initially requested sub type counts only once
    // useDefaultSubType_ is off.
    return useDefaultSubType_ ? static_cast<std::uint64_t>(DataSourceSubTypeAll) : initialSubType();
}

BrowseViewControllerDataSource::Ptr ArtistDataSource::onlineDataSource() {
    if (!presentedEntity()) return nullptr;
    auto child = dataSourceForCurrentFilter();
    // Done on every call, not just when the child is made: a shared child may still carry the
    // order of the sub type shown before.
    configureSharedChild(child);
    return child;
}

std::shared_ptr<BrowseAudioEntityContainerDataSource> ArtistDataSource::createAlbumsDataSource() {
    auto list = container(presentedEntity());
    // Only a weak reference is kept here, so the returned pointer is what keeps the list alive.
    // Once its last owner lets go, the next request builds a new one.
    albums_ = list;
    return list;
}

std::shared_ptr<BrowseAudioEntityContainerDataSource> ArtistDataSource::createSongsDataSource() {
    // Starts from the root of all tracks and narrows it to the artist with the predicate below,
    // instead of opening the artist as a container the way the albums list does.
    auto list = container(DataSourceEnvironment::roots().tracksRoot);
    if (!list) return nullptr;
    // The artist's id is a bound value of the query, never part of its text.
    list->setOverridePredicate(platform::key("artistId") == platform::AttributeValue(presentedEntity()->providerIdValue()));
    songs_ = list;
    return list;
}

BrowseViewControllerDataSource::Ptr ArtistDataSource::makeChildForSubType(std::uint64_t subType) {
    auto artist = presentedEntity();
    if (!artist) return nullptr;
    auto capabilities = DataSourceEnvironment::capabilities();
    auto missing = [&](const std::string& requirement) -> BrowseViewControllerDataSource::Ptr {
        // Reads the server id through `capabilities`, so this may be called only after the null
        // check that each server-based case makes first.
        return ServerCapabilityMissingDataSource::serverCapabilityMissingDataSource(
            requirement, capabilities->serverId(), tableView(), delegate());
    };
    switch (subType) {
        case DataSourceSubTypeAll:
        case DataSourceSubTypeByName: {
            // Both album orders return the same living child; configureSharedChild then gives it
            // the right order.
            if (auto albums = albums_.lock()) return albums;
            return createAlbumsDataSource();
        }
        case DataSourceSubTypeAllSecondary:
        case DataSourceSubTypeByNameSecondary: {
            if (auto songs = songs_.lock()) return songs;
            return createSongsDataSource();
        }
        case DataSourceSubTypeTopSongs:
            // Without capabilities there is neither a feature to test nor a server id for the
            // placeholder, so no child is made at all.
            if (!capabilities) return nullptr;
            // An unsupported feature still yields a child: a list built from the requirement the
            // server does not meet, in place of the songs. The two cases below follow the same
            // pattern.
            if (!capabilities->topSongs()) return missing(capabilities->topSongsServerRequirement());
            return create<ServerBasedTopSongsDataSource>(artist, tableView(), delegate(), mediaFilterState());
        case DataSourceSubTypeArtistRadio:
            if (!capabilities) return nullptr;
            if (!capabilities->similarSongs()) return missing(capabilities->similarSongsServerRequirement());
            return create<ServerBasedSimilarSongsDataSource>(artist, tableView(), delegate(), mediaFilterState());
        case DataSourceSubTypeSimilarArtists:
            if (!capabilities) return nullptr;
            if (!capabilities->similarArtists()) return missing(capabilities->similarArtistsServerRequirement());
            return SimilarArtistsDataSource::similarArtistsDataSource(artist, DataSourceEnvironment::artistInfo(),
                                                                      tableView(), delegate(), mediaFilterState());
        default: return nullptr;
    }
}

void ArtistDataSource::configureSharedChild(const BrowseViewControllerDataSource::Ptr& child) const {
    if (!child) return;
    const auto subType = activeSubType();
    // Compared by identity, so the sort order changes only when the child at hand is the shared
    // albums list. Server-based children match neither this test nor the one for songs and pass
    // through unchanged.
    if (auto albums = albums_.lock(); albums && child == albums) {
        if (subType == DataSourceSubTypeByName)
            albums->setOverrideSortDescriptor(platform::SortDescriptor("name", true));
        else if (subType == DataSourceSubTypeAll)
            albums->setOverrideSortDescriptor(std::nullopt);
    }
    if (auto songs = songs_.lock(); songs && child == songs) {
        // The year leads the sort because it is also the section key: rows of one section have to
        // be adjacent. Within a year, albumId keeps the tracks of each album together, so tracks
        // from 1999 on albums a and b come out as all of a, then all of b.
        if (subType == DataSourceSubTypeAllSecondary) {
            songs->setOverrideSectionKey(std::string("year"));
            songs->setOverrideShowSectionIndex(false);
            songs->setOverrideSortDescriptors({platform::SortDescriptor("year", true), platform::SortDescriptor("albumId", true)});
        } else if (subType == DataSourceSubTypeByNameSecondary) {
            // Undoes all three settings of the by-year branch, since this may be the same list
            // object. Leaving one behind would, for instance, keep year sections on a list ordered
            // by name.
            songs->setOverrideSectionKey(std::nullopt);
            songs->setOverrideShowSectionIndex(std::nullopt);
            songs->setOverrideSortDescriptors({});
        }
    }
}

void ArtistDataSource::switchToDataSourceSubType(std::uint64_t newSubType, std::uint64_t oldSubType) {
    // While the first sub type is being chosen the first child follows from the fetch.
    if (!dataSources()) return;
    // onlineDataSource orders the child by activeSubType(), not by `newSubType`, so the new sub
    // type must already be active when this runs. The fetch is tried only if the switch reports
    // true; if either reports false, control goes on to the check below.
    if (switchToDataSource(onlineDataSource()) && performFetchIfNeeded(nullptr)) {
        reloadTableViewData();
        return;
    }
    // With no new child and no new sub type the order is unchanged, so the rows on show are left
    // alone.
    if (newSubType == oldSubType) return;
    // One child, another order: made again and fetched.
    reinitFetch();
    // Going from albums by year to albums by name ends here: the child is the same object with a
    // new sort descriptor, and its rows follow that only after the fetch has been set up again and
    // run. The table reloads last so that it reads the new result.
    performFetch(nullptr);
    reloadTableViewData();
}

}  // namespace tonaric
