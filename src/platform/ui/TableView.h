#pragma once
// A table: sections of rows in a scroll view, plain or grouped, filled by a data source and
// shaped by a delegate.
//
// Layout comes from heights (the delegate's, else the table's row, header and footer
// heights); only the visible rows have cells, asked of the data source as they come into
// view and put back into a reuse pool (by reuse identifier) as they leave; a cell taken out
// of the pool hears `prepareForReuse` once.
//
// Updates: reloads of everything, sections or rows; inserts, deletes and moves of rows and
// sections, inside begin/end updates (nested: the outermost end applies them) or alone.
// Deleted and reloaded index paths count before the update, inserted ones after it. At the
// end the table checks that its data source agrees (per section: rows before + inserted -
// deleted + moved in - moved out = rows now; likewise for sections). When it does not, the
// update is not applied: `endUpdates` returns an error worded as the platform words it, the
// error is logged, and the table reloads from its data source.
//
// A data source that knows which of its rows changed can say so itself (`reportChanges`):
// every table showing it applies the inserted, removed, moved and changed rows as one batch,
// with the same check, instead of each screen wiring its own reload.
//
// A row the user drags to a new place is moved in the table's own model first, then the data
// source's `moveRow` is called; updates the data source asks for inside that call are applied
// once it returns, against the counts after the move.
//
// Threads: main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace platform::ui {

class TableView;
class Button;

inline constexpr const char* kTableViewErrorDomain = "UITableViewInternalInconsistency";

struct IndexPath {
    int section = 0;
    int row = 0;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
    std::string description() const {
        std::string s = "[";
        s += std::to_string(section);
        s += ", ";
        s += std::to_string(row);
        s += ']';
        return s;
    }
};

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableRowAnimation { Fade = 0, Right = 1, Left = 2, Top = 3, Bottom = 4, None = 5, Middle = 6, Automatic = 100 };
enum class TableCellEditingStyle { None = 0, Delete = 1, Insert = 2 };
enum class TableScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class TableRowActionStyle { Default = 0, Destructive = 0, Normal = 1 };

// A button shown when a row is swiped to the left.
struct TableRowAction {
    std::string title;
    TableRowActionStyle style = TableRowActionStyle::Default;
    std::optional<Color> backgroundColor;
    std::function<void(const TableRowAction&, const IndexPath&)> handler;
};

// An entry of the edit menu a long press on a row shows (the app's custom items).
struct EditMenuItem {
    std::string title;
    std::string action;  // the name the delegate is asked about
};

// What changed in a data source's rows: removed and changed rows as they were before the
// change, inserted ones as they are after it, moved ones from before to after. A changed row
// keeps its place and gets a new cell.
struct TableChanges {
    std::vector<IndexPath> inserted, removed, changed;
    std::vector<std::pair<IndexPath, IndexPath>> moved;
    bool empty() const { return inserted.empty() && removed.empty() && changed.empty() && moved.empty(); }
};

