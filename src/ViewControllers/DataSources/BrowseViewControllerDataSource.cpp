/*
 * Holds the machinery the lists share: construction, fetching on demand, redrawing the table,
 * activation and the footer. Subclasses supply rows through virtual methods, and the code here
 * calls those, so it also works for lists that keep their content elsewhere. A refetch runs
 * reinitFetch first, then performFetch, and the table is redrawn if that succeeds. The table and
 * the delegate are weak references that are locked at each use and may be absent.
 */
#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"

#include <algorithm>
#include <cstdio>

#include "Themes/Views/TNTableViewInfoHeaderFooterView.h"

namespace tonaric {

namespace {
constexpr const char* kNoItemsOffline = "No items available in offline mode";
}  // namespace

BrowseViewControllerDataSource::BrowseViewControllerDataSource() { commonInit({}, {}, MediaFilterState()); }

BrowseViewControllerDataSource::BrowseViewControllerDataSource(TableViewRef tableView, DelegateRef delegate,
                                                               const MediaFilterState& filter) {
    commonInit(std::move(tableView), std::move(delegate), filter);
}

BrowseViewControllerDataSource::BrowseViewControllerDataSource(const AudioEntity::Ptr& entity, TableViewRef tableView,
                                                               DelegateRef delegate, const MediaFilterState& filter) {
    commonInit(std::move(tableView), std::move(delegate), filter);
    // Kept as a weak reference, so configuredEntity() gives null once nobody else holds the
    // entity.
    configuredEntity_ = entity;
}

BrowseViewControllerDataSource::~BrowseViewControllerDataSource() {
    // Invalidated and not just released, so the timer stops even if something else still holds it.
    if (headerImageUpdateTimer_) headerImageUpdateTimer_->invalidate();
}

void BrowseViewControllerDataSource::commonInit(TableViewRef tableView, DelegateRef delegate,
                                                const MediaFilterState& filter) {
    tableView_ = std::move(tableView);
    delegate_ = std::move(delegate);
    mediaFilterState_ = filter.copy();
    // These flags start as false in the class and are switched on here, before a subclass
    // constructor's body runs, which can therefore switch them off again.
    supportsSearch_ = true;
    shouldAllowHeaderUserInteractions_ = true;
    noDataMessageOffline_ = kNoItemsOffline;
}

// ---- content

std::size_t BrowseViewControllerDataSource::numberOfItems() const {
    // Counts section 0 alone; a list with more sections has to override this. The clamp keeps a
    // negative row count from becoming a huge unsigned number.
    return static_cast<std::size_t>(std::max(0, numberOfRowsInSection(0)));
}

double BrowseViewControllerDataSource::heightForHeaderInSection(int section) const {
    // The presence of a title decides, so an empty string still gets the 24 points.
    return titleForHeaderInSection(section) ? 24.0 : 0.0;
}

std::vector<IndexPath> BrowseViewControllerDataSource::indexPathsOfObjectsPassingTest(const ObjectTest& test) const {
    std::vector<IndexPath> found;
    bool stop = false;
    const int sections = numberOfSections();
    for (int s = 0; s < sections && !stop; ++s) {
        const int rows = numberOfRowsInSection(s);
        for (int r = 0; r < rows && !stop; ++r) {
            const IndexPath path{s, r};
            // The row that sets stop is still added if its test returned true. With sections of 3
            // and 2 rows and stop set at row 1 of section 0, neither row 2 nor section 1 is read.
            if (test(objectAtIndexPath(path), stop)) found.push_back(path);
        }
    }
    return found;
}

std::optional<std::string> BrowseViewControllerDataSource::navigationTitle() const {
    if (navigationTitle_ && !navigationTitle_->empty()) return navigationTitle_;
    return title();
}

BasePlaylist::Ptr BrowseViewControllerDataSource::playlistForItemsAtIndexPath(const IndexPath&, std::int64_t) {
    return nullptr;
}

// ---- fetching

bool BrowseViewControllerDataSource::performFetchIfNeeded(platform::Error* error) {
    // An earlier fetch counts as success, so a caller who wants fresh content must call
    // reinitFetch first.
    if (didPerformFetch()) return true;
    const bool ok = performFetch(error);
    if (!error) didPerformFetch_ = true;
    return ok;
}

void BrowseViewControllerDataSource::reinitForCurrentConnectivity() {
    reinitFetch();
    // When the fetch fails the table is not told to reload.
    if (performFetch(nullptr)) reloadTableViewData();
}

void BrowseViewControllerDataSource::updateMediaFilter(const MediaFilterState& filter) {
    // Stored before any fetch, so that the fetch reads the new filter. A list that has not fetched
    // yet just keeps it for later.
    mediaFilterState_ = filter.copy();
    // Asked through the virtual: a list with children fetches through the child, and its own
    // flag stays unset. The rows on screen are replaced, as a tab's list stays on screen.
    if (didPerformFetch()) {
        // Without this, performFetchIfNeeded would find the list already fetched and return at
        // once.
        reinitFetch();
        if (performFetchIfNeeded(nullptr)) reloadTableViewData();
    }
}

void BrowseViewControllerDataSource::reloadTableViewData() {
    auto table = tableView();
    if (!table) return;
    table->reloadData();
    // The footer is built from the message as it stands, so configureFooterMessage must have run
    // before. With no message this sets null and removes the footer.
    table->setTableFooterView(tableFooterView());
}

// ---- activation

void BrowseViewControllerDataSource::activateWithTableView(TableViewRef tableView) {
    tableView_ = std::move(tableView);
    auto d = delegate();
    if (d && d->implementsWasActivated()) d->dataSourceWasActivated(*this);
    // Locked again because the callback above may have replaced or released the delegate.
    d = delegate();
    if (refreshHint_ != 0 && d && d->implementsRefreshHint()) d->dataSourceRefreshHint(*this, refreshHint_);
}

void BrowseViewControllerDataSource::deactivate() {
    // Let go before the delegate is told, so tableView() is already null inside its callback.
    tableView_.reset();
    auto d = delegate();
    if (d && d->implementsWasDeactivated()) d->dataSourceWasDeactivated(*this);
}

// ---- footer

void BrowseViewControllerDataSource::configureFooterMessage() {
    // Depends on the current rows, hence the call after each fetch. Any item at all clears the
    // message.
    if (numberOfItems() != 0)
        tableFooterMessage_.reset();
    else
        tableFooterMessage_ = offlineMode_ ? noDataMessageOffline_ : noDataMessage_;
}

std::shared_ptr<platform::ui::View> BrowseViewControllerDataSource::tableFooterView() const {
    return tableFooterViewWithMessage(tableFooterMessage_);
}

std::shared_ptr<platform::ui::View> BrowseViewControllerDataSource::tableFooterViewWithMessage(
    const std::optional<std::string>& text) const {
    if (!text || text->empty()) return nullptr;
    auto table = tableView();
    // A table 200 points wide gives 200, one of 375 gives 280, and without a table the full 280 is
    // used.
    const double width = table ? std::min(table->bounds().size.width, kFooterMaxWidth) : kFooterMaxWidth;
    return TNTableViewInfoHeaderFooterView::initWithText(*text, width);
}

// ---- descriptions

std::string BrowseViewControllerDataSource::debugDescription() const {
    char head[96];
    // snprintf cuts a long class name to fit the buffer instead of writing past it.
    std::snprintf(head, sizeof head, "<%s %p>", className(), static_cast<const void*>(this));
    return std::string(head) + " " + (offlineMode_ ? "offline" : "online");
}

std::any BrowseViewControllerDataSource::valueForKey(std::string_view key) const {
    return platform::Observable::valueForKey(key);
}

}  // namespace tonaric
