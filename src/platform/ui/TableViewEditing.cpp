// What the user does to a table beyond scrolling: taps that select, editing mode with its
// delete and reorder controls, row actions behind a left swipe, the edit menu of a long
// press and the section index along the right edge.
#include <algorithm>
#include <cmath>

#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace platform::ui {

namespace {

constexpr double kTableRowActionWidth = 74;
constexpr double kTableIndexWidth = 15;
constexpr double kTableIndexEntryHeight = 14;
constexpr double kTableSwipeDistance = 50;

// The list lives in a function-local static, so it is built on first use and shared by all tables
// of the process. The reference is mutable because setEditMenuItems replaces the contents through
// it.
std::vector<EditMenuItem>& editMenuItemStore() {
    static std::vector<EditMenuItem> items;
    return items;
}

class TableViewIndexView : public View {
public:
    TONARIC_UI_CLASS("TableViewIndex", View)
    using View::View;
};

class EditMenuView : public View {
public:
    TONARIC_UI_CLASS("EditMenuView", View)
    using View::View;
};

class TableRowActionButton : public Button {
public:
    TONARIC_UI_CLASS("TableRowActionButton", Button)
    TableRowActionButton() : Button(ButtonType::Custom) {}
};

}  // namespace

// Replacing the list does not touch a menu already on screen: showEditMenu copies the items it
// shows, and its buttons keep their own action strings.
void TableView::setEditMenuItems(std::vector<EditMenuItem> items) { editMenuItemStore() = std::move(items); }
const std::vector<EditMenuItem>& TableView::editMenuItems() { return editMenuItemStore(); }

void TableView::installGestures() {
    // Recognizers must be added once only; a second set would run handleTap twice for one tap. The
    // closures hold the table weakly, so they do not keep it alive and do nothing after it is
    // gone.
    if (gesturesInstalled_) return;
    gesturesInstalled_ = true;
    std::weak_ptr<View> weak = sharedView();
    auto tap = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
        if (auto self = weak.lock(); self && g.state() == GestureState::Ended)
            static_cast<TableView&>(*self).handleTap(g.locationInView(self.get()));
    });
    // The touches under a recognized tap still reach their views, so a control inside a cell goes
    // on working.
    tap->setCancelsTouchesInView(false);
    addGestureRecognizer(tap);
    auto press = std::make_shared<LongPressGestureRecognizer>([weak](GestureRecognizer& g) {
        // Began fires while the finger is still down, and the later states are ignored, so one
        // press asks for the menu once.
        if (auto self = weak.lock(); self && g.state() == GestureState::Began)
            static_cast<TableView&>(*self).handleLongPress(g.locationInView(self.get()));
    });
    addGestureRecognizer(press);
    // A left swipe runs on the scroll pan: when the drag ends mostly leftwards, the row
    // under its start shows its actions.
    panGestureRecognizer()->addTarget([weak](GestureRecognizer& g) {
        auto self = weak.lock();
        if (!self || g.state() != GestureState::Ended) return;
        auto& pan = static_cast<PanGestureRecognizer&>(g);
        Point t = pan.translationInView(nullptr);
        // A drag of (-60, 20) counts as a swipe, since 60 is at least 50 and more than 2 * 20. A
        // drag of (-60, 35) does not, because 60 is less than 70, and stays a plain scroll.
        if (t.x <= -kTableSwipeDistance && std::abs(t.x) > 2 * std::abs(t.y)) {
            auto& table = static_cast<TableView&>(*self);
            Point end = pan.locationInView(self.get());
            // Subtracting the translation from the end point gives back the start: a drag that
            // ends at x 140 after moving -60 began at x 200.
            if (auto ip = table.indexPathForRowAtPoint({end.x - t.x, end.y - t.y})) table.showRowActions(*ip);
        }
    });
}

void TableView::willBeginDragging() {
    hideRowActions();
    hideEditMenu();
}

