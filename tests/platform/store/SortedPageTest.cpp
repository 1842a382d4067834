// Sorted pages of an object's members: a long list (every track of the library) is read in
// sort order through the type-and-name index, keeping the members as it goes; a short one (an
// album's tracks) starts from its few links. Either way the page holds the same rows as a sort
// of all the members would.
#include <algorithm>

#include "StoreFixture.h"

namespace storetest {
namespace {

bool planMentions(const std::vector<std::string>& plan, const std::string& what) {
    return std::any_of(plan.begin(), plan.end(), [&](const std::string& line) { return line.find(what) != std::string::npos; });
}

std::string planText(const std::vector<std::string>& plan) {
    std::string s;
    for (const auto& line : plan) s += line + "\n";
    return s;
}

TEST(SortedPage, LongListsWalkTheIndexAndShortOnesStartFromTheirLinks) {
    Stack s(storePath());
    ObjectID all, small;
    std::vector<std::string> names;
    on(s.main, [&] {
        auto everything = newItem(*s.main, "all", "All tracks");
        auto album = newItem(*s.main, "album", "An album");
        for (int i = 0; i < 3000; ++i) {
            const std::string name = "Track " + std::to_string(i * 7919 % 3000 + 10000);
            auto t = newItem(*s.main, std::to_string(i), name);
            t->setValue("entityType", 3);
            t->addObject("parents", everything);
            if (i % 500 == 0) t->addObject("parents", album);
            names.push_back(name);
        }
        // another type under the same parent stays out of the page
        newItem(*s.main, "other", "Track 10000a")->addObject("parents", everything);
        ASSERT_TRUE(s.main->save());
        all = everything->objectID();
        small = album->objectID();
    });
    std::sort(names.begin(), names.end());

    struct Case {
        const char* what;
        ObjectID* parent;
        std::size_t offset, limit;
        bool walksIndex;
    } cases[] = {
        {"a page from the middle of a long list", &all, 1500, 100, true},
        {"the first page of a long list", &all, 0, 50, true},
        {"the whole of a short list", &small, 0, 100, false},
    };
    auto worker = s.child();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FetchRequest r = items(key("entityType") == 3 && any("parents") == *c.parent);
        r.sortDescriptors.emplace_back("name");
        r.fetchOffset = c.offset;
        r.fetchLimit = c.limit;
        on(worker, [&] {
            const std::vector<std::string> plan = worker->queryPlan(r);
            ASSERT_FALSE(plan.empty());
            if (c.walksIndex) {
                EXPECT_TRUE(planMentions(plan, "INDEX ZItem_entityType_name")) << planText(plan);
                EXPECT_FALSE(planMentions(plan, "TEMP B-TREE")) << planText(plan);
            } else {
                // the links first, then each row by its key
                EXPECT_TRUE(plan.front().find("SEARCH j") != std::string::npos) << planText(plan);
            }
            std::vector<std::string> got;
            for (const auto& o : worker->fetch(r)) got.push_back(o->stringValue("name"));
            std::vector<std::string> want;
            if (c.parent == &all) {
                want.assign(names.begin() + static_cast<std::ptrdiff_t>(c.offset),
                            names.begin() + static_cast<std::ptrdiff_t>(c.offset + c.limit));
            } else {
                for (int i = 0; i < 3000; i += 500) want.push_back("Track " + std::to_string(i * 7919 % 3000 + 10000));
                std::sort(want.begin(), want.end());
            }
            EXPECT_EQ(got, want);
        });
    }
}

// A list told of a few changed members among thousands reads those members' rows by their keys,
// whatever index could give the list's order: never a walk of the whole list.
TEST(SortedPage, NamedMembersAreReadByTheirKeys) {
    Stack s(storePath());
    ObjectID all;
    std::vector<ObjectID> named;
    std::vector<std::string> wantNames;
    on(s.main, [&] {
        auto everything = newItem(*s.main, "all", "All albums");
        std::vector<std::shared_ptr<ManagedObject>> made;
        for (int i = 0; i < 3000; ++i) {
            auto t = newItem(*s.main, std::to_string(i), "Album " + std::to_string(i * 7919 % 3000 + 10000));
            t->setValue("entityType", 2);
            t->addObject("parents", everything);
            made.push_back(t);
        }
        // named, but not a member: stays out
        auto outside = newItem(*s.main, "outside", "Album 0");
        outside->setValue("entityType", 2);
        ASSERT_TRUE(s.main->save());
        all = everything->objectID();
        for (int i = 2999; i >= 0; i -= 300) {
            named.push_back(made[static_cast<std::size_t>(i)]->objectID());
            wantNames.push_back(made[static_cast<std::size_t>(i)]->stringValue("name"));
        }
        named.push_back(outside->objectID());
    });
    std::sort(wantNames.begin(), wantNames.end());

    struct Case {
        const char* what;
        Predicate predicate;
    } cases[] = {
        {"the members of a list", any("parents") == all},
        {"the members of one type, whose index gives the order", key("entityType") == 2 && any("parents") == all},
    };
    auto worker = s.child();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FetchRequest r = items(c.predicate);
        r.sortDescriptors.emplace_back("name");
        r.objectIDs = named;
        on(worker, [&] {
            const std::vector<std::string> plan = worker->queryPlan(r);
            ASSERT_FALSE(plan.empty());
            EXPECT_TRUE(planMentions(plan, "SEARCH t USING INTEGER PRIMARY KEY")) << planText(plan);
            EXPECT_FALSE(planMentions(plan, "SCAN")) << planText(plan);
            std::vector<std::string> got;
            for (const auto& o : worker->fetch(r)) got.push_back(o->stringValue("name"));
            EXPECT_EQ(got, wantNames);
        });
    }
}

