// A live list in the main context follows changes saved by a worker: object inserts,
// deletes, moves and updates, and sections coming and going.
#include <algorithm>
#include <random>
#include <sstream>

#include "StoreFixture.h"
#include "platform/store/FetchedResultsController.h"

namespace storetest {
namespace {

using FRC = FetchedResultsController;

std::string path(const std::optional<IndexPath>& p) {
    return p ? std::to_string(p->section) + "." + std::to_string(p->row) : "-";
}

struct Recorder : FRC::Delegate {
    std::vector<std::string> events;
    void controllerWillChangeContent(FRC&) override { events.push_back("will"); }
    void didChangeSection(FRC&, const FRC::SectionInfo& s, std::size_t index, FRC::ChangeType t) override {
        events.push_back((t == FRC::ChangeType::Insert ? "section+ " : "section- ") + s.name + " " +
                         std::to_string(index));
    }
    void didChangeObject(FRC&, const std::shared_ptr<ManagedObject>& o, std::optional<IndexPath> from,
                         FRC::ChangeType t, std::optional<IndexPath> to) override {
        const char* kind = t == FRC::ChangeType::Insert   ? "insert"
                           : t == FRC::ChangeType::Delete ? "delete"
                           : t == FRC::ChangeType::Move   ? "move"
                                                          : "update";
        events.push_back(std::string(kind) + " " + o->stringValue("providerId") + " " + path(from) + ">" + path(to));
    }
    void controllerDidChangeContent(FRC&) override { events.push_back("did"); }
};

std::vector<std::string> layout(const FRC& frc) {
    std::vector<std::string> out;
    for (const auto& s : frc.sections()) {
        std::string line = s.name + ":";
        for (const auto& o : s.objects) line += " " + o->stringValue("name");
        out.push_back(line);
    }
    return out;
}

TEST(FetchedResultsController, FollowsChildSavesWithSectionsByADerivedKey) {
    Stack s(storePath());
    ObjectID containerId;
    on(s.main, [&] {
        auto c = newItem(*s.main, "c", "Container");
        for (auto [id, name] : {std::pair{"1", "Apple"}, {"2", "Avocado"}, {"3", "Banana"}})
            newItem(*s.main, id, name)->addObject("parents", c);
        newItem(*s.main, "x", "Elsewhere");
        ASSERT_TRUE(s.main->save());
        containerId = c->objectID();
    });
    FetchRequest r = items(any("parents") == containerId);
    r.sortDescriptors.push_back(SortDescriptor("name"));
    r.fetchBatchSize = 20;
    FRC frc(r, s.main, "initial");
    auto rec = std::make_shared<Recorder>();
    frc.setDelegate(rec);
    ASSERT_TRUE(frc.performFetch());
    EXPECT_EQ(layout(frc), (std::vector<std::string>{"A: Apple Avocado", "B: Banana"}));
    EXPECT_EQ(frc.objectAtIndexPath({1, 0})->stringValue("name"), "Banana");
    EXPECT_FALSE(frc.objectAtIndexPath({1, 1}));
    EXPECT_FALSE(frc.objectAtIndexPath({2, 0}));

    auto worker = s.child();
    on(worker, [&] {
        auto c = worker->existingObjectWithID(containerId);
        auto byName = [&](const char* n) { return worker->fetch(items(key("name") == n)).at(0); };
        newItem(*worker, "4", "Cherry")->addObject("parents", c);
        byName("Banana")->setValue("name", "Apricot");
        worker->deleteObject(byName("Avocado"));
        byName("Apple")->setValue("year", 2001);
        byName("Elsewhere")->setValue("year", 1);
        ASSERT_TRUE(worker->save());
    });
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(layout(frc), (std::vector<std::string>{"A: Apple Apricot", "C: Cherry"}));
    EXPECT_EQ(rec->events, (std::vector<std::string>{"will", "section- B 1", "section+ C 1", "delete 2 0.1>-",
                                                      "update 1 0.0>0.0", "move 3 1.0>0.1", "insert 4 ->1.0", "did"}))
        << ::testing::PrintToString(rec->events);
}

TEST(FetchedResultsController, FollowsItsOwnContextAndIgnoresOtherEntities) {
    Stack s(storePath());
    FetchRequest r = items();
    r.sortDescriptors.push_back(SortDescriptor("name"));
    FRC frc(r, s.main);
    auto rec = std::make_shared<Recorder>();
    frc.setDelegate(rec);
    on(s.main, [&] {
        newItem(*s.main, "1", "b");
        s.main->processPendingChanges();
        ASSERT_TRUE(frc.performFetch());
        EXPECT_EQ(frc.fetchedObjects().size(), 1u);
        s.main->insertNewObject("Server")->setValue("name", "not an item");
        s.main->processPendingChanges();
        EXPECT_TRUE(rec->events.empty());
        newItem(*s.main, "2", "a");
        s.main->processPendingChanges();
    });
    EXPECT_EQ(rec->events, (std::vector<std::string>{"will", "insert 2 ->0.0", "did"}));
    EXPECT_EQ(layout(frc), std::vector<std::string>{": a b"});
}


// Rows as a table keeps them: it takes each batch as a table does (deletions at the paths
// before, then insertions at the paths after; a move is both).
struct Table : FRC::Delegate {
    // What a row shows of its object (a list of faults is followed by their keys, which read no row).
    std::string (*label)(const ManagedObject&) = [](const ManagedObject& o) { return o.stringValue("providerId"); };
    std::vector<std::vector<std::string>> rows;
    std::vector<IndexPath> deletes, inserts;
    std::vector<std::pair<std::size_t, std::string>> sectionInserts;
    std::vector<std::size_t> sectionDeletes;
    std::vector<std::string> insertedIds;
    std::vector<std::vector<std::string>> before;
    void controllerWillChangeContent(FRC&) override {
        deletes.clear(), inserts.clear(), sectionInserts.clear(), sectionDeletes.clear(), insertedIds.clear();
        before = rows;
    }
    void didChangeSection(FRC&, const FRC::SectionInfo& s, std::size_t index, FRC::ChangeType t) override {
        if (t == FRC::ChangeType::Insert) sectionInserts.emplace_back(index, s.name);
        if (t == FRC::ChangeType::Delete) {
            sectionDeletes.push_back(index);
            // A section that goes is told with the rows it held.
            std::vector<std::string> held;
            for (const auto& o : s.objects) held.push_back(label(*o));
            EXPECT_EQ(held, before.at(index)) << "section " << s.name << " at " << index;
        }
    }
    void didChangeObject(FRC&, const std::shared_ptr<ManagedObject>& o, std::optional<IndexPath> from, FRC::ChangeType t,
                         std::optional<IndexPath> to) override {
        if (t == FRC::ChangeType::Update) {
            EXPECT_TRUE(from && to);
            return;
        }
        if (t == FRC::ChangeType::Delete || t == FRC::ChangeType::Move) deletes.push_back(*from);
        if (t == FRC::ChangeType::Insert || t == FRC::ChangeType::Move) {
            inserts.push_back(*to);
            insertedIds.push_back(label(*o));
        }
    }
    void controllerDidChangeContent(FRC&) override {
        auto later = [](const IndexPath& a, const IndexPath& b) { return a.section != b.section ? a.section > b.section : a.row > b.row; };
        std::sort(deletes.begin(), deletes.end(), later);
        for (const auto& p : deletes) rows.at(p.section).erase(rows.at(p.section).begin() + static_cast<std::ptrdiff_t>(p.row));
        std::sort(sectionDeletes.rbegin(), sectionDeletes.rend());
        for (auto s : sectionDeletes) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(s));
        std::sort(sectionInserts.begin(), sectionInserts.end());
        for (const auto& [s, name] : sectionInserts) rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(s), std::vector<std::string>{});
        std::vector<std::size_t> order(inserts.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return later(inserts[b], inserts[a]); });
        for (auto i : order)
            rows.at(inserts[i].section).insert(rows.at(inserts[i].section).begin() + static_cast<std::ptrdiff_t>(inserts[i].row),
                                               insertedIds[i]);
    }
};