void TableView::handleTap(Point p) {
    // With actions or a menu open, a tap only closes them; the row under it is not selected.
    if (actionsRow_ || menuView_) {
        hideRowActions();
        hideEditMenu();
        return;
    }
    auto ip = indexPathForRowAtPoint(p);
    if (!ip) return;
    selectRowByUser(*ip);
}

// --- editing ------------------------------------------------------------------------------

void TableView::setEditing(bool editing, bool animated) {
    // Setting the current value again changes nothing, so it does not close an open menu or
    // configure the cells anew.
    if (editing_ == editing) return;
    // The flag is set before the loop because configureEditingControls reads editing_ to decide
    // which controls a cell gets.
    editing_ = editing;
    hideRowActions();
    hideEditMenu();
    for (auto& [ip, cell] : visible_) {
        configureEditingControls(*cell, ip);
        cell->setEditing(editing, animated);
    }
    setNeedsLayout();
}

void TableView::configureEditingControls(TableViewCell& cell, const IndexPath& ip) {
    // Without a data source a cell gets neither control. Without a delegate an editable row counts
    // as deletable. The two are decided apart: a row whose style is not Delete can still show the
    // reorder control.
    auto ds = dataSource();
    auto d = delegate();
    bool canEdit = ds && ds->canEditRow(*this, ip);
    bool reorder = editing_ && ds && ds->canMoveRow(*this, ip);
    bool remove = editing_ && canEdit && (!d || d->editingStyleForRow(*this, ip) == TableCellEditingStyle::Delete);
    cell.setShowsReorderControl(reorder);
    cell.setShowsDeleteControl(remove);
    if (auto control = cell.deleteControl()) {
        // A cell is configured again each time editing is switched, so the old action has to go
        // first; otherwise the actions would pile up and one tap would commit the deletion several
        // times.
        control->removeAllActions();
        std::weak_ptr<View> weakTable = sharedView();
        std::weak_ptr<View> weakCell = cell.sharedView();
        control->addAction(kControlEventTouchUpInside, [weakTable, weakCell](Control&, unsigned) {
            auto table = std::static_pointer_cast<TableView>(weakTable.lock());
            auto c = weakCell.lock();
            if (!table || !c) return;
            // The row is looked up when the button is tapped, not when it is set up, because
            // updates in between can have given the cell another index path. The table removes
            // nothing here; that is left to the data source's commitEditing.
            auto at = table->indexPathForCell(static_cast<TableViewCell&>(*c));
            if (auto ds = table->dataSource(); ds && at) ds->commitEditing(*table, TableCellEditingStyle::Delete, *at);
        });
    }
    cell.setEditing(editing_);
}

// --- row actions --------------------------------------------------------------------------

bool TableView::showRowActions(const IndexPath& ip) {
    auto ds = dataSource();
    auto d = delegate();
    if (editing_ || !ds || !d || !ds->canEditRow(*this, ip)) return false;
    auto actions = d->editActionsForRow(*this, ip);
    if (actions.empty()) return false;
    // The refusals above return before this, so they leave another row's open actions alone. From
    // here on actionButtons_ is empty and collects the buttons of this row only.
    hideRowActions();
    auto cell = cellForRow(ip);
    if (!cell) return false;
    actionsRow_ = ip;
    double width = 0;
    Rect b = cell->bounds();
    std::weak_ptr<View> weak = sharedView();
    // The first action sits at the right edge, the others to its left; a button is at least
    // the standard width and wide enough for its whole title.
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const auto& action = actions[i];
        auto button = std::make_shared<TableRowActionButton>();
        button->setTitle(action.title);
        button->setTitleColor(Color::whiteColor());
        Color fallback = action.style == TableRowActionStyle::Normal ? Color::lightGrayColor() : Color::systemRed();
        button->setBackgroundColor(action.backgroundColor.value_or(fallback));
        // A title 61.3 wide gives 62 + 24 = 86; a title 40 wide gives 64, which is raised to 74.
        const double buttonWidth = std::max(kTableRowActionWidth, std::ceil(button->intrinsicContentSize().width) + 24);
        // The width is added before the frame is set, so it measures from the right edge to this
        // button's left edge. In a row 320 wide, buttons of 74 and 86 start at 246 and 160, and
        // the cell's offset becomes 160.
        width += buttonWidth;
        button->setFrame({b.width() - width, 0, buttonWidth, b.height()});
        // The action is copied into the closure because the list it comes from ends with this
        // method.
        button->addAction(kControlEventTouchUpInside, [weak, action, ip](Control&, unsigned) {
            auto self = weak.lock();
            if (!self) return;
            // Closing comes before the handler, which may change the rows: hideRowActions finds
            // the cell through the index path the row had when it was opened.
            static_cast<TableView&>(*self).hideRowActions();
            if (action.handler) action.handler(action, ip);
        });
        cell->addSubview(button);
        actionButtons_.push_back(button);
    }
    cell->setActionsOffset(width);
    return true;
}

