// Many objects taken into a context at once (a query's answer handed to the main context),
// and reads on their own connections seeing every save as soon as it is written.
#include <algorithm>
#include <set>

#include "StoreFixture.h"

namespace storetest {
namespace {

std::vector<std::string> names(const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects) out.push_back(o->stringValue("name"));
    return out;
}

TEST(BatchLoad, ExistingObjectsComeInOrderAndDeletedOrMissingOnesAreLeftOut) {
    Stack s(storePath());
    std::vector<ObjectID> ids;
    on(s.main, [&] {
        for (const char* n : {"one", "two", "three", "four"}) ids.push_back(newItem(*s.main, n, n)->objectID());
        ASSERT_TRUE(s.main->save());
    });
    const auto markBefore = s.store->deletionMark();
    // "two" deleted in the store by a worker's save, "three" deleted in the main context but
    // not saved, "five" only inserted in the main context, and a key never stored.
    auto worker = s.child();
    on(worker, [&] {
        worker->deleteObject(worker->objectWithID(ids[1]));
        ASSERT_TRUE(worker->save());
    });
    ObjectID five, never;
    on(s.main, [&] {
        s.main->deleteObject(s.main->objectWithID(ids[2]));
        five = newItem(*s.main, "five", "five")->objectID();
        never = s.store->objectID(*s.store->model().entity("Item"), 999999);
    });

    const std::vector<ObjectID> asked = {ids[3], never, ids[0], ids[1], ids[2], five, ids[3], ObjectID()};
    // Rows read at once, or faults (the store asked only whether the rows are there; with a
    // deletion mark from before "two" went, the store is asked all the same).
    enum class Way { Rows, Faults, FaultsWithOldMark };
    for (Way way : {Way::Rows, Way::Faults, Way::FaultsWithOldMark}) {
        SCOPED_TRACE(static_cast<int>(way));
        auto lookUp = [&](ManagedObjectContext& c) {
            if (way == Way::Rows) return c.existingObjectsWithIDs(asked);
            return c.existingObjectFaultsWithIDs(asked, way == Way::Faults ? std::nullopt : std::optional(markBefore));
        };
        // In the context that holds the changes, and in a child that only sees them through it.
        on(s.main, [&] {
            auto got = lookUp(*s.main);
            ASSERT_EQ(got.size(), 4u);
            EXPECT_EQ(got[0]->isFault(), way != Way::Rows);
            EXPECT_FALSE(got[2]->isFault()) << "an unsaved insert";
            EXPECT_EQ(names(got), (std::vector<std::string>{"four", "one", "five", "four"}));
            EXPECT_EQ(got[0], got[3]);  // one object per identifier
            EXPECT_EQ(got[1], s.main->existingObjectWithID(ids[0]));
        });
        auto reader = s.child();
        on(reader, [&] {
            auto got = lookUp(*reader);
            EXPECT_EQ(names(got), (std::vector<std::string>{"four", "one", "five", "four"}));
            // each agrees with the one-at-a-time look-up
            for (const auto& id : asked) {
                auto one = reader->existingObjectWithID(id);
                bool listed = std::find(got.begin(), got.end(), one) != got.end();
                EXPECT_EQ(static_cast<bool>(one), listed) << id.uriRepresentation();
            }
        });
    }
}

TEST(BatchLoad, FaultsHandedOutTogetherAreReadAGroupAtATimeAndGoneOnesStayOut) {
    Stack s(storePath());
    const std::size_t group = ManagedObjectContext::kFaultGroupSize;
    std::vector<ObjectID> ids;
    std::vector<std::string> expected;
    on(s.main, [&] {
        for (std::size_t i = 0; i < group + 7; ++i) {
            expected.push_back("n" + std::to_string(i));
            ids.push_back(newItem(*s.main, expected.back(), expected.back())->objectID());
        }
        ASSERT_TRUE(s.main->save());
    });
    const auto mark = s.store->deletionMark();
    auto reader = s.child();
    on(reader, [&] {
        auto got = reader->existingObjectFaultsWithIDs(ids, mark);
        ASSERT_EQ(got.size(), ids.size());
        for (const auto& o : got) EXPECT_TRUE(o->isFault());
        // The first use reads its whole group, and only that.
        EXPECT_EQ(got[3]->stringValue("name"), "n3");
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i]->isFault(), i >= group) << i;
        EXPECT_EQ(names(got), expected);
        EXPECT_EQ(got[group]->objectID(), ids[group]);
    });

    // With the store unchanged since the look-up, the context and its parents still answer
    // for what they hold: an unsaved delete, and an unsaved insert deleted again, stay out.
    ObjectID dropped;
    on(s.main, [&] {
        s.main->deleteObject(s.main->objectWithID(ids[0]));
        auto o = newItem(*s.main, "x", "dropped");
        dropped = o->objectID();
        s.main->deleteObject(o);
    });
    on(s.main, [&] {
        EXPECT_EQ(names(s.main->existingObjectFaultsWithIDs({ids[0], dropped, ids[1]}, mark)),
                  std::vector<std::string>{"n1"});
        ASSERT_TRUE(s.main->save());
    });
    EXPECT_NE(s.store->deletionMark(), mark);
    // Saved, the delete leaves no object behind that anyone holds: the store is asked again.
    auto later = s.child();
    on(later, [&] {
        EXPECT_EQ(names(later->existingObjectFaultsWithIDs({ids[0], ids[2]}, mark)), std::vector<std::string>{"n2"});
    });
}