// Identifiers fetched with values of stored attributes come in the request's order, each with
// the values its object has, whether the rows are saved or changed and not saved yet (the
// unsaved ones judged in memory); a key that is no stored attribute is refused.
TEST(SortedPage, IdentifiersComeWithTheValuesOfTheirObjectsSavedOrNot) {
    Stack s(storePath());
    ObjectID container;
    on(s.main, [&] {
        auto c = newItem(*s.main, "c", "Container");
        for (int i = 0; i < 40; ++i) {
            auto o = newItem(*s.main, std::to_string(i), "Item " + std::to_string(i * 13 % 40));
            o->setValue("year", 1990 + i % 7);
            if (i % 4) o->addObject("parents", c);
        }
        ASSERT_TRUE(s.main->save());
        container = c->objectID();
    });
    FetchRequest r = items(any("parents") == container);
    r.sortDescriptors = {SortDescriptor("year", false), SortDescriptor("name")};
    r.resultType = FetchResultType::ObjectIDs;
    r.valueKeys = {"name", "year", "providerId"};
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        FetchResult got;
        Error error;
        ASSERT_TRUE(s.main->execute(r, got, &error)) << error.description();
        const auto objects = s.main->fetch(r);
        ASSERT_EQ(got.objectIDs.size(), objects.size());
        ASSERT_EQ(got.values.size(), 3 * objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) {
            EXPECT_EQ(got.objectIDs[i], objects[i]->objectID()) << i;
            for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(got.values[3 * i + k], objects[i]->value(r.valueKeys[k])) << i;
        }
    };
    on(s.main, [&] { check("saved"); });
    on(s.main, [&] {
        auto c = s.main->existingObjectWithID(container);
        auto members = s.main->fetch(items(any("parents") == container));
        members.at(3)->setValue("name", "Aaa");
        members.at(4)->setValue("year", 2020);
        s.main->deleteObject(members.at(5));
        newItem(*s.main, "new", "Item 7")->addObject("parents", c);
        check("changed and not saved");
        EXPECT_TRUE(s.main->hasChanges());
    });
    r.valueKeys = {"name", "nothing"};
    on(s.main, [&] {
        FetchResult got;
        Error error;
        EXPECT_FALSE(s.main->execute(r, got, &error));
        EXPECT_EQ(error.code, kStoreErrorBadRequest);
    });
}

}  // namespace
}  // namespace storetest