std::vector<std::vector<std::string>> rowsOf(const FRC& frc) {
    std::vector<std::vector<std::string>> out;
    for (const auto& s : frc.sections()) {
        out.emplace_back();
        for (const auto& o : s.objects) out.back().push_back(o->stringValue("providerId"));
    }
    return out;
}

// A list of a container's members follows rounds of random changes, saved by workers or made
// in its own context, to members and to items elsewhere: after each it holds what a new fetch
// holds, in the same sections and order (names tie often: the store's order decides), and the
// changes it told, applied as a table applies them, turn its rows before into its rows after.
TEST(FetchedResultsController, EveryChangeLeavesWhatANewFetchFindsAndTellsHowToGetThere) {
    Stack s(storePath());
    std::mt19937 random(119);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    auto name = [&] { return std::string(1, static_cast<char>('A' + pick(5))) + std::to_string(pick(4)); };
    ObjectID containerId;
    int next = 0;
    on(s.main, [&] {
        auto c = newItem(*s.main, "c", "Container");
        for (int i = 0; i < 200; ++i) {
            auto o = newItem(*s.main, std::to_string(next++), name());
            if (i % 3) o->addObject("parents", c);
        }
        ASSERT_TRUE(s.main->save());
        containerId = c->objectID();
    });
    FetchRequest r = items(any("parents") == containerId && key("year") != 13);
    r.sortDescriptors.push_back(SortDescriptor("name"));
    FRC frc(r, s.main, "initial");
    auto table = std::make_shared<Table>();
    frc.setDelegate(table);
    ASSERT_TRUE(frc.performFetch());
    table->rows = rowsOf(frc);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Changes of the main context itself every fourth round, the rest saved by a worker.
        auto ctx = round % 4 == 3 ? s.main : s.child();
        on(ctx, [&] {
            auto c = ctx->existingObjectWithID(containerId);
            auto all = ctx->fetch(items(key("providerId") != "c"));
            std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->objectID().key() < b->objectID().key(); });
            const bool outsideOnly = round % 5 == 4;
            for (int k = 0; k < 12 && !all.empty(); ++k) {
                auto o = all[pick(all.size())];
                if (o->isDeleted()) continue;
                const bool member = o->contains("parents", *c);
                if (outsideOnly && member) continue;
                switch (pick(6)) {
                    case 0: o->setValue("name", name()); break;
                    case 1: o->setValue("year", o->int64Value("year") == 13 ? 0 : 13); break;
                    case 2: member ? o->removeObject("parents", c) : o->addObject("parents", c); break;
                    case 3: ctx->deleteObject(o); break;
                    default: {
                        auto made = newItem(*ctx, std::to_string(next++), name());
                        if (!outsideOnly && pick(2)) made->addObject("parents", c);
                    }
                }
            }
            if (ctx == s.main)
                ctx->processPendingChanges();
            else
                ASSERT_TRUE(ctx->save());
        });
        RunLoop::main().runUntilIdle();
        FRC fresh(r, s.main, "initial");
        ASSERT_TRUE(fresh.performFetch());
        EXPECT_EQ(layout(frc), layout(fresh));
        EXPECT_EQ(rowsOf(frc), rowsOf(fresh));
        EXPECT_EQ(table->rows, rowsOf(frc));
        if (HasFailure()) break;
    }
}

