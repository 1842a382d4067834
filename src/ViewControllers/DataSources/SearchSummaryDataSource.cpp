/*
 * Runs a search through one of two child data sources and lets a segmented control in the section
 * header switch between them. searchType_ holds the user's choice and decides what
 * onlineDataSource returns, while offlineDataSource ignores it. didConstruct settles the choice
 * before the first connectivity setup. A change of segment then travels from the observer to
 * searchTypeSelectionChanged, which stores it and runs that setup again. Offline the control and
 * searchType_ may differ, so code that needs the choice must read searchType_ and not the control.
 */
#include "ViewControllers/DataSources/SearchSummaryDataSource.h"

#include <algorithm>

#include "Themes/AppColors.h"
#include "platform/ui/TableViewCell.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr double kControlWidth = 220;

// The header keeps its control centred at whatever width the table gives it (sideways too).
class SearchTypeHeaderView : public ui::TableViewHeaderFooterView {
public:
    using TableViewHeaderFooterView::TableViewHeaderFooterView;
    void layoutSubviews() override {
        // The base lays out first, so that the frame set below is the one that remains.
        TableViewHeaderFooterView::layoutSubviews();
        const auto bounds = this->bounds();
        for (const auto& sub : contentView()->subviews())
            if (sub->isKindOfClass("SegmentedControl")) {
                // A control that has no height yet still gets 28 points.
                const double height = std::max(sub->frame().size.height, 28.0);
                sub->setFrame({(bounds.size.width - kControlWidth) / 2, (bounds.size.height - height) / 2, kControlWidth,
                               height});
            }
    }
};
}  // namespace

std::shared_ptr<SearchSummaryDataSource> SearchSummaryDataSource::dataSource(TableViewRef tableView, DelegateRef delegate,
                                                                             const MediaFilterState& filter) {
    return create<SearchSummaryDataSource>(std::move(tableView), std::move(delegate), filter);
}

SearchSummaryDataSource::SearchSummaryDataSource(TableViewRef tableView, DelegateRef delegate,
                                                 const MediaFilterState& filter)
    : ConnectivityAdaptingDataSource(std::move(tableView), std::move(delegate), filter) {
    setSupportsSearch(true);
    setShouldStartInSearchMode(true);
}

void SearchSummaryDataSource::didConstruct() {
    ConnectivityAdaptingDataSource::didConstruct();
    if (auto table = tableView())
        table->registerHeaderFooter(kHeaderReuseIdentifier, [](const std::string& id) {
            return std::make_shared<SearchTypeHeaderView>(id);
        });
    // Only sub type 2 selects Server. Any other value, 0 included, becomes Local and is written
    // back as sub type 1.
    const auto subType = initialSubType();
    searchType_ = subType == searchTypeToDatasourceSubtype(Server) ? Server : Local;
    setInitialDataSourceSubType(searchTypeToDatasourceSubtype(searchType_));
    setNavigationTitle(std::string("Search"));
    // searchTypeSelectionChanged ignores reports until this is set, so it comes after searchType_
    // has its starting value.
    constructed_ = true;
    setupDataSourceForCurrentConnectivity();
}

const std::shared_ptr<LocalLibrarySearchSummaryDataSource>& SearchSummaryDataSource::localSearchDataSource() {
    // The child is made on first use, and the filter state is read at that moment only.
    if (!local_) local_ = LocalLibrarySearchSummaryDataSource::dataSource(tableView(), delegate(), mediaFilterState());
    return local_;
}

const std::shared_ptr<ServerBasedSearchSummaryDataSource>& SearchSummaryDataSource::serverSearchDataSource() {
    if (!server_) server_ = ServerBasedSearchSummaryDataSource::dataSource(tableView(), delegate(), mediaFilterState());
    return server_;
}

BrowseViewControllerDataSource::Ptr SearchSummaryDataSource::onlineDataSource() {
    if (searchType_ != Local) return serverSearchDataSource();
    return localSearchDataSource();
}

// searchType_ stays untouched here, which is how a choice of Server survives a spell offline.
BrowseViewControllerDataSource::Ptr SearchSummaryDataSource::offlineDataSource() { return localSearchDataSource(); }

std::string SearchSummaryDataSource::titleForSubType(std::uint64_t subType) const {
    if (subType == 1) return "Local";
    if (subType == 2) return "Server";
    return {};
}

