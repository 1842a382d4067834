#pragma once
// DataSourceClass: a list data-source class as something chosen at run time. Each concrete
// list registers one descriptor under its class name (the name its user-default keys use),
// listing the construction forms the class itself offers; an initialiser it merely inherits
// from a base does not count. Callers (the list screen, CarPlay, the settings) look a class up
// by name and ask whether it offers a form before they use it; a class that is not registered
// (yet) is simply not there.
//
//   Bare                          plain construction: only the sub-type catalogue, titles
//                                 and defaults are read
//   WithTableView                 (table view, delegate, filter): lists not tied to an item
//   ForAudioEntity                (item, table view, delegate, filter): the children of an item
//   ForAudioEntityWithInfo        (item, artist and album information controllers, table
//                                 view, delegate): the information page
//   ForFolder                     (folder, table view, delegate, filter)
//   ForGenres                     (table view, delegate, genre names, filter)
//   ForPlayQueue                  (table view, delegate): the play queue, no filter
//   WithInitialSearchResult       (table view, delegate, search category, filter)
//
// Threads: register and look up on the main thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Application/ControllerServices.h"
#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"

namespace tonaric {

enum class DataSourceForm {
    Bare,
    WithTableView,
    ForAudioEntity,
    ForAudioEntityWithInfo,
    ForFolder,
    ForGenres,
    ForPlayQueue,
    WithInitialSearchResult,
};
const char* dataSourceFormName(DataSourceForm form);

// Everything a construction form may take; each form reads its own part.
struct DataSourceArguments {
    BrowseViewControllerDataSource::TableViewRef tableView;
    BrowseViewControllerDataSource::DelegateRef delegate;
    MediaFilterState mediaFilter;
    AudioEntity::Ptr entity;
    std::vector<std::string> genres;
    std::shared_ptr<LibrarySearchResult> searchResult;
    std::shared_ptr<ApplicationService> artistInfoController, albumInfoController;
};

class DataSourceClass {
public:
    using Ptr = std::shared_ptr<const DataSourceClass>;
    using Factory = std::function<BrowseViewControllerDataSource::Ptr(const DataSourceArguments&)>;

    DataSourceClass(std::string name, std::map<DataSourceForm, Factory> forms)
        : name_(std::move(name)), forms_(std::move(forms)) {}

    const std::string& name() const { return name_; }
    bool offers(DataSourceForm form) const { return forms_.count(form) != 0; }
    // A new data source made by that form; null when the class does not offer it.
    BrowseViewControllerDataSource::Ptr make(DataSourceForm form, const DataSourceArguments& arguments) const;

    // ---- the registry
    // Registers (or replaces) the class under its name.
    static void registerClass(Ptr dataSourceClass);
    static Ptr named(const std::string& name);
    // Forgets a class (tests).
    static void unregisterClass(const std::string& name);
    static std::vector<std::string> registeredNames();

private:
    std::string name_;
    std::map<DataSourceForm, Factory> forms_;
};

// The classes of this folder: the container list and the library lists.
void registerBuiltInDataSourceClasses();
// The playlist, podcast and bookmark lists (PlaylistListClasses.cpp).
void registerPlaylistListDataSourceClasses();

}  // namespace tonaric
