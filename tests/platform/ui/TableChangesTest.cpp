// A data source that reports its own changes: every table showing it applies them as one batch.
#include <gtest/gtest.h>

#include "platform/ui/KitHarness.h"
#include "platform/ui/TableView.h"

using namespace platform::ui;

namespace {

// A list of songs that tells its tables what it changed.
class SongList : public TableViewDataSource {
public:
    // Both overrides below read this live, so a test edits it first and reports second; tables
    // that ask for counts then get the new ones.
    std::vector<std::string> songs;
    int numberOfRows(TableView&, int) override { return static_cast<int>(songs.size()); }
    TableViewCellPtr cellForRow(TableView& table, const IndexPath& ip) override {
        auto cell = table.dequeueReusableCell("song");
        cell->textLabel()->setText(songs[static_cast<std::size_t>(ip.row)]);
        return cell;
    }
};

struct Songs {
    KitHarness kit;
    std::shared_ptr<SongList> list = std::make_shared<SongList>();
    // Adds another table over the same list with each call. The cell class is registered before
    // the layout, because that is when cellForRow dequeues "song", and the layout leaves cells
    // ready for the caller to inspect.
    std::shared_ptr<TableView> table(double width = 375) {
        auto t = std::make_shared<TableView>();
        t->setFrame({0, 0, width, 600});
        t->registerCell("song", [](const std::string& id) {
            return std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
        });
        kit.root()->view()->addSubview(t);
        t->setDataSource(list);
        t->layoutIfNeeded();
        return t;
    }
};

// Lays the table out before reading, so pending changes are in. Covers section 0 and skips rows
// that have no cell at the moment.
std::vector<std::string> shown(TableView& table) {
    table.layoutIfNeeded();
    std::vector<std::string> out;
    for (int r = 0; r < table.numberOfRows(0); ++r)
        if (auto cell = table.cellForRow({0, r})) out.push_back(cell->textLabel()->text());
    return out;
}

}  // namespace

TEST(TableChangesTest, ReportedChangesAreOneBatchAndTheUnchangedRowsKeepTheirCells) {
    Songs screen;
    screen.list->songs = {"Intro", "Blue", "Green", "Red", "Outro"};
    auto table = screen.table();
    // Held so that the same object can be recognised after the batch.
    const auto green = table->cellForRow({0, 2});
    ASSERT_TRUE(green);

    // "Blue" goes, "Yellow" comes first, "Outro" moves before "Red", and "Intro" is renamed.
    screen.list->songs = {"Yellow", "Intro (live)", "Green", "Outro", "Red"};
    TableChanges changes;
    // Removed rows, changed rows and the start of a move count in the old list, while inserted
    // rows and the end of a move count in the new one. "Intro" is therefore changed at 0 although
    // it ends at 1, and "Outro" goes from old 4 to new 3.
    changes.removed = {{0, 1}};
    changes.inserted = {{0, 0}};
    changes.moved = {{{0, 4}, {0, 3}}};
    changes.changed = {{0, 0}};
    EXPECT_FALSE(screen.list->reportChanges(changes, TableRowAnimation::Fade));
    // The move is recorded as automatic, although Fade was passed for the whole report.
    EXPECT_EQ(table->recordedUpdates(), (std::vector<std::string>{"delete rows fade", "insert rows fade",
                                                                  "move row automatic", "reload rows fade"}));
    EXPECT_EQ(shown(*table), (std::vector<std::string>{"Yellow", "Intro (live)", "Green", "Outro", "Red"}));
    // One row left above "Green" and one arrived, so it stands at 2 both before and after.
    EXPECT_EQ(table->cellForRow({0, 2}), green) << "an unchanged row keeps its cell: no reload";
    EXPECT_FALSE(table->lastUpdateError());
}

TEST(TableChangesTest, EveryTableShowingTheListHearsAndOnlyThose) {
    Songs screen;
    screen.list->songs = {"One", "Two"};
    auto first = screen.table(), second = screen.table(200);
    auto other = std::make_shared<SongList>();
    other->songs = {"Elsewhere"};
    auto moved = screen.table();
    moved->setDataSource(other);  // no longer shows the list
    moved->layoutIfNeeded();

    screen.list->songs = {"One", "Two", "Three"};
    EXPECT_FALSE(screen.list->reportChanges({.inserted = {{0, 2}}}));
    EXPECT_EQ(shown(*first), (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(shown(*second), (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(shown(*moved), (std::vector<std::string>{"Elsewhere"}));
    EXPECT_TRUE(moved->recordedUpdates().empty());

    // A table that is gone is forgotten.
    second->removeFromSuperview();
    // The local pointer has to go as well, or the table would still be alive at the next report.
    second.reset();
    screen.list->songs.push_back("Four");
    EXPECT_FALSE(screen.list->reportChanges({.inserted = {{0, 3}}}));
    EXPECT_EQ(shown(*first).size(), 4u);
}

TEST(TableChangesTest, ChangesThatDoNotMatchTheCountsAreAnErrorAndTheTableReloads) {
    Songs screen;
    screen.list->songs = {"One", "Two"};
    auto table = screen.table();
    screen.list->songs = {"One", "Two", "Three", "Four"};
    // Two rows before plus one reported makes three, but the list now answers four.
    auto error = screen.list->reportChanges({.inserted = {{0, 2}}});  // two were added, one reported
    ASSERT_TRUE(error);
    ASSERT_TRUE(error->userInfo);
    EXPECT_NE((*error->userInfo)["NSLocalizedDescription"].string().find("invalid number of rows in section 0"),
              std::string::npos);
    // The rows come from the list and not from the faulty report, so "Four" shows too.
    EXPECT_EQ(shown(*table), (std::vector<std::string>{"One", "Two", "Three", "Four"}));
}
