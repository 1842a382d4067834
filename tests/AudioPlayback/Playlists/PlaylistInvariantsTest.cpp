/*
 * Checks what must stay true of a playlist whatever is done to it. One test drives a list through
 * long seeded runs of mixed operations and, after each step, looks at its indices, its current
 * item and its freedom from repeats, while observers follow its two counters. The other runs a
 * fixed chain of operations and compares how far each one moves version and orderingVersion. Both
 * work inside on(), on the fixture's context.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "AudioPlayback/Playlists/MusicPlaylist.h"
#include "AudioPlayback/Playlists/OfflinePlaylistAdapter.h"
#include "AudioPlayback/Playlists/PlaylistFixture.h"

namespace tonaric {
namespace {

using test::PlaylistFixture;
class PlaylistInvariants : public PlaylistFixture {
protected:
    // Every notification of a counter must carry the old value plus one.
    struct CounterWatch {
        std::uint64_t last = 0;
        int jumps = 0;
        platform::ObserverToken token;
        // Call this once the list exists: last starts from the counter's present value, so the
        // first notification is already compared. The callback captures this object, which
        // therefore has to stay where it is while the token is held.
        void watch(const std::shared_ptr<BasePlaylist>& l, const char* key) {
            last = std::any_cast<std::uint64_t>(l->valueForKey(key));
            token = l->observe(key, platform::ObserveOptions::New, [this](const platform::ObservedChange& c) {
                auto v = *c.value<std::uint64_t>();
                // With last at 4, a 5 passes, while a 6 or a repeated 4 counts as a jump. last
                // follows the new value either way, so one bad step is counted once.
                if (v != last + 1) ++jumps;
                last = v;
            });
        }
    };

    static void checkIndices(const MusicPlaylist& l, const std::string& step) {
        auto history = l.playHistory();
        // A set drops repeats, so a smaller set means an index occurs twice: history {2, 0, 2}
        // gives a set of 2 against a size of 3.
        std::set<std::uint64_t> h(history.begin(), history.end());
        EXPECT_EQ(h.size(), history.size()) << step << ": history holds an index twice";
        EXPECT_LE(history.size(), l.count()) << step;
        for (auto i : history) EXPECT_LT(i, l.count()) << step << ": history entry past the list";
        auto upcoming = l.upcomingTrackIndexSequence();
        std::set<std::uint64_t> u(upcoming.begin(), upcoming.end());
        EXPECT_EQ(u.size(), upcoming.size()) << step << ": shuffle sequence holds an index twice";
        for (auto i : upcoming) EXPECT_LT(i, l.count()) << step << ": shuffle entry past the list";
    }
};

TEST_F(PlaylistInvariants, LongRandomSequenceOfOperations) {
    on([&] {
        Items pool = tracks(40);
        // Seeded once, outside the loop, so the three rounds go through different operations as
        // well as different shuffles.
        test::SeededRandom dice(777);
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            // Declared before the list, which is given its address, so that it is destroyed after
            // it.
            test::SeededRandom r(seed);
            auto l = MusicPlaylist::playlistFor(nullptr, Items(pool.begin(), pool.begin() + 8), &r);
            CounterWatch version, ordering;
            version.watch(l, "version");
            ordering.watch(l, "orderingVersion");
            for (int step = 0; step < 600; ++step) {
                const auto n = l->count();
                // An empty list gives 0, which keeps the generator from being asked for a number
                // below zero. Operations then run with an index past the end, and the list has to
                // cope with that too.
                auto pick = [&] { return n == 0 ? 0 : dice.uniformBelow(static_cast<std::uint32_t>(n)); };
                std::string name;
                // Draws 0 to 11: the cases take 0 to 10, and 11 falls to the default.
                switch (dice.uniformBelow(12)) {
                    case 0: name = "moveNext"; l->moveNext(); break;
                    case 1: name = "movePrev"; l->movePrev(); break;
                    case 2: name = "setRandom"; l->setRandom(!l->random()); break;
                    case 3: name = "setRepeat"; l->setRepeat(!l->repeat()); break;
                    case 4: name = "remove"; l->removeItemAtIndex(pick()); break;
                    case 5: name = "move"; l->moveItemAtIndex(pick(), pick()); break;
                    case 6: name = "moveToIndex"; l->moveToIndex(pick()); break;
                    case 7: name = "moveTo"; l->moveTo(l->itemAtIndexedSubscript(pick())); break;
                    case 8: {
                        name = "append";
                        auto items = l->allItems();
                        Items add;
                        // One to three items, taken in pool order from those not yet in the list.
                        // If the pool has fewer left, the append is shorter or even empty.
                        const std::size_t want = 1 + dice.uniformBelow(3);
                        for (const auto& p : pool)
                            if (add.size() < want && std::find(items.begin(), items.end(), p) == items.end()) add.push_back(p);
                        l->append(add);
                        break;
                    }
                    case 9: {
                        name = "insertAfterCurrent";
                        auto items = l->allItems();
                        Items add;
                        for (const auto& p : pool)
                            if (add.size() < 2 && std::find(items.begin(), items.end(), p) == items.end()) add.push_back(p);
                        l->insertItemsAfterCurrent(add);
                        break;
                    }
                    case 10: {
                        name = "insertPlaylist";
                        Items some;
                        // The three draws may hit the same item, so repeats are removed below.
                        // Unlike the two cases above, this one may pick items that are already in
                        // the list, and the check after the step still expects each item once.
                        for (int k = 0; k < 3; ++k) some.push_back(pool[dice.uniformBelow(static_cast<std::uint32_t>(pool.size()))]);
                        std::sort(some.begin(), some.end());
                        some.erase(std::unique(some.begin(), some.end()), some.end());
                        l->insertPlaylistAfterCurrentItem(MusicPlaylist::playlistFor(nullptr, some, &r));
                        break;
                    }
                    default: name = "selectRandomStartTrack"; l->selectRandomStartTrack(); break;
                }
                checkIndices(*l, std::to_string(step) + " " + name);
                auto items = l->allItems();
                std::set<Item> distinct(items.begin(), items.end());
                ASSERT_EQ(distinct.size(), items.size()) << "the test keeps the list free of repeats";
                // The current index may lie outside the list, for instance when it is empty; there
                // is then no item to compare.
                if (l->currentIndex() < l->count()) {
                    EXPECT_EQ(l->current(), items[l->currentIndex()]);
                }
                // Stops at the first bad step, so the log names the operation that broke the list
                // and not its after-effects.
                if (::testing::Test::HasFailure()) return;
            }
            EXPECT_EQ(version.jumps, 0) << "version moved by more than one in a step";
            EXPECT_EQ(ordering.jumps, 0) << "orderingVersion moved by more than one in a step";
            // Shows that the watch was really notified; without this, zero jumps could also mean
            // that no notification came.
            EXPECT_GT(version.last, 100u);
        }
    });
}

TEST_F(PlaylistInvariants, ContentChangesCountOnceEach) {
    on([&] {
        auto t = tracks(6);
        auto l = list({t[0], t[1], t[2], t[3]});
        // The steps run in order on one list, and each starts from what the last one left. The two
        // numbers are the expected increases in that step alone: choosing index 2 moves version by
        // 1, and choosing it again moves nothing.
        struct Step {
            const char* name;
            std::function<void()> run;
            std::uint64_t version, ordering;
        } steps[] = {
            {"setCurrentIndex", [&] { l->setCurrentIndex(2); }, 1, 0},
            {"same index", [&] { l->setCurrentIndex(2); }, 0, 0},
            {"append", [&] { l->append({t[4]}); }, 1, 1},
            {"insertItemsAfterCurrent", [&] { l->insertItemsAfterCurrent({t[5]}); }, 1, 1},
            {"remove before current", [&] { l->removeItemAtIndex(0); }, 1, 1},
            {"shuffle on", [&] { l->setRandom(true); }, 0, 1},
            {"shuffle off", [&] { l->setRandom(false); }, 0, 1},
            {"moveNext", [&] { l->moveNext(); }, 1, 0},
        };
        for (const auto& s : steps) {
            // Read anew before each step, so a wrong count in one step does not carry over into
            // the next.
            const auto v = l->version(), o = l->orderingVersion();
            s.run();
            EXPECT_EQ(l->version() - v, s.version) << s.name;
            EXPECT_EQ(l->orderingVersion() - o, s.ordering) << s.name;
        }
    });
}

}  // namespace
}  // namespace tonaric
