/*
 * Shows rows from a data source while holding cells only for those on screen. Counts are read once
 * after a data source is set, rebuildLayout turns them and the heights into running offsets, and
 * the rect and hit queries answer from these. On each layout pass layoutVisibleContent compares
 * the rows in view with visible_, recycles the cells that left and asks the data source for new
 * ones, which it normally gets back through dequeueReusableCell. Setters only mark the layout as
 * stale, so the work waits for the next layout pass or geometry query. Selection lives in
 * selected_ and is copied to cells as they appear.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/KitLog.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TreeDump.h"

namespace platform::ui {

TableView::TableView(TableViewStyle style) : style_(style) {
    setFrame({0, 0, 320, 480});
    setBackgroundColor(style == TableViewStyle::Plain ? Color::whiteColor() : Color::rgb255(242, 242, 247));
    if (style == TableViewStyle::Grouped) sectionHeaderHeight_ = sectionFooterHeight_ = 18;
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
    // The table is taken off the old source's list, and entries of tables that no longer exist are
    // swept out on the way, so the old source stops reporting its changes here.
    if (auto old = dataSource_.lock())
        std::erase_if(old->tables_, [this](const auto& t) { return t.expired() || t.lock().get() == this; });
    dataSource_ = std::move(dataSource);
    registerWithDataSource();
    // Makes the next ensureLayout read the counts afresh. The cells go back to the pool because
    // they still show rows of the former source.
    loaded_ = false;
    recycleAllCells();
    layoutValid_ = false;
    setNeedsLayout();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
    std::shared_ptr<ScrollViewDelegate> asScroll = delegate.lock();
    // The same object also serves as the scroll view's delegate, so the two are set together.
    // Heights may come from the delegate, hence the stale layout.
    setScrollDelegate(asScroll);
    delegate_ = std::move(delegate);
    layoutValid_ = false;
    setNeedsLayout();
}

// --- cells --------------------------------------------------------------------------------

void TableView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
    cellFactories_[reuseIdentifier] = std::move(factory);
}

void TableView::registerHeaderFooter(const std::string& reuseIdentifier, HeaderFooterFactory factory) {
    headerFactories_[reuseIdentifier] = std::move(factory);
}

// Looks in four places in turn: the pool, the factories registered here, the table's own prototype
// source, and last the storyboard of the nearest view controller up the responder chain. A pooled
// cell is reset before it is handed out; a new one is not.
TableViewCellPtr TableView::dequeueReusableCell(const std::string& reuseIdentifier) {
    if (auto it = reusePool_.find(reuseIdentifier); it != reusePool_.end() && !it->second.empty()) {
        auto cell = std::move(it->second.back());
        it->second.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    TableViewCellPtr cell;
    bool fromPrototype = false;
    // A registered factory hides the table's own prototypes even if it returns null, because they
    // are tried only when no factory is found. The storyboard is still asked in that case.
    if (auto it = cellFactories_.find(reuseIdentifier); it != cellFactories_.end()) {
        cell = it->second(reuseIdentifier);
    } else if (prototypes_) {
        if (auto factory = prototypes_(reuseIdentifier)) {
            cell = factory(reuseIdentifier);
            fromPrototype = true;
        }
    }
    if (!cell) {
        // The prototypes of the storyboard of the controller the table is in.
        if (auto* vc = static_cast<ViewController*>(findNextResponderOfClass(ViewController::kClassName)))
            if (auto board = vc->storyboard())
                if (auto factory = board->cellPrototype(reuseIdentifier)) {
                    cell = factory(reuseIdentifier);
                    fromPrototype = cell != nullptr;
                }
    }
    if (!cell) {
        kitLog(KitLogLevel::Error, "no cell is registered for the reuse identifier \"" + reuseIdentifier + "\"");
        return nullptr;
    }
    // Counts cells that were really made; those taken from the pool returned earlier.
    ++cellsMade_;
    if (fromPrototype) cell->markLoadedFromPrototype();
    return cell;
}

// Works from the pool and the registered factories alone, with no storyboard lookup. An unknown
// identifier gives null and a logged error.
std::shared_ptr<TableViewHeaderFooterView> TableView::dequeueReusableHeaderFooterView(const std::string& reuseIdentifier) {
    if (auto it = headerPool_.find(reuseIdentifier); it != headerPool_.end() && !it->second.empty()) {
        auto view = std::move(it->second.back());
        it->second.pop_back();
        view->prepareForReuse();
        return view;
    }
    auto it = headerFactories_.find(reuseIdentifier);
    if (it == headerFactories_.end()) {
        kitLog(KitLogLevel::Error, "no header or footer view is registered for \"" + reuseIdentifier + "\"");
        return nullptr;
    }
    return it->second(reuseIdentifier);
}

// --- structure and layout -----------------------------------------------------------------

int TableView::numberOfRows(int section) const {
    // Answers from the stored counts without asking the data source, and gives 0 for a section out
    // of range.
    return section >= 0 && section < numberOfSections() ? rowCounts_[static_cast<std::size_t>(section)] : 0;
}

void TableView::setRowHeight(double h) {
    rowHeight_ = h;
    // Nothing is computed here, so several setters called in a row cost one rebuild at the next
    // pass.
    layoutValid_ = false;
    setNeedsLayout();
}
void TableView::setSectionHeaderHeight(double h) {
    sectionHeaderHeight_ = h;
    layoutValid_ = false;
    setNeedsLayout();
}
void TableView::setSectionFooterHeight(double h) {
    sectionFooterHeight_ = h;
    layoutValid_ = false;
    setNeedsLayout();
}
void TableView::setSectionHeaderTopPadding(double p) {
    headerTopPadding_ = p;
    layoutValid_ = false;
    setNeedsLayout();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (tableHeader_) tableHeader_->removeFromSuperview();
    tableHeader_ = std::move(view);
    if (tableHeader_) addSubview(tableHeader_);
    // rebuildLayout reads the view's height from its frame and starts the first section below it,
    // so replacing the view moves every section.
    layoutValid_ = false;
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (tableFooter_) tableFooter_->removeFromSuperview();
    tableFooter_ = std::move(view);
    if (tableFooter_) addSubview(tableFooter_);
    layoutValid_ = false;
    setNeedsLayout();
}

// The data source knows the tables that show it, to tell them about its changes. A table given
// its data source before anything held it registers once it first asks for the counts.
void TableView::registerWithDataSource() {
    auto ds = dataSource();
    auto self = std::static_pointer_cast<TableView>(weak_from_this().lock());
    if (!ds || !self) return;
    // This runs again each time the counts are read, so a table already on the list must not be
    // added twice.
    for (const auto& t : ds->tables_)
        if (t.lock() == self) return;
    ds->tables_.push_back(self);
}

void TableView::syncCountsFromDataSource() {
    // Cleared first, so a table whose data source is gone ends with no sections and does not keep
    // old counts. Negative answers are taken as 0.
    rowCounts_.clear();
    registerWithDataSource();
    auto ds = dataSource();
    if (!ds) return;
    int sections = std::max(0, ds->numberOfSections(*this));
    rowCounts_.reserve(static_cast<std::size_t>(sections));
    for (int s = 0; s < sections; ++s) rowCounts_.push_back(std::max(0, ds->numberOfRows(*this, s)));
}

// A height from the delegate is used as it is and skips the rest. Otherwise a title or a header
// view earns the section its header. The view is asked for here only to learn whether there is
// one, so the delegate can be asked again when the header is placed.
double TableView::headerHeightFor(int section) {
    auto d = delegate();
    if (d && d->implementsHeightForHeader()) return d->heightForHeader(*this, section);
    bool has = false;
    if (auto ds = dataSource(); ds && ds->titleForHeader(*this, section)) has = true;
    if (!has && d && d->viewForHeader(*this, section)) has = true;
    // With a header height of 28 and a top padding of 10 the section reserves 38;
    // layoutVisibleContent later takes the 10 off the top again, leaving 28 for the view.
    if (has) return sectionHeaderHeight_ + headerTopPadding_;
    return style_ == TableViewStyle::Grouped ? sectionHeaderHeight_ : 0;
}

double TableView::footerHeightFor(int section) {
    auto d = delegate();
    if (d && d->implementsHeightForFooter()) return d->heightForFooter(*this, section);
    if (auto ds = dataSource(); ds && ds->titleForFooter(*this, section)) return sectionFooterHeight_;
    // A grouped table keeps the gap between its sections even without a title; a plain one closes
    // it.
    return style_ == TableViewStyle::Grouped ? sectionFooterHeight_ : 0;
}

// Walks the sections from top to bottom, carrying y as the end of the last one. Row tops are
// stored relative to the start of the section's rows: heights 44, 60 and 44 give tops 0, 44 and
// 104 and a rowsHeight of 148. Moving a section therefore leaves its row tops unchanged. `known`
// may carry row heights from before, so that the delegate is not asked for them again.
void TableView::rebuildLayout(const std::vector<std::vector<double>>* known) {
    auto d = delegate();
    bool custom = d && d->implementsHeightForRow();
    layout_.assign(rowCounts_.size(), {});
    double y = tableHeader_ ? tableHeader_->frame().height() : 0;
    for (std::size_t s = 0; s < rowCounts_.size(); ++s) {
        auto& sec = layout_[s];
        int section = static_cast<int>(s);
        sec.top = y;
        sec.header = headerHeightFor(section);
        sec.rowTops.resize(static_cast<std::size_t>(rowCounts_[s]));
        double h = 0;
        // Kept heights are matched by position, so they are used only if the section has exactly
        // as many of them as it now has rows.
        const std::vector<double>* kept = known && s < known->size() && (*known)[s].size() == static_cast<std::size_t>(rowCounts_[s])
                                              ? &(*known)[s]
                                              : nullptr;
        for (int r = 0; r < rowCounts_[s]; ++r) {
            sec.rowTops[static_cast<std::size_t>(r)] = h;
            // With one height for all rows the delegate is not asked and kept heights are not
            // read.
            if (!custom) {
                h += rowHeight_;
                continue;
            }
            // NaN marks a row whose height is not known; only such rows are asked for. Without a
            // kept list that means every row.
            const double was = kept ? (*kept)[static_cast<std::size_t>(r)] : std::nan("");
            h += std::isnan(was) ? d->heightForRow(*this, {section, r}) : was;
        }
        sec.rowsHeight = h;
        sec.footer = footerHeightFor(section);
        y = sec.bottom();
    }
    if (tableFooter_) y += tableFooter_->frame().height();
    layoutValid_ = true;
    // The width the heights were worked out for; layoutSubviews compares it with the current one
    // to find out that they are stale.
    layoutWidth_ = bounds().width();
    setContentSize({bounds().width(), y});
}

void TableView::ensureLayout() {
    if (!loaded_) {
        // Set before the counts are read, so a data source that asks the table for a rect while
        // answering does not start the loading again. The layout is marked stale after the
        // reading, which throws away one built from half the counts in such a call.
        loaded_ = true;
        syncCountsFromDataSource();
        layoutValid_ = false;
    }
    if (!layoutValid_) rebuildLayout();
}

Rect TableView::rectForSection(int section) {
    ensureLayout();
    if (section < 0 || section >= numberOfSections()) return {};
    auto& s = layout_[static_cast<std::size_t>(section)];
    return {0, s.top, bounds().width(), s.bottom() - s.top};
}

Rect TableView::rectForHeaderInSection(int section) {
    ensureLayout();
    if (section < 0 || section >= numberOfSections()) return {};
    auto& s = layout_[static_cast<std::size_t>(section)];
    return {0, s.top, bounds().width(), s.header};
}

Rect TableView::rectForFooterInSection(int section) {
    ensureLayout();
    if (section < 0 || section >= numberOfSections()) return {};
    auto& s = layout_[static_cast<std::size_t>(section)];
    // The footer starts where the rows end, since rowsHeight is counted from rowsTop.
    return {0, s.rowsTop() + s.rowsHeight, bounds().width(), s.footer};
}

Rect TableView::rectForRow(const IndexPath& ip) {
    ensureLayout();
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= numberOfRows(ip.section)) return {};
    auto& s = layout_[static_cast<std::size_t>(ip.section)];
    auto r = static_cast<std::size_t>(ip.row);
    // No row height is stored: it is the distance to the next row's top, or to rowsHeight for the
    // last row. With tops 0, 44 and 104, row 1 is 104 - 44 = 60 high.
    double next = r + 1 < s.rowTops.size() ? s.rowTops[r + 1] : s.rowsHeight;
    return {0, s.rowsTop() + s.rowTops[r], bounds().width(), next - s.rowTops[r]};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
    ensureLayout();
    for (std::size_t s = 0; s < layout_.size(); ++s) {
        auto& sec = layout_[s];
        double y = p.y - sec.rowsTop();
        // A point in a header or footer falls outside the rows of its section, so it matches
        // nothing and the search goes on.
        if (y < 0 || y >= sec.rowsHeight || sec.rowTops.empty()) continue;
        // Finds the first top beyond y, and the row before it holds the point. For tops 0, 44, 104
        // and y = 50 that is index 2, so row 1. A y of exactly 44 also gives row 1, as a row owns
        // its top edge.
        auto it = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), y);
        return IndexPath{static_cast<int>(s), static_cast<int>(it - sec.rowTops.begin()) - 1};
    }
    return std::nullopt;
}

// The result is in section and row order; layoutVisibleContent runs a binary search on it and
// depends on that.
std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    ensureLayout();
    std::vector<IndexPath> out;
    Rect b = bounds();
    for (std::size_t s = 0; s < layout_.size(); ++s) {
        auto& sec = layout_[s];
        if (sec.rowsTop() + sec.rowsHeight <= b.minY() || sec.rowsTop() >= b.maxY() || sec.rowTops.empty()) continue;
        // The visible range is moved into the section's own coordinates, in which its row tops are
        // stored.
        double from = b.minY() - sec.rowsTop(), to = b.maxY() - sec.rowsTop();
        auto first = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), from);
        // The search lands on the first row that starts below the top edge, so one step back gives
        // the row cut by that edge. With tops 0, 44, 104 and the edge at 50 it lands on row 2 and
        // steps back to row 1. If the edge is above the section there is no step to take.
        if (first != sec.rowTops.begin()) --first;
        for (auto it = first; it != sec.rowTops.end() && *it < to; ++it) {
            auto r = static_cast<std::size_t>(it - sec.rowTops.begin());
            double bottom = r + 1 < sec.rowTops.size() ? sec.rowTops[r + 1] : sec.rowsHeight;
            if (bottom > from) out.push_back({static_cast<int>(s), static_cast<int>(r)});
        }
    }
    return out;
}

std::vector<TableViewCellPtr> TableView::visibleCells() {
    // Pending layout is done first, so the answer matches the current offset and data and not the
    // last pass.
    layoutIfNeeded();
    std::vector<TableViewCellPtr> out;
    for (auto& [ip, cell] : visible_) out.push_back(cell);
    return out;
}

TableViewCellPtr TableView::cellForRow(const IndexPath& ip) {
    layoutIfNeeded();
    auto it = visible_.find(ip);
    // Null for a row that is off screen as well as for one that does not exist.
    return it == visible_.end() ? nullptr : it->second;
}

// Searches the cells on screen by pointer and does no layout, so a cell back in the pool has no
// index path.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (auto& [ip, c] : visible_)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

std::shared_ptr<View> TableView::headerViewForSection(int section) {
    layoutIfNeeded();
    auto it = visibleHeaders_.find(section);
    return it == visibleHeaders_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<View>> TableView::visibleSectionHeaders() {
    layoutIfNeeded();
    std::vector<std::shared_ptr<View>> headers;
    for (const auto& [section, view] : visibleHeaders_) headers.push_back(view);
    return headers;
}

std::vector<std::shared_ptr<View>> TableView::visibleSectionFooters() {
    layoutIfNeeded();
    std::vector<std::shared_ptr<View>> footers;
    for (const auto& [section, view] : visibleFooters_) footers.push_back(view);
    return footers;
}

void TableView::scrollToRow(const IndexPath& ip, TableScrollPosition position, bool animated) {
    Rect r = rectForRow(ip);
    // rectForRow gives an empty rect for a missing row. A section without rows is let through, and
    // its header is scrolled to instead.
    if (r.size == Size{0, 0} && !(ip.section < numberOfSections() && numberOfRows(ip.section) == 0)) {
        kitLog(KitLogLevel::Error, "cannot scroll to row " + ip.description() + ": there is no such row");
        return;
    }
    if (numberOfRows(ip.section) == 0) r = rectForHeaderInSection(ip.section);
    hideRowActions();
    Rect b = bounds();
    Point offset = b.origin;
    switch (position) {
        case TableScrollPosition::Top: offset.y = r.minY(); break;
        // For a row from 1000 to 1044 in a table 600 high the offset is 1022 - 300 = 722.
        case TableScrollPosition::Middle: offset.y = r.midY() - b.height() / 2; break;
        case TableScrollPosition::Bottom: offset.y = r.maxY() - b.height(); break;
        case TableScrollPosition::None:
            // With no position asked for, the table moves just far enough to bring the row in, and
            // not at all if the row is already in view.
            if (r.minY() < b.minY()) offset.y = r.minY();
            else if (r.maxY() > b.maxY()) offset.y = r.maxY() - b.height();
            break;
    }
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // Near the ends of the content the wanted offset can lie outside the scroll range: centring
    // the first row would ask for a negative one.
    offset.y = std::clamp(offset.y, lo.y, hi.y);
    setContentOffset(offset, animated);
}

void TableView::setSectionIndexColor(std::optional<Color> c) {
    indexColor_ = std::move(c);
    refreshIndexView();
}

void TableView::setSectionIndexBackgroundColor(std::optional<Color> c) {
    indexBackground_ = std::move(c);
    refreshIndexView();
}

// --- visible content ----------------------------------------------------------------------

void TableView::recycleCell(const IndexPath& at) {
    auto it = visible_.find(at);
    if (it == visible_.end()) return;
    auto cell = std::move(it->second);
    // `at` can be a reference to the key inside this very map entry, as it is when recycleAllCells
    // calls, so it must not be read after the erase. The cell was moved out beforehand for the
    // same reason.
    visible_.erase(it);
    cell->removeFromSuperview();
    // A cell left swiped open would otherwise show its actions on the next row that takes it.
    cell->setActionsOffset(0);
    // A cell without a reuse identifier could not be found again, so the table lets go of it.
    if (!cell->reuseIdentifier().empty()) reusePool_[cell->reuseIdentifier()].push_back(std::move(cell));
}

void TableView::recycleAllCells() {
    while (!visible_.empty()) recycleCell(visible_.begin()->first);
    auto dropHeaders = [this](std::map<int, std::shared_ptr<View>>& views) {
        for (auto& [s, v] : views) {
            v->removeFromSuperview();
            // The delegate may supply a view of another class. Only header-footer views have a
            // reuse identifier to pool by, and the check makes the cast below valid.
            if (v->isKindOfClass(TableViewHeaderFooterView::kClassName)) {
                auto hf = std::static_pointer_cast<TableViewHeaderFooterView>(v);
                if (!hf->reuseIdentifier().empty()) headerPool_[hf->reuseIdentifier()].push_back(hf);
            }
        }
        views.clear();
    };
    dropHeaders(visibleHeaders_);
    dropHeaders(visibleFooters_);
}

TableViewCellPtr TableView::makeCell(const IndexPath& ip) {
    auto ds = dataSource();
    TableViewCellPtr cell = ds ? ds->cellForRow(*this, ip) : nullptr;
    if (!cell) {
        kitLog(KitLogLevel::Error, "the data source gave no cell for row " + ip.description());
        // An empty cell stands in, so the layout code can use the result without a null check and
        // the row keeps its place.
        cell = std::make_shared<TableViewCell>();
    }
    return cell;
}

std::shared_ptr<View> TableView::makeHeaderFooter(int section, bool header) {
    auto d = delegate();
    // A view from the delegate wins over the data source's title. With neither the result is null,
    // and the section shows nothing in that space.
    if (auto v = d ? (header ? d->viewForHeader(*this, section) : d->viewForFooter(*this, section)) : nullptr) return v;
    auto ds = dataSource();
    auto title = ds ? (header ? ds->titleForHeader(*this, section) : ds->titleForFooter(*this, section)) : std::nullopt;
    if (!title) return nullptr;
    auto view = std::make_shared<TableViewHeaderFooterView>();
    view->textLabel()->setText(*title);
    return view;
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // Heights of wrapped text (rows, section titles) follow the width: a turned screen asks
    // for them again.
    if (layoutValid_ && std::abs(layoutWidth_ - bounds().width()) > 0.001) layoutValid_ = false;
    ensureLayout();
    // Holds the content at the table's own width, so there is nothing to scroll sideways.
    if (std::abs(contentSize().width - bounds().width()) > 0.001) setContentSize({bounds().width(), contentSize().height});
    layoutVisibleContent();
}

void TableView::layoutVisibleContent() {
    Rect b = bounds();
    // A header (a search bar) keeps clear of the section index beside it.
    const double indexWidth = indexView_ && !indexView_->isHidden() ? indexView_->frame().width() : 0;
    if (tableHeader_) tableHeader_->setFrame({0, 0, b.width() - indexWidth, tableHeader_->frame().height()});
    if (tableFooter_) {
        // The footer view follows the last section, or the header view directly when there are no
        // sections.
        double top = layout_.empty() ? (tableHeader_ ? tableHeader_->frame().height() : 0) : layout_.back().bottom();
        tableFooter_->setFrame({0, top, b.width(), tableFooter_->frame().height()});
    }
    auto wanted = indexPathsForVisibleRows();
    // Cells leaving the screen go to the pool first, so the new rows can take them.
    std::vector<IndexPath> leaving;
    // Collected first and recycled afterwards, because recycleCell erases from visible_ and would
    // break this loop.
    for (auto& [ip, cell] : visible_)
        if (!std::binary_search(wanted.begin(), wanted.end(), ip)) leaving.push_back(ip);
    for (auto& ip : leaving) recycleCell(ip);
    auto d = delegate();
    for (auto& ip : wanted) {
        auto it = visible_.find(ip);
        TableViewCellPtr cell;
        if (it != visible_.end()) {
            cell = it->second;
        } else {
            cell = makeCell(ip);
            // Entered before the delegate hears of the cell, so that indexPathForCell already
            // finds its row from within willDisplayCell.
            visible_[ip] = cell;
            // A cell from the pool may still carry the selected state of its former row, and a row
            // selected while off screen gets its mark here.
            cell->setSelected(selected_ == ip);
            configureEditingControls(*cell, ip);
            if (indexView_) insertSubviewBelow(cell, indexView_.get());
            else addSubview(cell);
            if (d) d->willDisplayCell(*this, *cell, ip);
        }
        // A row's content and accessory keep clear of the section index beside it.
        Rect row = rectForRow(ip);
        if (indexWidth > 0) row = {row.x(), row.y(), std::max(0.0, row.width() - indexWidth), row.height()};
        // Cells that were already shown get their frame again too, since heights or the width may
        // have changed under them.
        cell->setFrame(row);
        // Every row has a hairline under it, but the last of a grouped section (its card ends there).
        const bool lastOfGroup = style_ == TableViewStyle::Grouped && ip.row + 1 == numberOfRows(ip.section);
        // The line is set anew on each pass because a pooled cell can move between the last row of
        // a group and another one.
        cell->setSeparatorColor(lastOfGroup ? std::nullopt : std::optional<Color>(effectiveSeparatorColor()));
    }
    // Section headers and footers of the sections on screen.
    auto place = [&](std::map<int, std::shared_ptr<View>>& views, bool header) {
        // Views still needed move from `views` to `keep`; what remains in `views` at the end
        // belongs to sections that scrolled away and is removed.
        std::map<int, std::shared_ptr<View>> keep;
        for (std::size_t s = 0; s < layout_.size(); ++s) {
            int section = static_cast<int>(s);
            Rect r = header ? rectForHeaderInSection(section) : rectForFooterInSection(section);
            // A plain table's header sticks under the top edge while its section scrolls by, and
            // is pushed away by the next section's.
            const bool sticks = header && style_ == TableViewStyle::Plain && r.height() > 0;
            if (sticks) {
                const double top = b.minY() + adjustedContentInset().top;
                const double sectionEnd = layout_[s].bottom();
                // With the visible top at 100, a header at y 60 and 30 high sticks at 100 as long
                // as its section ends at 130 or later. If the section ends at 120, min(100, 90)
                // puts it at 90, so it leaves together with its last rows. The outer max keeps it
                // from rising above its natural place.
                if (r.minY() < top) r = {r.x(), std::max(r.minY(), std::min(top, sectionEnd - r.height())), r.width(), r.height()};
            }
            if (r.height() <= 0 || r.maxY() <= b.minY() || r.minY() >= b.maxY()) continue;
            std::shared_ptr<View> view;
            if (auto it = views.find(section); it != views.end()) {
                view = it->second;
                views.erase(it);
            } else {
                view = makeHeaderFooter(section, header);
                if (!view) continue;
                addSubview(view);
                // The delegate is told once per appearance, when the view has been added but has
                // not yet been given its frame.
                if (d) {
                    if (header) d->willDisplayHeaderView(*this, *view, section);
                    else d->willDisplayFooterView(*this, *view, section);
                }
            }
            if (header) r = {r.x(), r.y() + headerTopPadding_, r.width(), std::max(0.0, r.height() - headerTopPadding_)};
            if (sticks) {
                // A stuck header lies over rows that may have been added after it, so it is raised
                // above them; the section index is then raised again to stay on top.
                bringSubviewToFront(view.get());
                if (indexView_) bringSubviewToFront(indexView_.get());
            }
            view->setFrame(r);
            keep[section] = view;
        }
        for (auto& [s, v] : views) v->removeFromSuperview();
        views = std::move(keep);
    };
    place(visibleHeaders_, true);
    place(visibleFooters_, false);
    refreshIndexView();
    // Comes last, since the steps above reorder the subviews and could cover the menu.
    if (menuView_) bringSubviewToFront(menuView_.get());
}

Color TableView::effectiveSeparatorColor() const {
    if (separatorColor_) return *separatorColor_;
    return effectiveUserInterfaceStyle() == UserInterfaceStyle::Dark ? Color::rgb255(84, 84, 88, 0.6)
                                                                     : Color::rgb255(60, 60, 67, 0.29);
}

void TableView::didMoveToWindow() {
    ScrollView::didMoveToWindow();
    if (window()) installGestures();
}

void TableView::describe(Dictionary& out) const {
    ScrollView::describe(out);
    Dictionary t;
    t.set("style", Value(style_ == TableViewStyle::Plain ? "plain" : "grouped"));
    Array rows;
    // Written from the stored counts, so describing a table does not load it; before the first
    // layout the list is empty.
    for (int n : rowCounts_) rows.push_back(Value(n));
    t.set("rows", Value(std::move(rows)));
    if (selected_) t.set("selected", Value(Array{Value(selected_->section), Value(selected_->row)}));
    if (editing_) t.set("editing", Value(true));
    if (separatorColor_) t.set("separatorColor", TreeDump::color(*separatorColor_));
    out.set("table", Value(std::move(t)));
}

// --- selection ----------------------------------------------------------------------------

void TableView::selectRow(std::optional<IndexPath> ip, bool animated, TableScrollPosition position) {
    // Selection from code does not call the delegate; selectRowByUser does that around this
    // method. An old row that is off screen has no cell to clear and needs none, as cells take
    // their state from selected_ when they appear.
    if (selected_ && selected_ != ip) {
        if (auto cell = cellForRow(*selected_)) cell->setSelected(false, animated);
    }
    // Set before cellForRow below, which may run a layout pass and make the row's cell; that cell
    // then starts out selected.
    selected_ = ip;
    if (!ip) return;
    if (animated) Animation::record({AnimationKind::Basic, 0.3, 0, "select " + ip->description(), dumpId()});
    if (auto cell = cellForRow(*ip)) cell->setSelected(true, animated);
    if (position != TableScrollPosition::None) scrollToRow(*ip, position, animated);
}

void TableView::deselectRow(const IndexPath& ip, bool animated) {
    if (animated) Animation::record({AnimationKind::Basic, 0.3, 0, "deselect " + ip.description(), dumpId()});
    if (auto cell = cellForRow(ip)) cell->setSelected(false, animated);
    // Deselecting some other row clears the mark on its cell but leaves the selection alone.
    if (selected_ == ip) selected_.reset();
}

void TableView::selectRowByUser(const IndexPath& ip) {
    if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_)) return;
    auto d = delegate();
    // The delegate may answer with a different row, which is then selected in place of the tapped
    // one, or with none, which stops the tap before anything has changed.
    std::optional<IndexPath> target = d ? d->willSelectRow(*this, ip) : std::optional<IndexPath>(ip);
    if (!target) return;
    if (selected_ && selected_ != target) {
        // Copied because deselectRow resets selected_, and the delegate still has to be told which
        // row it was.
        auto old = *selected_;
        deselectRow(old, false);
        if (d) d->didDeselectRow(*this, old);
    }
    selectRow(*target, false, TableScrollPosition::None);
    // Reached also when the tapped row was already selected; in that case no deselection is
    // reported before it.
    if (d) d->didSelectRow(*this, *target);
}

}  // namespace platform::ui
