// Reloads and batch updates of a table: the check against the data source, and where the
// rows shown before an update are after it.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "platform/graphics/KitLog.h"
#include "platform/ui/TableView.h"

namespace platform::ui {


namespace {

// Where the survivors of a list go: the slots of the new list that no insert or move takes,
// in order. Returns, for each old position, the new one (-1: gone).
std::vector<int> mapSurvivors(int oldCount, int newCount, const std::set<int>& removedOld,
                              const std::set<int>& reservedNew, const std::map<int, int>& movedOldToNew) {
    // With 5 old rows, 5 new ones, row 1 removed and slot 0 reserved, the result is 1, -1, 2, 3,
    // 4. The max keeps a negative count from turning into a huge size.
    std::vector<int> out(static_cast<std::size_t>(std::max(0, oldCount)), -1);
    int slot = 0;
    for (int i = 0; i < oldCount; ++i) {
        // A move is looked up before a removal, so a position named in both goes to its move
        // target. It takes no free slot, because the caller has reserved the target.
        if (auto m = movedOldToNew.find(i); m != movedOldToNew.end()) {
            out[static_cast<std::size_t>(i)] = m->second;
            continue;
        }
        if (removedOld.count(i)) continue;
        while (slot < newCount && reservedNew.count(slot)) ++slot;
        // Survivors that find no slot left in the new list count as gone.
        out[static_cast<std::size_t>(i)] = slot < newCount ? slot : -1;
        ++slot;
    }
    return out;
}

// Where the surviving rows of one section go, asked row by row: a batch on a long list moves
// thousands of rows of which only those on screen (and the selected one) are asked for, so the
// map is never spelled out. The same rule as mapSurvivors.
class RowSurvivors {
public:
    // Both lists are sorted and rid of repeats here because the lookup needs it: it searches
    // leaving_ by halves, stops early in reserved_, and would shift the later rows twice for a row
    // listed twice.
    RowSurvivors(int newCount, std::vector<int> leaving, std::vector<int> reserved, std::map<int, int> moves)
        : newCount_(newCount), leaving_(sorted(std::move(leaving))), reserved_(sorted(std::move(reserved))),
          moves_(std::move(moves)) {}

    // The new row of an old one, -1 when it is gone.
    int operator()(int old) const {
        // This has to come first: a row moved within the section is in leaving_ too and would
        // otherwise be reported as gone.
        if (auto m = moves_.find(old); m != moves_.end()) return m->second;
        auto at = std::lower_bound(leaving_.begin(), leaving_.end(), old);
        if (at != leaving_.end() && *at == old) return -1;
        // The survivors before it, in order, took as many free slots.
        int slot = old - static_cast<int>(at - leaving_.begin());
        // Each reserved slot at or before the current one pushes the row down by one. With row 1
        // leaving and slots 0 and 3 reserved, old row 4 starts at 3, goes to 4 because of slot 0
        // and to 5 because of slot 3.
        for (int r : reserved_) {
            if (r > slot) break;
            ++slot;
        }
        return slot < newCount_ ? slot : -1;
    }

