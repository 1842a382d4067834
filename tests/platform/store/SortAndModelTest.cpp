// Sorting and paging agree between SQLite and memory; relationships keep their inverses;
// deletes nullify or cascade; an older file opens under a model that added attributes.
#include "StoreFixture.h"

namespace storetest {
namespace {

using Cmp = SortDescriptor::Comparison;

struct Named {
    const char* id;
    const char* name;
    int year;
};
// Four rows fall in each year, which leaves ties for a second key or the insertion order to
// settle. "Beta" and "beta" tie once case is ignored, and "Track 1", "Track 10" and "track 2"
// separate text order from numeric order.
const Named kNames[] = {{"1", "Track 10", 2000}, {"2", "track 2", 2000}, {"3", "Track 1", 1990},
                        {"4", "Älpha", 1990},    {"5", "alpha", 2000},   {"6", "Beta", 1990},
                        {"7", nullptr, 2000},    {"8", "beta", 1990}};

// Inserts in array order. Tied rows are expected in that order, so rearranging kNames changes the
// expected lists.
void fill(ManagedObjectContext& c) {
    for (const Named& n : kNames) {
        auto o = c.insertNewObject("Item");
        o->setValue("providerId", n.id);
        if (n.name) o->setValue("name", n.name);
        o->setValue("year", n.year);
    }
}

// Results are compared without sorting them first, because the order itself is under test.
TEST(Sorting, SqlAndMemoryOrderAndPageAlike) {
    auto saved = openStore(storePath("sorted-saved.sqlite3"));
    auto rootA = ManagedObjectContext::makeRoot(ManagedObjectContext::ConcurrencyType::PrivateQueue, saved);
    on(rootA, [&] {
        fill(*rootA);
        ASSERT_TRUE(rootA->save());
    });
    auto readA = ManagedObjectContext::makeChild(ManagedObjectContext::ConcurrencyType::PrivateQueue, rootA);
    auto unsaved = openStore(storePath("sorted-unsaved.sqlite3"));
    auto rootB = ManagedObjectContext::makeRoot(ManagedObjectContext::ConcurrencyType::PrivateQueue, unsaved);
    // Left unsaved, so this side has to sort and page the objects in memory.
    on(rootB, [&] { fill(*rootB); });

    struct Case {
        std::vector<SortDescriptor> sort;
        // A limit of 0 means no limit: the cases that use it expect all eight rows.
        std::size_t offset, limit;
        std::vector<std::string> expected;
    };
    // Item 4 is inserted before 5, yet the localized orders put "alpha" first, so the accent
    // decides between them and not the insertion order. The page at offset 2 with limit 3 cuts 7 5
    // 2 1 4 6 8 3 down to 2 1 4, crossing from year 2000 into 1990. In the last case the order is
    // 3 4 6 8 1 2 5 7; skipping six leaves two rows, fewer than the limit of 10.
    const std::vector<Case> cases = {
        // Plain: nil first, then code point order (upper case before lower, Ä last).
        {{SortDescriptor("name")}, 0, 0, {"7", "6", "3", "1", "5", "8", "2", "4"}},
        {{SortDescriptor("name", false)}, 0, 0, {"4", "2", "8", "5", "1", "3", "6", "7"}},
        // Case-insensitive, ties broken by the stored key order.
        {{SortDescriptor("name", true, Cmp::CaseInsensitive)}, 0, 0, {"7", "5", "6", "8", "3", "1", "2", "4"}},
        // Localized: Ä sorts with a; standard: digit runs as numbers.
        {{SortDescriptor("name", true, Cmp::LocalizedCaseInsensitive)}, 0, 0, {"7", "5", "4", "6", "8", "3", "1", "2"}},
        {{SortDescriptor("name", true, Cmp::LocalizedStandard)}, 0, 0, {"7", "5", "4", "6", "8", "3", "2", "1"}},
        // Several keys, mixed directions, and a page out of the middle.
        {{SortDescriptor("year", false), SortDescriptor("name", true, Cmp::LocalizedStandard)},
         0, 0, {"7", "5", "2", "1", "4", "6", "8", "3"}},
        {{SortDescriptor("year", false), SortDescriptor("name", true, Cmp::LocalizedStandard)},
         2, 3, {"2", "1", "4"}},
        {{SortDescriptor("year")}, 6, 10, {"5", "7"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        FetchRequest r = items();
        r.sortDescriptors = cases[i].sort;
        r.fetchOffset = cases[i].offset;
        r.fetchLimit = cases[i].limit;
        EXPECT_EQ(on(readA, [&] { return providerIds(readA->fetch(r)); }), cases[i].expected);
        EXPECT_EQ(on(rootB, [&] { return providerIds(rootB->fetch(r)); }), cases[i].expected);
        // The count respects the page as well: offset 2 with limit 3 gives 3, not the 8 rows that
        // match.
        EXPECT_EQ(on(readA, [&] { return readA->count(r); }), cases[i].expected.size());
        EXPECT_EQ(on(rootB, [&] { return rootB->count(r); }), cases[i].expected.size());
    }
}

TEST(Relationships, InversesFollowEverySideAndDeletesNullifyOrCascade) {
    Stack s(storePath());
    on(s.main, [&] {
        auto server = s.main->insertNewObject("Server");
        auto other = s.main->insertNewObject("Server");
        auto a = newItem(*s.main, "a", "A");
        auto b = newItem(*s.main, "b", "B");
        // One-to-one: giving another server the same root takes it from the first.
        server->setObject("root", a);
        // Only the new owner is written to. Both the old server's side and the item's inverse must
        // follow from this one call.
        other->setObject("root", a);
        EXPECT_FALSE(server->object("root"));
        EXPECT_EQ(a->object("rootForServer"), other);
        // To-one into an ordered to-many: the op moves between the servers' lists.
        auto op = s.main->insertNewObject("Op");
        op->setObject("server", server);
        EXPECT_EQ(server->countOf("ops"), 1u);
        // This time the change comes from the list side, and must both leave the first server's
        // list and repoint the operation.
        other->addObject("ops", op);
        EXPECT_EQ(server->countOf("ops"), 0u);
        EXPECT_EQ(op->object("server"), other);
        // Many-to-many from either side.
        b->addObject("parents", a);
        EXPECT_TRUE(a->contains("children", *b));
        a->removeObject("children", b);
        EXPECT_EQ(b->countOf("parents"), 0u);
        // Linked again so that the delete below has a link to nullify.
        b->addObject("parents", a);
        ASSERT_TRUE(s.main->save());

        // Nullify: the deleted child leaves its parent's children.
        s.main->deleteObject(b);
        EXPECT_EQ(a->countOf("children"), 0u);
        // Cascade: a server takes its operations with it; the root loses its server.
        s.main->deleteObject(other);
        // The cascade shows at once in the context, before the save.
        EXPECT_TRUE(op->isDeleted());
        EXPECT_FALSE(a->object("rootForServer"));
        ASSERT_TRUE(s.main->save());
    });
    // A second stack has its own contexts, so these checks see what was saved rather than objects
    // still held by the first.
    Stack again(storePath());
    on(again.main, [&] {
        EXPECT_EQ(again.main->count(FetchRequest("Op")), 0u);
        // The first server remains, since only the other one was deleted.
        EXPECT_EQ(again.main->count(FetchRequest("Server")), 1u);
        auto a = again.main->fetch(items()).at(0);
        EXPECT_EQ(a->stringValue("providerId"), "a");
        EXPECT_EQ(a->countOf("children"), 0u);
        EXPECT_FALSE(a->object("rootForServer"));
    });
}

TEST(Relationships, LargeToManyChangesWithoutLoadingTheWholeSet) {
    Stack s(storePath());
    // An id is carried from one context to the other, because managed objects belong to the
    // context that made them.
    ObjectID containerId;
    on(s.main, [&] {
        auto c = newItem(*s.main, "c", "C");
        for (int i = 0; i < 50; ++i) newItem(*s.main, std::to_string(i), "n")->addObject("parents", c);
        ASSERT_TRUE(s.main->save());
        containerId = c->objectID();
    });
    auto worker = s.child();
    on(worker, [&] {
        auto c = worker->objectWithID(containerId);
        auto extra = newItem(*worker, "new", "n");
        c->addObject("children", extra);
        // Checked right after the add: linking a new child must not load the container itself.
        EXPECT_TRUE(c->isFault());
        // Combines the 50 saved links with the one still pending in this context.
        EXPECT_EQ(c->countOf("children"), 51u);
        ASSERT_TRUE(worker->save());
    });
    Stack again(storePath());
    EXPECT_EQ(on(again.main, [&] { return again.main->count(items(any("parents") == containerId)); }), 51u);
}

TEST(SchemaVersions, AModelThatAddsAttributesAndEntitiesOpensTheOldFile) {
    std::string path = storePath();
    {
        // The inner block closes the old-model stack before the file is opened under the larger
        // model.
        Stack s(path);
        on(s.main, [&] {
            newItem(*s.main, "1", "kept")->setValue("year", 1977);
            ASSERT_TRUE(s.main->save());
        });
    }
    Stack s(path, /*extras=*/true);
    on(s.main, [&] {
        auto o = s.main->fetch(items(key("providerId") == "1")).at(0);
        EXPECT_EQ(o->stringValue("name"), "kept");
        EXPECT_EQ(o->int64Value("year"), 1977);
        // The old row has no value for the added attribute, and must read as none instead of
        // failing or giving an empty string.
        EXPECT_TRUE(o->value("lyrics").isNone());
        o->setValue("lyrics", "la la");
        o->setValue("playCount", 3);
        // The old file was made without this entity, so saving it shows that storage for it was
        // added too.
        s.main->insertNewObject("Info")->setValue("text", "new entity");
        ASSERT_TRUE(s.main->save());
        EXPECT_EQ(s.main->count(items(key("lyrics") == "la la")), 1u);
    });
    // Opens the already extended file again with the same model, and must find the new values
    // still there.
    Stack reopened(path, true);
    on(reopened.main, [&] {
        EXPECT_EQ(reopened.main->count(items(key("playCount") == 3)), 1u);
        EXPECT_EQ(reopened.main->count(FetchRequest("Info")), 1u);
    });
}

TEST(Store, ReportsAFileThatCannotBeOpened) {
    Error e;
    // Calls open directly, since openStore() would itself report the expected failure as a test
    // failure.
    auto bad = PersistentStoreCoordinator::open(sharedModel(false), storePath("no/such/folder/x.sqlite3"), &e);
    EXPECT_FALSE(bad);
    EXPECT_TRUE(e.is(kStoreErrorDomain, kStoreErrorOpen));
}

TEST(Store, TransientAttributesStayInMemory) {
    Stack s(storePath());
    on(s.main, [&] {
        auto o = newItem(*s.main, "1", "x");
        auto token = std::make_shared<int>(42);
        o->setTransientObject("loadOperation", token);
        // Compares pointers, not the number: the very object that was set must come back.
        EXPECT_EQ(std::static_pointer_cast<int>(o->transientObject("loadOperation")), token);
        ASSERT_TRUE(s.main->save());
    });
    Stack again(storePath());
    on(again.main, [&] {
        auto o = again.main->fetch(items()).at(0);
        // The item itself was saved and is found again; only its token is gone.
        EXPECT_FALSE(o->transientObject("loadOperation"));
    });
}

}  // namespace
}  // namespace storetest
