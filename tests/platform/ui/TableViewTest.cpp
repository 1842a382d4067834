/*
 * Runs a table view inside a UI harness and checks its layout, cell reuse, batch updates, row
 * moves, swipe actions, edit menu and section index. One object acts as both data source and
 * delegate: it answers from plain vectors of titles and records what the table asks or tells it. A
 * scene puts that object and a table on the harness's root view while the vectors are still empty.
 * Tests then fill the vectors, settle the harness so that layout runs, act through the driver or
 * the table, and compare titles, frames and records. When rows change, the vectors are edited
 * before the table is told.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/graphics/KitLog.h"
#include "platform/ui/Button.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/TableView.h"

using namespace platform::ui;

namespace {

// A cell that counts how often it was handed out again.
class CountingCell : public TableViewCell {
public:
    TONARIC_UI_CLASS("CountingCell", TableViewCell)
    using TableViewCell::TableViewCell;
    // Counts instead of resetting anything; the title of a reused cell is overwritten in
    // cellForRow.
    void prepareForReuse() override { ++reuses; }
    int reuses = 0;
};

// Sections of titled rows, with optional heights and the hooks the tests watch.
class ListSource : public TableViewDataSource, public TableViewDelegate {
public:
    // Titles by section, then row. The counts, titles and recorded events derive from this, so
    // editing it changes what the table is told at its next question.
    std::vector<std::vector<std::string>> sections;
    std::vector<std::string> headers;
    // Left empty, it makes implementsHeightForRow answer false. heightForRow calls it unchecked,
    // and calling an empty std::function throws.
    std::function<double(const IndexPath&)> rowHeight;
    std::vector<IndexPath> asked;  // cellForRow calls
    std::vector<std::pair<IndexPath, IndexPath>> moves;
    // Runs at the end of moveRow, when the sections already hold the new order but the table is
    // still inside its call.
    std::function<void(TableView&, const IndexPath&, const IndexPath&)> onMove;
    // What happened followed by the row's title, such as "select a2", "Queue a4" or
    // "addToPlaylist: a6".
    std::vector<std::string> events;
    std::vector<std::string> index;

    int numberOfSections(TableView&) override { return static_cast<int>(sections.size()); }
    int numberOfRows(TableView&, int s) override { return static_cast<int>(sections[static_cast<std::size_t>(s)].size()); }
    TableViewCellPtr cellForRow(TableView& table, const IndexPath& ip) override {
        asked.push_back(ip);
        auto cell = table.dequeueReusableCell("row");
        cell->textLabel()->setText(title(ip));
        return cell;
    }
    std::optional<std::string> titleForHeader(TableView&, int s) override {
        // There may be fewer headers than sections; a section past the end has no title.
        if (static_cast<std::size_t>(s) < headers.size()) return headers[static_cast<std::size_t>(s)];
        return std::nullopt;
    }
    std::vector<std::string> sectionIndexTitles(TableView&) override { return index; }
    bool implementsMoveRow() const override { return true; }
    void moveRow(TableView& table, const IndexPath& from, const IndexPath& to) override {
        moves.push_back({from, to});
        auto& src = sections[static_cast<std::size_t>(from.section)];
        // Copied before the erase, which would leave a reference dangling. The target row counts
        // after the removal: moving 0 to 2 in a, b, c, d first leaves b, c, d, and inserting at 2
        // gives b, c, a, d.
        auto item = src[static_cast<std::size_t>(from.row)];
        src.erase(src.begin() + from.row);
        auto& dst = sections[static_cast<std::size_t>(to.section)];
        dst.insert(dst.begin() + to.row, item);
        if (onMove) onMove(table, from, to);
    }
    bool implementsHeightForRow() const override { return static_cast<bool>(rowHeight); }
    double heightForRow(TableView&, const IndexPath& ip) override { return rowHeight(ip); }
    void didSelectRow(TableView&, const IndexPath& ip) override { events.push_back("select " + title(ip)); }
    std::vector<TableRowAction> editActionsForRow(TableView&, const IndexPath&) override {
        // Shared by the actions, which differ just in title. It captures this object, so the
        // source must outlive the actions, and it looks the title up when the action runs, not
        // when the row is swiped.
        auto record = [this](const TableRowAction& a, const IndexPath& ip) { events.push_back(a.title + " " + title(ip)); };
        std::vector<TableRowAction> actions{{"Delete", TableRowActionStyle::Destructive, std::nullopt, record},
                                            {"Queue", TableRowActionStyle::Normal, std::nullopt, record}};
        // Appended last, so the long title is the third button and the usual two keep their
        // places.
        if (!longActionTitle.empty()) actions.push_back({longActionTitle, TableRowActionStyle::Normal, std::nullopt, record});
        return actions;
    }
    // When set, a third action with this (long) title.
    std::string longActionTitle;
    // Row 1 of a section refuses the menu, which gives the tests a row where showing it must fail.
    bool shouldShowMenuForRow(TableView&, const IndexPath& ip) override { return ip.row != 1; }
    bool canPerformAction(TableView&, const std::string& action, const IndexPath&) override { return action != "share:"; }
    void performAction(TableView&, const std::string& action, const IndexPath& ip) override {
        events.push_back(action + " " + title(ip));
    }

    // Does no range check: the path must exist in the sections as they are now, which matters when
    // it is called after a deletion.
    std::string title(const IndexPath& ip) const {
        return sections[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)];
    }
    // Counts from zero, so numbered("a", 3) gives a0, a1, a2. The number matches the row until a
    // test edits the list.
    static std::vector<std::string> numbered(const std::string& prefix, int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
        return out;
    }
};

struct TableScene {
    std::shared_ptr<ListSource> source = std::make_shared<ListSource>();
    std::shared_ptr<TableView> table;
    // The cell class is registered before the first layout can dequeue "row". The sections are
    // still empty here; a test fills them and then settles. The table stays on the harness's root
    // view until it is removed, which matters where several scenes share one harness.
    explicit TableScene(KitHarness& kit, TableViewStyle style = TableViewStyle::Plain) {
        table = std::make_shared<TableView>(style);
        table->setFrame(kit.root()->view()->bounds());
        table->registerCell("row", [](const std::string& id) { return std::make_shared<CountingCell>(TableViewCellStyle::Default, id); });
        table->setDataSource(source);
        table->setDelegate(source);
        kit.root()->view()->addSubview(table);
    }
    // Reads the titles off the cells themselves, so it shows what is on screen and not merely what
    // the source holds.
    std::vector<std::string> shownTitles() {
        std::vector<std::string> out;
        for (auto& c : table->visibleCells()) out.push_back(c->textLabel()->text());
        return out;
    }
};

}  // namespace

TEST(TableViewTest, AHugeTableMakesCellsOnlyForVisibleRowsAndReusesThem) {
    KitHarness kit;
    TableScene scene(kit);
    scene.source->sections = {ListSource::numbered("song ", 10000)};
    kit.driver().settle();
    // 812 points of 44-point rows: 19 rows (the last partly) are on screen.
    EXPECT_EQ(scene.source->asked.size(), 19u);
    EXPECT_EQ(scene.table->cellsMade(), 19u);
    // The height covers 10000 rows of 44 points, although just 19 cells exist.
    EXPECT_EQ(scene.table->contentSize().height, 440000);

    scene.source->asked.clear();
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(kit.driver().scroll(*scene.table, 300));
    scene.table->scrollToRow({0, 9999}, TableScrollPosition::Bottom, false);
    kit.driver().settle();
    // A window of 812 points can cut a row at both its top and bottom and so touch 20 rows, one
    // more than the first screen. The bound leaves a little room for that but fails if scrolling
    // makes new cells instead of reusing old ones.
    EXPECT_LE(scene.table->cellsMade(), 19u + 2);
    EXPECT_EQ(scene.shownTitles().back(), "song 9999");
    // Every row asked for once, by a cell that was prepared once per reuse.
    int reuses = 0;
    std::set<TableViewCell*> seen;
    for (auto& c : scene.table->visibleCells()) seen.insert(c.get());
    // The cast holds because the scene registers CountingCell for "row".
    for (auto* c : seen) reuses += static_cast<CountingCell*>(c)->reuses;
    EXPECT_GT(reuses, 0);
    std::size_t asked = scene.source->asked.size();
    // The list of asked rows was cleared before scrolling, so this counts from there: the jump to
    // the end and the settling after it may ask for the last row just once between them.
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(scene.source->asked.begin(), scene.source->asked.end(),
                                                     [](const IndexPath& ip) { return ip.row == 9999; })),
              1u);
    // Fifty scrolls of 300 points cover 15000 points, about 340 rows of 44, so well over 300 rows
    // had to be asked for on the way.
    EXPECT_GE(asked, 300u);
}

TEST(TableViewTest, VisibleRowsOfMixedHeightsWithHeadersMatchAHandComputation) {
    KitHarness kit;
    TableScene scene(kit);
    // Two sections of 10 rows, every third row 66 points, the rest 44; 28-point headers.
    scene.source->sections = {ListSource::numbered("a", 10), ListSource::numbered("b", 10)};
    scene.source->headers = {"A", "B"};
    // Rows 0, 3, 6 and 9 are the tall ones, four in each section.
    scene.source->rowHeight = [](const IndexPath& ip) { return ip.row % 3 == 0 ? 66.0 : 44.0; };
    scene.table->setFrame({0, 0, 375, 300});
    kit.driver().settle();
    // Section A: header 0..28, rows 4 x 66 + 6 x 44 = 528 -> rows end at 556; B's header
    // 556..584, its rows from 584. A window from 500 to 800:
    //   a8 starts at 28 + 66*3 + 44*5 = 446 (ends 490), a9 at 490 (66 tall, ends 556) -> a9;
    //   b0 584..650, b1 ..694, b2 ..738, b3 ..804 -> b0..b3.
    scene.table->setContentOffset({0, 500});
    // Read before settling, so the answer has to follow the new offset at once. The header view
    // and the cells are checked after the settle below.
    auto rows = scene.table->indexPathsForVisibleRows();
    EXPECT_EQ(rows, (std::vector<IndexPath>{{0, 9}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}));
    EXPECT_EQ(scene.table->rectForHeaderInSection(1), (Rect(0, 556, 375, 28)));
    // B's rows start at 584, and b0 to b2 take 66 + 44 + 44, which puts b3 at 738.
    EXPECT_EQ(scene.table->rectForRow({1, 3}), (Rect(0, 738, 375, 66)));
    EXPECT_EQ(scene.table->indexPathForRowAtPoint({10, 560}), std::nullopt);  // on a header
    kit.driver().settle();
    ASSERT_TRUE(scene.table->headerViewForSection(1));
    EXPECT_EQ(scene.table->headerViewForSection(1)->frame(), (Rect(0, 556, 375, 28)));
    EXPECT_EQ(scene.shownTitles(), (std::vector<std::string>{"a9", "b0", "b1", "b2", "b3"}));
}

// Wrapped text is taller on a narrow screen: turning the table asks for its heights again.
TEST(TableViewTest, AChangeOfWidthAsksForTheHeightsAgain) {
    KitHarness kit;
    TableScene scene(kit);
    scene.source->sections = {ListSource::numbered("a", 3)};
    scene.table->setFrame({0, 0, 400, 600});
    // Stands in for wrapped text: the height depends on the table's current width, 80 points at
    // 400 wide and 50 at 640. Heights kept from the first layout would therefore be wrong after
    // the turn.
    scene.source->rowHeight = [&](const IndexPath&) { return 32000.0 / scene.table->bounds().width(); };
    kit.driver().settle();
    EXPECT_EQ(scene.table->rectForRow({0, 2}), (Rect(0, 160, 400, 80)));
    EXPECT_DOUBLE_EQ(scene.table->contentSize().height, 240);
    scene.table->setFrame({0, 0, 640, 360});
    kit.driver().settle();
    // Two rows of 50 lie above this one; with the old heights it would start at 160.
    EXPECT_EQ(scene.table->rectForRow({0, 2}), (Rect(0, 100, 640, 50)));
    EXPECT_DOUBLE_EQ(scene.table->contentSize().height, 150);
    // The cell already on screen has to be moved and resized too, not just the computed
    // rectangles.
    EXPECT_EQ(scene.table->cellForRow({0, 1})->frame(), (Rect(0, 50, 640, 50)));
}

TEST(TableViewTest, BatchUpdatesApplyWhenTheDataSourceAgreesAndReloadWhenNot) {
    KitHarness kit;
    struct Case {
        const char* what;
        std::function<void(ListSource&)> change;  // what the data source does
        std::function<void(TableView&)> tell;     // what the table is told
        std::vector<std::string> expected;        // titles after, in section order
        bool fails;
        std::string error;
    };
    auto titlesOf = [](ListSource& s) {
        std::vector<std::string> out;
        for (auto& sec : s.sections) out.insert(out.end(), sec.begin(), sec.end());
        return out;
    };
    // In the first three cases the report matches the source. In the last two it does not: three
    // rows plus one inserted makes 4 where the source has 5, and two sections less one makes 1
    // where it still has 2. The expected titles are those of the source even then, since the table
    // reloads.
    const std::vector<Case> cases = {
        {"insert and delete rows",
         [](ListSource& s) { s.sections[0].erase(s.sections[0].begin()); s.sections[0].insert(s.sections[0].begin() + 1, "new"); },
         [](TableView& t) { t.beginUpdates(); t.deleteRows({{0, 0}}, TableRowAnimation::Fade);
                            // The insertion counts in the list after the deletion: x0 goes,
                            // leaving x1, x2, and row 1 puts "new" between them.
                            t.insertRows({{0, 1}}, TableRowAnimation::Left); (void)t.endUpdates(); },
         {"x1", "new", "x2", "y0", "y1"}, false, ""},
        {"move a row across sections, nested batches",
         [](ListSource& s) { s.sections[1].insert(s.sections[1].begin(), s.sections[0][2]); s.sections[0].pop_back(); },
         [](TableView& t) { t.beginUpdates(); t.beginUpdates(); t.moveRow({0, 2}, {1, 0}); (void)t.endUpdates();
                            (void)t.endUpdates(); },
         {"x0", "x1", "x2", "y0", "y1"}, false, ""},
        {"insert and delete sections",
         [](ListSource& s) { s.sections.erase(s.sections.begin()); s.sections.push_back({"z0"}); },
         [](TableView& t) { t.beginUpdates(); t.deleteSections({0}, TableRowAnimation::Fade);
                            // Section 1 is the place in the new list: once the x section is gone,
                            // y is 0 and z is 1.
                            t.insertSections({1}, TableRowAnimation::Fade); (void)t.endUpdates(); },
         {"y0", "y1", "z0"}, false, ""},
        {"rows inserted without telling the table",
         [](ListSource& s) { s.sections[0].push_back("x3"); s.sections[0].push_back("x4"); },
         [](TableView& t) { t.insertRows({{0, 3}}, TableRowAnimation::Automatic); },
         {"x0", "x1", "x2", "x3", "x4", "y0", "y1"}, true,
         "Invalid update: invalid number of rows in section 0. The number of rows contained in an existing section "
         "after the update (5) must be equal to the number of rows contained in that section before the update (3), "
         "plus or minus the number of rows inserted or deleted from that section (1 inserted, 0 deleted) and plus or "
         "minus the number of rows moved into or out of that section (0 moved in, 0 moved out)."},
        {"a section deleted that the data source kept",
         [](ListSource&) {}, [](TableView& t) { t.deleteSections({1}, TableRowAnimation::Fade); },
         {"x0", "x1", "x2", "y0", "y1"}, true,
         "Invalid update: invalid number of sections. The number of sections contained in the table view after the "
         "update (2) must be equal to the number of sections contained in the table view before the update (2), plus "
         "or minus the number of sections inserted or deleted (0 inserted, 1 deleted)."},
    };
    for (const auto& c : cases) {
        TableScene scene(kit);
        scene.source->sections = {{"x0", "x1", "x2"}, {"y0", "y1"}};
        kit.driver().settle();
        // Selects a row so that the failing cases can show that the reload cleared it.
        scene.table->selectRow(IndexPath{1, 1}, false, TableScrollPosition::None);
        // Messages of an earlier case would otherwise be counted against this one, and the
        // matching cases expect an empty log.
        platform::clearRecentKitLogMessages();
        // The source changes first, because the table compares the counts it gets from the source
        // with the ones it had before.
        c.change(*scene.source);
        c.tell(*scene.table);
        kit.driver().settle();
        EXPECT_EQ(scene.shownTitles(), c.expected) << c.what;
        EXPECT_EQ(scene.shownTitles(), titlesOf(*scene.source)) << c.what;
        ASSERT_EQ(scene.table->lastUpdateError().has_value(), c.fails) << c.what;
        if (c.fails) {
            auto* info = scene.table->lastUpdateError()->userInfo.get();
            ASSERT_TRUE(info);
            EXPECT_EQ((*info)["NSLocalizedDescription"].string(), c.error) << c.what;
            ASSERT_FALSE(platform::recentKitLogMessages().empty());
            // Searches within the last message, so the log may add text around the error.
            EXPECT_NE(platform::recentKitLogMessages().back().find(c.error), std::string::npos);
            // Reloaded: nothing selected any more.
            EXPECT_FALSE(scene.table->indexPathForSelectedRow()) << c.what;
        } else {
            EXPECT_TRUE(platform::recentKitLogMessages().empty()) << c.what;
        }
        // The next case builds its own table in the same harness, so this one must not stay on the
        // root view.
        scene.table->removeFromSuperview();
    }
}

// A batch on a long list measures only the rows it inserted, moved or reloaded: the rows it
// left in place keep their heights, and every row stands where a table built afresh puts it.
TEST(TableViewTest, ABatchUpdateMeasuresOnlyTheRowsItBroughtMovedOrReloaded) {
    KitHarness kit;
    // Each row's height follows its title: 30 to 70 points.
    auto heightOf = [](const std::string& title) { return 30.0 + 10.0 * (std::stoi(title.substr(1)) % 5); };
    struct Case {
        const char* what;
        std::function<void(ListSource&)> change;
        std::function<void(TableView&)> tell;
        std::size_t measured;  // heights asked by the batch and the layout after it
    };
    const std::vector<Case> cases = {
        {"two rows inserted",
         [](ListSource& s) { s.sections[0].insert(s.sections[0].begin() + 3, "n1");
                             // Inserted in ascending order, so the second insertion does not shift
                             // the first and both end at the reported rows, 3 and 500.
                             s.sections[0].insert(s.sections[0].begin() + 500, "n2"); },
         [](TableView& t) { t.insertRows({{0, 3}, {0, 500}}, TableRowAnimation::Fade); }, 2},
        {"a row deleted and one reloaded",
         [](ListSource& s) { s.sections[0].erase(s.sections[0].begin() + 10); s.sections[0][20] = "r7"; },
         [](TableView& t) { t.beginUpdates(); t.deleteRows({{0, 10}}, TableRowAnimation::Fade);
                            // The reload counts in the old list: old row 21 stands at 20 once row
                            // 10 is gone, which is where the source put "r7". The deleted row
                            // needs no height, so one is measured.
                            t.reloadRows({{0, 21}}, TableRowAnimation::Fade); (void)t.endUpdates(); }, 1},
        {"a row moved down its section",
         [](ListSource& s) { auto r = s.sections[0][5]; s.sections[0].erase(s.sections[0].begin() + 5);
                             // Row 900 counts after the removal, the same numbering as the move
                             // reported to the table.
                             s.sections[0].insert(s.sections[0].begin() + 900, r); },
         [](TableView& t) { t.moveRow({0, 5}, {0, 900}); }, 1},
        {"a row moved to the next section",
         [](ListSource& s) { s.sections[1].insert(s.sections[1].begin(), s.sections[0][1]);
                             s.sections[0].erase(s.sections[0].begin() + 1); },
         [](TableView& t) { t.moveRow({0, 1}, {1, 0}); }, 1},
        {"a section of three inserted between",
         [](ListSource& s) { s.sections.insert(s.sections.begin() + 1, {"c1", "c2", "c3"}); },
         [](TableView& t) { t.insertSections({1}, TableRowAnimation::Fade); }, 3},
    };
    for (const auto& c : cases) {
        TableScene scene(kit);
        std::size_t measured = 0;
        // Counts calls, not distinct rows, so measuring one row twice would show up as well.
        scene.source->rowHeight = [&](const IndexPath& ip) { ++measured; return heightOf(scene.source->title(ip)); };
        scene.source->sections = {ListSource::numbered("a", 1000), ListSource::numbered("b", 50)};
        kit.driver().settle();
        // The first layout measures 1000 + 50 rows, once each.
        ASSERT_EQ(measured, 1050u) << c.what;
        // Starts again from zero, so that the first layout is left out of the batch's count.
        measured = 0;
        c.change(*scene.source);
        c.tell(*scene.table);
        kit.driver().settle();
        ASSERT_FALSE(scene.table->lastUpdateError().has_value()) << c.what;
        EXPECT_EQ(measured, c.measured) << c.what;

        // The reference: a second table that measures the same titles from scratch. Its height
        // function does not count, and the comparison with the expected number is already done. A
        // height kept for the wrong row would show as a differing rectangle here.
        TableScene fresh(kit);
        fresh.source->sections = scene.source->sections;
        fresh.source->rowHeight = [&](const IndexPath& ip) { return heightOf(fresh.source->title(ip)); };
        kit.driver().settle();
        EXPECT_EQ(scene.table->contentSize(), fresh.table->contentSize()) << c.what;
        // Must hold before the loops, which use the fresh table's counts to index both tables.
        ASSERT_EQ(scene.table->numberOfSections(), fresh.table->numberOfSections()) << c.what;
        for (int s = 0; s < fresh.table->numberOfSections(); ++s) {
            ASSERT_EQ(scene.table->numberOfRows(s), fresh.table->numberOfRows(s)) << c.what;
            for (int r = 0; r < fresh.table->numberOfRows(s); ++r)
                ASSERT_EQ(scene.table->rectForRow({s, r}), fresh.table->rectForRow({s, r})) << c.what << " row " << s << "," << r;
        }
        EXPECT_EQ(scene.shownTitles(), fresh.shownTitles()) << c.what;
        scene.table->removeFromSuperview();
        fresh.table->removeFromSuperview();
    }
}

TEST(TableViewTest, AUserMoveReachesTheDataSourceOnceAndItsUpdatesApplyAfterIt) {
    KitHarness kit;
    TableScene scene(kit);
    scene.source->sections = {{"a", "b", "c", "d"}};
    kit.driver().settle();
    // The reorder controls that a drag needs are looked for after this and a settle.
    scene.table->setEditing(true);
    kit.driver().settle();
    ASSERT_TRUE(kit.driver().find(ViewQuery::ofClass("TableViewCellReorderControl")));

    ASSERT_TRUE(kit.driver().dragRow(*scene.table, {0, 0}, {0, 2}));
    // One call for the whole drag, not one for each row passed on the way.
    ASSERT_EQ(scene.source->moves.size(), 1u);
    EXPECT_EQ(scene.source->moves[0], (std::pair<IndexPath, IndexPath>{{0, 0}, {0, 2}}));
    EXPECT_EQ(scene.shownTitles(), (std::vector<std::string>{"b", "c", "a", "d"}));

    // A data source that, inside the move, replaces the moved row and reloads another.
    scene.source->onMove = [](TableView& table, const IndexPath&, const IndexPath& to) {
        auto* s = static_cast<ListSource*>(table.dataSource().get());
        // The source has already made the move, so the target path finds the moved title.
        s->sections[0][static_cast<std::size_t>(to.row)] += "*";
        table.beginUpdates();
        // Deleting and inserting at the same path replaces the row, and the count stays at four.
        // The paths are those after the move, so the table has to finish the move before it
        // applies this batch.
        table.deleteRows({to}, TableRowAnimation::None);
        table.insertRows({to}, TableRowAnimation::None);
        table.reloadRows({{0, 0}}, TableRowAnimation::None);
        (void)table.endUpdates();
    };
    platform::clearRecentKitLogMessages();
    // From b, c, a, d the drag of row 3 to 1 gives b, d, c, a, and the hook then turns d into
    // "d*".
    ASSERT_TRUE(kit.driver().dragRow(*scene.table, {0, 3}, {0, 1}));
    EXPECT_EQ(scene.shownTitles(), (std::vector<std::string>{"b", "d*", "c", "a"}));
    EXPECT_FALSE(scene.table->lastUpdateError());
    EXPECT_TRUE(platform::recentKitLogMessages().empty());

    // A reload inside the move also waits for it.
    scene.source->onMove = [](TableView& table, const IndexPath&, const IndexPath&) { table.reloadData(); };
    // From b, d*, c, a the first row goes last. This hook has replaced the earlier one, so b gets
    // no star.
    ASSERT_TRUE(kit.driver().dragRow(*scene.table, {0, 0}, {0, 3}));
    EXPECT_EQ(scene.shownTitles(), (std::vector<std::string>{"d*", "c", "a", "b"}));
    // Three drags, three calls: the updates made inside the hooks were not reported back as moves.
    EXPECT_EQ(scene.source->moves.size(), 3u);
}

TEST(TableViewTest, RowActionButtonsAreWideEnoughForTheirTitlesAndSitSideBySide) {
    KitHarness kit;
    TableScene scene(kit);
    scene.source->sections = {ListSource::numbered("a", 5)};
    // Set before the swipe, so that the row's actions include it.
    scene.source->longActionTitle = "Server Download";
    kit.driver().settle();
    ASSERT_TRUE(kit.driver().swipeRow(*scene.table, {0, 1}));
    const auto buttons = scene.table->rowActionButtons();
    ASSERT_EQ(buttons.size(), 3u);
    const auto row = scene.table->cellForRow({0, 1})->bounds();
    // Walks leftwards from the row's right edge: the first action is outermost, and each frame's
    // left edge becomes the right edge expected of the next.
    double right = row.width();
    for (const auto& button : buttons) {
        const auto frame = button->frame();
        EXPECT_DOUBLE_EQ(frame.maxX(), right) << "each button starts where the one to its right ends";
        EXPECT_GE(frame.width(), 74);
        right = frame.minX();
    }
    const auto& wide = buttons[2];
    EXPECT_GT(buttons[2]->frame().width(), 74) << "a long title widens its button";
    // Wide enough for the button's own content, not merely wider than the 74-point minimum.
    EXPECT_GE(buttons[2]->frame().width(), wide->intrinsicContentSize().width);
}

TEST(TableViewTest, SwipeActionsEditMenuIndexAndTapsReachTheRightRows) {
    KitHarness kit;
    TableScene scene(kit);
    scene.source->sections = {ListSource::numbered("a", 30), ListSource::numbered("b", 30)};
    scene.source->headers = {"A", "B"};
    scene.source->index = {"A", "B"};
    kit.driver().settle();

    ASSERT_TRUE(kit.driver().tapRow(*scene.table, {0, 2}));
    // Compares the whole list, so a second selection event would fail too.
    EXPECT_EQ(scene.source->events, std::vector<std::string>{"select a2"});
    EXPECT_EQ(scene.table->indexPathForSelectedRow(), (IndexPath{0, 2}));

    // A left swipe shows the actions; a tap on one hands over its row.
    scene.source->events.clear();
    ASSERT_TRUE(kit.driver().swipeRow(*scene.table, {0, 4}));
    ASSERT_EQ(scene.table->rowActionButtons().size(), 2u);
    // Found by its label, as a user would; the recorded title shows that the action got the swiped
    // row and not the selected one, a2.
    EXPECT_TRUE(kit.driver().tap(ViewQuery::label("Queue")));
    EXPECT_EQ(scene.source->events, std::vector<std::string>{"Queue a4"});
    // Running an action closes the row again.
    EXPECT_FALSE(scene.table->rowShowingActions());
    // Scrolling hides them.
    ASSERT_TRUE(kit.driver().swipeRow(*scene.table, {0, 5}));
    ASSERT_TRUE(kit.driver().scroll(*scene.table, 100));
    EXPECT_FALSE(scene.table->rowShowingActions());
    EXPECT_FALSE(kit.driver().find(ViewQuery::label("Delete")));

    // The edit menu lists what the delegate can do and does the one picked.
    TableView::setEditMenuItems({{"Share", "share:"}, {"Add to Playlist", "addToPlaylist:"}});
    scene.source->events.clear();
    ASSERT_TRUE(kit.driver().longPressRow(*scene.table, {0, 6}));
    ASSERT_TRUE(scene.table->editMenuView());
    // The delegate refuses "share:", so that item is left out while the other one stays.
    EXPECT_FALSE(kit.driver().find(ViewQuery::label("Share")));
    EXPECT_TRUE(kit.driver().tap(ViewQuery::label("Add to Playlist")));
    EXPECT_EQ(scene.source->events, std::vector<std::string>{"addToPlaylist: a6"});
    EXPECT_FALSE(scene.table->editMenuView());
    EXPECT_FALSE(scene.table->showEditMenu({0, 1}));  // that row has none
    // The items are set on the class and not on this table, so they are emptied again before they
    // can reach other tables.
    TableView::setEditMenuItems({});

    // The index scrolls to its section.
    ASSERT_TRUE(kit.driver().tapSectionIndex(*scene.table, "B"));
    // Section A takes 28 + 30 x 44 = 1348 points, and two such sections make 2696. With 812 points
    // on screen the table can scroll to 1884, so B's top can reach the top of the screen without
    // being held back by the end of the content.
    EXPECT_EQ(scene.table->contentOffset().y, scene.table->rectForSection(1).minY());
    // An unknown entry comes back as an error text from the driver, which names the missing title.
    auto missing = kit.driver().tapSectionIndex(*scene.table, "C");
    EXPECT_EQ(missing.error, "the section index has no entry \"C\"");
}
