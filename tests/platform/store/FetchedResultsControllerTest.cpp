// A live list in the main context follows changes saved by a worker: object inserts,
// deletes, moves and updates, and sections coming and going.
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

}  // namespace
}  // namespace storetest
