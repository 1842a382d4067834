#pragma once
// SearchSummaryDataSource: the library search. While the user types, one row per category
// with its number of matches, counted on the device ("Local") or asked of the server
// ("Server"), chosen by a segmented control in the section header. Offline the control is
// grey, disabled and shows Local, and the local counts answer whatever was chosen; the choice
// comes back when the server is reachable again. Both children are kept once made, each with
// its last results. The choice is the list's sub type plus one (1 Local, 2 Server), kept as
// the last used one.
//
// Threads: main thread only.

#include <memory>

#include "ViewControllers/DataSources/ConnectivityAdaptingDataSource.h"
#include "ViewControllers/DataSources/LibrarySearchSummaries.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/SegmentedControl.h"

namespace tonaric {

class SearchSummaryDataSource : public ConnectivityAdaptingDataSource {
public:
    static constexpr const char* kClassName = "SearchSummaryDataSource";
    static constexpr const char* kHeaderReuseIdentifier = "hdr-reuse-id";
    static constexpr double kHeaderHeight = 40;
    enum SearchType : std::uint64_t { Local = 0, Server = 1 };

    static std::shared_ptr<SearchSummaryDataSource> dataSource(TableViewRef tableView, DelegateRef delegate,
                                                               const MediaFilterState& filter);
    static std::uint64_t searchTypeToDatasourceSubtype(std::uint64_t searchType) { return searchType + 1; }
    static std::uint64_t datasourceSubtypeToSearchType(std::uint64_t subType) { return subType - 1; }

    SearchSummaryDataSource() = default;  // bare: the sub types and titles (settings)
    SearchSummaryDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    const char* className() const override { return kClassName; }

    std::uint64_t searchType() const { return searchType_; }
    const std::shared_ptr<LocalLibrarySearchSummaryDataSource>& localSearchDataSource();
    const std::shared_ptr<ServerBasedSearchSummaryDataSource>& serverSearchDataSource();
    std::shared_ptr<platform::ui::View> headerView() const { return headerView_; }
    std::shared_ptr<platform::ui::SegmentedControl> searchTypeSegmentedControl() const { return control_.lock(); }

    BrowseViewControllerDataSource::Ptr onlineDataSource() override;
    BrowseViewControllerDataSource::Ptr offlineDataSource() override;
    std::vector<std::uint64_t> subTypesAvailable() const override { return {1, 2}; }
    std::string titleForSubType(std::uint64_t subType) const override;
    std::optional<std::string> title() const override { return std::string("Search"); }
    bool supportsSearch() const override { return true; }
    bool shouldEnableDataSourceFilter() const override { return false; }

    std::shared_ptr<platform::ui::View> viewForHeaderInSection(int section) override;
    double heightForHeaderInSection(int) const override { return kHeaderHeight; }

    void setupDataSourceForCurrentConnectivity() override;
    void setupSegmentedControlForCurrentConnectivity();
    void searchTypeSelectionChanged();

protected:
    void didConstruct() override;
    void switchToDataSourceSubType(std::uint64_t, std::uint64_t) override {}

private:
    std::uint64_t searchType_ = Local;
    bool constructed_ = false;
    std::shared_ptr<LocalLibrarySearchSummaryDataSource> local_;
    std::shared_ptr<ServerBasedSearchSummaryDataSource> server_;
    std::shared_ptr<platform::ui::View> headerView_;
    std::weak_ptr<platform::ui::SegmentedControl> control_;
    platform::ObserverToken selectionToken_;
};

}  // namespace tonaric
