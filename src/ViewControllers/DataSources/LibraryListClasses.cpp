// The library lists as run-time classes: the list screen's rules, CarPlay and the settings
// forms find them by name.
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/DataSources/LibraryListDataSources.h"
#include "ViewControllers/DataSources/RecentlyAddedLists.h"
#include "ViewControllers/DataSources/RecentlyStarredDataSource.h"
#include "ViewControllers/DataSources/ArtistDataSource.h"
#include "ViewControllers/DataSources/FavouritesDataSource.h"
#include "ViewControllers/DataSources/GenreDataSources.h"
#include "ViewControllers/DataSources/ServerBasedLists.h"

namespace tonaric {

namespace {
using Factories = std::map<DataSourceForm, DataSourceClass::Factory>;
using DS = BrowseViewControllerDataSource;

// The bare and the table-view forms of a list made by `create<T>`.
template <class T>
void registerTableList() {
    // Both lambdas are compiled for each T, so T must support creation without arguments as well
    // as with a table view, delegate and filter. A list that lacks either way of being made needs
    // registerScreenList or a registration written out by hand.
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
        T::kClassName,
        Factories{{DataSourceForm::Bare, [](const DataSourceArguments&) -> DS::Ptr { return DS::create<T>(); }},
                  {DataSourceForm::WithTableView, [](const DataSourceArguments& a) -> DS::Ptr {
                       // Only these three arguments are read; an entity or genres in the argument
                       // pack have no effect on a list registered here.
                       return DS::create<T>(a.tableView, a.delegate, a.mediaFilter);
                   }}}));
}

// Lists without a bare form (they are made only for a screen).
template <class T>
void registerScreenList(std::function<DS::Ptr(const DataSourceArguments&)> make) {
    // The map gets a single entry, so there is no factory to find under the Bare form. The maker
    // is passed in because these lists differ in how they are made: some have a named factory
    // function, others go through create.
    DataSourceClass::registerClass(
        std::make_shared<DataSourceClass>(T::kClassName, Factories{{DataSourceForm::WithTableView, std::move(make)}}));
}
}  // namespace

