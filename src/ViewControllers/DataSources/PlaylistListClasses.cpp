// The playlist, podcast and bookmark lists as run-time classes: the list screen's rules,
// CarPlay and the settings forms find them by name.
#include "ViewControllers/DataSources/BookmarksDataSource.h"
#include "ViewControllers/DataSources/BrowsePlaylistContainerDataSource.h"
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/DataSources/PlaylistDataSource.h"
#include "ViewControllers/DataSources/PodcastsContainerDataSource.h"

namespace tonaric {

namespace {
using Factories = std::map<DataSourceForm, DataSourceClass::Factory>;
using DS = BrowseViewControllerDataSource;

// The bare form and the for-item form of a list made by its `dataSourceForAudioEntity`.
template <class T, bool Bare>
void registerItemList() {
    Factories forms{{DataSourceForm::ForAudioEntity, [](const DataSourceArguments& a) -> DS::Ptr {
                         if (!a.entity) return nullptr;
                         return T::dataSourceForAudioEntity(a.entity, a.tableView, a.delegate, a.mediaFilter);
                     }}};
    if constexpr (Bare) forms[DataSourceForm::Bare] = [](const DataSourceArguments&) -> DS::Ptr { return DS::create<T>(); };
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(T::kClassName, std::move(forms)));
}
}  // namespace

void registerPlaylistListDataSourceClasses() {
    registerItemList<PlaylistDataSource, false>();
    registerItemList<BrowsePlaylistContainerDataSource, true>();
    registerItemList<PodcastsContainerDataSource, true>();
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
        BookmarksDataSource::kClassName,
        Factories{{DataSourceForm::Bare, [](const DataSourceArguments&) -> DS::Ptr { return DS::create<BookmarksDataSource>(); }},
                  {DataSourceForm::WithTableView, [](const DataSourceArguments& a) -> DS::Ptr {
                       return BookmarksDataSource::dataSource(a.tableView, a.delegate, a.mediaFilter);
                   }}}));
}

}  // namespace tonaric