    // The new row of every old one at once (-1: gone).
    std::vector<int> all(int oldCount) const {
        // One pass over the section is cheaper here than a search for each row, and gives the same
        // answers.
        return mapSurvivors(oldCount, newCount_, std::set<int>(leaving_.begin(), leaving_.end()),
                            std::set<int>(reserved_.begin(), reserved_.end()), moves_);
    }

private:
    static std::vector<int> sorted(std::vector<int> v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    }
    int newCount_;
    std::vector<int> leaving_;   // deleted, moved out and moved within (those go by `moves_`)
    std::vector<int> reserved_;  // new slots taken by inserts and moves
    std::map<int, int> moves_;   // within the section: old row -> new row
};

}  // namespace

void TableView::recordUpdate(const std::string& what, TableRowAnimation animation) {
    // The names are indexed by the enumerator's numeric value, so their order must follow
    // TableRowAnimation. A value outside 0 to 6 is written as "automatic".
    const char* names[] = {"fade", "right", "left", "top", "bottom", "none", "middle"};
    int a = static_cast<int>(animation);
    recordedUpdates_.push_back(what + " " + (a >= 0 && a <= 6 ? names[a] : "automatic"));
}

void TableView::reloadData() {
    // A data source that asks for a reload from within its moveRow only sets a flag. reorderTouch
    // has a batch in hand at that point, and applyUpdates carries out the reload once moveRow has
    // returned.
    if (pending_ && inUserMove_) {
        pending_->reloadAll = true;
        return;
    }
    recycleAllCells();
    hideRowActions();
    hideEditMenu();
    selected_.reset();
    loaded_ = true;
    // The counts are read at once, not at the next layout, because the next batch is checked
    // against them. Row heights wait: clearing layoutValid_ has them worked out again.
    syncCountsFromDataSource();
    layoutValid_ = false;
    setNeedsLayout();
}

std::optional<Error> TableViewDataSource::reportChanges(const TableChanges& changes, TableRowAnimation animation) {
    std::erase_if(tables_, [](const auto& t) { return t.expired(); });
    std::optional<Error> first;
    // The loop runs over a copy, since applying the changes calls out to other code, which may
    // alter tables_ meanwhile.
    for (const auto& weak : std::vector<std::weak_ptr<TableView>>(tables_)) {
        auto table = weak.lock();
        // A table that has since been given another data source is passed over; these changes do
        // not describe its rows.
        if (!table || table->dataSource().get() != this) continue;
        auto error = table->performChanges(changes, animation);
        // A failure in one table does not stop the others; the caller gets the first error.
        if (error && !first) first = std::move(error);
    }
    return first;
}

// Removed and changed rows, and the start of a move, are numbered as before the update; inserted
// rows and the end of a move as after it. The calls below only collect, so their order does not
// shift any index. Inside a batch the caller has opened, the result is empty, because the check
// waits for the outermost endUpdates.
std::optional<Error> TableView::performChanges(const TableChanges& changes, TableRowAnimation animation) {
    if (changes.empty()) return std::nullopt;
    beginUpdates();
    if (!changes.removed.empty()) deleteRows(changes.removed, animation);
    if (!changes.inserted.empty()) insertRows(changes.inserted, animation);
    for (const auto& [from, to] : changes.moved) moveRow(from, to);
    if (!changes.changed.empty()) reloadRows(changes.changed, animation);
    return endUpdates();
}

void TableView::beginUpdates() {
    // Batches nest by depth, and only the outermost one makes the store that the inner ones add
    // to.
    if (updateDepth_++ == 0 && !pending_) pending_ = std::make_unique<PendingUpdates>();
}

std::optional<Error> TableView::endUpdates() {
    // An unmatched call is logged and dropped, so the depth cannot fall below zero.
    if (updateDepth_ == 0) {
        kitLog(KitLogLevel::Warning, "endUpdates without beginUpdates");
        return std::nullopt;
    }
    // During a reorder the collected updates stay in pending_, from where reorderTouch picks them
    // up.
    if (--updateDepth_ > 0 || inUserMove_) return std::nullopt;
    // The batch is taken out of pending_ before it is applied, so one that is opened by a callback
    // meanwhile starts empty.
    auto updates = std::move(pending_);
    pending_.reset();
    return applyUpdates(updates ? std::move(*updates) : PendingUpdates{});
}

namespace {
// Runs one update alone, as its own batch, unless a batch is open.
template <class F>
void tableLoneUpdate(TableView& table, F&& add) {
    // Inside an open batch this pair only raises and lowers the depth, so the update waits with
    // the rest; alone, it is applied at once. The error is dropped here, but applyUpdates keeps it
    // in lastUpdateError_.
    table.beginUpdates();
    add();
    (void)table.endUpdates();
}
}  // namespace

void TableView::insertRows(const std::vector<IndexPath>& rows, TableRowAnimation animation) {
    // The layout comes before the recording, here and in the methods below, because applyUpdates
    // works from the stored counts and carries row heights over only while layoutValid_ is set.
    ensureLayout();
    tableLoneUpdate(*this, [&] {
        // These paths, sections included, are matched against the table as it is after the update.
        for (auto& r : rows) pending_->insertedRows.push_back(r);
        recordUpdate("insert rows", animation);
    });
}

void TableView::deleteRows(const std::vector<IndexPath>& rows, TableRowAnimation animation) {
    ensureLayout();
    tableLoneUpdate(*this, [&] {
        // These paths are matched against the table as it was before the update. Rows are kept in
        // a list, so one named twice counts as two deletions and the count check then fails.
        for (auto& r : rows) pending_->deletedRows.push_back(r);
        recordUpdate("delete rows", animation);
    });
}

void TableView::reloadRows(const std::vector<IndexPath>& rows, TableRowAnimation animation) {
    ensureLayout();
    tableLoneUpdate(*this, [&] {
        // A reloaded row is named by its old path. It keeps its place and its selection, but its
        // cell is given up.
        for (auto& r : rows) pending_->reloadedRows.push_back(r);
        recordUpdate("reload rows", animation);
    });
}

void TableView::moveRow(const IndexPath& from, const IndexPath& to) {
    ensureLayout();
    tableLoneUpdate(*this, [&] {
        // The start is an old path and the end a new one, and the two may lie in different
        // sections.
        pending_->movedRows.push_back({from, to});
        recordUpdate("move row", TableRowAnimation::Automatic);
    });
}

void TableView::insertSections(const std::vector<int>& sections, TableRowAnimation animation) {
    ensureLayout();
    tableLoneUpdate(*this, [&] {
        // Sections go into a set, so one named twice counts once.
        pending_->insertedSections.insert(sections.begin(), sections.end());
        recordUpdate("insert sections", animation);
    });
}

void TableView::deleteSections(const std::vector<int>& sections, TableRowAnimation animation) {
    ensureLayout();
    tableLoneUpdate(*this, [&] {
        // The rows of a deleted section need not be listed as deleted: a section that is gone has
        // no row check.
        pending_->deletedSections.insert(sections.begin(), sections.end());
        recordUpdate("delete sections", animation);
    });
}

void TableView::reloadSections(const std::vector<int>& sections, TableRowAnimation animation) {
    ensureLayout();
    tableLoneUpdate(*this, [&] {
        // The number of rows in a reloaded section may change freely, because applyUpdates skips
        // its row check and gives up its cells.
        pending_->reloadedSections.insert(sections.begin(), sections.end());
        recordUpdate("reload sections", animation);
    });
}

void TableView::moveSection(int from, int to) {
    ensureLayout();
    tableLoneUpdate(*this, [&] {
        pending_->movedSections.push_back({from, to});
        recordUpdate("move section", TableRowAnimation::Automatic);
    });
}

// The whole batch is checked before anything is changed: first the number of sections, then the
// rows of each section that survives. Only then are cells, selection, counts and heights carried
// over. A failed check leaves through fail, which reloads the table.
std::optional<Error> TableView::applyUpdates(PendingUpdates u) {
    // A requested reload outweighs the updates collected beside it, since it reads everything
    // afresh.
    if (u.reloadAll) {
        reloadData();
        return std::nullopt;
    }
    if (u.empty()) return std::nullopt;
    auto ds = dataSource();
    int oldSections = numberOfSections();
    // Without a data source there are no new sections, so the loop that asks for row counts never
    // reaches the null pointer.
    int newSections = ds ? std::max(0, ds->numberOfSections(*this)) : 0;
    auto fail = [&](std::string message) -> std::optional<Error> {
        message = "Invalid update: " + message;
        kitLog(KitLogLevel::Error, message);
        Error error(kTableViewErrorDomain, 1,
                    std::make_shared<const Value>(Value::dictionary({{"NSLocalizedDescription", Value(message)}})));
        lastUpdateError_ = error;
        // The reload makes the table match its data source even though the batch was refused.
        reloadData();
        return error;
    };

    // Sections.
    int inserted = static_cast<int>(u.insertedSections.size()), deleted = static_cast<int>(u.deletedSections.size());
    // With 3 sections before and one inserted, the data source must now report 4. Moved sections
    // do not enter the sum.
    if (newSections != oldSections + inserted - deleted)
        return fail("invalid number of sections. The number of sections contained in the table view after the update (" +
                    std::to_string(newSections) +
                    ") must be equal to the number of sections contained in the table view before the update (" +
                    std::to_string(oldSections) + "), plus or minus the number of sections inserted or deleted (" +
                    std::to_string(inserted) + " inserted, " + std::to_string(deleted) + " deleted).");
    std::set<int> sectionReserved = u.insertedSections;
    std::map<int, int> sectionMoves;
    for (auto& [from, to] : u.movedSections) {
        sectionMoves[from] = to;
        // A move's target is reserved like an inserted section, so no survivor is given the same
        // slot.
        sectionReserved.insert(to);
    }
    auto sectionMap = mapSurvivors(oldSections, newSections, u.deletedSections, sectionReserved, sectionMoves);

    // Rows, per surviving section.
    std::vector<int> newCounts;
    for (int s = 0; s < newSections; ++s) newCounts.push_back(std::max(0, ds->numberOfRows(*this, s)));
    // An entry left empty marks an old section whose rows are not followed: it was deleted or
    // reloaded, or its new slot counts as inserted.
    std::vector<std::optional<RowSurvivors>> rowMaps(static_cast<std::size_t>(oldSections));
    for (int s = 0; s < oldSections; ++s) {
        int t = sectionMap[static_cast<std::size_t>(s)];
        if (t < 0 || u.reloadedSections.count(s) || u.insertedSections.count(t)) continue;
        std::vector<int> leaving, reserved;
        std::map<int, int> moves;
        int insertedHere = 0, deletedHere = 0, movedIn = 0, movedOut = 0;
        // Deletions are matched by the old section s, insertions by the new one t. If a section is
        // inserted at 0, old section 0 becomes 1, and a deletion in section 0 and an insertion in
        // section 1 both belong to it.
        for (auto& ip : u.deletedRows)
            if (ip.section == s) leaving.push_back(ip.row), ++deletedHere;
        for (auto& ip : u.insertedRows)
            if (ip.section == t) reserved.push_back(ip.row), ++insertedHere;
        for (auto& [from, to] : u.movedRows) {
            // A move within the section leaves its total alone, so it is not counted. A move
            // across sections counts as out in one and as in in the other.
            if (from.section == s && to.section == t) {
                moves[from.row] = to.row;
                leaving.push_back(from.row);
                reserved.push_back(to.row);
            } else if (from.section == s) {
                leaving.push_back(from.row);
                ++movedOut;
            } else if (to.section == t) {
                reserved.push_back(to.row);
                ++movedIn;
            }
        }
        int before = rowCounts_[static_cast<std::size_t>(s)];
        int after = newCounts[static_cast<std::size_t>(t)];
        // With 10 rows before, 2 inserted, 1 deleted and 1 moved out, the data source must report
        // 10.
        if (after != before + insertedHere - deletedHere + movedIn - movedOut)
            return fail("invalid number of rows in section " + std::to_string(t) +
                        ". The number of rows contained in an existing section after the update (" +
                        std::to_string(after) +
                        ") must be equal to the number of rows contained in that section before the update (" +
                        std::to_string(before) +
                        "), plus or minus the number of rows inserted or deleted from that section (" +
                        std::to_string(insertedHere) + " inserted, " + std::to_string(deletedHere) +
                        " deleted) and plus or minus the number of rows moved into or out of that section (" +
                        std::to_string(movedIn) + " moved in, " + std::to_string(movedOut) + " moved out).");
        rowMaps[static_cast<std::size_t>(s)].emplace(after, std::move(leaving), std::move(reserved), std::move(moves));
    }
    // Rows moved across sections keep their place too.
    auto placeOf = [&](const IndexPath& ip) -> std::optional<IndexPath> {
        // Moves across sections are looked up first, because the row map of the old section lists
        // such a row as leaving. This also finds rows moved out of a section that was itself
        // deleted or reloaded.
        for (auto& [from, to] : u.movedRows)
            if (from == ip && from.section != to.section) return to;
        if (ip.section < 0 || ip.section >= oldSections) return std::nullopt;
        const auto& rows = rowMaps[static_cast<std::size_t>(ip.section)];
        // A path outside the old table has no place in the new one.
        if (!rows || ip.row < 0 || ip.row >= rowCounts_[static_cast<std::size_t>(ip.section)]) return std::nullopt;
        int r = (*rows)(ip.row);
        if (r < 0) return std::nullopt;
        return IndexPath{sectionMap[static_cast<std::size_t>(ip.section)], r};
    };
    // Where a row's content goes; a reloaded row keeps its place but not its content.
    auto mapRow = [&](const IndexPath& ip) -> std::optional<IndexPath> {
        if (std::find(u.reloadedRows.begin(), u.reloadedRows.end(), ip) != u.reloadedRows.end()) return std::nullopt;
        return placeOf(ip);
    };

    // Apply: the cells on screen follow their rows; the rest go back to the pool.
    std::map<IndexPath, TableViewCellPtr> kept;
    std::vector<IndexPath> gone;
    for (auto& [ip, cell] : visible_) {
        // The cells go into a new map, since a new path can equal the old path of a cell not yet
        // visited.
        if (auto to = mapRow(ip)) kept[*to] = cell;
        else gone.push_back(ip);
    }
    // This has to happen while visible_ still has its old keys, because the collected paths are
    // old ones.
    for (auto& ip : gone) recycleCell(ip);
    visible_ = std::move(kept);
    // The selection uses placeOf and not mapRow, so a reloaded row stays selected; it is cleared
    // if the row is gone.
    if (selected_) selected_ = placeOf(*selected_);
    if (actionsRow_) hideRowActions();
    // Headers and footers are stored by section number, which the batch may have changed, so they
    // are dropped and not renumbered.
    for (auto* views : {&visibleHeaders_, &visibleFooters_}) {
        for (auto& [s, v] : *views) v->removeFromSuperview();
        views->clear();
    }
    // The rows the batch left in place keep the heights they had: on a list of many thousand
    // rows only those inserted, moved or reloaded are measured again, not every row.
    std::vector<std::vector<double>> known;
    // Old heights are of use only if the old layout was valid, covers the old sections and was
    // made for the present width, on which a row's height may depend.
    const bool keepHeights = layoutValid_ && layout_.size() == static_cast<std::size_t>(oldSections) &&
                             std::abs(layoutWidth_ - bounds().width()) <= 0.001;
    if (keepHeights) {
        known.resize(newCounts.size());
        // NaN marks a row whose height is not known. The loop below fills in the heights that
        // carry over, and what stays NaN is left for rebuildLayout to measure.
        for (std::size_t t = 0; t < newCounts.size(); ++t)
            known[t].assign(static_cast<std::size_t>(newCounts[t]), std::nan(""));
        // Reloaded and moved rows are measured again.
        std::set<IndexPath> remeasured(u.reloadedRows.begin(), u.reloadedRows.end());
        // Only the start of the move is noted, since this set holds old paths, like the loop that
        // consults it.
        for (const auto& move : u.movedRows) remeasured.insert(move.first);
        for (int s = 0; s < oldSections; ++s) {
            const auto& rows = rowMaps[static_cast<std::size_t>(s)];
            if (!rows) continue;
            const int t = sectionMap[static_cast<std::size_t>(s)];
            const auto& sec = layout_[static_cast<std::size_t>(s)];
            const std::vector<int> to = rows->all(rowCounts_[static_cast<std::size_t>(s)]);
            auto& heights = known[static_cast<std::size_t>(t)];
            for (std::size_t r = 0; r < to.size() && r < sec.rowTops.size(); ++r) {
                if (to[r] < 0 || static_cast<std::size_t>(to[r]) >= heights.size()) continue;
                if (!remeasured.empty() && remeasured.count({s, static_cast<int>(r)})) continue;
                // A height is the distance to the next row's top, or to the end of the rows for
                // the last one: tops 0, 44 and 100 with a rowsHeight of 144 give 44, 56 and 44.
                const double next = r + 1 < sec.rowTops.size() ? sec.rowTops[r + 1] : sec.rowsHeight;
                heights[static_cast<std::size_t>(to[r])] = next - sec.rowTops[r];
            }
        }
    }
    // The new counts must be in place before rebuildLayout, because the list of known heights has
    // been sized by them.
    rowCounts_ = std::move(newCounts);
    lastUpdateError_.reset();
    layoutValid_ = false;
    if (keepHeights) rebuildLayout(&known);
    setNeedsLayout();
    return std::nullopt;
}

// The row being dragged is remembered from Began to Ended. Moves in between change nothing, so the
// table and its data source are altered only when the finger lifts.
void TableView::reorderTouch(TableViewCell& cell, TouchPhase phase, Point p) {
    switch (phase) {
        case TouchPhase::Began:
            reorderFrom_ = indexPathForCell(cell);
            return;
        case TouchPhase::Moved:
        case TouchPhase::Stationary: return;
        case TouchPhase::Cancelled:
            reorderFrom_.reset();
            return;
        case TouchPhase::Ended: break;
    }
    auto from = reorderFrom_;
    // The start is forgotten before the checks, so a drop that comes to nothing leaves no drag
    // behind.
    reorderFrom_.reset();
    auto ds = dataSource();
    if (!from || !ds) return;
    auto proposed = indexPathForRowAtPoint(p);
    if (!proposed) {
        // Past the end of the list: the last row.
        int last = numberOfSections() - 1;
        while (last >= 0 && numberOfRows(last) == 0) --last;
        if (last < 0) return;
        proposed = p.y < 0 ? IndexPath{0, 0} : IndexPath{last, numberOfRows(last) - 1};
    }
    IndexPath to = *proposed;
    // The delegate has the last word on the target and may turn the move into none by returning
    // the start.
    if (auto d = delegate()) to = d->targetIndexPathForMove(*this, *from, to);
    if (to == *from) return;

    // The table's own model moves first.
    PendingUpdates move;
    move.movedRows.push_back({*from, to});
    std::map<IndexPath, TableViewCellPtr> kept;
    int fromCount = numberOfRows(from->section);
    for (auto& [ip, c] : visible_) {
        IndexPath n = ip;
        if (ip == *from) n = to;
        else {
            // The row is taken out first and then put back in, so the target counts in the list
            // without it. Moving row 1 to 3 in one section turns 2 into 1 and 3 into 2, while 4
            // becomes 3 and then 4 again.
            if (ip.section == from->section && ip.row > from->row) --n.row;
            if (n.section == to.section && n.row >= to.row) ++n.row;
        }
        kept[n] = c;
    }
    (void)fromCount;
    visible_ = std::move(kept);
    // The counts are adjusted by hand to what the data source should hold after its own move, so
    // updates it asks for are checked against the moved state. Within one section the two lines
    // cancel out.
    rowCounts_[static_cast<std::size_t>(from->section)]--;
    rowCounts_[static_cast<std::size_t>(to.section)]++;
    selected_.reset();
    layoutValid_ = false;

    // Then the data source; what it asks for meanwhile waits for it to return.
    inUserMove_ = true;
    // The raised depth keeps a batch the data source opens and closes from being applied halfway:
    // its own pair goes from 1 to 2 and back.
    ++updateDepth_;
    // An outer batch is set aside, so that what the data source asks for lands in a fresh store,
    // and is put back afterwards.
    auto outer = std::move(pending_);
    pending_ = std::make_unique<PendingUpdates>();
    ds->moveRow(*this, *from, to);
    auto asked = std::move(pending_);
    pending_ = std::move(outer);
    --updateDepth_;
    // This is cleared before the updates are applied; otherwise a reload among them could be put
    // off again.
    inUserMove_ = false;
    if (asked && !asked->empty()) (void)applyUpdates(std::move(*asked));
    setNeedsLayout();
}

}  // namespace platform::ui
