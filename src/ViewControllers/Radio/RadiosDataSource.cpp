/*
 * Lists the user's radio stations through one child list, and hides them while a player other than
 * this device's is active. The flag available_ decides this: the section count, item count and
 * footer each read it before asking the base class. It is set once at construction and again on
 * each player change, after which the table and its footer are refreshed. The child is left alone
 * throughout, so its rows are back as soon as the flag is.
 */
#include "ViewControllers/Radio/RadiosDataSource.h"

#include "Application/ApplicationState.h"
#include "Logging/Log.h"
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"

namespace tonaric {

std::shared_ptr<RadiosDataSource> RadiosDataSource::dataSource(TableViewRef tableView, DelegateRef delegate,
                                                               const MediaFilterState& filter) {
    return create<RadiosDataSource>(std::move(tableView), std::move(delegate), filter);
}

void RadiosDataSource::didConstruct() {
    SubTypeChildrenDataSource::didConstruct();
    auto state = DataSourceEnvironment::application();
    setIsAvailableForCurrentAudioPlayer(RadioAvailability::availableForCurrentAudioPlayer(state));
    // shared_from_this needs an owning shared pointer, so this can't be done in the constructor.
    // The callback holds a weak pointer because the observation's token belongs to this object: a
    // strong one could keep the object, and so the observation, alive.
    std::weak_ptr<RadiosDataSource> weak = std::static_pointer_cast<RadiosDataSource>(shared_from_this());
    availability_.observe(state, [weak] {
        if (auto self = weak.lock()) self->reloadForCurrentAudioPlayer();
    });
}

std::string RadiosDataSource::titleForSubType(std::uint64_t subType) const {
    return subType == DataSourceSubTypeAll ? "Radio Stations" : "";
}

std::optional<std::string> RadiosDataSource::dataSourceForAddingItems() const { return std::string("AddRadioStationsDataSource"); }

MediaFilterState RadiosDataSource::adaptMediaFilterForCurrentDataSource(const MediaFilterState& filter) const {
    auto adapted = SubTypeChildrenDataSource::adaptMediaFilterForCurrentDataSource(filter);
    // Cleared after the base class has adapted the filter, so a folder it passes on is removed
    // too.
    adapted.setMediaFolderId(std::nullopt);
    return adapted;
}

BrowseViewControllerDataSource::Ptr RadiosDataSource::makeChildForSubType(std::uint64_t subType) {
    if (subType != DataSourceSubTypeAll) return nullptr;
    auto state = DataSourceEnvironment::application();
    // Without an application state a null container is passed on, and a missing child ends in
    // nullptr below.
    auto child = container(state ? state->radioStations() : nullptr);
    if (!child) return nullptr;
    // Shown, the list has the server's stations reloaded and their missing icons looked up.
    child->setRefreshHint(DataSourceRefreshHintRadioStations);
    child->setOverrideShowSectionIndex(false);
    return child;
}

int RadiosDataSource::numberOfSections() const { return available_ ? SubTypeChildrenDataSource::numberOfSections() : 0; }

std::size_t RadiosDataSource::numberOfItems() const { return available_ ? SubTypeChildrenDataSource::numberOfItems() : 0; }

std::shared_ptr<platform::ui::View> RadiosDataSource::tableFooterView() const {
    if (available_) return SubTypeChildrenDataSource::tableFooterView();
    return tableFooterViewWithMessage(std::string(kOnlyOnDeviceMessage));
}

void RadiosDataSource::setIsAvailableForCurrentAudioPlayer(bool available) {
    // available_ starts as true, so a list made while the device's own player is active returns
    // here and leaves the footer message as it was.
    if (available == available_) return;
    available_ = available;
    setNoDataTableFooterMessage(available ? std::nullopt : std::optional<std::string>(kOnlyOnDeviceMessage));
}

void RadiosDataSource::reloadForCurrentAudioPlayer() {
    // The flag must change before the reload, because the table's counts depend on it. The player
    // is asked for afresh, since the change callback passes no value. The reload and the footer
    // update run even if the flag stays the same, as when one remote player replaces another.
    setIsAvailableForCurrentAudioPlayer(RadioAvailability::availableForCurrentAudioPlayer(DataSourceEnvironment::application()));
    TN_LOG("dbg", kLogInfo, "isAvailableForCurrentAudioPlayer = %d", available_ ? 1 : 0);
    reloadTableViewData();
    // The footer says why the list is empty, or goes with the reason.
    if (auto table = tableView()) table->setTableFooterView(tableFooterView());
}

}  // namespace tonaric
