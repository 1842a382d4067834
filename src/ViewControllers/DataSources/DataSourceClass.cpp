/*
 * Keeps the process-wide table of data-source classes by name and fills it with the built-in ones.
 * A caller finds a descriptor with named() and has it build a list with make(), which runs the
 * factory stored for the requested form. registerBuiltInDataSourceClasses must run before the
 * built-in names can be found.
 */
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/Radio/RadiosDataSource.h"

#include "ViewControllers/DataSources/AudioEntityInformationDataSource.h"

namespace tonaric {

namespace {
// The function-local static is built on first use, so a registration made during static
// initialisation finds a ready map.
std::map<std::string, DataSourceClass::Ptr>& dataSourceClassRegistry() {
    static std::map<std::string, DataSourceClass::Ptr> registry;
    return registry;
}
}  // namespace

const char* dataSourceFormName(DataSourceForm form) {
    switch (form) {
        case DataSourceForm::Bare: return "bare";
        case DataSourceForm::WithTableView: return "dataSourceWithTableView";
        case DataSourceForm::ForAudioEntity: return "dataSourceForAudioEntity";
        case DataSourceForm::ForAudioEntityWithInfo: return "dataSourceForAudioEntityWithInfoControllers";
        case DataSourceForm::ForFolder: return "dataSourceForFolder";
        case DataSourceForm::ForGenres: return "dataSourceForGenres";
        case DataSourceForm::ForPlayQueue: return "dataSourceForPlayQueue";
        case DataSourceForm::WithInitialSearchResult: return "dataSourceWithInitialSearchResult";
    }
    // Reached just for a value outside the enumerators.
    return "?";
}

BrowseViewControllerDataSource::Ptr DataSourceClass::make(DataSourceForm form, const DataSourceArguments& arguments) const {
    // Null can mean a form that is not offered or a factory that refused its arguments.
    auto it = forms_.find(form);
    return it == forms_.end() ? nullptr : it->second(arguments);
}

void DataSourceClass::registerClass(Ptr dataSourceClass) {
    // A null descriptor is ignored. std::move is only a cast here, so name() is still read from a
    // full pointer to make the key before the assignment takes it over.
    if (dataSourceClass) dataSourceClassRegistry()[dataSourceClass->name()] = std::move(dataSourceClass);
}

DataSourceClass::Ptr DataSourceClass::named(const std::string& name) {
    auto& registry = dataSourceClassRegistry();
    auto it = registry.find(name);
    return it == registry.end() ? nullptr : it->second;
}

// Drops the registry's reference; a Ptr already handed out stays valid. An unknown name changes
// nothing.
void DataSourceClass::unregisterClass(const std::string& name) { dataSourceClassRegistry().erase(name); }

// The names come out sorted, as the registry is a std::map.
std::vector<std::string> DataSourceClass::registeredNames() {
    std::vector<std::string> names;
    for (const auto& [name, _] : dataSourceClassRegistry()) names.push_back(name);
    return names;
}

}  // namespace tonaric

#include "ViewControllers/DataSources/BrowseAudioEntityContainerDataSource.h"
#include "ViewControllers/DataSources/LibraryListDataSources.h"
#include "ViewControllers/DataSources/DecadeLists.h"
#include "ViewControllers/DataSources/ServerBasedCategorySearchDataSource.h"

namespace tonaric {

// Registers the container list itself and leaves the other lists to their own functions. Running
// it again replaces the container's entry instead of adding a second one.
void registerBuiltInDataSourceClasses() {
    using Container = BrowseAudioEntityContainerDataSource;
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
        Container::kClassName,
        std::map<DataSourceForm, DataSourceClass::Factory>{
            {DataSourceForm::Bare,
             [](const DataSourceArguments&) { return BrowseViewControllerDataSource::create<Container>(); }},
            {DataSourceForm::ForAudioEntity,
             [](const DataSourceArguments& a) -> BrowseViewControllerDataSource::Ptr {
                 // The children list needs an item, so a missing entity yields null, not an empty
                 // list.
                 if (!a.entity) return nullptr;
                 return Container::dataSourceForAudioEntity(a.entity, a.tableView, a.delegate, a.mediaFilter);
             }},
        }));
    registerLibraryListDataSourceClasses();
    registerLibrarySearchClasses();
    registerDecadeListClasses();
    registerPlaylistListDataSourceClasses();
    registerInformationDataSourceClasses();
    registerRadioDataSourceClasses();
}

}  // namespace tonaric
