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

}  // namespace
}  // namespace storetest