// A list in many small sections (by initial) follows saves that empty whole sections, move
// rows from one section to another, open sections between others and add and remove rows: after
// each it holds what a new fetch holds, and its changes turn the table's rows into its own.
TEST(FetchedResultsController, SectionsEmptiedOpenedAndCrossedFollowAsANewFetchHasThem) {
    Stack s(storePath());
    std::mt19937 random(4711);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    auto name = [&](char initial) { return std::string(1, initial) + std::to_string(pick(3)); };
    ObjectID containerId;
    int next = 0;
    on(s.main, [&] {
        auto c = newItem(*s.main, "c", "Container");
        for (char initial = 'A'; initial <= 'L'; initial += 2)
            for (int i = 0; i < 2; ++i) newItem(*s.main, std::to_string(next++), name(initial))->addObject("parents", c);
        ASSERT_TRUE(s.main->save());
        containerId = c->objectID();
    });
    FetchRequest r = items(any("parents") == containerId);
    r.sortDescriptors.push_back(SortDescriptor("name"));
    FRC frc(r, s.main, "initial");
    auto table = std::make_shared<Table>();
    frc.setDelegate(table);
    ASSERT_TRUE(frc.performFetch());
    table->rows = rowsOf(frc);
    enum Step { EmptyASection, CrossToAnotherSection, OpenASection, AddAndRemove };
    for (int round = 0; round < 48; ++round) {
        const auto step = static_cast<Step>(round % 4);
        SCOPED_TRACE(testing::Message() << "round " << round << " step " << step);
        auto worker = s.child();
        on(worker, [&] {
            auto c = worker->existingObjectWithID(containerId);
            auto members = worker->fetch(items(any("parents") == containerId));
            if (members.empty()) {
                newItem(*worker, std::to_string(next++), name('A'))->addObject("parents", c);
                ASSERT_TRUE(worker->save());
                return;
            }
            const std::string initial = members[pick(members.size())]->stringValue("name").substr(0, 1);
            const char other = static_cast<char>('A' + pick(13));
            for (const auto& o : members) {
                const bool inSection = o->stringValue("name").substr(0, 1) == initial;
                switch (step) {
                    case EmptyASection:
                        if (inSection) pick(2) ? worker->deleteObject(o) : o->removeObject("parents", c);
                        break;
                    case CrossToAnotherSection:
                        if (inSection && pick(2)) o->setValue("name", name(other));
                        break;
                    case OpenASection:
                        if (!pick(4)) o->setValue("name", name(static_cast<char>('a' + pick(13))));
                        break;
                    case AddAndRemove:
                        if (!pick(3)) worker->deleteObject(o);
                        else if (!pick(3)) o->setValue("name", name(o->stringValue("name")[0]));
                        break;
                }
            }
            if (step == OpenASection || step == AddAndRemove)
                for (int k = 0; k < 3; ++k)
                    newItem(*worker, std::to_string(next++), name(static_cast<char>('A' + pick(13))))->addObject("parents", c);
            ASSERT_TRUE(worker->save());
        });
        RunLoop::main().runUntilIdle();
        FRC fresh(r, s.main, "initial");
        ASSERT_TRUE(fresh.performFetch());
        EXPECT_EQ(layout(frc), layout(fresh));
        EXPECT_EQ(rowsOf(frc), rowsOf(fresh));
        EXPECT_EQ(providerIds(frc.fetchedObjects()), providerIds(fresh.fetchedObjects()));
        EXPECT_EQ(table->rows, rowsOf(frc));
        if (HasFailure()) break;
    }
}

