// The radio lists as run-time classes: the music library's radio row and the radio tab name
// the stations list, whose add button names the directory.
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/Radio/AddRadioStationsDataSource.h"
#include "ViewControllers/Radio/RadiosDataSource.h"

namespace tonaric {

namespace {
using DS = BrowseViewControllerDataSource;

template <class T>
void registerRadioList() {
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
        T::kClassName,
        std::map<DataSourceForm, DataSourceClass::Factory>{
            {DataSourceForm::Bare, [](const DataSourceArguments&) -> DS::Ptr { return DS::create<T>(); }},
            {DataSourceForm::WithTableView, [](const DataSourceArguments& a) -> DS::Ptr {
                 return T::dataSource(a.tableView, a.delegate, a.mediaFilter);
             }}}));
}
}  // namespace

void registerRadioDataSourceClasses() {
    registerRadioList<RadiosDataSource>();
    registerRadioList<AddRadioStationsDataSource>();
}

}  // namespace tonaric