TEST(BatchLoad, MembersOfALargeRelationshipAreReadAGroupAtATime) {
    // Walking the children of a queue of thousands read one row per statement: the members
    // handed out by the relationship come as one fault group per kFaultGroupSize.
    Stack s(storePath());
    const std::size_t group = ManagedObjectContext::kFaultGroupSize;
    ObjectID parentId;
    std::set<std::string> expected;
    on(s.main, [&] {
        auto parent = newItem(*s.main, "queue", "queue");
        parentId = parent->objectID();
        for (std::size_t i = 0; i < group + 7; ++i) {
            expected.insert("n" + std::to_string(i));
            newItem(*s.main, "n" + std::to_string(i), "n" + std::to_string(i))->addObject("parents", parent);
        }
        ASSERT_TRUE(s.main->save());
    });
    auto reader = s.child();
    on(reader, [&] {
        auto parent = reader->objectWithID(parentId);
        auto kids = parent->objects("children");
        ASSERT_EQ(kids.size(), group + 7);
        for (const auto& o : kids) ASSERT_TRUE(o->isFault());
        kids[5]->stringValue("name");
        const auto stillFaults = std::count_if(kids.begin(), kids.end(), [](const auto& o) { return o->isFault(); });
        EXPECT_EQ(static_cast<std::size_t>(stillFaults), kids.size() - group) << "one group read, and only that";
        auto got = names(kids);
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expected);
        // An object already loaded and one changed but unsaved keep what they hold.
        kids[0]->setValue("name", std::string("changed"));
        EXPECT_EQ(parent->objects("children")[0]->stringValue("name"), "changed");
    });

    // Part of the members at a time, from their identifiers: the same objects, and those not
    // loaded yet come as faults of a group of their own.
    auto walker = s.child();
    on(walker, [&] {
        const auto ids = walker->objectWithID(parentId)->relatedIDs("children");
        ASSERT_EQ(ids.size(), group + 7);
        auto part = walker->objectsWithIDs(std::vector<ObjectID>(ids.begin() + 3, ids.begin() + 13));
        ASSERT_EQ(part.size(), 10u);
        for (std::size_t i = 0; i < part.size(); ++i) {
            EXPECT_EQ(part[i]->objectID(), ids[3 + i]);
            EXPECT_TRUE(part[i]->isFault());
        }
        part[4]->stringValue("name");
        EXPECT_EQ(std::count_if(part.begin(), part.end(), [](const auto& o) { return o->isFault(); }), 0) << "the part read at once";
        EXPECT_TRUE(walker->objectWithID(ids[20])->isFault()) << "and nothing beyond it";
        EXPECT_EQ(walker->objectsWithIDs({ids[3]}).front(), part[0]) << "one object per identifier";
    });
}