// Registers factories only: no list is made here, since each lambda runs when somebody asks for
// its form. It has to run before the lists are looked up by class name. To add a list, choose the
// helper by the forms it supports, and write the factory map out when it needs a form other than
// Bare and WithTableView.
void registerLibraryListDataSourceClasses() {
    registerTableList<SongsDataSource>();
    registerTableList<AlbumsDataSource>();
    registerTableList<RecentlyAddedAlbumsDataSource>();
    registerTableList<ArtistsDataSource>();
    registerTableList<FoldersDataSource>();
    registerTableList<RandomSongsConnectivityAdaptingDataSource>();
    // Written out because the second form is ForFolder, which neither helper offers.
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
        FolderDataSource::kClassName,
        Factories{{DataSourceForm::Bare, [](const DataSourceArguments&) -> DS::Ptr { return DS::create<FolderDataSource>(); }},
                  {DataSourceForm::ForFolder, [](const DataSourceArguments& a) -> DS::Ptr {
                       // The folder travels in the general entity argument and is handed on as it
                       // is, so a null one reaches dataSourceForFolder.
                       return FolderDataSource::dataSourceForFolder(a.entity, a.tableView, a.delegate, a.mediaFilter);
                   }}}));
    // The explicit return type turns the pointer to the concrete list into the base pointer that
    // the factory signature asks for.
    registerScreenList<RecentlyStarredDataSource>([](const DataSourceArguments& a) -> DS::Ptr {
        return RecentlyStarredDataSource::dataSource(a.tableView, a.delegate, a.mediaFilter);
    });
    registerScreenList<LocalLibraryRecentlyAddedAlbumsDataSource>([](const DataSourceArguments& a) -> DS::Ptr {
        return LocalLibraryRecentlyAddedAlbumsDataSource::recentlyAddedDataSource(a.tableView, a.delegate, a.mediaFilter);
    });
    registerScreenList<RecentlyAddedSongsDataSource>([](const DataSourceArguments& a) -> DS::Ptr {
        return RecentlyAddedSongsDataSource::recentlyAddedSongsDataSource(a.tableView, a.delegate, a.mediaFilter);
    });
    // The online child of the random songs (of a decade, a genre, the library).
    registerScreenList<ServerBasedRandomSongsDataSource>([](const DataSourceArguments& a) -> DS::Ptr {
        return DS::create<ServerBasedRandomSongsDataSource>(a.tableView, a.delegate, a.mediaFilter);
    });
    registerScreenList<LocalLibraryFrequentlyPlayedDataSource>([](const DataSourceArguments& a) -> DS::Ptr {
        return LocalLibraryFrequentlyPlayedDataSource::frequentlyPlayedDataSource(a.tableView, a.delegate, a.mediaFilter);
    });
    // The artist page, the favourites and the genre lists.
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
        ArtistDataSource::kClassName,
        Factories{{DataSourceForm::Bare, [](const DataSourceArguments&) -> DS::Ptr { return DS::create<ArtistDataSource>(); }},
                  {DataSourceForm::ForAudioEntity, [](const DataSourceArguments& a) -> DS::Ptr {
                       // The form being registered does not guarantee a list: without an entity
                       // the factory answers null, and the caller has to allow for that.
                       if (!a.entity) return nullptr;
                       return ArtistDataSource::dataSourceForAudioEntity(a.entity, a.tableView, a.delegate, a.mediaFilter);
                   }}}));
    registerTableList<FavouritesDataSource>();
    // Has the same two forms as registerTableList gives, but the table view form goes through the
    // list's own dataSource function instead of create, so the helper does not fit.
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
        GenresDataSource::kClassName,
        Factories{{DataSourceForm::Bare, [](const DataSourceArguments&) -> DS::Ptr { return DS::create<GenresDataSource>(); }},
                  {DataSourceForm::WithTableView, [](const DataSourceArguments& a) -> DS::Ptr {
                       return GenresDataSource::dataSource(a.tableView, a.delegate, a.mediaFilter);
                   }}}));
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
        GenreDataSource::kClassName,
        Factories{{DataSourceForm::Bare, [](const DataSourceArguments&) -> DS::Ptr { return DS::create<GenreDataSource>(); }},
                  {DataSourceForm::ForGenres, [](const DataSourceArguments& a) -> DS::Ptr {
                       // The genres come from their own argument, not from the entity, and stand
                       // before the filter in this call, unlike the order in the other factories.
                       return GenreDataSource::dataSourceWithTableView(a.tableView, a.delegate, a.genres, a.mediaFilter);
                   }}}));
    registerTableList<AudioBooksDataSource>();
    // The server's own lists the library lists name.
    registerScreenList<ServerBasedRandomSongsDataSource>([](const DataSourceArguments& a) -> DS::Ptr {
        return DS::create<ServerBasedRandomSongsDataSource>(a.tableView, a.delegate, a.mediaFilter);
    });
    // These server lists are created with the same three arguments as the table lists, yet use the
    // screen helper, so that no Bare form is offered for them.
    registerScreenList<ServerBasedRecentlyPlayedAlbumsDataSource>([](const DataSourceArguments& a) -> DS::Ptr {
        return DS::create<ServerBasedRecentlyPlayedAlbumsDataSource>(a.tableView, a.delegate, a.mediaFilter);
    });
    registerScreenList<ServerBasedFrequentlyPlayedAlbumsDataSource>([](const DataSourceArguments& a) -> DS::Ptr {
        return DS::create<ServerBasedFrequentlyPlayedAlbumsDataSource>(a.tableView, a.delegate, a.mediaFilter);
    });
    registerScreenList<ServerBasedRecentlyAddedAlbumsDataSource>([](const DataSourceArguments& a) -> DS::Ptr {
        return DS::create<ServerBasedRecentlyAddedAlbumsDataSource>(a.tableView, a.delegate, a.mediaFilter);
    });
}

}  // namespace tonaric