// The list's objects as the store's keys, in sections: read without loading any row.
std::vector<std::vector<std::string>> keysOf(const FRC& frc) {
    std::vector<std::vector<std::string>> out;
    for (const auto& s : frc.sections()) {
        out.emplace_back();
        for (const auto& o : s.objects) out.back().push_back(std::to_string(o->objectID().key()));
    }
    return out;
}

std::vector<std::string> sectionNames(const FRC& frc) {
    std::vector<std::string> out;
    for (const auto& s : frc.sections()) out.push_back(s.name);
    return out;
}

std::vector<std::size_t> loadedRows(const FRC& frc) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < frc.fetchedObjects().size(); ++i)
        if (!frc.fetchedObjects()[i]->isFault()) at.push_back(i);
    return at;
}

// A list of hundreds of members holds them as faults: a fetch, a merge of saved changes and a
// whole new fetch (a request with a limit fetches again at every change) read no row; using
// one row reads the rows around it only. Meanwhile the list keeps the order and sections a new
// fetch has, and tells changes that turn a table's rows into its own; a loaded row and a fault
// both show a saved rename.
TEST(FetchedResultsController, HoldsItsObjectsAsFaultsAndReadsOnlyTheRowsAroundThoseUsed) {
    for (const std::size_t limit : {std::size_t{0}, std::size_t{450}}) {
        SCOPED_TRACE(limit);
        Stack s(storePath("faults-" + std::to_string(limit) + ".sqlite3"));
        ObjectID containerId;
        std::vector<ObjectID> members;
        on(s.main, [&] {
            auto c = newItem(*s.main, "c", "Container");
            for (int i = 0; i < 600; ++i) {
                // Names out of the keys' order, in three sections by a stored key.
                auto o = newItem(*s.main, std::to_string(i), "N" + std::to_string(100000 + i * 7919 % 600));
                o->setValue("entityType", i % 3);
                o->addObject("parents", c);
                members.push_back(o->objectID());
            }
            ASSERT_TRUE(s.main->save());
            containerId = c->objectID();
        });
        RunLoop::main().runUntilIdle();
        FetchRequest r = items(any("parents") == containerId);
        r.sortDescriptors = {SortDescriptor("entityType"), SortDescriptor("name")};
        r.fetchLimit = limit;
        FRC frc(r, s.main, "entityType");
        auto table = std::make_shared<Table>();
        table->label = [](const ManagedObject& o) { return std::to_string(o.objectID().key()); };
        frc.setDelegate(table);
        ASSERT_TRUE(frc.performFetch());
        ASSERT_EQ(frc.sections().size(), 3u);
        EXPECT_EQ(loadedRows(frc), std::vector<std::size_t>{});

        // One row used reads a group of rows around it, in the list's order, and no others.
        const std::size_t used = frc.sections()[0].objects.size() + 60;
        const auto shown = frc.objectAtIndexPath({1, 60});
        ASSERT_TRUE(shown);
        const std::string shownName = shown->stringValue("name");
        auto loaded = loadedRows(frc);
        EXPECT_GT(loaded.size(), 1u);
        EXPECT_LE(loaded.size(), ManagedObjectContext::kFaultGroupSize);
        EXPECT_TRUE(std::find(loaded.begin(), loaded.end(), used) != loaded.end());
        for (std::size_t at : loaded) EXPECT_LT(at > used ? at - used : used - at, ManagedObjectContext::kFaultGroupSize);
        // A fault far from it is no part of the group.
        const auto far = frc.objectAtIndexPath({2, frc.sections()[2].objects.size() - 1});
        EXPECT_TRUE(far->isFault());
        table->rows = keysOf(frc);

        // A worker renames the row shown and the far one (across sections too), adds, deletes.
        auto worker = s.child();
        on(worker, [&] {
            auto c = worker->existingObjectWithID(containerId);
            worker->existingObjectWithID(shown->objectID())->setValue("name", "A first");
            auto moved = worker->existingObjectWithID(far->objectID());
            moved->setValue("name", "M middle");
            moved->setValue("entityType", 0);
            for (int i = 0; i < 40; ++i) {
                auto o = newItem(*worker, "new" + std::to_string(i), "N" + std::to_string(100000 + i * 37 % 700));
                o->setValue("entityType", i % 4 - 1);  // a new section before the others
                o->addObject("parents", c);
            }
            for (int i = 5; i < 600; i += 50) worker->deleteObject(worker->existingObjectWithID(members[i]));
            ASSERT_TRUE(worker->save());
        });
        RunLoop::main().runUntilIdle();
        const auto loadedAfter = loadedRows(frc);
        EXPECT_LE(loadedAfter.size(), loaded.size());
        EXPECT_EQ(sectionNames(frc), (std::vector<std::string>{"-1", "0", "1", "2"}));
        EXPECT_EQ(table->rows, keysOf(frc));

        // A row that came in with the change, shown, reads the rows around it that are not read
        // yet (a screenful of them when they came in here and there), not the whole list.
        const auto entered = frc.objectAtIndexPath({0, 0});
        ASSERT_TRUE(entered->isFault());
        EXPECT_EQ(entered->int64Value("entityType"), -1);
        const std::size_t grew = loadedRows(frc).size() - loadedAfter.size();
        EXPECT_GT(grew, 1u);
        EXPECT_LE(grew, limit ? ManagedObjectContext::kFaultGroupSize : ManagedObjectContext::kShownGroupSize);

        const std::size_t loadedBeforeFresh = loadedRows(frc).size();
        FRC fresh(r, s.main, "entityType");
        ASSERT_TRUE(fresh.performFetch());
        EXPECT_EQ(keysOf(frc), keysOf(fresh));
        EXPECT_EQ(sectionNames(frc), sectionNames(fresh));
        EXPECT_EQ(loadedRows(frc).size(), loadedBeforeFresh) << "a new fetch of the same objects read rows";
        EXPECT_NE(shownName, "A first");
        EXPECT_EQ(shown->stringValue("name"), "A first");
        EXPECT_TRUE(far->isFault());
        EXPECT_EQ(far->stringValue("name"), "M middle");
        EXPECT_EQ(layout(frc), layout(fresh));
    }
}

