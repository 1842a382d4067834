// Fetches during a large import: with many unsaved objects a fetch that needs one value looks
// the unsaved objects up by it instead of judging them all. Whatever changed since an object
// became unsaved (its value set again, deleted, merged in from a child) must still be seen.
#include <algorithm>

#include "StoreFixture.h"

namespace storetest {
namespace {

std::vector<std::string> sortedIds(const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    std::vector<std::string> ids = providerIds(objects);
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(ImportLookup, UnsavedObjectsAreFoundByTheValueTheyHaveNow) {
    Stack s(storePath());
    on(s.main, [&] {
        newItem(*s.main, "saved-1", "Saved one")->setValue("entityType", 2);
        newItem(*s.main, "saved-2", "Saved two")->setValue("entityType", 2);
        ASSERT_TRUE(s.main->save());
    });
    auto worker = s.child();
    on(worker, [&] {
        // well past the point where lookups replace judging every unsaved object
        for (int i = 0; i < 300; ++i) newItem(*worker, "new-" + std::to_string(i), "New")->setValue("entityType", 3);
        auto find = [&](Predicate p) { return sortedIds(worker->fetch(items(std::move(p)))); };
        using Ids = std::vector<std::string>;

        EXPECT_EQ(find(key("providerId") == "new-7"), Ids{"new-7"});
        // a value set again after the insert: found by the new value only
        auto moved = worker->fetch(items(key("providerId") == "new-8")).at(0);
        moved->setValue("providerId", "renamed-8");
        EXPECT_EQ(find(key("providerId") == "new-8"), Ids{});
        EXPECT_EQ(find(key("providerId") == "renamed-8"), Ids{"renamed-8"});
        // a saved object changed here leaves its saved value and takes the new one
        auto saved = worker->fetch(items(key("providerId") == "saved-1")).at(0);
        saved->setValue("providerId", "new-7");
        EXPECT_EQ(find(key("providerId") == "saved-1"), Ids{});
        EXPECT_EQ(find(key("providerId") == "new-7"), (Ids{"new-7", "new-7"}));
        // deleted here: gone, saved or not
        worker->deleteObject(worker->fetch(items(key("providerId") == "new-9")).at(0));
        worker->deleteObject(worker->fetch(items(key("providerId") == "saved-2")).at(0));
        EXPECT_EQ(find(key("providerId") == "new-9"), Ids{});
        EXPECT_EQ(find(key("providerId") == "saved-2"), Ids{});
        // the looked-up value is one part of a larger condition; numbers match across kinds
        EXPECT_EQ(find(key("providerId") == "new-10" && key("entityType") == 3), Ids{"new-10"});
        EXPECT_EQ(find(key("entityType") == 3.0 && key("providerId") == "new-11"), Ids{"new-11"});
        EXPECT_EQ(find(key("providerId") == "new-12" && key("entityType") == 2), Ids{});
        EXPECT_EQ(worker->count(items(key("entityType") == AttributeValue(3LL))), 299u);
        EXPECT_EQ(worker->count(items(key("entityType") == 2)), 1u);  // saved-1 (saved-2 deleted)
    });

    // Changes a grandchild saves into the worker are merged there and found the same way.
    auto nested = ManagedObjectContext::makeChild(ManagedObjectContext::ConcurrencyType::PrivateQueue, worker);
    on(nested, [&] {
        auto o = nested->fetch(items(key("providerId") == "new-20")).at(0);
        o->setValue("providerId", "from-nested");
        newItem(*nested, "inserted-nested", "Nested");
        EXPECT_TRUE(nested->saveOneLevel());
    });
    on(worker, [&] {
        EXPECT_TRUE(worker->fetch(items(key("providerId") == "new-20")).empty());
        EXPECT_EQ(worker->fetch(items(key("providerId") == "from-nested")).size(), 1u);
        EXPECT_EQ(worker->fetch(items(key("providerId") == "inserted-nested")).size(), 1u);
        EXPECT_TRUE(worker->saveOneLevel());
    });
    // Saved into the main context: the lookups there see the same.
    on(s.main, [&] {
        EXPECT_EQ(s.main->count(items(key("providerId") == "new-7")), 2u);
        EXPECT_EQ(s.main->count(items(key("providerId") == "from-nested")), 1u);
        EXPECT_EQ(s.main->count(items(key("providerId") == "saved-2")), 0u);
        EXPECT_EQ(s.main->count(items()), 301u);
    });
}

}  // namespace
}  // namespace storetest
