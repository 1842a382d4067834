/*
 * Checks how a playlist keeps its place while its items, order and modes change. A typical test
 * builds a list from fixture tracks, changes it through the public methods and reads back the
 * current item, its neighbours, the upcoming and historic index sequences and the version
 * counters. Linear lists work with list indices. Shuffled ones also hold a playback order, and
 * moving by index then counts in that order. Tests that depend on chance loop over fixed seeds, so
 * a failure repeats with the same seed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "AudioPlayback/Playlists/MusicPlaylist.h"
#include "AudioPlayback/Playlists/PlaylistFixture.h"

namespace tonaric {
namespace {

using test::PlaylistFixture;
// Adds nothing to the shared fixture. TEST_F takes the suite name from a class, so this gives
// these tests their own suite name while they use the inherited helpers.
class MusicPlaylistTest : public PlaylistFixture {};

// The base class answers each of these calls without holding items: moves report false, and the
// name is absent rather than an empty string. It names itself as the list to save for the play
// queue.
TEST_F(MusicPlaylistTest, BarePlaylistIsEmpty) {
    auto bare = BasePlaylist::make();
    EXPECT_TRUE(bare->allItems().empty());
    EXPECT_FALSE(bare->moveNext());
    EXPECT_FALSE(bare->movePrev());
    EXPECT_EQ(bare->playlistForSavingPlayQueue(), bare);
    EXPECT_FALSE(bare->moveToIndex(0));
    EXPECT_FALSE(bare->name().has_value());
    EXPECT_EQ(bare->playlistByFilteringPlaylist(nullptr), nullptr);
}

// Repeat matters only at the two ends. From index 2 of 3 without repeat there is no next item,
// with repeat the next is index 0; from index 0 with repeat the previous is index 2. In the middle
// both neighbours exist either way.
TEST_F(MusicPlaylistTest, LinearNextAndPrevious) {
    on([&] {
        auto t = tracks(3);
        struct Case {
            std::uint64_t index;
            bool repeat;
            int next, prev;  // positions, -1 for none
        } cases[] = {
            {2, false, -1, 1}, {2, true, 0, 1}, {0, false, 1, -1}, {0, true, 1, 2}, {1, false, 2, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "index " << c.index << " repeat " << c.repeat);
            auto l = list(t);
            l->setRepeat(c.repeat);
            l->setCurrentIndex(c.index);
            // The negative check comes first because -1 stands for no item and must not be used to
            // index t.
            EXPECT_EQ(l->next(), c.next < 0 ? nullptr : t[c.next]);
            EXPECT_EQ(l->prev(), c.prev < 0 ? nullptr : t[c.prev]);
            EXPECT_EQ(l->moveNext(), c.next >= 0);
            // A refused move leaves the position alone, so the expected item falls back to the
            // starting index. This comes after the prev() check, since moveNext() changes what
            // prev() would return.
            EXPECT_EQ(l->current(), t[c.next < 0 ? c.index : c.next]);
        }
    });
}

// Duplicates make the target ambiguous, so the search starts at the current position, goes forward
// and only then looks backward. In A B A C, looking for A from index 1 gives 2 and not 0; from
// index 3 nothing lies ahead, and the nearest one behind is again 2.
TEST_F(MusicPlaylistTest, MoveToPrefersTheOccurrenceAtOrAfterTheCurrentPosition) {
    on([&] {
        auto t = tracks(4);
        Items items{t[0], t[1], t[0], t[2]};  // A B A C
        struct Case {
            std::uint64_t from;
            Item target;
            bool found;
            std::uint64_t expected;
        } cases[] = {
            {1, t[0], true, 2},   // ahead of the current position
            {3, t[0], true, 2},   // nearest before it
            {0, t[0], true, 0},   // the current item itself
            {1, t[3], false, 1},  // not in the list
            {1, nullptr, false, 1},
        };
        for (const auto& c : cases) {
            auto l = list(items);
            l->setCurrentIndex(c.from);
            const auto version = l->version();
            EXPECT_EQ(l->moveTo(c.target), c.found) << c.from;
            EXPECT_EQ(l->currentIndex(), c.expected) << c.from;
            // The version counts real position changes. It rises by exactly one when the index
            // moves, and stays put when the target is already current, missing or null.
            EXPECT_EQ(l->version(), version + (c.expected != c.from ? 1 : 0)) << c.from;
        }
    });
}

TEST_F(MusicPlaylistTest, MoveToIndex) {
    on([&] {
        auto t = tracks(5);
        auto l = list(t);
        l->setCurrentIndex(2);
        const auto version = l->version();
        // Five items have the indices 0 to 4, so 5 is refused and the position stays. Moving to
        // the index that is already current succeeds, yet does not raise the version.
        EXPECT_FALSE(l->moveToIndex(5));
        EXPECT_EQ(l->currentIndex(), 2u);
        EXPECT_TRUE(l->moveToIndex(2));
        EXPECT_EQ(l->version(), version);

        // shuffled: the index counts in playback order, and the item stays among those to play
        l->setRandom(true);
        auto order = l->allItemsInPlaybackOrder();
        // A failed ASSERT returns from the enclosing lambda, so order[3] below is not read from a
        // list that is too short.
        ASSERT_EQ(order.size(), 5u);
        EXPECT_EQ(order.front(), t[2]);
        EXPECT_TRUE(l->moveToIndex(3));
        EXPECT_EQ(l->current(), order[3]);
        auto upcoming = l->upcomingTrackIndexSequence();
        // Jumping ahead does not consume the item: its list index is still in the upcoming
        // sequence afterwards. Code that treats upcoming as strictly what comes after the current
        // item would be wrong here.
        EXPECT_NE(std::find(upcoming.begin(), upcoming.end(), l->currentIndex()), upcoming.end());
        // The jump to position 3 did not reorder the playback order, so position 0 is still the
        // item that was current when shuffle went on.
        EXPECT_TRUE(l->moveToIndex(0));
        EXPECT_EQ(l->current(), t[2]);
    });
}

// Turning shuffle on must not interrupt what plays: index 4 stays current and moves to the front
// of the playback order, and the other nine indices form the upcoming sequence. The ordering
// version rises by one for each switch, on and off, so observers can tell that the order changed.
TEST_F(MusicPlaylistTest, ShuffleOnPutsTheCurrentItemFirst) {
    on([&] {
        auto t = tracks(10);
        auto l = list(t);
        l->setCurrentIndex(4);
        int nextCalls = 0, orderingCalls = 0;
        // The returned tokens are kept in locals until the end of the lambda, so both observers
        // cover the switch below.
        auto a = l->observe("next", [&](const platform::ObservedChange&) { ++nextCalls; });
        auto b = l->observe("orderingVersion", [&](const platform::ObservedChange&) { ++orderingCalls; });
        const auto ordering = l->orderingVersion();
        l->setRandom(true);

        auto order = l->allItemsInPlaybackOrder();
        ASSERT_EQ(order.size(), 10u);
        EXPECT_EQ(order.front(), t[4]);
        std::set<Item> distinct(order.begin(), order.end());
        EXPECT_EQ(distinct.size(), 10u);

        auto upcoming = l->upcomingTrackIndexSequence();
        std::vector<std::uint64_t> sorted = upcoming;
        std::sort(sorted.begin(), sorted.end());
        // Index 4 is absent because it is already playing. Sorting first makes the check
        // independent of the drawn order.
        EXPECT_EQ(sorted, (std::vector<std::uint64_t>{0, 1, 2, 3, 5, 6, 7, 8, 9}));
        // the upcoming sequence is the snapshot after the current item
        EXPECT_EQ(positions(t, Items(order.begin() + 1, order.end())),
                  std::vector<int>(upcoming.begin(), upcoming.end()));
        EXPECT_EQ(l->next(), order[1]);
        // A lower bound is enough for "next", which may be reported more than once during the
        // switch. The ordering change on the following line must arrive exactly once.
        EXPECT_GE(nextCalls, 1);
        EXPECT_EQ(orderingCalls, 1);
        EXPECT_EQ(l->orderingVersion(), ordering + 1);

        // off again: the sequence is dropped, list order is back
        l->setRandom(false);
        EXPECT_FALSE(l->hasShuffleState());
        EXPECT_EQ(l->orderingVersion(), ordering + 2);
        // The current item is still index 4, so list order goes on with index 5.
        EXPECT_EQ(l->next(), t[5]);
        EXPECT_EQ(l->allItemsInPlaybackOrder(), t);
    });
}

// With two items there is nothing to shuffle. The random flag is still stored and reported, but no
// sequence is built, the ordering version stays, and playback goes on in list order. Callers
// therefore can't take random() as proof that a shuffle state exists.
TEST_F(MusicPlaylistTest, ShuffleNeedsThreeItems) {
    on([&] {
        auto t = tracks(2);
        auto l = list(t);
        const auto ordering = l->orderingVersion();
        l->setRandom(true);
        EXPECT_TRUE(l->random());
        EXPECT_FALSE(l->hasShuffleState());
        EXPECT_EQ(l->orderingVersion(), ordering);
        EXPECT_EQ(l->next(), t[1]);
        // Drawing a start has no effect on so short a list either: the position stays at 0.
        l->selectRandomStartTrack();
        EXPECT_EQ(l->currentIndex(), 0u);
    });
}

TEST_F(MusicPlaylistTest, ShuffleWithRepeatStartsANewRoundWithoutThePreviousItemFirst) {
    on([&] {
        auto t = tracks(4);
        for (std::uint32_t seed = 1; seed <= 20; ++seed) {
            // The list gets the generator by address. It is declared first, so it is destroyed
            // after the list.
            test::SeededRandom r(seed);
            auto l = MusicPlaylist::playlistFor(nullptr, t, &r);
            l->setRepeat(true);
            l->setRandom(true);
            std::set<std::uint64_t> played{l->currentIndex()};
            for (int k = 0; k < 3; ++k) {
                ASSERT_TRUE(l->moveNext());
                played.insert(l->currentIndex());
            }
            // One starting item plus three moves over four tracks gives four distinct indices only
            // if nothing repeats within the round.
            EXPECT_EQ(played.size(), 4u) << "a round plays every item once";
            // the sequence ran out and was rebuilt at once with every index
            auto upcoming = l->upcomingTrackIndexSequence();
            ASSERT_EQ(upcoming.size(), 4u) << seed;
            // The new round holds all four indices, the one now playing included. That one must
            // not come first, or the same track would play twice in a row across the round
            // boundary.
            EXPECT_NE(upcoming.front(), l->currentIndex()) << seed;
            ASSERT_TRUE(l->moveNext());
            // Each step takes one index off the front, so four entries become three.
            EXPECT_EQ(l->upcomingTrackIndexSequence().size(), 3u);
        }
    });
}

// Three items allow two moves. Without repeat the used-up sequence is not rebuilt, so next() is
// null and the third move is refused.
TEST_F(MusicPlaylistTest, ShuffleWithoutRepeatEnds) {
    on([&] {
        auto t = tracks(3);
        auto l = list(t);
        l->setRandom(true);
        EXPECT_TRUE(l->moveNext());
        EXPECT_TRUE(l->moveNext());
        EXPECT_EQ(l->next(), nullptr);
        EXPECT_FALSE(l->moveNext());
    });
}

// Every way into a shuffle (a link, the car's Shuffle row, the album page) shuffles a fresh
// list, draws its start and hands it to the play verb, which asks for shuffle once more: the
// round plays every item once, starts anywhere in the list, and holds nothing unplayed in
// its history.
TEST_F(MusicPlaylistTest, AShuffledStartPlaysEveryItemOnceFromAnyStart) {
    on([&] {
        auto t = tracks(4);
        const std::vector<std::uint64_t> all{0, 1, 2, 3};
        for (bool repeat : {false, true}) {
            std::set<std::uint64_t> starts;
            for (std::uint32_t seed = 1; seed <= 40; ++seed) {
                SCOPED_TRACE(::testing::Message() << "seed " << seed << " repeat " << repeat);
                test::SeededRandom r(seed);
                auto l = MusicPlaylist::playlistFor(nullptr, t, &r);
                l->setRandom(true);
                // The order of these calls is the point. The start is drawn after the shuffle has
                // built its sequence, and the second setRandom(true) meets a list that is already
                // shuffled. Neither may leave the drawn start queued a second time or push the
                // former first item into the history.
                l->selectRandomStartTrack();
                l->setRepeat(repeat);
                l->setRandom(true);
                starts.insert(l->currentIndex());
                EXPECT_TRUE(l->playHistory().empty()) << "an item that has not played is in the history";
                const auto order = l->allItemsInPlaybackOrder();
                ASSERT_EQ(order.size(), 4u);
                EXPECT_EQ(order.front(), l->current());

                std::vector<std::uint64_t> played{l->currentIndex()};
                for (int k = 0; k < 3; ++k) {
                    ASSERT_TRUE(l->moveNext());
                    played.push_back(l->currentIndex());
                }
                // The playback order is read before the first move, and the round must then follow
                // it exactly, so what was shown as the queue is what plays.
                EXPECT_EQ(positions(t, order), std::vector<int>(played.begin(), played.end())) << "the round plays as shown";
                std::vector<std::uint64_t> sorted = played;
                std::sort(sorted.begin(), sorted.end());
                EXPECT_EQ(sorted, all) << ::testing::PrintToString(played);
                // After four items the fifth move succeeds only with repeat, where a new round
                // begins.
                EXPECT_EQ(l->moveNext(), repeat) << "the round ends after each item played once";
            }
            // Over 40 seeds each of the four indices must turn up as a start at least once.
            EXPECT_EQ(starts.size(), 4u) << "the start is drawn from the whole list";
        }
    });
}

// Going back takes the newest history entry and puts the item just left at the front of the
// upcoming sequence, so moving forward again plays the same items in the same order. After first,
// second, third, one step back gives second as current and third followed by the old upcoming
// entries.
TEST_F(MusicPlaylistTest, MovePrevWhileShuffledGoesBackInHistory) {
    on([&] {
        auto t = tracks(6);
        auto l = list(t);
        l->setRandom(true);
        const auto first = l->currentIndex();
        ASSERT_TRUE(l->moveNext());
        const auto second = l->currentIndex();
        ASSERT_TRUE(l->moveNext());
        const auto third = l->currentIndex();
        const auto upcomingBefore = l->upcomingTrackIndexSequence();

        EXPECT_EQ(l->prev(), t[second]);
        ASSERT_TRUE(l->movePrev());
        EXPECT_EQ(l->currentIndex(), second);
        auto upcoming = l->upcomingTrackIndexSequence();
        ASSERT_FALSE(upcoming.empty());
        EXPECT_EQ(upcoming.front(), third);
        EXPECT_EQ(std::vector<std::uint64_t>(upcoming.begin() + 1, upcoming.end()), upcomingBefore);
        ASSERT_TRUE(l->movePrev());
        EXPECT_EQ(l->currentIndex(), first);
        // Only two moves were made, so two steps back use up the history. A shuffled list does not
        // fall back to the previous list index.
        EXPECT_FALSE(l->movePrev());

        // an item reached by index is still queued; going back must not queue it twice
        l->moveToIndex(4);
        const auto reached = l->currentIndex();
        ASSERT_TRUE(l->movePrev());
        upcoming = l->upcomingTrackIndexSequence();
        EXPECT_EQ(std::count(upcoming.begin(), upcoming.end(), reached), 1);
    });
}

// Items the list already holds are moved, not duplicated, and the current item is skipped. With 0
// 1 2 3 4 and current 1, inserting 4, 5, 1 takes 4 from the end, adds 5 as new and ignores 1,
// which gives 0 1 4 5 2 3.
TEST_F(MusicPlaylistTest, InsertPlaylistAfterCurrentItemMovesItemsItAlreadyHolds) {
    on([&] {
        auto t = tracks(6);
        auto l = list({t[0], t[1], t[2], t[3], t[4]});
        l->setCurrentIndex(1);
        l->insertPlaylistAfterCurrentItem(list({t[4], t[5], t[1]}));
        EXPECT_EQ(positions(t, l->allItems()), (std::vector<int>{0, 1, 4, 5, 2, 3}));
        EXPECT_EQ(l->current(), t[1]);
        EXPECT_EQ(l->next(), t[4]);

        // only the current item: nothing changes
        const auto version = l->version();
        l->insertPlaylistAfterCurrentItem(list({t[1]}));
        EXPECT_EQ(l->version(), version);
        EXPECT_EQ(l->count(), 6u);
    });
}

// Four items with one move made leave two upcoming. The three inserted ones go ahead of those two,
// in an order the test leaves open by comparing sets, so five more items play after the current
// one.
TEST_F(MusicPlaylistTest, InsertWhileShuffledPlaysTheNewItemsNext) {
    on([&] {
        auto t = tracks(7);
        auto l = list({t[0], t[1], t[2], t[3]});
        l->setRandom(true);
        ASSERT_TRUE(l->moveNext());
        const Item current = l->current();
        l->insertItemsAfterCurrent({t[4], t[5], t[6]});
        EXPECT_EQ(l->current(), current);
        std::set<Item> nextThree;
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(l->moveNext());
            nextThree.insert(l->current());
        }
        EXPECT_EQ(nextThree, (std::set<Item>{t[4], t[5], t[6]}));
        // the rest of the old sequence still follows, with its indices moved up
        std::set<Item> rest;
        while (l->moveNext()) rest.insert(l->current());
        // The loop ends because repeat is off. Just the two old upcoming items remain; neither the
        // current item nor an inserted one comes round again.
        EXPECT_EQ(rest.size(), 2u);
        EXPECT_FALSE(rest.count(current));
    });
}

// Shows where the current position lands after a removal, case by case. Without repeat it may end
// up equal to the count, which means the list has items but no current one.
TEST_F(MusicPlaylistTest, Removal) {
    on([&] {
        auto t = tracks(4);
        // the current, last item of a linear list without repeat: no current item remains
        auto a = list({t[0], t[1], t[2]});
        a->setCurrentIndex(2);
        a->removeItemAtIndex(2);
        // Index 2 now equals the count of the two items left, so it points past the end and
        // current() is null. Code that reads the index must check it against the count.
        EXPECT_EQ(a->currentIndex(), 2u);
        EXPECT_EQ(a->current(), nullptr);

        // an item before the current one: the same item stays current
        auto b = list(t);
        b->setCurrentIndex(2);
        b->removeItemAtIndex(0);
        EXPECT_EQ(b->current(), t[2]);
        // Everything behind the removed item shifts down by one, so index 2 becomes 1 for the same
        // track.
        EXPECT_EQ(b->currentIndex(), 1u);

        // the current item of a linear list: the next one becomes current
        auto c = list(t);
        c->setCurrentIndex(1);
        c->removeItemAtIndex(1);
        EXPECT_EQ(c->current(), t[2]);

        // the last item leaves: no current item
        auto d = list({t[0]});
        d->removeItemAtIndex(0);
        EXPECT_EQ(d->count(), 0u);
        // An emptied list reports kNone instead of 0. Appending to it makes the first new item
        // current again.
        EXPECT_EQ(d->currentIndex(), kNone);
        d->append({t[3]});
        EXPECT_EQ(d->current(), t[3]);

        // an index past the end changes nothing
        const auto version = b->version();
        b->removeItemAtIndex(3);
        EXPECT_EQ(b->version(), version);
    });
}

TEST_F(MusicPlaylistTest, RemovingTheCurrentItemWhileShuffledPlaysTheNextShuffledItem) {
    on([&] {
        auto t = tracks(8);
        for (std::uint32_t seed = 1; seed <= 10; ++seed) {
            test::SeededRandom r(seed);
            auto l = MusicPlaylist::playlistFor(nullptr, t, &r);
            l->setRandom(true);
            // Read before the removal, because the item that follows in the shuffled order must
            // become current, not the one behind it in the list.
            const Item expected = l->next();
            l->removeItemAtIndex(l->currentIndex());
            EXPECT_EQ(l->current(), expected) << seed;
            // Indices above the removed one have to be lowered as well. An entry left at 7 would
            // point past the end of the seven remaining items.
            for (auto i : l->upcomingTrackIndexSequence()) EXPECT_LT(i, l->count());
        }
    });
}

// The history holds list indices, newest first, so a removal must drop entries for the removed
// item and lower the larger ones. Starting at 0 and going to 4, 3 and 1 leaves 3, 4, 0. Removing
// index 3 drops the 3 and turns 4 into 3; removing index 0 drops the 0 and turns 3 into 2.
TEST_F(MusicPlaylistTest, LinearRemovalRenumbersTheHistory) {
    on([&] {
        auto t = tracks(5);
        auto l = list(t);
        l->setCurrentIndex(4);
        l->setCurrentIndex(3);
        l->setCurrentIndex(1);
        EXPECT_EQ(l->playHistory(), (std::vector<std::uint64_t>{3, 4, 0}));
        l->removeItemAtIndex(3);
        EXPECT_EQ(l->playHistory(), (std::vector<std::uint64_t>{3, 0}));
        l->removeItemAtIndex(0);
        EXPECT_EQ(l->playHistory(), (std::vector<std::uint64_t>{2}));
        EXPECT_EQ(l->current(), t[1]);
    });
}

TEST_F(MusicPlaylistTest, MoveItemKeepsTheCurrentItem) {
    on([&] {
        auto t = tracks(5);
        auto l = list(t);
        l->setCurrentIndex(1);
        const auto version = l->version(), ordering = l->orderingVersion();
        // The item is taken out and put back so that it ends at index 4; 2, 3 and 4 move up to
        // fill the gap. The current position goes with the item from 1 to 4.
        l->moveItemAtIndex(1, 4);
        EXPECT_EQ(positions(t, l->allItems()), (std::vector<int>{0, 2, 3, 4, 1}));
        EXPECT_EQ(l->current(), t[1]);
        EXPECT_EQ(l->orderingVersion(), ordering + 1);
        EXPECT_GE(l->version(), version + 1);

        // shuffled: indices count in playback order, list order stays, the upcoming sequence follows
        auto s = list(t);
        s->setRandom(true);
        auto before = s->allItemsInPlaybackOrder();
        // Here both numbers are positions in the playback order: the item played fifth becomes the
        // second. The list order must not change, otherwise switching shuffle off could not bring
        // it back.
        s->moveItemAtIndex(4, 1);
        auto after = s->allItemsInPlaybackOrder();
        EXPECT_EQ(after[1], before[4]);
        EXPECT_EQ(s->allItems(), t);
        EXPECT_EQ(s->current(), before[0]);
        auto upcoming = s->upcomingTrackIndexSequence();
        EXPECT_EQ(std::vector<int>(upcoming.begin(), upcoming.end()),
                  positions(t, Items(after.begin() + 1, after.end())));
    });
}

TEST_F(MusicPlaylistTest, AppendAndAppendPlaylist) {
    on([&] {
        auto t = tracks(4);
        auto album = insert(AudioEntityTypeAlbum, "al", "Album");
        auto l = list({}, album);
        EXPECT_EQ(l->name(), "Album");
        // A list without a source has an empty name, whereas the base class gives no name at all.
        EXPECT_EQ(list({})->name(), "");
        int currentCalls = 0;
        auto token = l->observe("current", [&](const platform::ObservedChange&) { ++currentCalls; });
        l->append({t[0], t[1], t[0]});  // duplicates are kept
        EXPECT_EQ(l->count(), 3u);
        // The list was empty, so the first appended item becomes current and observers of
        // "current" are told.
        EXPECT_EQ(l->current(), t[0]);
        EXPECT_GE(currentCalls, 1);

        auto other = list({t[1], t[2], t[3]}, album);
        // Unlike append(), this skips items the list already holds: t[1] is dropped, t[2] and t[3]
        // are added.
        l->appendPlaylist(other);
        EXPECT_EQ(positions(t, l->allItems()), (std::vector<int>{0, 1, 0, 2, 3}));
        EXPECT_EQ(l->playlistSource(), album) << "equal sources keep the source";
        // The sources differ here, but the list gains no item, so its source stays. Only a real
        // addition from another source clears it, as with the extra track below.
        l->appendPlaylist(list({t[3]}));
        EXPECT_EQ(l->count(), 5u) << "nothing new to append";
        EXPECT_EQ(l->playlistSource(), album);
        auto extra = insert(AudioEntityTypeTrack, "x");
        l->appendPlaylist(list({extra}));
        EXPECT_EQ(l->playlistSource(), nullptr) << "mixed sources";
        l->appendPlaylist(BasePlaylist::make());
        EXPECT_EQ(l->count(), 6u);
    });
}

// The cached sum does not follow later changes to a track. After 100 is cached, giving t[1] a
// duration of 50 goes unseen until the removal changes the content; then 100 + 50 is summed
// afresh.
TEST_F(MusicPlaylistTest, DurationIsCachedUntilTheContentChanges) {
    on([&] {
        auto t = tracks(3);
        auto l = list(t);
        EXPECT_EQ(l->duration(), 0u);
        t[0]->setDurationValue(100);
        EXPECT_EQ(l->duration(), 100u) << "0 is never cached";
        t[1]->setDurationValue(50);
        EXPECT_EQ(l->duration(), 100u);
        l->removeItemAtIndex(2);
        EXPECT_EQ(l->duration(), 150u);
    });
}

TEST_F(MusicPlaylistTest, SymlinksStandForTheirTarget) {
    on([&] {
        auto target = insert(AudioEntityTypeTrack, "t", "Target");
        auto link = insert(AudioEntityTypeSymlink, "s");
        // The target has the link as its parent, and that relation is how a link leads to its
        // track. The dangling link has no such child and is returned as it is.
        target->addParent(link);
        auto dangling = insert(AudioEntityTypeSymlink, "d");
        auto l = list({link, dangling});
        EXPECT_EQ(l->itemAtIndexedSubscript(0), link);
        EXPECT_EQ(l->current(), target);
        EXPECT_EQ(l->itemAtIndexedSubscript(0), target) << "resolved in place on first access";
        EXPECT_EQ(l->next(), dangling);
        auto m = list({link});
        // Saving resolves links too, even if nothing has read the current item before.
        m->prepareForSave();
        EXPECT_EQ(m->itemAtIndexedSubscript(0), target);
    });
}

TEST_F(MusicPlaylistTest, RestoringASavedShuffleState) {
    on([&] {
        auto t = tracks(4);
        auto l = list(t);
        l->setCurrentIndex(2);
        // Restored sequences are cleaned against the four items: 9 is out of range and goes, and
        // the repeated 1 in the history is kept once.
        l->setRandom(true, {3, 9, 0}, {1, 1}, {t[2], t[3], t[0], t[1]});
        EXPECT_TRUE(l->hasShuffleState());
        EXPECT_EQ(l->upcomingTrackIndexSequence(), (std::vector<std::uint64_t>{3, 0})) << "out of range dropped";
        EXPECT_EQ(l->historicTrackIndexSequence(), (std::vector<std::uint64_t>{1}));
        EXPECT_EQ(l->next(), t[3]);
        EXPECT_EQ(l->prev(), t[1]);
        EXPECT_EQ(l->allItemsInPlaybackOrder().front(), t[2]);

        // A saved order of one item does not fit a list of four, so it is not restored, and the
        // earlier shuffle state and its history are gone as well.
        l->setRandom(true, {}, {}, {t[0]});
        EXPECT_FALSE(l->hasShuffleState());
        EXPECT_TRUE(l->historicTrackIndexSequence().empty());
    });
}

// The filtered list keeps the source, but neither the position nor the repeat mode: index 3 and
// repeat on become 0 and off.
TEST_F(MusicPlaylistTest, FilteringStartsAfresh) {
    on([&] {
        auto t = tracks(4);
        auto album = insert(AudioEntityTypeAlbum, "al", "Album");
        auto l = list(t, album);
        l->setCurrentIndex(3);
        l->setRepeat(true);
        auto f = l->playlistByFilteringPlaylist([&](const AudioEntity& e) { return &e != t[1].get(); });
        ASSERT_TRUE(f);
        EXPECT_EQ(positions(t, f->allItems()), (std::vector<int>{0, 2, 3}));
        EXPECT_EQ(f->currentIndex(), 0u);
        EXPECT_FALSE(f->repeat());
        EXPECT_EQ(f->playlistSource(), album);
        // No match gives null, not an empty list, so callers must check the result. A null filter
        // keeps every item.
        EXPECT_EQ(l->playlistByFilteringPlaylist([](const AudioEntity&) { return false; }), nullptr);
        EXPECT_EQ(l->playlistByFilteringPlaylist(nullptr)->count(), 4u);
    });
}

}  // namespace
}  // namespace tonaric