std::shared_ptr<ui::View> SearchSummaryDataSource::viewForHeaderInSection(int) {
    // The header is built once. Later calls return the same view, so the selection is kept and no
    // second observer is added.
    if (headerView_) return headerView_;
    auto table = tableView();
    // The lower bound keeps the control's x from going negative while the table has no width yet:
    // with width 0 the header is 220 wide and x is 0.
    const double width = std::max(table ? table->bounds().size.width : 0.0, kControlWidth);
    std::shared_ptr<ui::View> header = table ? table->dequeueReusableHeaderFooterView(kHeaderReuseIdentifier) : nullptr;
    if (!header) header = std::make_shared<SearchTypeHeaderView>(kHeaderReuseIdentifier);
    header->setFrame({0, 0, width, kHeaderHeight});
    header->setAccessibilityIdentifier("searchTypeHeader");
    auto control = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"Local", "Server"});
    control->setAccessibilityIdentifier("searchTypeControl");
    control->sizeToFit();
    const auto size = control->frame().size;
    const double height = std::max(size.height, 28.0);
    // A table 320 wide and a control 32 high give x = (320 - 220) / 2 = 50 and y = (40 - 32) / 2 =
    // 4.
    control->setFrame({(width - kControlWidth) / 2, (kHeaderHeight - height) / 2, kControlWidth, height});
    // The enum values double as segment indices, so the order of the titles above must stay Local,
    // Server.
    control->setSelectedSegmentIndex(static_cast<int>(searchType_));
    // In the content view: the theme gives the header a background view, which lies above
    // anything added to the header itself.
    if (auto* themed = dynamic_cast<ui::TableViewHeaderFooterView*>(header.get()))
        themed->contentView()->addSubview(control);
    else
        header->addSubview(control);
    headerView_ = header;
    control_ = control;
    // Needs control_, so it follows that assignment. It comes before the observer is added, so
    // showing Local while offline is not reported as a selection.
    setupSegmentedControlForCurrentConnectivity();
    // The data source owns the header and thereby the control. A strong reference in the control's
    // observer would close a cycle and keep them all alive.
    std::weak_ptr<BrowseViewControllerDataSource> weakSelf = weakDataSource();
    selectionToken_ = control->observe("selectedSegmentIndex", platform::ObserveOptions::New,
                                       [weakSelf](const platform::ObservedChange&) {
                                           if (auto self = std::static_pointer_cast<SearchSummaryDataSource>(weakSelf.lock()))
                                               self->searchTypeSelectionChanged();
                                       });
    return headerView_;
}

void SearchSummaryDataSource::setupDataSourceForCurrentConnectivity() {
    // During construction there is no control yet, and the second step then does nothing.
    ConnectivityAdaptingDataSource::setupDataSourceForCurrentConnectivity();
    setupSegmentedControlForCurrentConnectivity();
}

void SearchSummaryDataSource::setupSegmentedControlForCurrentConnectivity() {
    auto control = control_.lock();
    if (!control) return;
    if (offlineMode()) {
        // Disabled before the index changes: searchTypeSelectionChanged stores an index only from
        // an enabled control. In the other order, showing Local here could overwrite a stored
        // choice of Server.
        control->setEnabled(false);
        control->setTintColor(platform::graphics::Color::lightGrayColor());
        if (control->selectedSegmentIndex() != Local) control->setSelectedSegmentIndex(Local);
    } else {
        control->setEnabled(true);
        control->setTintColor(tonaric_blue());
        // searchType_ is the source here, so a report of this change finds both equal and returns
        // early.
        if (control->selectedSegmentIndex() != static_cast<int>(searchType_))
            control->setSelectedSegmentIndex(static_cast<int>(searchType_));
    }
}

void SearchSummaryDataSource::searchTypeSelectionChanged() {
    auto control = control_.lock();
    if (!control || !constructed_) return;
    const int selected = control->selectedSegmentIndex();
    if (selected == static_cast<int>(searchType_)) return;
    // A negative index means no segment is selected and must not be cast to the unsigned type. A
    // disabled control was changed by the offline setup, not by the user.
    if (control->isEnabled() && selected >= 0) {
        searchType_ = static_cast<std::uint64_t>(selected);
        setActiveSubType(searchTypeToDatasourceSubtype(searchType_));
    }
    // The choice has to be stored by now, because onlineDataSource picks the child from
    // searchType_.
    setupDataSourceForCurrentConnectivity();
    const auto text = searchString().value_or("");
    auto child = activeDataSource();
    // A child that already holds the current text keeps its results and is simply shown again.
    // Only a child with another text, or none, needs a fetch, and an empty text asks for nothing.
    if (!text.empty() && child && child->searchString().value_or("") != text) performFetch(nullptr);
    reloadTableViewData();
}

}  // namespace tonaric
