// An ordered to-many changed by several contexts at once: what a child saves into its parent
// (or straight to the file) must not bring back members another context deleted meanwhile,
// nor drop members the parent gained after the child read the list.
#include "StoreFixture.h"

namespace storetest {
namespace {

// The kinds of the server's ops as the context sees them, in order. A member whose object is
// gone reads as kind 0 and a deleted one as -1: neither belongs in the list.
std::vector<std::int64_t> kinds(const std::shared_ptr<ManagedObject>& server) {
    std::vector<std::int64_t> out;
    for (const auto& op : server->objects("ops")) out.push_back(op->isDeleted() ? -1 : op->int64Value("kind"));
    return out;
}

// The same read from the file by a fresh store.
std::vector<std::int64_t> kindsOnDisk(const std::string& path, const ObjectID& serverId) {
    auto store = openStore(path);
    auto root = ManagedObjectContext::makeRoot(ManagedObjectContext::ConcurrencyType::PrivateQueue, store);
    std::vector<std::int64_t> out;
    root->performAndWait([&] {
        if (auto server = root->existingObjectWithID(serverId)) out = kinds(server);
    });
    return out;
}

struct Saved {
    std::shared_ptr<ManagedObject> server;
    ObjectID serverId;
};

// A server with ops of the given kinds, saved, its list loaded in the main context.
Saved serverWithOps(Stack& s, const std::vector<int>& opKinds) {
    Saved out;
    on(s.main, [&] {
        out.server = s.main->insertNewObject("Server");
        for (int k : opKinds) {
            auto op = s.main->insertNewObject("Op");
            op->setValue("kind", k);
            op->setObject("server", out.server);
        }
        EXPECT_TRUE(s.main->save());
        out.serverId = out.server->objectID();
        EXPECT_EQ(kinds(out.server).size(), opKinds.size());
    });
    return out;
}

void deleteOpsOfKind(ManagedObjectContext& c, const std::shared_ptr<ManagedObject>& server, int kind) {
    for (const auto& op : server->objects("ops"))
        if (op->int64Value("kind") == kind) c.deleteObject(op);
}

// Two workers read the list, then each deletes its own ops and saves: the second one's list
// still holds what the first deleted. Whether the main context holds a change of its own
// decides how the saves travel (straight to the file, or through the main context).
TEST(OrderedMembersMerge, ChildrenDeletingTheirOwnMembersLeaveOnlyTheRestInTheParentAndTheFile) {
    struct Case {
        const char* name;
        bool mainHoldsAChange;
    };
    for (const Case& c : {Case{"main context clean", false}, Case{"main context holding a change", true}}) {
        SCOPED_TRACE(c.name);
        Stack s(storePath(std::string("ordered-") + (c.mainHoldsAChange ? "busy" : "clean") + ".sqlite3"));
        Saved saved = serverWithOps(s, {1, 2, 1, 3, 2, 3});
        if (c.mainHoldsAChange) on(s.main, [&] { newItem(*s.main, "m", "Unsaved"); });
        // Each worker holds the server it read, as a batch does while its requests run.
        auto first = s.child(), second = s.child();
        std::shared_ptr<ManagedObject> firstServer, secondServer;
        on(first, [&] {
            firstServer = first->existingObjectWithID(saved.serverId);
            EXPECT_EQ(kinds(firstServer).size(), 6u);
        });
        on(second, [&] {
            secondServer = second->existingObjectWithID(saved.serverId);
            EXPECT_EQ(kinds(secondServer).size(), 6u);
        });
        on(first, [&] {
            deleteOpsOfKind(*first, firstServer, 1);
            EXPECT_TRUE(first->save());
        });
        on(second, [&] {
            deleteOpsOfKind(*second, secondServer, 2);
            EXPECT_TRUE(second->save());
        });
        RunLoop::main().runUntilIdle();
        on(s.main, [&] { EXPECT_EQ(kinds(saved.server), (std::vector<std::int64_t>{3, 3})); });
        auto later = s.child();
        on(later, [&] { EXPECT_EQ(kinds(later->existingObjectWithID(saved.serverId)), (std::vector<std::int64_t>{3, 3})); });
        EXPECT_EQ(kindsOnDisk(s.store->path(), saved.serverId), (std::vector<std::int64_t>{3, 3}));
    }
}

// The main context gains a member after a worker read the list; the worker then deletes one
// and saves one level into the main context: the new member stays, in its place at the end.
TEST(OrderedMembersMerge, AMemberTheParentGainedAfterTheChildReadTheListSurvivesTheChildsSave) {
    Stack s(storePath());
    Saved saved = serverWithOps(s, {1, 2, 3});
    auto worker = s.child();
    std::shared_ptr<ManagedObject> held;
    on(worker, [&] {
        held = worker->existingObjectWithID(saved.serverId);
        EXPECT_EQ(kinds(held).size(), 3u);
    });
    on(s.main, [&] {
        auto op = s.main->insertNewObject("Op");
        op->setValue("kind", 4);
        op->setObject("server", saved.server);
    });
    on(worker, [&] {
        deleteOpsOfKind(*worker, held, 2);
        EXPECT_TRUE(worker->saveOneLevel());
    });
    RunLoop::main().runUntilIdle();
    on(s.main, [&] {
        EXPECT_EQ(kinds(saved.server), (std::vector<std::int64_t>{1, 3, 4}));
        EXPECT_TRUE(s.main->save());
    });
    EXPECT_EQ(kindsOnDisk(s.store->path(), saved.serverId), (std::vector<std::int64_t>{1, 3, 4}));
}

// A worker that moves a member keeps its new place in the parent, over the parent's own
// changes to the membership made meanwhile.
TEST(OrderedMembersMerge, AChildsNewOrderIsKeptForTheMembersTheParentStillHas) {
    Stack s(storePath());
    Saved saved = serverWithOps(s, {1, 2, 3, 4});
    auto worker = s.child();
    std::shared_ptr<ManagedObject> held;
    on(worker, [&] {
        held = worker->existingObjectWithID(saved.serverId);
        auto ops = held->objects("ops");
        held->removeObject("ops", ops[3]);
        held->insertObject("ops", ops[3], 0);
        EXPECT_EQ(kinds(held), (std::vector<std::int64_t>{4, 1, 2, 3}));
    });
    on(s.main, [&] {
        deleteOpsOfKind(*s.main, saved.server, 2);
        auto op = s.main->insertNewObject("Op");
        op->setValue("kind", 5);
        op->setObject("server", saved.server);
    });
    on(worker, [&] { EXPECT_TRUE(worker->saveOneLevel()); });
    RunLoop::main().runUntilIdle();
    on(s.main, [&] {
        EXPECT_EQ(kinds(saved.server), (std::vector<std::int64_t>{4, 1, 3, 5}));
        EXPECT_TRUE(s.main->save());
    });
    EXPECT_EQ(kindsOnDisk(s.store->path(), saved.serverId), (std::vector<std::int64_t>{4, 1, 3, 5}));
}

}  // namespace
}  // namespace storetest