class TableViewDataSource {
public:
    static constexpr const char* kInterfaceName = "TableViewDataSource";
    virtual ~TableViewDataSource() = default;
    // Tells every table that shows this data source what changed, once its counts and rows are
    // those after the change; each applies it as one batch. The first table's error, if the
    // changes do not match the counts (that table then reloads).
    std::optional<Error> reportChanges(const TableChanges& changes,
                                       TableRowAnimation animation = TableRowAnimation::Automatic);
    virtual int numberOfSections(TableView& table) { return 1; }
    virtual int numberOfRows(TableView& table, int section) = 0;
    virtual TableViewCellPtr cellForRow(TableView& table, const IndexPath& indexPath) = 0;
    virtual std::optional<std::string> titleForHeader(TableView& table, int section) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooter(TableView& table, int section) { return std::nullopt; }
    virtual std::vector<std::string> sectionIndexTitles(TableView& table) { return {}; }
    virtual int sectionForSectionIndexTitle(TableView& table, const std::string& title, int index) { return index; }
    virtual bool canEditRow(TableView& table, const IndexPath& indexPath) { return true; }
    virtual bool canMoveRow(TableView& table, const IndexPath& indexPath) { return implementsMoveRow(); }
    virtual bool implementsMoveRow() const { return false; }
    virtual void moveRow(TableView& table, const IndexPath& from, const IndexPath& to) {}
    virtual void commitEditing(TableView& table, TableCellEditingStyle style, const IndexPath& indexPath) {}

private:
    friend class TableView;
    std::vector<std::weak_ptr<TableView>> tables_;  // those showing it
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    static constexpr const char* kInterfaceName = "TableViewDelegate";
    // Heights: asked only when the matching `implements...` answers yes.
    virtual bool implementsHeightForRow() const { return false; }
    virtual double heightForRow(TableView& table, const IndexPath& indexPath) { return 44; }
    virtual bool implementsHeightForHeader() const { return false; }
    virtual double heightForHeader(TableView& table, int section) { return 0; }
    virtual bool implementsHeightForFooter() const { return false; }
    virtual double heightForFooter(TableView& table, int section) { return 0; }
    virtual std::shared_ptr<View> viewForHeader(TableView& table, int section) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooter(TableView& table, int section) { return nullptr; }
    virtual void willDisplayCell(TableView& table, TableViewCell& cell, const IndexPath& indexPath) {}
    virtual void willDisplayHeaderView(TableView& table, View& view, int section) {}
    virtual void willDisplayFooterView(TableView& table, View& view, int section) {}
    virtual std::optional<IndexPath> willSelectRow(TableView& table, const IndexPath& indexPath) { return indexPath; }
    virtual void didSelectRow(TableView& table, const IndexPath& indexPath) {}
    virtual void didDeselectRow(TableView& table, const IndexPath& indexPath) {}
    virtual TableCellEditingStyle editingStyleForRow(TableView& table, const IndexPath& indexPath) {
        return TableCellEditingStyle::Delete;
    }
    virtual IndexPath targetIndexPathForMove(TableView& table, const IndexPath& from, const IndexPath& proposed) {
        return proposed;
    }
    virtual std::vector<TableRowAction> editActionsForRow(TableView& table, const IndexPath& indexPath) { return {}; }
    virtual bool shouldShowMenuForRow(TableView& table, const IndexPath& indexPath) { return false; }
    virtual bool canPerformAction(TableView& table, const std::string& action, const IndexPath& indexPath) { return false; }
    virtual void performAction(TableView& table, const std::string& action, const IndexPath& indexPath) {}
};

class TableView : public ScrollView {
public:
    TONARIC_UI_CLASS("TableView", ScrollView)
    using CellFactory = std::function<TableViewCellPtr(const std::string& reuseIdentifier)>;
    using HeaderFooterFactory = std::function<std::shared_ptr<TableViewHeaderFooterView>(const std::string&)>;

    static constexpr double kDefaultRowHeight = 44;

    explicit TableView(TableViewStyle style = TableViewStyle::Plain);
    TableViewStyle style() const { return style_; }

    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

    // --- cells ----------------------------------------------------------------------------
    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    void registerHeaderFooter(const std::string& reuseIdentifier, HeaderFooterFactory factory);
    // Where cells come from when none is registered here (a storyboard's prototypes).
    void setPrototypeSource(std::function<CellFactory(const std::string&)> source) { prototypes_ = std::move(source); }
    // A cell from the reuse pool (after `prepareForReuse`), else a new one from the
    // registration or the prototypes; null (logged) when the identifier is unknown.
    TableViewCellPtr dequeueReusableCell(const std::string& reuseIdentifier);
    std::shared_ptr<TableViewHeaderFooterView> dequeueReusableHeaderFooterView(const std::string& reuseIdentifier);
    // How many cells the table has made (for tests of reuse).
    std::size_t cellsMade() const { return cellsMade_; }