void TableView::hideRowActions() {
    if (!actionsRow_) return;
    for (auto& b : actionButtons_) b->removeFromSuperview();
    actionButtons_.clear();
    // The cell may have left the screen, in which case there is no offset to reset. The row is
    // forgotten only after this lookup, which needs it.
    if (auto it = visible_.find(*actionsRow_); it != visible_.end()) it->second->setActionsOffset(0);
    actionsRow_.reset();
}

// --- the edit menu ------------------------------------------------------------------------

void TableView::handleLongPress(Point p) {
    if (editing_) return;
    if (auto ip = indexPathForRowAtPoint(p)) showEditMenu(*ip);
}

bool TableView::showEditMenu(const IndexPath& ip) {
    auto d = delegate();
    if (!d || !d->shouldShowMenuForRow(*this, ip)) return false;
    std::vector<EditMenuItem> items;
    // The delegate is asked about each item for this row, and those it accepts keep their
    // registered order.
    for (auto& item : editMenuItems())
        if (d->canPerformAction(*this, item.action, ip)) items.push_back(item);
    // Returning here, before hideEditMenu, leaves a menu that is already open in place.
    if (items.empty()) return false;
    hideEditMenu();
    Rect row = rectForRow(ip);
    auto menu = std::make_shared<EditMenuView>();
    menu->setBackgroundColor(Color::white(0.1, 0.95));
    menu->layer().cornerRadius = 8;
    double x = 0;
    std::weak_ptr<View> weak = sharedView();
    for (auto& item : items) {
        auto button = Button::make(ButtonType::Custom);
        button->setTitle(item.title);
        button->setTitleColor(Color::whiteColor());
        Size s = button->intrinsicContentSize();
        // Each button starts where the last one ended: titles 30 and 44 wide give buttons at 0 and
        // 50, and a menu 114 wide.
        button->setFrame({x, 0, s.width + 20, 36});
        x += s.width + 20;
        std::string action = item.action;
        button->addAction(kControlEventTouchUpInside, [weak, action, ip](Control&, unsigned) {
            auto self = weak.lock();
            if (!self) return;
            auto& table = static_cast<TableView&>(*self);
            // The menu is closed first, so the delegate's action may open another one without
            // having it closed again here.
            table.hideEditMenu();
            if (auto d = table.delegate()) d->performAction(table, action, ip);
        });
        menu->addSubview(button);
    }
    // The menu is 36 high and sits 4 above the row, or 4 below it if it would stick out above the
    // visible part. With the visible top at 0, a row from 100 to 144 puts it at 60, and a row from
    // 20 to 64 puts it at 68.
    double top = row.minY() - 40 >= bounds().minY() ? row.minY() - 40 : row.maxY() + 4;
    menu->setFrame({std::max(0.0, row.midX() - x / 2), top, x, 36});
    menuView_ = menu;
    addSubview(menu);
    return true;
}

void TableView::hideEditMenu() {
    if (!menuView_) return;
    menuView_->removeFromSuperview();
    menuView_.reset();
}

// --- the section index --------------------------------------------------------------------

