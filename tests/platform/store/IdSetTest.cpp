// The identifier set behind to-many relationships: short sets are scanned, long ones indexed,
// and both must agree with a plain hash set through any mix of additions and removals.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_set>
#include <vector>

#include "platform/store/IdSet.h"
#include "platform/store/Model.h"

namespace {

using platform::EntityDescription;
using platform::IdSet;
using platform::ObjectID;

// Two entities whose keys overlap: equal keys of different entities are different members.
struct Ids {
    EntityDescription tracks{"Track"}, albums{"Album"};
    // Odd numbers become tracks and even ones albums, with half the number as key: 6 gives album 3
    // and 7 gives track 3. The identifiers are built from the addresses of this object's own
    // descriptions, so one Ids has to serve a set and its reference for as long as both are used.
    ObjectID make(int n) { return ObjectID(n % 2 ? &tracks : &albums, n / 2, false); }
};

// A failed ASSERT here ends only this helper; the calling test goes on.
void expectSame(const IdSet& set, const std::unordered_set<ObjectID>& reference, Ids& ids, int range) {
    ASSERT_EQ(set.size(), reference.size());
    std::unordered_set<ObjectID> listed(set.begin(), set.end());
    // The hash set folds repeats together, so a member listed twice leaves it smaller than the
    // set's own count.
    EXPECT_EQ(listed.size(), set.size()) << "a member is listed twice";
    EXPECT_EQ(listed, reference);
    for (int n = 0; n < range; ++n) {
        const ObjectID id = ids.make(n);
        // Numbers that are not members are asked for too, so a stale entry left by a removal shows
        // up.
        ASSERT_EQ(set.contains(id), reference.count(id) == 1) << n;
    }
}

TEST(IdSet, AgreesWithAHashSetThroughRandomAdditionsAndRemovals) {
    struct Case {
        const char* name;
        int range;         // identifiers drawn from [0, range)
        int steps;
        int insertPercent;  // the rest are removals
        bool reserveFirst;
    };
    const Case cases[] = {
        {"short: stays under the scan limit", 12, 2000, 50, false},
        {"around the scan limit, in and out", 40, 6000, 50, false},
        {"grows to thousands, then shrinks", 4000, 30000, 65, false},
        {"mostly removals of a full set", 600, 20000, 35, false},
        {"reserved before use", 300, 5000, 60, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fixed seeds repeat the same sequence of draws on each run, so a failure can be
        // reproduced.
        for (unsigned seed : {1u, 7u, 42u}) {
            SCOPED_TRACE(seed);
            Ids ids;
            IdSet set;
            std::unordered_set<ObjectID> reference;
            if (c.reserveFirst) set.reserve(static_cast<std::size_t>(c.range));
            std::mt19937 rng(seed);
            std::uniform_int_distribution<int> pick(0, c.range - 1), percent(0, 99);
            for (int step = 0; step < c.steps; ++step) {
                const ObjectID id = ids.make(pick(rng));
                // Draws repeat, so members are added again and absent ones removed; the return
                // values must agree in those cases as well.
                if (percent(rng) < c.insertPercent) { ASSERT_EQ(set.insert(id), reference.insert(id).second); }
                else ASSERT_EQ(set.erase(id), reference.erase(id));
                // A full comparison walks the whole range, so it runs only now and then: 31 times
                // in 30000 steps.
                if (step % 997 == 0) expectSame(set, reference, ids, c.range);
            }
            expectSame(set, reference, ids, c.range);
            // Emptied member by member, through the index and back to the scan.
            std::vector<ObjectID> all(set.begin(), set.end());
            // The members were copied out first because erasing changes the set being walked;
            // shuffling makes the gaps fall anywhere in it.
            std::shuffle(all.begin(), all.end(), rng);
            for (const auto& id : all) ASSERT_EQ(set.erase(id), 1u);
            EXPECT_TRUE(set.empty());
            for (int n = 0; n < c.range; ++n) ASSERT_FALSE(set.contains(ids.make(n)));
        }
    }
}

TEST(IdSet, KeepsTheOrderOfAdditionAndFillsAGapWithTheLastMember) {
    for (int count : {5, 100}) {  // scanned, then indexed
        SCOPED_TRACE(count);
        Ids ids;
        IdSet set;
        std::vector<ObjectID> expected;
        for (int n = 0; n < count; ++n) {
            ASSERT_TRUE(set.insert(ids.make(n)));
            expected.push_back(ids.make(n));
        }
        EXPECT_FALSE(set.insert(ids.make(0)));
        EXPECT_EQ(std::vector<ObjectID>(set.begin(), set.end()), expected);
        EXPECT_EQ(set.erase(ids.make(1)), 1u);
        EXPECT_EQ(set.erase(ids.make(1)), 0u);
        // With five members, 0 1 2 3 4 becomes 0 4 2 3.
        expected[1] = expected.back();
        expected.pop_back();
        EXPECT_EQ(std::vector<ObjectID>(set.begin(), set.end()), expected);
        set.clear();
        EXPECT_TRUE(set.empty());
        EXPECT_FALSE(set.contains(ids.make(0)));
        // A cleared member must count as new again, which fails if clearing leaves it behind in an
        // index.
        EXPECT_TRUE(set.insert(ids.make(0)));
    }
}

}  // namespace
