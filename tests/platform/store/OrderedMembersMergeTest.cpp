// An ordered to-many changed by several contexts at once: what a child saves into its parent
// (or straight to the file) must not bring back members another context deleted meanwhile,
// nor drop members the parent gained after the child read the list.
#include <sqlite3.h>

#include <functional>
#include <set>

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


// Which members' places a save writes to the file, seen by a trigger the file itself runs.
class PlaceWrites {
public:
    explicit PlaceWrites(const std::string& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        exec("CREATE TABLE placed (pk INTEGER); CREATE TRIGGER placing AFTER UPDATE OF \"Z_ORDER_ops\" ON \"ZOp\" "
             "BEGIN INSERT INTO placed VALUES (new.\"Z_PK\"); END;");
    }
    ~PlaceWrites() { sqlite3_close(db_); }
    // The kinds of the members placed since the last call.
    std::multiset<std::int64_t> take() {
        std::multiset<std::int64_t> kinds;
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, "SELECT o.\"kind\" FROM placed p JOIN \"ZOp\" o ON o.\"Z_PK\" = p.pk", -1, &s, nullptr), SQLITE_OK);
        while (sqlite3_step(s) == SQLITE_ROW) kinds.insert(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
        exec("DELETE FROM placed");
        return kinds;
    }

private:
    void exec(const char* sql) { EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_); }
    sqlite3* db_ = nullptr;
};

// A long list that only gains members at its end (plays waiting to be sent) keeps the places
// the file has for the others: a save writes the newcomers' places only. Any other change
// places them all again, and the file's order is the list's in every case, as is that of a
// list gaining a member at its end after it.
TEST(OrderedMembersMerge, MembersJoiningTheEndAreTheOnlyOnesPlacedAndTheFileKeepsTheOrder) {
    using Kinds = std::vector<std::int64_t>;
    struct Case {
        const char* name;
        std::function<void(ManagedObjectContext&, const std::shared_ptr<ManagedObject>&)> change;
        Kinds after;
        std::multiset<std::int64_t> placed;
    };
    auto add = [](ManagedObjectContext& c, const std::shared_ptr<ManagedObject>& server, int kind) {
        auto op = c.insertNewObject("Op");
        op->setValue("kind", kind);
        op->setObject("server", server);
        return op;
    };
    const std::vector<Case> cases = {
        {"one joins the end", [&](auto& c, auto& server) { add(c, server, 4); }, {1, 2, 3, 4}, {4}},
        {"two join the end", [&](auto& c, auto& server) { add(c, server, 4), add(c, server, 5); }, {1, 2, 3, 4, 5}, {4, 5}},
        {"one joins the front",
         [&](auto& c, auto& server) {
             auto op = add(c, server, 4);
             server->removeObject("ops", op);
             server->insertObject("ops", op, 0);
         },
         {4, 1, 2, 3},
         {4, 1, 2, 3}},
        {"one joins the middle",
         [&](auto& c, auto& server) {
             auto op = add(c, server, 4);
             server->removeObject("ops", op);
             server->insertObject("ops", op, 2);
         },
         {1, 2, 4, 3},
         {4, 1, 2, 3}},
        {"the last moves to the front",
         [](auto&, auto& server) {
             auto ops = server->objects("ops");
             server->removeObject("ops", ops[2]);
             server->insertObject("ops", ops[2], 0);
         },
         {3, 1, 2},
         {3, 1, 2}},
        {"the first goes and one joins the end",
         [&](auto& c, auto& server) {
             c.deleteObject(server->objects("ops")[0]);
             add(c, server, 4);
         },
         {2, 3, 4},
         {2, 3, 4}},
        {"the last goes", [](auto& c, auto& server) { c.deleteObject(server->objects("ops")[2]); }, {1, 2}, {}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stack s(storePath("ordered-places-" + std::to_string(round++) + ".sqlite3"));
        Saved saved = serverWithOps(s, {1, 2, 3});
        PlaceWrites writes(s.store->path());
        on(s.main, [&] {
            c.change(*s.main, saved.server);
            EXPECT_EQ(kinds(saved.server), c.after);
            EXPECT_TRUE(s.main->save());
        });
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(kindsOnDisk(s.store->path(), saved.serverId), c.after);
        EXPECT_EQ(writes.take(), c.placed);

        on(s.main, [&] {
            add(*s.main, saved.server, 9);
            EXPECT_TRUE(s.main->save());
        });
        RunLoop::main().runUntilIdle();
        Kinds then = c.after;
        then.push_back(9);
        EXPECT_EQ(kindsOnDisk(s.store->path(), saved.serverId), then) << "a member joining the end after it";
        EXPECT_EQ(writes.take(), std::multiset<std::int64_t>{9});
    }
}

}  // namespace
}  // namespace storetest
