#pragma once
// How a list screen picks its data source, once, when its view loads: the first rule that
// applies makes it. Rules 1-4 use the class the screen was given (by the construction form the
// class offers: the information form, the for-item form when there is an item, the table
// form; else none); rules 5-19 name a class by the search result or the item shown (the
// library's roots by identity, then by item type, then the container list). A named class
// that is not registered leaves the screen without a data source, as does a class that does
// not offer the form its rule uses.
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "Application/ControllerServices.h"
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/DataSources/LibrarySearchResult.h"

namespace tonaric {

// The library's containers of the selected server, compared by identity.
struct BrowseContainers {
    AudioEntity::Ptr playlists, playQueue, tracksRoot, albumsRoot, mediaRoot, genresRoot, podcastsRoot, mediaRootFolder;
};

struct BrowseDataSourceChoiceInput {
    AudioEntity::Ptr presentedEntity;
    DataSourceClass::Ptr dataSourceClass;
    std::shared_ptr<LibrarySearchResult> initialSearchResult;
    BrowseContainers containers;
    MediaFilterState filter;
    BrowseViewControllerDataSource::TableViewRef tableView;
    BrowseViewControllerDataSource::DelegateRef delegate;
    std::shared_ptr<ApplicationService> artistInfoController, albumInfoController;
    bool useDefaultArtistDataSourceSubType = false;
};

struct BrowseDataSourceChoice {
    int rule = 0;              // 0: no rule applied (nothing to show)
    std::string className;     // the class the rule names or was given
    DataSourceForm form = DataSourceForm::Bare;
    BrowseViewControllerDataSource::Ptr dataSource;  // none when the class is missing or lacks the form
};

// One row of the rule table, for listings and tests.
struct BrowseDataSourceRule {
    int number;
    const char* condition;
    const char* className;  // empty for the rules over the given class
    DataSourceForm form;
};
const std::vector<BrowseDataSourceRule>& browseDataSourceRules();

BrowseDataSourceChoice chooseBrowseDataSource(const BrowseDataSourceChoiceInput& input);

}  // namespace tonaric
