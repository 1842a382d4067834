// Many objects taken into a context at once (a query's answer handed to the main context),
// and reads on their own connections seeing every save as soon as it is written.
#include <algorithm>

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
    // In the context that holds the changes, and in a child that only sees them through it.
    on(s.main, [&] {
        auto got = s.main->existingObjectsWithIDs(asked);
        EXPECT_EQ(names(got), (std::vector<std::string>{"four", "one", "five", "four"}));
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[0], got[3]);  // one object per identifier
        EXPECT_EQ(got[1], s.main->existingObjectWithID(ids[0]));
        EXPECT_FALSE(got[0]->isFault());
    });
    auto reader = s.child();
    on(reader, [&] {
        auto got = reader->existingObjectsWithIDs(asked);
        EXPECT_EQ(names(got), (std::vector<std::string>{"four", "one", "five", "four"}));
        // each agrees with the one-at-a-time look-up
        for (const auto& id : asked) {
            auto one = reader->existingObjectWithID(id);
            bool listed = std::find(got.begin(), got.end(), one) != got.end();
            EXPECT_EQ(static_cast<bool>(one), listed) << id.uriRepresentation();
        }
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
