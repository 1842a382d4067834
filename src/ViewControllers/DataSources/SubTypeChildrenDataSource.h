#pragma once
// SubTypeChildrenDataSource: the pattern the library lists share on top of the
// connectivity-adapting base. Each offers a short ordered set of sub types, builds one child
// list per sub type the first time that sub type is shown, keeps it for as long as the list
// lives (switching back reuses it with everything it fetched) and hands it to the base as both
// its online and its offline child; what differs offline is decided by the child and by the
// base's cached sub types.
//
// A subclass names its sub types, their titles and the child of each (`makeChildForSubType`);
// a sub type it does not serve gives no child and no title.
//
// Threads: main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ViewControllers/DataSources/BrowseAudioEntityContainerDataSource.h"
#include "ViewControllers/DataSources/ConnectivityAdaptingDataSource.h"

namespace tonaric {

class SubTypeChildrenDataSource : public ConnectivityAdaptingDataSource {
public:
    using ConnectivityAdaptingDataSource::ConnectivityAdaptingDataSource;
    using Children = std::map<std::uint64_t, BrowseViewControllerDataSource::Ptr>;

    // The child of the active sub type, built on first request; none for an unknown sub type.
    BrowseViewControllerDataSource::Ptr dataSourceForCurrentFilter();
    BrowseViewControllerDataSource::Ptr onlineDataSource() override { return dataSourceForCurrentFilter(); }
    BrowseViewControllerDataSource::Ptr offlineDataSource() override { return dataSourceForCurrentFilter(); }
    // The children built so far; none before the first is asked for.
    const std::optional<Children>& dataSources() const { return dataSources_; }

protected:
    virtual BrowseViewControllerDataSource::Ptr makeChildForSubType(std::uint64_t subType) = 0;
    // The sub type the first child is built for (the artist page may start on its default).
    virtual std::uint64_t firstSubType() const { return initialSubType(); }
    // Hands the finished child the list's filter (the albums list does).
    virtual bool handsChildrenItsFilter() const { return false; }
    void switchToDataSourceSubType(std::uint64_t newSubType, std::uint64_t oldSubType) override;

    // ---- helpers for the children's tables
    // A container list over `container` with the list's table view, delegate and filter.
    std::shared_ptr<BrowseAudioEntityContainerDataSource> container(const AudioEntity::Ptr& container) const;
    // A list of a class registered by name in its table-view form; none (logged) when the
    // class is not there.
    BrowseViewControllerDataSource::Ptr registeredList(const std::string& className) const;

private:
    std::optional<Children> dataSources_;
    bool choosingInitialSubType_ = false;
};

}  // namespace tonaric