// A member the list leaves out for another condition comes in when a change of its own makes
// it meet that condition, though its container was not touched (an album starred while in
// the library already), and goes again the same way.
TEST(FetchedResultsController, AMemberComesInWhenItMeetsTheOtherConditionsWithoutItsContainerTouched) {
    Stack s(storePath());
    ObjectID containerId, hiddenId;
    on(s.main, [&] {
        auto c = newItem(*s.main, "c", "Container");
        newItem(*s.main, "1", "shown")->addObject("parents", c);
        auto hidden = newItem(*s.main, "2", "hidden");
        hidden->addObject("parents", c);
        hidden->setValue("year", 13);
        ASSERT_TRUE(s.main->save());
        containerId = c->objectID();
        hiddenId = hidden->objectID();
    });
    FetchRequest r = items(any("parents") == containerId && key("year") != 13);
    r.sortDescriptors.push_back(SortDescriptor("name"));
    FRC frc(r, s.main);
    ASSERT_TRUE(frc.performFetch());
    ASSERT_EQ(layout(frc), std::vector<std::string>{": shown"});
    for (const auto& [year, expected] : std::vector<std::pair<int, std::string>>{{0, ": hidden shown"}, {13, ": shown"}}) {
        SCOPED_TRACE(year);
        auto worker = s.child();
        on(worker, [&] {
            worker->existingObjectWithID(hiddenId)->setValue("year", year);
            ASSERT_TRUE(worker->save());
        });
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(layout(frc), std::vector<std::string>{expected});
    }
}

}  // namespace
}  // namespace storetest
