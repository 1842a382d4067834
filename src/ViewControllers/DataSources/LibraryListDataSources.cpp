/*
 * Builds the song, album, artist and folder lists of the library by turning a sub type into a
 * child list. A list names its sub types in subTypesAvailable, words them through the title
 * tables, and makes the child in makeChildForSubType, mostly a container over one of the roots
 * from DataSourceEnvironment with flags set by configured and an empty-list message by withFooter.
 * A null child means there is nothing to show, and the helpers pass it on instead of failing. The
 * two subclasses, for recently added albums and for a single folder, set their state in the
 * constructor, since the choice of the first child depends on it. Random songs work differently:
 * an online and an offline list are built on demand and then kept.
 */
#include "ViewControllers/DataSources/LibraryListDataSources.h"

#include "Application/UITweaks.h"
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/DataSources/RecentlyAddedLists.h"

namespace tonaric {

namespace {
// Footer text for the cached sub types, whose containers are put in offline mode and may have no
// rows.
constexpr const char* kNoCachedItems = "No cached items";
constexpr const char* kStarHint = "When you 'star' items,\nthey will appear here...";

// Looks a sub type up without inserting it. A missing key gives nullopt, which lets callers tell
// "no title here" from a real one: titleForSubType then falls back to the base class, while
// title() passes the nullopt on.
std::optional<std::string> titleIn(const std::map<std::uint64_t, const char*>& titles, std::uint64_t subType) {
    auto found = titles.find(subType);
    return found == titles.end() ? std::nullopt : std::optional<std::string>(found->second);
}

// Belongs outermost, around configured: it returns the base pointer, and the flag setters are
// called on the concrete list type T. A null list goes through untouched, so the caller still sees
// null.
template <class T>
BrowseViewControllerDataSource::Ptr withFooter(std::shared_ptr<T> list, const char* message) {
    if (list) list->setNoDataTableFooterMessage(std::string(message));
    return list;
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. There is no entry for the "all" sub type, so a song list asked for that title gets
// the base class's wording.
const std::map<std::uint64_t, const char*>& songTitles() {
    static const std::map<std::uint64_t, const char*> titles{{DataSourceSubTypeRandom, "Random songs"},
                                                             {DataSourceSubTypeStarred, "Starred songs"},
                                                             {DataSourceSubTypeNewest, "Recently added songs"},
                                                             {DataSourceSubTypeCached, "Cached songs"}};
    return titles;
}

// DataSourceSubTypeAllSecondary stands for the recently added folders here, not for a second list
// of all albums. Its icon override and its server list in AlbumsDataSource follow the same
// meaning.
const std::map<std::uint64_t, const char*>& albumTitles() {
    static const std::map<std::uint64_t, const char*> titles{
        {DataSourceSubTypeAll, "All albums"},
        {DataSourceSubTypeRandom, "Random albums"},
        {DataSourceSubTypeStarred, "Starred albums"},
        {DataSourceSubTypeNewest, "Recently added albums"},
        {DataSourceSubTypeRecentlyPlayed, "Recently played albums"},
        {DataSourceSubTypeFrequentlyPlayed, "Frequently played albums"},
        {DataSourceSubTypeCached, "Cached albums"},
        {DataSourceSubTypeAllSecondary, "Recently added folders"}};
    return titles;
}

// Holds a title for newest although ArtistsDataSource does not offer that sub type, because
// makeChildForSubType can still build it and title() then needs the words.
const std::map<std::uint64_t, const char*>& artistTitles() {
    static const std::map<std::uint64_t, const char*> titles{{DataSourceSubTypeAll, "All artists"},
                                                             {DataSourceSubTypeRandom, "Random artists"},
                                                             {DataSourceSubTypeStarred, "Starred artists"},
                                                             {DataSourceSubTypeNewest, "Newest artists"},
                                                             {DataSourceSubTypeCached, "Cached artists"}};
    return titles;
}

// Both tables have the same four keys, so the flag changes the wording and not which sub types
// have a title. A new folder sub type needs an entry in both, or one of the two lists falls back
// to the base title. For example, the random sub type reads "Random Folders" with false and
// "Random Items" with true.
const std::map<std::uint64_t, const char*>& folderTitles(bool items) {
    static const std::map<std::uint64_t, const char*> folders{{DataSourceSubTypeAll, "All Folders"},
                                                              {DataSourceSubTypeRandom, "Random Folders"},
                                                              {DataSourceSubTypeStarred, "Starred Folders"},
                                                              {DataSourceSubTypeCached, "Cached Folders"}};
    static const std::map<std::uint64_t, const char*> contents{{DataSourceSubTypeAll, "All Items"},
                                                               {DataSourceSubTypeRandom, "Random Items"},
                                                               {DataSourceSubTypeStarred, "Starred Items"},
                                                               {DataSourceSubTypeCached, "Cached Items"}};
    return items ? contents : folders;
}

// The flags of the container children.
template <class T>
std::shared_ptr<T> configured(std::shared_ptr<T> list, std::uint64_t hint, bool shuffle = false, bool starred = false,
                              bool offline = false) {
    // Checked once here so that makeChildForSubType can wrap container(...) directly, whatever it
    // returned.
    if (!list) return nullptr;
    // A hint of 0 means none: the setter is skipped and the list keeps the hint it was created
    // with. The flags below work alike, as they are only ever switched on and a false leaves the
    // list's own default.
    if (hint) list->setRefreshHint(hint);
    if (shuffle) list->setShuffle(true);
    if (starred) list->setStarredItemsOnly(true);
    if (offline) list->setOfflineMode(true);
    return list;
}
}  // namespace

// ---- songs

std::shared_ptr<SongsDataSource> SongsDataSource::dataSource(TableViewRef tableView, DelegateRef delegate,
                                                             const MediaFilterState& filter) {
    return create<SongsDataSource>(std::move(tableView), std::move(delegate), filter);
}

// Random comes first and so is the starting choice. The order is visible behaviour, so changing it
// also changes what a list without a stored choice opens on.
std::vector<std::uint64_t> SongsDataSource::subTypesAvailable() const {
    return {DataSourceSubTypeRandom, DataSourceSubTypeNewest, DataSourceSubTypeStarred, DataSourceSubTypeCached};
}

std::optional<std::string> SongsDataSource::optionalTitle(std::uint64_t subType) const { return titleIn(songTitles(), subType); }

// The fallback is an argument of value_or, so the base method runs even when the table has a
// title. It must therefore stay cheap and free of side effects.
std::string SongsDataSource::titleForSubType(std::uint64_t subType) const {
    return optionalTitle(subType).value_or(BrowseViewControllerDataSource::titleForSubType(subType));
}

// The root is read anew for each child, so a child built later uses the root that is current then.
// Random and newest have classes of their own and are handed the filter here, while starred and
// cached are flagged containers over the tracks.
BrowseViewControllerDataSource::Ptr SongsDataSource::makeChildForSubType(std::uint64_t subType) {
    const auto tracks = DataSourceEnvironment::roots().tracksRoot;
    switch (subType) {
        case DataSourceSubTypeRandom:
            return RandomSongsConnectivityAdaptingDataSource::randomSongsConnectivityAdaptingDataSource(
                tableView(), delegate(), mediaFilterState());
        case DataSourceSubTypeStarred: return configured(container(tracks), DataSourceRefreshHintStarredItems, false, true);
        case DataSourceSubTypeNewest:
            return RecentlyAddedSongsDataSource::recentlyAddedSongsDataSource(tableView(), delegate(), mediaFilterState());
        // Offline mode is what narrows this list to cached songs. The hint is 0, so no refresh is
        // asked for through it.
        case DataSourceSubTypeCached: return withFooter(configured(container(tracks), 0, false, false, true), kNoCachedItems);
        default: return nullptr;
    }
}

// ---- albums

std::shared_ptr<AlbumsDataSource> AlbumsDataSource::dataSource(TableViewRef tableView, DelegateRef delegate,
                                                               const MediaFilterState& filter) {
    return create<AlbumsDataSource>(std::move(tableView), std::move(delegate), filter);
}

std::vector<std::uint64_t> AlbumsDataSource::subTypesAvailable() const {
    // In this mode the list shrinks to two sub types, newest first. The flag has to be set before
    // the first child is chosen, or the list could open on a sub type outside this pair.
    if (recentlyAddedMode_) return {DataSourceSubTypeNewest, DataSourceSubTypeAllSecondary};
    return {DataSourceSubTypeAll,    DataSourceSubTypeRandom,           DataSourceSubTypeStarred,
            DataSourceSubTypeNewest, DataSourceSubTypeAllSecondary,     DataSourceSubTypeFrequentlyPlayed,
            DataSourceSubTypeRecentlyPlayed, DataSourceSubTypeCached};
}

// Unlike title(), this gives a string for a sub type missing from the table too, by asking the
// base class.
std::string AlbumsDataSource::titleForSubType(std::uint64_t subType) const {
    return titleIn(albumTitles(), subType).value_or(BrowseViewControllerDataSource::titleForSubType(subType));
}

std::optional<std::string> AlbumsDataSource::title() const { return titleIn(albumTitles(), activeSubType()); }

// Decided by the sub type alone. Neither the connection nor the server's capabilities are looked
// at, so the answer for a given sub type does not change.
bool AlbumsDataSource::isDataSourceSubTypeAvailableOffline(std::uint64_t subType) const {
    return subType != DataSourceSubTypeRecentlyPlayed && subType != DataSourceSubTypeFrequentlyPlayed &&
           subType != DataSourceSubTypeAllSecondary;
}

std::optional<std::string> AlbumsDataSource::overrideImageNameForDataSourceSubType(std::uint64_t subType) const {
    if (subType == DataSourceSubTypeAllSecondary) return std::string("folder-icon-new-added");
    return std::nullopt;
}

// Three kinds of children come from here: flagged containers over the albums root, the local
// recently added list, and server lists looked up by class name. Those names must match the
// registered ones exactly, or the sub type has no list to show.
BrowseViewControllerDataSource::Ptr AlbumsDataSource::makeChildForSubType(std::uint64_t subType) {
    const auto albums = DataSourceEnvironment::roots().albumsRoot;
    switch (subType) {
        case DataSourceSubTypeAll: return configured(container(albums), DataSourceRefreshHintAlbums);
        // Same container and refresh hint as for all albums, with shuffle as the one difference.
        case DataSourceSubTypeRandom: return configured(container(albums), DataSourceRefreshHintAlbums, true);
        case DataSourceSubTypeStarred: return configured(container(albums), DataSourceRefreshHintStarredItems, false, true);
        case DataSourceSubTypeNewest:
            return create<LocalLibraryRecentlyAddedAlbumsDataSource>(tableView(), delegate(), mediaFilterState());
        case DataSourceSubTypeRecentlyPlayed: return registeredList("ServerBasedRecentlyPlayedAlbumsDataSource");
        case DataSourceSubTypeFrequentlyPlayed: {
            auto capabilities = DataSourceEnvironment::capabilities();
            // Unknown capabilities count as "no play counts on this side", so the server's list is
            // the default. Only when the capabilities are there and report client-side counts is
            // the list made from the local albums.
            if (!capabilities || !capabilities->clientsideAlbumPlayCount())
                return registeredList("ServerBasedFrequentlyPlayedAlbumsDataSource");
            auto list = container(albums);
            // Replaces the container's usual order by play count with the highest first. Without
            // it this would be the same list as all albums.
            if (list) list->setOverrideSortDescriptor(platform::SortDescriptor("playCount", false));
            return list;
        }
        case DataSourceSubTypeCached: return withFooter(configured(container(albums), 0, false, false, true), kNoCachedItems);
        case DataSourceSubTypeAllSecondary: return registeredList("ServerBasedRecentlyAddedAlbumsDataSource");
        default: return nullptr;
    }
}

// ---- recently added albums

std::shared_ptr<RecentlyAddedAlbumsDataSource> RecentlyAddedAlbumsDataSource::dataSource(TableViewRef tableView,
                                                                                         DelegateRef delegate,
                                                                                         const MediaFilterState& filter) {
    return create<RecentlyAddedAlbumsDataSource>(std::move(tableView), std::move(delegate), filter);
}

RecentlyAddedAlbumsDataSource::RecentlyAddedAlbumsDataSource(TableViewRef tableView, DelegateRef delegate,
                                                             const MediaFilterState& filter)
    : AlbumsDataSource(std::move(tableView), std::move(delegate), filter) {
    // Before the first child is chosen, so that the list starts on one of its own two sub types.
    setRecentlyAddedMode(true);
    // The collage header is shown unless the tweaks exist and switch it off, so missing tweaks
    // leave it on.
    auto tweaks = UITweaks::sharedTweaks();
    setShouldShowHeader(!(tweaks && tweaks->disableCollageHeaderImages()));
}

// The base class finishes its own setup first, and the random header image is then set on top of
// it.
void RecentlyAddedAlbumsDataSource::didConstruct() {
    AlbumsDataSource::didConstruct();
    setUseRandomCollageHeaderImage(true);
}

// Draws from the active child, so the albums come from whichever of the two sub types is on
// screen. The result is true even when nothing could be played, which keeps the caller from
// starting some other shuffle.
bool RecentlyAddedAlbumsDataSource::handleShufflePlaybackRequest() {
    auto child = activeDataSource();
    std::vector<AudioEntity::Ptr> first;
    if (child) {
        for (const auto& object : child->allItems()) {
            // The size is tested before adding, so at most 50 entries are collected. Objects
            // without an entity are skipped and do not count: with 60 objects of which the first 5
            // have none, objects 6 to 55 are the candidates. A shorter list simply offers all its
            // entities.
            if (first.size() == kShuffleAmong) break;
            if (auto entity = entityOf(object)) first.push_back(entity);
        }
    }
    // With no candidates nothing is picked, and the check below skips playback.
    auto picked = randomObject(first, random_ ? *random_ : defaultRandom());
    if (picked) DataSourceEnvironment::playAudioEntity(*picked);
    return true;
}

// ---- artists

std::shared_ptr<ArtistsDataSource> ArtistsDataSource::dataSource(TableViewRef tableView, DelegateRef delegate,
                                                                 const MediaFilterState& filter) {
    return create<ArtistsDataSource>(std::move(tableView), std::move(delegate), filter);
}

// Newest is left out on purpose of this list although makeChildForSubType handles it, so the two
// methods do not cover the same set.
std::vector<std::uint64_t> ArtistsDataSource::subTypesAvailable() const {
    return {DataSourceSubTypeAll, DataSourceSubTypeRandom, DataSourceSubTypeStarred, DataSourceSubTypeCached};
}

std::string ArtistsDataSource::titleForSubType(std::uint64_t subType) const {
    return titleIn(artistTitles(), subType).value_or(BrowseViewControllerDataSource::titleForSubType(subType));
}

std::optional<std::string> ArtistsDataSource::title() const { return titleIn(artistTitles(), activeSubType()); }

BrowseViewControllerDataSource::Ptr ArtistsDataSource::makeChildForSubType(std::uint64_t subType) {
    const auto artists = DataSourceEnvironment::roots().mediaRoot;
    switch (subType) {
        case DataSourceSubTypeAll: return container(artists);
        case DataSourceSubTypeRandom: return configured(container(artists), 0, true);
        case DataSourceSubTypeStarred: return configured(container(artists), DataSourceRefreshHintStarredItems, false, true);
        // An ordinary artists container sorted by creation time, latest first. It has no shuffle,
        // starred or offline flag, so the sort is all that sets it apart from all artists.
        case DataSourceSubTypeNewest: {
            auto list = container(artists);
            if (list) list->setOverrideSortDescriptor(platform::SortDescriptor("createdTime", false));
            return list;
        }
        case DataSourceSubTypeCached: return withFooter(configured(container(artists), 0, false, false, true), kNoCachedItems);
        default: return nullptr;
    }
}

// ---- folders

std::shared_ptr<FoldersDataSource> FoldersDataSource::dataSource(TableViewRef tableView, DelegateRef delegate,
                                                                 const MediaFilterState& filter) {
    return create<FoldersDataSource>(std::move(tableView), std::move(delegate), filter);
}

std::vector<std::uint64_t> FoldersDataSource::subTypesAvailable() const {
    return {DataSourceSubTypeAll, DataSourceSubTypeRandom, DataSourceSubTypeStarred, DataSourceSubTypeCached};
}

// itemTitles() is virtual and picks the table, so FolderDataSource gets the "Items" wording from
// this same method.
std::string FoldersDataSource::titleForSubType(std::uint64_t subType) const {
    return titleIn(folderTitles(itemTitles()), subType).value_or(BrowseViewControllerDataSource::titleForSubType(subType));
}

std::optional<std::string> FoldersDataSource::title() const { return titleIn(folderTitles(itemTitles()), activeSubType()); }

// The one point where the root folder is chosen. FolderDataSource overrides it with its presented
// entity and so reuses makeChildForSubType unchanged.
AudioEntity::Ptr FoldersDataSource::folder() const { return DataSourceEnvironment::roots().mediaRootFolder; }

// Works on whatever folder() returns, the root folder or a single one. Starred and cached carry
// their own footer messages, as these two can be empty while the folder itself is not.
BrowseViewControllerDataSource::Ptr FoldersDataSource::makeChildForSubType(std::uint64_t subType) {
    const auto shown = folder();
    switch (subType) {
        case DataSourceSubTypeAll: return container(shown);
        case DataSourceSubTypeRandom: return configured(container(shown), 0, true);
        case DataSourceSubTypeStarred:
            return withFooter(configured(container(shown), DataSourceRefreshHintStarredItems, false, true), kStarHint);
        case DataSourceSubTypeCached: return withFooter(configured(container(shown), 0, false, false, true), kNoCachedItems);
        default: return nullptr;
    }
}

std::shared_ptr<FolderDataSource> FolderDataSource::dataSourceForFolder(const AudioEntity::Ptr& folder,
                                                                        TableViewRef tableView, DelegateRef delegate,
                                                                        const MediaFilterState& filter) {
    return create<FolderDataSource>(folder, std::move(tableView), std::move(delegate), filter);
}

FolderDataSource::FolderDataSource(const AudioEntity::Ptr& folder, TableViewRef tableView, DelegateRef delegate,
                                   const MediaFilterState& filter)
    : FoldersDataSource(std::move(tableView), std::move(delegate), filter) {
    // Set before the first child is chosen: the child is the folder's from the start.
    setPresentedEntity(folder);
}

// Shuffling needs at least two children: a folder with 2 gets the full set including random, while
// one with 1 or 0, or no folder at all, gets the three others. The count is read on each call, so
// the answer can change once the folder's contents are loaded.
std::vector<std::uint64_t> FolderDataSource::subTypesAvailable() const {
    auto shown = presentedEntity();
    if (shown && shown->childCountValue() > 1) return FoldersDataSource::subTypesAvailable();
    return {DataSourceSubTypeAll, DataSourceSubTypeStarred, DataSourceSubTypeCached};
}

// Shows the folder's own name whatever sub type is active, in place of the table title the base
// class would give.
std::optional<std::string> FolderDataSource::title() const {
    auto shown = presentedEntity();
    return shown ? shown->name() : std::nullopt;
}

// Serves offline use as well, since offlineDataSource() forwards here; the sub type's child then
// decides what is shown. A list made with the default constructor has no folder until one is set,
// and returns null until then.
BrowseViewControllerDataSource::Ptr FolderDataSource::onlineDataSource() {
    if (!presentedEntity()) return nullptr;
    return dataSourceForCurrentFilter();
}

// ---- random songs

std::shared_ptr<RandomSongsConnectivityAdaptingDataSource>
RandomSongsConnectivityAdaptingDataSource::randomSongsConnectivityAdaptingDataSource(TableViewRef tableView,
                                                                                     DelegateRef delegate,
                                                                                     const MediaFilterState& filter) {
    return create<RandomSongsConnectivityAdaptingDataSource>(std::move(tableView), std::move(delegate), filter);
}

// The list is kept after the first successful build, so later calls return the same object and the
// random songs are not replaced by a new list each time the connection changes. If the class is
// not registered or lacks the table view form, nothing is kept and the next call tries again.
BrowseViewControllerDataSource::Ptr RandomSongsConnectivityAdaptingDataSource::onlineDataSource() {
    if (!stickyOnline_) {
        auto cls = DataSourceClass::named("ServerBasedRandomSongsDataSource");
        if (cls && cls->offers(DataSourceForm::WithTableView)) {
            DataSourceArguments arguments;
            arguments.tableView = tableView();
            arguments.delegate = delegate();
            // The filter is taken when the list is built. A later change does not come through
            // here, because the kept list is returned as it is.
            arguments.mediaFilter = mediaFilterState().copy();
            stickyOnline_ = cls->make(DataSourceForm::WithTableView, arguments);
        }
    }
    return stickyOnline_;
}

// Mirrors the online side with a local list. The two are kept in separate fields, so going offline
// and back finds both as they were.
BrowseViewControllerDataSource::Ptr RandomSongsConnectivityAdaptingDataSource::offlineDataSource() {
    if (!stickyOffline_) {
        auto tracks = DataSourceEnvironment::roots().tracksRoot;
        // Without a tracks root the field stays empty and null is returned, so a call made after
        // the root is available can still build the list.
        if (tracks) {
            auto list = BrowseAudioEntityContainerDataSource::dataSourceForAudioEntity(tracks, tableView(), delegate(),
                                                                                      mediaFilterState());
            list->setShuffle(true);
            stickyOffline_ = list;
        }
    }
    return stickyOffline_;
}

}  // namespace tonaric
