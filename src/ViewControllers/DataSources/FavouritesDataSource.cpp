/*
 * Shows the starred items of the library by kind, one child list per sub type, and starts shuffled
 * playback for the kind on screen. A static table supplies titles, entity types and empty-list
 * messages; makeChildForSubType picks the list, and the starred ones share a single sort order
 * kept in the UI tweaks. That order is applied when a child is made, when the filter is adapted
 * and when the user changes it. The starring mode, also a tweak, decides whether playlists, radios
 * and genres are offered.
 */
#include "ViewControllers/DataSources/FavouritesDataSource.h"

#include <map>

#include "Application/UITweaks.h"
#include "DeepLinks/QuickActionsManager.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/DataSources/RecentlyStarredDataSource.h"
#include "ViewControllers/DataSources/ServerBasedLists.h"

namespace tonaric {

namespace {
// Describes one sub type to the screen. The footer may be null, so it must be checked, or the kind
// ruled out, before it becomes a std::string.
struct FavouritesKind {
    const char* title;
    std::int32_t entityType;
    const char* footer;  // what an empty list says (none for the server's lists)
};

// The English text of the favourite-radios quick action's title.
constexpr const char* kFavouriteRadiosTitle = "Favourite Radios";

// Keyed by sub type numbers whose names come from other lists: DataSourceSubTypeNewest stands for
// starred playlists here, and DataSourceSubTypeRecentlyPlayed for starred genres. Go by the rows,
// not by the constants.
const std::map<std::uint64_t, FavouritesKind>& favouritesKinds() {
    static const std::map<std::uint64_t, FavouritesKind> kinds{
        {DataSourceSubTypeStarredSecondary,
         {"Recently Starred", AudioEntityTypeTrack, "When you 'star' songs, albums or artists, they will appear here..."}},
        {DataSourceSubTypeAll, {"Starred Songs", AudioEntityTypeTrack, "When you 'star' tracks,\nthey will appear here..."}},
        {DataSourceSubTypeRandom, {"Starred Albums", AudioEntityTypeAlbum, "When you 'star' albums,\nthey will appear here..."}},
        {DataSourceSubTypeStarred,
         {"Starred Artists", AudioEntityTypeArtist, "When you 'star' artists,\nthey will appear here..."}},
        {DataSourceSubTypeNewest,
         {"Starred Playlists", AudioEntityTypePlaylist, "When you 'star' playlists,\nthey will appear here..."}},
        {DataSourceSubTypeStarredTertiary,
         {kFavouriteRadiosTitle, AudioEntityTypeRadioStation, "When you 'star' radiostations,\nthey will appear here..."}},
        {DataSourceSubTypeRecentlyPlayed,
         {"Starred Genres", AudioEntityTypeGenre, "When you 'star' genres,\nthey will appear here..."}},
        {DataSourceSubTypeFrequentlyPlayed, {"Frequently played", AudioEntityTypeAlbum, nullptr}}};
    return kinds;
}

const FavouritesKind* favouritesKind(std::uint64_t subType) {
    auto found = favouritesKinds().find(subType);
    return found == favouritesKinds().end() ? nullptr : &found->second;
}

// Recently starred and frequently played have no container here, because makeChildForSubType
// builds them from classes of their own.
AudioEntity::Ptr starredContainer(std::uint64_t subType) {
    const auto roots = DataSourceEnvironment::roots();
    switch (subType) {
        case DataSourceSubTypeAll: return roots.tracksRoot;
        case DataSourceSubTypeRandom: return roots.albumsRoot;
        case DataSourceSubTypeStarred: return roots.mediaRoot;
        case DataSourceSubTypeNewest: return roots.playlists;
        case DataSourceSubTypeStarredTertiary: return roots.radioStations;
        case DataSourceSubTypeRecentlyPlayed: return roots.genresRoot;
        default: return nullptr;
    }
}

// Without tweaks the headers stay enabled.
bool collageHeadersDisabled() {
    auto tweaks = UITweaks::sharedTweaks();
    return tweaks && tweaks->disableCollageHeaderImages();
}
}  // namespace

std::shared_ptr<FavouritesDataSource> FavouritesDataSource::dataSource(TableViewRef tableView, DelegateRef delegate,
                                                                       const MediaFilterState& filter) {
    return create<FavouritesDataSource>(std::move(tableView), std::move(delegate), filter);
}

FavouritesDataSource::FavouritesDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter)
    : SubTypeChildrenDataSource(std::move(tableView), std::move(delegate), filter) {
    setAudioEntityTypeForSubTypeDeterminesFilterImage(true);
    setShouldShowHeader(!collageHeadersDisabled());
}

void FavouritesDataSource::didConstruct() {
    SubTypeChildrenDataSource::didConstruct();
    setUseRandomCollageHeaderImage(!collageHeadersDisabled());
}

// Mode 1 adds playlists, radios and genres to the sub types and radios to the random pick; without
// tweaks it is off.
bool FavouritesDataSource::enhancedStarring() {
    auto tweaks = UITweaks::sharedTweaks();
    return tweaks && tweaks->starringMode() == 1;
}