TEST(BatchLoad, FaultsHandedOutCanBeChangedBeforeAnyOfThemIsRead) {
    // Faults carry nothing of their own until used: changes through relationships, their
    // inverses and deletes reach them before any of their rows is read, and must all be kept.
    Stack s(storePath());
    std::vector<ObjectID> ids;
    ObjectID server;
    on(s.main, [&] {
        for (const char* n : {"a", "b", "c", "d"}) ids.push_back(newItem(*s.main, n, n)->objectID());
        server = s.main->insertNewObject("Server")->objectID();
        ASSERT_TRUE(s.main->save());
    });
    const auto mark = s.store->deletionMark();
    auto writer = s.child();
    on(writer, [&] {
        auto got = writer->existingObjectFaultsWithIDs(ids, mark);
        ASSERT_EQ(got.size(), 4u);
        auto root = writer->existingObjectFaultsWithIDs({server}, mark);
        ASSERT_EQ(root.size(), 1u);
        got[0]->addObject("parents", got[1]);
        got[2]->setObject("rootForServer", root[0]);
        writer->deleteObject(got[3]);
        EXPECT_EQ(got[0]->changedKeys(), std::vector<std::string>{"parents"});
        EXPECT_EQ(got[1]->changedKeys(), std::vector<std::string>{"children"});
        EXPECT_EQ(got[2]->changedKeys(), std::vector<std::string>{"rootForServer"});
        EXPECT_EQ(root[0]->changedKeys(), std::vector<std::string>{"root"});
        EXPECT_TRUE(got[3]->isDeleted());
        ASSERT_TRUE(writer->save());
    });
    auto reader = s.child();
    on(reader, [&] {
        auto got = reader->existingObjectFaultsWithIDs(ids);
        ASSERT_EQ(names(got), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(got[1]->relatedIDs("children"), std::vector<ObjectID>{ids[0]});
        EXPECT_EQ(got[0]->relatedIDs("parents"), std::vector<ObjectID>{ids[1]});
        EXPECT_EQ(got[2]->relatedIDs("rootForServer"), std::vector<ObjectID>{server});
        EXPECT_EQ(reader->objectWithID(server)->relatedIDs("root"), std::vector<ObjectID>{ids[2]});
        for (const auto& o : got) EXPECT_TRUE(o->changedKeys().empty()) << o->stringValue("name");
    });
}

TEST(BatchLoad, AChangedRelationshipOfTheParentIsSeenByTheChild) {
    Stack s(storePath());
    ObjectID item, a, b;
    on(s.main, [&] {
        auto i = newItem(*s.main, "i", "item");
        auto server = s.main->insertNewObject("Server");
        i->setObject("rootForServer", server);
        ASSERT_TRUE(s.main->save());
        item = i->objectID();
        a = server->objectID();
        auto other = s.main->insertNewObject("Server");
        ASSERT_TRUE(s.main->save());
        b = other->objectID();
        // unsaved: the item now roots the other server
        i->setObject("rootForServer", other);
    });
    auto reader = s.child();
    on(reader, [&] {
        auto got = reader->existingObjectsWithIDs({item});
        ASSERT_EQ(got.size(), 1u);
        auto server = got[0]->object("rootForServer");
        ASSERT_TRUE(server);
        EXPECT_EQ(server->objectID(), b);
        EXPECT_NE(server->objectID(), a);
    });
}

TEST(BatchLoad, ReadsSeeEverySaveAtOnce) {
    // Reads run on connections other than the one that writes: none may keep reading an
    // older snapshot after a save returned.
    Stack s(storePath());
    ObjectID parent;
    on(s.main, [&] {
        parent = newItem(*s.main, "p", "parent")->objectID();
        ASSERT_TRUE(s.main->save());
    });
    for (int i = 1; i <= 12; ++i) {
        SCOPED_TRACE(i);
        auto writer = s.child();
        ObjectID added;
        on(writer, [&] {
            auto o = newItem(*writer, "n" + std::to_string(i), "n" + std::to_string(i));
            o->addObject("parents", writer->objectWithID(parent));
            ASSERT_TRUE(writer->save());
            added = o->objectID();
        });
        auto worker = s.child();
        on(worker, [&] {
            EXPECT_EQ(worker->count(items(any("parents") == parent)), static_cast<std::size_t>(i));
            auto fetched = worker->fetch(items(key("providerId") == "n" + std::to_string(i)));
            ASSERT_EQ(fetched.size(), 1u);
            EXPECT_EQ(fetched[0]->objectID(), added);
        });
        on(s.main, [&] {
            auto o = s.main->existingObjectWithID(added);
            ASSERT_TRUE(o);
            EXPECT_EQ(o->stringValue("name"), "n" + std::to_string(i));
            EXPECT_EQ(s.main->objectWithID(parent)->countOf("children"), static_cast<std::size_t>(i));
        });
    }
}

}  // namespace
}  // namespace storetest