    // --- structure ------------------------------------------------------------------------
    int numberOfSections() const { return static_cast<int>(rowCounts_.size()); }
    int numberOfRows(int section) const;
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double h);
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double h);
    double sectionHeaderTopPadding() const { return headerTopPadding_; }
    void setSectionHeaderTopPadding(double p);
    std::shared_ptr<View> tableHeaderView() const { return tableHeader_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    std::shared_ptr<View> tableFooterView() const { return tableFooter_; }
    void setTableFooterView(std::shared_ptr<View> view);

    Rect rectForSection(int section);
    Rect rectForHeaderInSection(int section);
    Rect rectForFooterInSection(int section);
    Rect rectForRow(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForRowAtPoint(Point p);
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::vector<TableViewCellPtr> visibleCells();
    TableViewCellPtr cellForRow(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    std::shared_ptr<View> headerViewForSection(int section);
    // The section headers on screen, top to bottom.
    std::vector<std::shared_ptr<View>> visibleSectionHeaders();
    // The section footers on screen, top to bottom.
    std::vector<std::shared_ptr<View>> visibleSectionFooters();
    void scrollToRow(const IndexPath& indexPath, TableScrollPosition position, bool animated);

    // --- looks ----------------------------------------------------------------------------
    std::optional<Color> separatorColor() const { return separatorColor_; }
    void setSeparatorColor(std::optional<Color> c) {
        separatorColor_ = std::move(c);
        setNeedsLayout();
    }
    // The colour the hairlines are drawn in: the one set, else the system's for the style.
    Color effectiveSeparatorColor() const;
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(EdgeInsets e) { separatorInset_ = e; }
    std::optional<Color> sectionIndexColor() const { return indexColor_; }
    void setSectionIndexColor(std::optional<Color> c);
    std::optional<Color> sectionIndexBackgroundColor() const { return indexBackground_; }
    void setSectionIndexBackgroundColor(std::optional<Color> c);
    std::optional<Color> sectionIndexTrackingBackgroundColor() const { return indexTrackingBackground_; }
    void setSectionIndexTrackingBackgroundColor(std::optional<Color> c) { indexTrackingBackground_ = std::move(c); }

    // --- reloads and updates --------------------------------------------------------------
    void reloadData();
    void reloadSections(const std::vector<int>& sections, TableRowAnimation animation);
    void reloadRows(const std::vector<IndexPath>& rows, TableRowAnimation animation);
    // Applies a data source's changes as one batch (see TableViewDataSource::reportChanges).
    std::optional<Error> performChanges(const TableChanges& changes,
                                        TableRowAnimation animation = TableRowAnimation::Automatic);
    void beginUpdates();
    // Applies the batch when this is the outermost end; see above for the check.
    std::optional<Error> endUpdates();
    void insertRows(const std::vector<IndexPath>& rows, TableRowAnimation animation);
    void deleteRows(const std::vector<IndexPath>& rows, TableRowAnimation animation);
    void moveRow(const IndexPath& from, const IndexPath& to);
    void insertSections(const std::vector<int>& sections, TableRowAnimation animation);
    void deleteSections(const std::vector<int>& sections, TableRowAnimation animation);
    void moveSection(int from, int to);
    // The animations updates asked for ("insert rows fade", ...), in order.
    const std::vector<std::string>& recordedUpdates() const { return recordedUpdates_; }
    // The error of the last batch that failed its check, if any (also for lone updates).
    const std::optional<Error>& lastUpdateError() const { return lastUpdateError_; }

    // --- selection ------------------------------------------------------------------------
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // Selects in code: no delegate calls.
    void selectRow(std::optional<IndexPath> indexPath, bool animated, TableScrollPosition position);
    void deselectRow(const IndexPath& indexPath, bool animated);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool v) { allowsSelection_ = v; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool v) { allowsSelectionDuringEditing_ = v; }
    // What a tap on a row does: asks the delegate, selects, tells the delegate.
    void selectRowByUser(const IndexPath& indexPath);

    // --- editing, row actions, the edit menu and the index ---------------------------------
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    // Swipes a row open to show the delegate's row actions; false when it has none.
    bool showRowActions(const IndexPath& indexPath);
    void hideRowActions();
    std::optional<IndexPath> rowShowingActions() const { return actionsRow_; }
    // The buttons of the row actions while shown.
    const std::vector<std::shared_ptr<Button>>& rowActionButtons() const { return actionButtons_; }
    static void setEditMenuItems(std::vector<EditMenuItem> items);
    static const std::vector<EditMenuItem>& editMenuItems();
    // Shows the edit menu of a row (what a long press does); false when the row has none.
    bool showEditMenu(const IndexPath& indexPath);
    void hideEditMenu();
    std::shared_ptr<View> editMenuView() const { return menuView_; }
    // Scrolls to the section of an index entry (what a tap on the index does).
    void selectSectionIndexEntry(int index);
    std::shared_ptr<View> sectionIndexView() const { return indexView_; }
    // Used by the reorder control of the cells.
    void reorderTouch(TableViewCell& cell, TouchPhase phase, Point pointInTable);

    void layoutSubviews() override;
    void didMoveToWindow() override;
    void describe(Dictionary& out) const override;

protected:
    void willBeginDragging() override;

private:
    struct SectionLayout {
        double top = 0;  // of the header
        double header = 0, footer = 0;
        std::vector<double> rowTops;  // relative to the first row's top
        double rowsHeight = 0;
        double rowsTop() const { return top + header; }
        double bottom() const { return top + header + rowsHeight + footer; }
    };
    struct PendingUpdates {
        std::vector<IndexPath> deletedRows, insertedRows, reloadedRows;
        std::vector<std::pair<IndexPath, IndexPath>> movedRows;
        std::set<int> deletedSections, insertedSections, reloadedSections;
        std::vector<std::pair<int, int>> movedSections;
        bool reloadAll = false;
        bool empty() const {
            return deletedRows.empty() && insertedRows.empty() && reloadedRows.empty() && movedRows.empty() &&
                   deletedSections.empty() && insertedSections.empty() && reloadedSections.empty() &&
                   movedSections.empty() && !reloadAll;
        }
    };

    void syncCountsFromDataSource();
    void registerWithDataSource();
    // Heights are asked of the delegate for every row, but for those `known` gives (one list
    // per section, NaN where a row's height is to be asked).
    void rebuildLayout(const std::vector<std::vector<double>>* known = nullptr);
    void ensureLayout();
    void layoutVisibleContent();
    void recycleCell(const IndexPath& at);
    void recycleAllCells();
    TableViewCellPtr makeCell(const IndexPath& indexPath);
    double headerHeightFor(int section);
    double footerHeightFor(int section);
    std::shared_ptr<View> makeHeaderFooter(int section, bool header);
    void configureEditingControls(TableViewCell& cell, const IndexPath& indexPath);
    std::optional<Error> applyUpdates(PendingUpdates updates);
    void recordUpdate(const std::string& what, TableRowAnimation animation);
    void refreshIndexView();
    void installGestures();
    void handleSwipe();
    void handleLongPress(Point pointInTable);
    void handleTap(Point pointInTable);

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    std::map<std::string, CellFactory> cellFactories_;
    std::map<std::string, HeaderFooterFactory> headerFactories_;
    std::function<CellFactory(const std::string&)> prototypes_;
    std::map<std::string, std::vector<TableViewCellPtr>> reusePool_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewHeaderFooterView>>> headerPool_;
    std::size_t cellsMade_ = 0;

    std::vector<int> rowCounts_;  // the table's model: rows per section
    std::vector<SectionLayout> layout_;
    bool layoutValid_ = false;
    double layoutWidth_ = -1;  // the width the heights were asked at
    bool loaded_ = false;
    double rowHeight_ = kDefaultRowHeight;
    double sectionHeaderHeight_ = 28, sectionFooterHeight_ = 28, headerTopPadding_ = 0;
    std::shared_ptr<View> tableHeader_, tableFooter_;

    std::map<IndexPath, TableViewCellPtr> visible_;
    std::map<int, std::shared_ptr<View>> visibleHeaders_, visibleFooters_;

    std::optional<Color> separatorColor_;
    EdgeInsets separatorInset_{0, 15, 0, 0};
    std::optional<Color> indexColor_, indexBackground_, indexTrackingBackground_;

    int updateDepth_ = 0;
    std::unique_ptr<PendingUpdates> pending_;
    bool inUserMove_ = false;
    std::vector<std::string> recordedUpdates_;
    std::optional<Error> lastUpdateError_;

    std::optional<IndexPath> selected_;
    bool allowsSelection_ = true, allowsSelectionDuringEditing_ = false;
    bool editing_ = false;

    std::optional<IndexPath> actionsRow_;
    std::vector<std::shared_ptr<Button>> actionButtons_;
    std::shared_ptr<View> menuView_;
    std::shared_ptr<View> indexView_;
    std::optional<IndexPath> reorderFrom_;
    bool gesturesInstalled_ = false;
};

}  // namespace platform::ui