// Playlists, genres and radios are listed regardless of the chosen media folder. The rule is
// applied twice, to a new child's filter and to each adapted filter; a kind added here is covered
// in both places.
bool FavouritesDataSource::ignoresMediaFolder(std::uint64_t subType) {
    return subType == DataSourceSubTypeNewest || subType == DataSourceSubTypeRecentlyPlayed ||
           subType == DataSourceSubTypeStarredTertiary;
}

std::optional<std::string> FavouritesDataSource::title() const {
    const auto* kind = favouritesKind(activeSubType());
    return kind ? std::optional<std::string>(kind->title) : std::nullopt;
}

// Eight sub types with enhanced starring, five without. The table keeps the other three either
// way, so their titles and types still resolve when they are not offered.
std::vector<std::uint64_t> FavouritesDataSource::subTypesAvailable() const {
    if (enhancedStarring())
        return {DataSourceSubTypeStarredSecondary, DataSourceSubTypeAll, DataSourceSubTypeRandom,
                DataSourceSubTypeStarred, DataSourceSubTypeNewest, DataSourceSubTypeStarredTertiary,
                DataSourceSubTypeRecentlyPlayed, DataSourceSubTypeFrequentlyPlayed};
    return {DataSourceSubTypeStarredSecondary, DataSourceSubTypeAll, DataSourceSubTypeRandom, DataSourceSubTypeStarred,
            DataSourceSubTypeFrequentlyPlayed};
}

// A sub type outside the table gets the base class's title, whereas title() answers none for it.
std::string FavouritesDataSource::titleForSubType(std::uint64_t subType) const {
    const auto* kind = favouritesKind(subType);
    return kind ? kind->title : BrowseViewControllerDataSource::titleForSubType(subType);
}

std::int32_t FavouritesDataSource::audioEntityTypeForSubType(std::uint64_t subType) const {
    const auto* kind = favouritesKind(subType);
    return kind ? kind->entityType : AudioEntityTypeRoot;
}

std::optional<std::string> FavouritesDataSource::overrideImageNameForDataSourceSubType(std::uint64_t subType) const {
    if (subType == DataSourceSubTypeStarredSecondary) return std::string("recent-small");
    return std::nullopt;
}

BrowseViewControllerDataSource::Ptr FavouritesDataSource::makeChildForSubType(std::uint64_t subType) {
    if (subType == DataSourceSubTypeStarredSecondary) {
        auto recent = RecentlyStarredDataSource::dataSource(tableView(), delegate(), mediaFilterState());
        // The conversion relies on this kind's row having a footer. Online and offline get the
        // same text, so the hint about starring shows in both cases.
        const std::string footer = favouritesKind(subType)->footer;
        recent->setNoDataTableFooterMessage(footer);
        recent->setNoDataTableFooterMessageOffline(footer);
        return recent;
    }
    // Has to leave before the footer is read below: this is the one row whose footer is null, and
    // building a std::string from null is undefined.
    if (subType == DataSourceSubTypeFrequentlyPlayed)
        return create<ServerBasedFrequentlyPlayedAlbumsDataSource>(tableView(), delegate(), mediaFilterState());
    const auto* kind = favouritesKind(subType);
    auto list = kind ? container(starredContainer(subType)) : nullptr;
    if (!list) return nullptr;
    list->setStarredItemsOnly(true);
    list->setRefreshHint(DataSourceRefreshHintStarredItems);
    list->setNoDataTableFooterMessage(std::string(kind->footer));
    if (ignoresMediaFolder(subType)) {
        // Works on a copy and hands it back through updateMediaFilter, so only this child loses
        // the folder and the other lists keep theirs.
        auto filter = list->mediaFilterState().copy();
        filter.setMediaFolderId(std::nullopt);
        list->updateMediaFilter(filter);
    }
    // A child made after the user chose an order would otherwise start in the default one.
    setupSortOrderForDataSource(list, sortOrder());
    return list;
}

// Does more than return a filter: it also gives the active child the stored order, which may have
// changed while another sub type was on screen.
MediaFilterState FavouritesDataSource::adaptMediaFilterForCurrentDataSource(const MediaFilterState& filter) const {
    auto adapted = SubTypeChildrenDataSource::adaptMediaFilterForCurrentDataSource(filter);
    if (ignoresMediaFolder(activeSubType())) adapted.setMediaFolderId(std::nullopt);
    setupSortOrderForDataSource(activeDataSource(), sortOrder());
    return adapted;
}

// The base class switches first, so that a delegate rebuilding its header asks about the new sub
// type. Switching to the same sub type requests nothing.
void FavouritesDataSource::switchToDataSourceSubType(std::uint64_t newSubType, std::uint64_t oldSubType) {
    SubTypeChildrenDataSource::switchToDataSourceSubType(newSubType, oldSubType);
    // The header's buttons depend on the kind (the sort button is only for starred lists).
    auto d = delegate();
    if (d && d->implementsRequestsHeaderUpdate() && newSubType != oldSubType) d->dataSourceRequestsHeaderUpdate(*this);
}

