/*
 * Builds the browsing lists for genres and for what a genre holds. Each list names its sub types
 * from a fixed title table and makes one child list per sub type on request, usually a container
 * over a library root that is then set to shuffled, starred or offline. The genre list drops the
 * media folder from each filter it is handed, while a single genre's list keeps the filter and
 * passes its genre names on to the child. The audio book list reuses that second path with fixed
 * genre names and swaps in its own titles and a shorter choice of sub types.
 */
#include "ViewControllers/DataSources/GenreDataSources.h"

#include <map>

#include "Application/UITweaks.h"
#include "Categories/StringHelpers.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/DataSources/LibraryListDataSources.h"
#include "ViewControllers/DataSources/LocalizedFormat.h"

namespace tonaric {

namespace {
// The format holds a %@ where genreTitle() puts the genre's name; the short title does without the
// name.
struct GenreTitles {
    const char* format;
    const char* shortTitle;
};

// The keys double as the sub types that GenresDataSource::makeChildForSubType() accepts, so a new
// sub type needs an entry here before it can get a child.
const std::map<std::uint64_t, const char*>& genresListTitles() {
    static const std::map<std::uint64_t, const char*> titles{{DataSourceSubTypeAll, "All genres"},
                                                             {DataSourceSubTypeBySize, "Genres by size"},
                                                             {DataSourceSubTypeStarred, "Starred genres"}};
    return titles;
}

const std::map<std::uint64_t, GenreTitles>& genreListTitles() {
    static const std::map<std::uint64_t, GenreTitles> titles{
        {DataSourceSubTypeAll, {"All %@ Albums", "All Albums"}},
        {DataSourceSubTypeRandom, {"Random %@ Albums", "Random Albums"}},
        {DataSourceSubTypeStarred, {"Starred %@ Albums", "Starred Albums"}},
        {DataSourceSubTypeCached, {"Cached %@ Albums", "Cached Albums"}},
        {DataSourceSubTypeAllSecondary, {"All %@ Songs", "All Songs"}},
        {DataSourceSubTypeRandomSecondary, {"Random %@ Songs", "Random Songs"}},
        {DataSourceSubTypeStarredSecondary, {"Starred %@ Songs", "Starred Songs"}},
        {DataSourceSubTypeCachedSecondary, {"Cached %@ Songs", "Cached Songs"}}};
    return titles;
}

const std::map<std::uint64_t, const char*>& audioBookTitles() {
    static const std::map<std::uint64_t, const char*> titles{{DataSourceSubTypeAll, "All Audio Books"},
                                                             {DataSourceSubTypeRandom, "Random Audio Books"},
                                                             {DataSourceSubTypeStarred, "Starred Audio Books"},
                                                             {DataSourceSubTypeCached, "Cached Audio Books"}};
    return titles;
}

// An unknown sub type gives no value rather than an empty title, which lets callers fall back to
// the base class's title or refuse to build a child.
std::optional<std::string> genreTitleIn(const std::map<std::uint64_t, const char*>& titles, std::uint64_t subType) {
    auto found = titles.find(subType);
    return found == titles.end() ? std::nullopt : std::optional<std::string>(found->second);
}
}  // namespace

// ---- the genres

std::shared_ptr<GenresDataSource> GenresDataSource::dataSource(TableViewRef tableView, DelegateRef delegate,
                                                               const MediaFilterState& filter) {
    // The folder is cleared on a copy, as the caller's filter is const. Only this factory strips
    // it at creation; the inherited constructor takes a filter as it is.
    auto withoutFolder = filter.copy();
    withoutFolder.setMediaFolderId(std::nullopt);
    return create<GenresDataSource>(std::move(tableView), std::move(delegate), withoutFolder);
}

// The starred list is offered only while a starring mode is set. With mode 0, or with no tweaks
// object at all, two sub types remain.
std::vector<std::uint64_t> GenresDataSource::subTypesAvailable() const {
    auto tweaks = UITweaks::sharedTweaks();
    if (tweaks && tweaks->starringMode() != 0)
        return {DataSourceSubTypeAll, DataSourceSubTypeBySize, DataSourceSubTypeStarred};
    return {DataSourceSubTypeAll, DataSourceSubTypeBySize};
}

std::string GenresDataSource::titleForSubType(std::uint64_t subType) const {
    return genreTitleIn(genresListTitles(), subType).value_or(BrowseViewControllerDataSource::titleForSubType(subType));
}

std::optional<std::string> GenresDataSource::title() const { return genreTitleIn(genresListTitles(), activeSubType()); }

// A negated "either of these", so the predicate keeps a genre whose name is neither of the two.
platform::Predicate GenresDataSource::predicateForRemovingPodcastsAndAudioBooks() {
    return !(platform::key("genre") == platform::AttributeValue(std::string("Audio Book")) ||
             platform::key("genre") == platform::AttributeValue(std::string("Podcast")));
}

// Repeats for later filter changes what dataSource() does at creation; without it, the first
// change of folder would bring the folder back into the children's filter.
void GenresDataSource::updateMediaFilter(const MediaFilterState& filter) {
    auto withoutFolder = filter.copy();
    withoutFolder.setMediaFolderId(std::nullopt);
    SubTypeChildrenDataSource::updateMediaFilter(withoutFolder);
}

BrowseViewControllerDataSource::Ptr GenresDataSource::makeChildForSubType(std::uint64_t subType) {
    if (!genreTitleIn(genresListTitles(), subType)) return nullptr;
    auto list = container(DataSourceEnvironment::roots().genresRoot);
    if (!list) return nullptr;
    // Set before the sub type is looked at, so the list by size and the starred list leave out the
    // same genres as the full one.
    list->setOverridePredicate(predicateForRemovingPodcastsAndAudioBooks());
    if (subType == DataSourceSubTypeBySize)
        // The repository keeps a genre's song count in its track number.
        list->setOverrideSortDescriptor(platform::SortDescriptor("trackNo", false));
    if (subType == DataSourceSubTypeStarred) list->setStarredItemsOnly(true);
    return list;
}

// ---- one genre, or several

std::shared_ptr<GenreDataSource> GenreDataSource::dataSourceWithTableView(TableViewRef tableView, DelegateRef delegate,
                                                                          const std::vector<std::string>& genres,
                                                                          const MediaFilterState& filter) {
    return create<GenreDataSource>(std::move(tableView), std::move(delegate), genres, filter);
}

// The first name becomes the single genre, used for titles and for the check in
// onlineDataSource(), while the whole list goes along as the set. For two names, genre() is the
// first and genres() holds both. An empty list leaves the single genre unset.
GenreDataSource::GenreDataSource(TableViewRef tableView, DelegateRef delegate, const std::vector<std::string>& genres,
                                 const MediaFilterState& filter)
    : SubTypeChildrenDataSource(std::move(tableView), std::move(delegate), filter) {
    // Set before the first child is chosen (at the end of construction).
    if (!genres.empty()) setGenre(genres.front());
    setGenres(genres);
}

std::vector<std::uint64_t> GenreDataSource::subTypesAvailable() const {
    return {DataSourceSubTypeAll,     DataSourceSubTypeRandom,           DataSourceSubTypeStarred,
            DataSourceSubTypeCached,  DataSourceSubTypeRandomSecondary,  DataSourceSubTypeStarredSecondary,
            DataSourceSubTypeCachedSecondary};
}

// The title names only the single genre, even when the list covers several. For the genre "Jazz"
// and the random albums, the format "Random %@ Albums" becomes "Random Jazz Albums".
std::optional<std::string> GenreDataSource::genreTitle(std::uint64_t subType) const {
    auto found = genreListTitles().find(subType);
    if (found == genreListTitles().end()) return std::nullopt;
    return fillFormat(found->second.format, genre().value_or(std::string()));
}

std::string GenreDataSource::titleForSubType(std::uint64_t subType) const {
    return genreTitle(subType).value_or(BrowseViewControllerDataSource::titleForSubType(subType));
}

std::optional<std::string> GenreDataSource::shortTitleForSubType(std::uint64_t subType) const {
    auto found = genreListTitles().find(subType);
    return found == genreListTitles().end() ? std::nullopt : std::optional<std::string>(found->second.shortTitle);
}

std::optional<std::string> GenreDataSource::title() const { return genreTitle(activeSubType()); }

// Without a genre there is nothing to narrow a child by, so none is given. The offline variant
// forwards here too, so connectivity does not change which child is picked at this level.
BrowseViewControllerDataSource::Ptr GenreDataSource::onlineDataSource() {
    if (!genre()) return nullptr;
    return dataSourceForCurrentFilter();
}

// Picks the source by sub type, then hands the genre to whichever child came out. A sub type
// outside the cases, or a root that yields no container, gives null.
BrowseViewControllerDataSource::Ptr GenreDataSource::makeChildForSubType(std::uint64_t subType) {
    const auto roots = DataSourceEnvironment::roots();
    BrowseViewControllerDataSource::Ptr child;
    switch (subType) {
        case DataSourceSubTypeAll:
        case DataSourceSubTypeRandom:
        case DataSourceSubTypeStarred:
        case DataSourceSubTypeCached: {
            auto albums = container(roots.albumsRoot);
            if (!albums) return nullptr;
            // Each setting is assigned from a comparison, so it is set either way and at most one
            // is on. Random gives shuffle on, starred off and offline off; the plain list has all
            // three off.
            albums->setShuffle(subType == DataSourceSubTypeRandom);
            albums->setStarredItemsOnly(subType == DataSourceSubTypeStarred);
            albums->setOfflineMode(subType == DataSourceSubTypeCached);
            child = albums;
            break;
        }
        case DataSourceSubTypeAllSecondary:
        case DataSourceSubTypeStarredSecondary:
        case DataSourceSubTypeCachedSecondary: {
            auto songs = container(roots.tracksRoot);
            if (!songs) return nullptr;
            songs->setStarredItemsOnly(subType == DataSourceSubTypeStarredSecondary);
            // Only the starred songs carry a hint about what to refresh; the other song lists
            // state explicitly that they have none.
            songs->setRefreshHint(subType == DataSourceSubTypeStarredSecondary ? DataSourceRefreshHintStarredItems
                                                                               : DataSourceRefreshHintNone);
            songs->setOfflineMode(subType == DataSourceSubTypeCachedSecondary);
            child = songs;
            break;
        }
        case DataSourceSubTypeRandomSecondary:
            // Random songs come from a source of their own instead of a shuffled track container,
            // so the table, delegate and current filter are handed over here.
            child = RandomSongsConnectivityAdaptingDataSource::randomSongsConnectivityAdaptingDataSource(
                tableView(), delegate(), mediaFilterState());
            break;
        default: return nullptr;
    }
    if (!child) return nullptr;
    // Done once after the switch so that albums, songs and random songs are all narrowed alike. A
    // new case only has to set the child.
    child->setGenre(genre());
    child->setGenres(genres());
    return child;
}

// ---- audio books

std::shared_ptr<AudioBooksDataSource> AudioBooksDataSource::dataSource(TableViewRef tableView, DelegateRef delegate,
                                                                       const MediaFilterState& filter) {
    return create<AudioBooksDataSource>(std::move(tableView), std::move(delegate), filter);
}

// The fixed names take the place of a user's choice, so the base class builds the children with no
// special case for audio books.
AudioBooksDataSource::AudioBooksDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter)
    : GenreDataSource(std::move(tableView), std::move(delegate), audioBookGenresArray(), filter) {}

// Only the album sub types are kept; the song variants of the base class are not offered.
std::vector<std::uint64_t> AudioBooksDataSource::subTypesAvailable() const {
    return {DataSourceSubTypeAll, DataSourceSubTypeRandom, DataSourceSubTypeStarred, DataSourceSubTypeCached};
}

// Both title methods bypass genreTitle(), which would name the first genre of the fixed list. The
// fallback also goes straight to the root class, past GenreDataSource.
std::string AudioBooksDataSource::titleForSubType(std::uint64_t subType) const {
    return genreTitleIn(audioBookTitles(), subType).value_or(BrowseViewControllerDataSource::titleForSubType(subType));
}

std::optional<std::string> AudioBooksDataSource::title() const { return genreTitleIn(audioBookTitles(), activeSubType()); }

}  // namespace tonaric
