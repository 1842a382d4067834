/*
 * Shows one child list per sub-type, building each child when its sub-type is first needed and
 * keeping it in dataSources_ for later switches. dataSourceForCurrentFilter finds or builds the
 * child, and switchToDataSourceSubType puts it in place and fetches if needed. The helpers
 * container and registeredList build children with this list's table view, delegate and media
 * filter.
 */
#include "ViewControllers/DataSources/SubTypeChildrenDataSource.h"

#include "Logging/Log.h"
#include "ViewControllers/DataSources/DataSourceClass.h"

namespace tonaric {

BrowseViewControllerDataSource::Ptr SubTypeChildrenDataSource::dataSourceForCurrentFilter() {
    if (choosingInitialSubType_) return nullptr;
    if (dataSources_) {
        auto found = dataSources_->find(activeSubType());
        if (found != dataSources_->end()) return found->second;
    } else {
        // The first child is built once: the sub-type switch that setting the initial sub
        // type runs does not build (or activate) one of its own.
        choosingInitialSubType_ = true;
        // The flag must cover this whole call, since the switch it sets off comes back into this
        // class.
        setActiveSubType(firstSubType());
        choosingInitialSubType_ = false;
        dataSources_.emplace();
    }
    // A null child is not stored, so the next request for this sub-type tries again.
    auto child = makeChildForSubType(activeSubType());
    if (!child) return nullptr;
    // Only a newly built child gets the filter here; a stored one was returned above unchanged.
    if (handsChildrenItsFilter()) child->updateMediaFilter(mediaFilterState());
    (*dataSources_)[activeSubType()] = child;
    return child;
}

void SubTypeChildrenDataSource::switchToDataSourceSubType(std::uint64_t, std::uint64_t) {
    if (choosingInitialSubType_) return;
    // The fetch runs only if the switch reports success, and the reload only if the fetch does
    // too.
    if (switchToDataSource(dataSourceForCurrentFilter()) && performFetchIfNeeded(nullptr)) reloadTableViewData();
}

std::shared_ptr<BrowseAudioEntityContainerDataSource> SubTypeChildrenDataSource::container(
    const AudioEntity::Ptr& container) const {
    if (!container) return nullptr;
    return BrowseAudioEntityContainerDataSource::dataSourceForAudioEntity(container, tableView(), delegate(),
                                                                         mediaFilterState());
}

BrowseViewControllerDataSource::Ptr SubTypeChildrenDataSource::registeredList(const std::string& className) const {
    auto cls = DataSourceClass::named(className);
    // An unknown name, or a class that cannot be built from a table view, is logged and gives
    // null.
    if (!cls || !cls->offers(DataSourceForm::WithTableView)) {
        TN_LOG("browse", kLogError, "no list class %s for %s", className.c_str(), this->className());
        return nullptr;
    }
    DataSourceArguments arguments;
    arguments.tableView = tableView();
    arguments.delegate = delegate();
    arguments.mediaFilter = mediaFilterState().copy();
    return cls->make(DataSourceForm::WithTableView, arguments);
}

}  // namespace tonaric
