// The library search as run-time classes: the search tab, the library menu and the settings
// find the summary by name, and the list screen opens a server category by its form.
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/DataSources/SearchSummaryDataSource.h"
#include "ViewControllers/DataSources/ServerBasedCategorySearchDataSource.h"

namespace tonaric {

void registerLibrarySearchClasses() {
    using Factories = std::map<DataSourceForm, DataSourceClass::Factory>;
    using DS = BrowseViewControllerDataSource;
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
        SearchSummaryDataSource::kClassName,
        Factories{{DataSourceForm::Bare, [](const DataSourceArguments&) -> DS::Ptr { return DS::create<SearchSummaryDataSource>(); }},
                  {DataSourceForm::WithTableView, [](const DataSourceArguments& a) -> DS::Ptr {
                       return SearchSummaryDataSource::dataSource(a.tableView, a.delegate, a.mediaFilter);
                   }}}));
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
        ServerBasedCategorySearchDataSource::kClassName,
        Factories{{DataSourceForm::WithInitialSearchResult, [](const DataSourceArguments& a) -> DS::Ptr {
                       if (!a.searchResult) return nullptr;
                       return ServerBasedCategorySearchDataSource::dataSource(a.tableView, a.delegate, a.searchResult,
                                                                             a.mediaFilter);
                   }}}));
}

}  // namespace tonaric