bool FavouritesDataSource::performFetch(platform::Error* error) {
    const bool fetched = SubTypeChildrenDataSource::performFetch(error);
    auto child = activeDataSource();
    // The frequently played list gets no message from the table, so when it is empty offline it is
    // told to set up its own. This comes after the fetch because the number of items is only known
    // then.
    if (child && activeSubType() == DataSourceSubTypeFrequentlyPlayed && child->offlineMode() &&
        child->numberOfItems() == 0)
        child->configureFooterMessage();
    return fetched;
}

// ---- order

std::vector<std::uint64_t> FavouritesDataSource::sortOrderAvailable() const {
    // Recently starred and frequently played have a fixed order, so they offer no choice, and
    // neither does an unknown sub type.
    const auto subType = activeSubType();
    if (subType == DataSourceSubTypeStarredSecondary || subType == DataSourceSubTypeFrequentlyPlayed ||
        !favouritesKind(subType))
        return {};
    return {SortOrderDefault, SortOrderRecentlyStarred};
}

std::uint64_t FavouritesDataSource::sortOrder() const {
    auto tweaks = UITweaks::sharedTweaks();
    return tweaks ? tweaks->favouritesSortOrderConfig() : SortOrderDefault;
}

// One setting serves all starred kinds. Only the active child is reordered now; the others receive
// the order when they are made or when their filter is next adapted. Without tweaks the choice
// reaches the active child but is not kept.
void FavouritesDataSource::setSortOrder(std::uint64_t order) {
    if (auto tweaks = UITweaks::sharedTweaks()) tweaks->setFavouritesSortOrderConfig(order);
    setupSortOrderForDataSource(activeDataSource(), order);
}

// A missing child, or one that is not a container list, is left as it is. An order other than the
// two known ones changes nothing either.
void FavouritesDataSource::setupSortOrderForDataSource(const BrowseViewControllerDataSource::Ptr& child,
                                                       std::uint64_t order) {
    auto list = std::dynamic_pointer_cast<BrowseAudioEntityContainerDataSource>(child);
    if (!list) return;
    if (order == SortOrderRecentlyStarred)
        list->setOverrideSortDescriptors(
            {platform::SortDescriptor("starredDate", false), platform::SortDescriptor("providerId", false)});
    else if (order == SortOrderDefault)
        list->setOverrideSortDescriptors({});
}

// ---- shuffle

std::uint64_t FavouritesDataSource::pickRandomQuickAction() const {
    std::vector<std::uint64_t> kinds{QuickActionFavouriteAlbums, QuickActionFavouriteArtist,
                                     QuickActionFavouritePlaylist, QuickActionFavouriteSongs};
    if (enhancedStarring()) kinds.push_back(QuickActionFavouriteRadios);
    return randomObject(kinds, random()).value_or(QuickActionFavouriteAlbums);
}

// Draws from the first kShuffleAmong entities of the active list, in list order. Rows that hold no
// entity are skipped and do not use up the limit.
bool FavouritesDataSource::playRandomItem() {
    std::vector<AudioEntity::Ptr> first;
    if (auto child = activeDataSource()) {
        for (const auto& object : child->allItems()) {
            if (first.size() == kShuffleAmong) break;
            if (auto entity = entityOf(object)) first.push_back(entity);
        }
    }
    // An empty list picks nothing; the request still counts as handled.
    if (auto picked = randomObject(first, random())) DataSourceEnvironment::playAudioEntity(*picked);
    return true;
}

// True tells the caller the request was dealt with, false that the sub type is unknown here.
// Songs, albums, artists, playlists and radios each have a matching quick action; genres and
// frequently played albums use their own helpers.
bool FavouritesDataSource::handleShufflePlaybackRequest() {
    switch (activeSubType()) {
        case DataSourceSubTypeAll: DataSourceEnvironment::runQuickAction(QuickActionFavouriteSongs); return true;
        case DataSourceSubTypeRandom: DataSourceEnvironment::runQuickAction(QuickActionFavouriteAlbums); return true;
        case DataSourceSubTypeStarred: DataSourceEnvironment::runQuickAction(QuickActionFavouriteArtist); return true;
        case DataSourceSubTypeNewest: DataSourceEnvironment::runQuickAction(QuickActionFavouritePlaylist); return true;
        case DataSourceSubTypeStarredTertiary: DataSourceEnvironment::runQuickAction(QuickActionFavouriteRadios); return true;
        case DataSourceSubTypeRecentlyPlayed: return playRandomGenre();
        case DataSourceSubTypeFrequentlyPlayed: return playRandomAlbum();
        // This list mixes kinds, so a kind is drawn first and its quick action does the rest.
        case DataSourceSubTypeStarredSecondary: DataSourceEnvironment::runQuickAction(pickRandomQuickAction()); return true;
        default: return false;
    }
}

}  // namespace tonaric