void TableView::refreshIndexView() {
    auto ds = dataSource();
    auto titles = ds ? ds->sectionIndexTitles(*this) : std::vector<std::string>{};
    // A table without a data source counts as one without titles, and both take the strip away.
    if (titles.empty()) {
        if (indexView_) indexView_->removeFromSuperview();
        indexView_.reset();
        return;
    }
    if (!indexView_) {
        indexView_ = std::make_shared<TableViewIndexView>();
        indexView_->setAccessibilityIdentifier("TableIndex");
        std::weak_ptr<View> weak = sharedView();
        indexView_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
            auto self = weak.lock();
            if (!self) return;
            auto& table = static_cast<TableView&>(*self);
            Point p = g.locationInView(table.indexView_.get());
            auto& labels = table.indexView_->subviews();
            if (labels.empty()) return;
            // The labels are centred in the strip, so the first one's top is subtracted: with that
            // at 100, a tap at 135 gives 35 / 14 and thus entry 2. Flooring before the cast
            // matters above the first label, where -5 / 14 must become -1 and be refused, not be
            // cut to 0.
            double entry = std::floor((p.y - labels.front()->frame().minY()) / kTableIndexEntryHeight);
            if (entry >= 0 && entry < static_cast<double>(labels.size())) table.selectSectionIndexEntry(static_cast<int>(entry));
        }));
        addSubview(indexView_);
    }
    // This is a copy of the subview list, so removing the labels below does not disturb the loop
    // over them.
    auto labels = indexView_->subviews();
    // With an equal count the labels are reused, since their text, colour and frame are written
    // again below in either case.
    if (labels.size() != titles.size()) {
        for (auto& l : labels) l->removeFromSuperview();
        labels.clear();
        for (std::size_t i = 0; i < titles.size(); ++i) {
            auto label = std::make_shared<Label>();
            label->setFont(Font::boldSystemFont(11));
            label->setTextAlignment(TextAlignment::Center);
            indexView_->addSubview(label);
            labels.push_back(label);
        }
    }
    Rect b = bounds();
    // The strip is placed in content coordinates, where the visible part starts at the bounds'
    // origin: scrolled to 300 in a table 320 wide, it goes to x 305, y 300. It has to be placed
    // again after scrolling to stay at the edge.
    indexView_->setFrame({b.maxX() - kTableIndexWidth, b.minY(), kTableIndexWidth, b.height()});
    indexView_->setBackgroundColor(indexBackground_);
    double total = kTableIndexEntryHeight * static_cast<double>(titles.size());
    // With a height of 480, 26 titles take 364 and start at 58. With a height of 300 they start at
    // 0 and run past the bottom.
    double top = std::max(0.0, (b.height() - total) / 2);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto& label = static_cast<Label&>(*labels[i]);
        label.setText(titles[i]);
        label.setTextColor(indexColor_.value_or(tintColor()));
        label.setFrame({0, top + kTableIndexEntryHeight * static_cast<double>(i), kTableIndexWidth, kTableIndexEntryHeight});
    }
    // Cells added after the strip would otherwise lie over it.
    bringSubviewToFront(indexView_.get());
}

void TableView::selectSectionIndexEntry(int index) {
    auto ds = dataSource();
    if (!ds) return;
    // The titles are asked for again, so the index is checked against the present list and not
    // against the labels that were tapped.
    auto titles = ds->sectionIndexTitles(*this);
    if (index < 0 || static_cast<std::size_t>(index) >= titles.size()) return;
    int section = ds->sectionForSectionIndexTitle(*this, titles[static_cast<std::size_t>(index)], index);
    if (section < 0 || section >= numberOfSections()) return;
    Point offset{contentOffset().x, rectForSection(section).minY()};
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // A section near the end cannot reach the top: if it starts at 1900 and the largest offset is
    // 1600, the table stops at 1600.
    offset.y = std::clamp(offset.y, lo.y, hi.y);
    hideRowActions();
    setContentOffset(offset, false);
}

}  // namespace platform::ui
