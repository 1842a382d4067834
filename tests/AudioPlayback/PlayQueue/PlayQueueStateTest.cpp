/*
 * Checks how the play queue is saved to a property list file and brought back after a restart. A
 * test usually binds a state to a fake player and a database record, restores, gives the player a
 * list and saves; a second state bound to the same record then plays the part of the restarted
 * application. Writes can still be pending after a save, so tests flush before they read the file
 * or restore from it. Other cases cover files written by hand, the older queue kept in the
 * database, and the changes that lead to a save.
 */
#include <gtest/gtest.h>

#include "AudioPlayback/PlayQueue/FakePlayer.h"
#include "AudioPlayback/PlayQueue/PlayQueueState.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "AudioPlayback/Playlists/PlaylistFixture.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"

namespace tonaric {
namespace {

namespace k = playqueue_keys;
using test::FakePlayer;

// Holds the one record that the bound states of a test share. The file path follows from that
// record, which is how a second state finds what the first one wrote.
class PlayQueue : public test::PlaylistFixture {
protected:
    void SetUp() override {
        PlaylistFixture::SetUp();
        std::filesystem::remove_all(PlayQueueState::playQueueFolder());  // cases may share a home
        on([&] { record = insert(AudioEntityTypePlayQueue, "", "Play Queue"); });
    }

    // A state bound to a fresh player and the record, as the application state does it.
    struct Bound {
        std::unique_ptr<PlayQueueState> state = std::make_unique<PlayQueueState>();
        std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>();
    };
    Bound bind() {
        Bound b;
        b.state->setAudioPlayer(b.player);
        b.state->setPlayQueue(record);
        return b;
    }
    // Flushes first, since a read straight after a save could still find the previous content or
    // no file at all.
    platform::Value file(const PlayQueueState& s) {
        s.flushPendingWrites();
        return platform::readPropertyListFile(s.playQueueFilePath());
    }

    Item record;
};

TEST_F(PlayQueue, FileNameIsTheDigestOfTheRecordIdentifier) {
    on([&] {
        PlayQueueState s;
        s.setPlayQueue(record);
        const auto& name = s.nameForPlayQueueSaveFile();
        // The fixed parts are 10 and 6 characters long, so with the 40 of the digest the whole
        // name has 56.
        ASSERT_EQ(name.size(), std::string("playqueue_.plist").size() + 40);
        EXPECT_EQ(name.rfind("playqueue_", 0), 0u);
        EXPECT_EQ(name.substr(name.size() - 6), ".plist");
        EXPECT_EQ(s.playQueueFilePath().parent_path(), PlayQueueState::playQueueFolder());
        s.setPlayQueue(nullptr);
        EXPECT_EQ(s.nameForPlayQueueSaveFile(), "");
    });
}

// Nothing here asks for a save, so the file that is read back must come from the restore itself.
// The player gets an empty list, not a null one.
TEST_F(PlayQueue, FirstStartWritesAnEmptyQueue) {
    on([&] {
        auto b = bind();
        b.state->restorePlayerPlaylist();
        ASSERT_TRUE(b.player->playlist());
        EXPECT_EQ(b.player->playlist()->count(), 0u);
        auto f = file(*b.state);
        ASSERT_TRUE(f.isDictionary());
        EXPECT_TRUE(f[k::kItems].isArray());
        EXPECT_EQ(f[k::kItems].size(), 0u);
        EXPECT_TRUE(b.state->didRestorePlaylist());
    });
}

TEST_F(PlayQueue, RoundTripKeepsOrderPositionAndShuffleState) {
    on([&] {
        auto album = insert(AudioEntityTypeAlbum, "al", "Album");
        auto t = tracks(30);
        auto l = list(t, album);
        l->setRepeat(true);
        l->setRandom(true);
        // Seven moves take the list away from its starting point, so a restore that merely
        // shuffled again or began at the front would not match the position and sequences compared
        // below.
        for (int i = 0; i < 7; ++i) l->moveNext();
        auto b = bind();
        b.state->restorePlayerPlaylist();  // no file yet: an empty queue
        b.player->setPlaylist(l);
        b.state->saveChangedPlayQueue();
        // The second state reads the file through its own object and knows nothing of writes still
        // pending in the first, so they must land before it restores.
        b.state->flushPendingWrites();

        auto c = bind();
        c.state->restorePlayerPlaylist();
        auto r = c.player->playlist();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->allItems(), l->allItems());
        EXPECT_EQ(r->currentIndex(), l->currentIndex());
        EXPECT_EQ(r->current(), l->current());
        EXPECT_TRUE(r->repeat());
        EXPECT_TRUE(r->random());
        EXPECT_EQ(r->upcomingTrackIndexSequence(), l->upcomingTrackIndexSequence());
        EXPECT_EQ(r->historicTrackIndexSequence(), l->historicTrackIndexSequence());
        EXPECT_EQ(r->allItemsInPlaybackOrder(), l->allItemsInPlaybackOrder());
        EXPECT_EQ(r->playlistSource(), album);
        EXPECT_TRUE(r->current()->isPlayingValue());
        // the same next tracks play after the restart
        EXPECT_EQ(r->next(), l->next());
    });
}

// The index needs more than one byte: 1750 cut to 8 bits would be 214. That is still a valid
// position among 2000 tracks, so the exact value and the track are both compared, not just the
// range.
TEST_F(PlayQueue, LargeQueueKeepsTheFullWidthIndex) {
    on([&] {
        auto t = tracks(2000);
        auto l = list(t);
        l->setCurrentIndex(1750);
        auto b = bind();
        b.state->restorePlayerPlaylist();
        b.player->setPlaylist(l);
        b.state->saveChangedPlayQueue();
        auto c = bind();
        b.state->flushPendingWrites();
        c.state->restorePlayerPlaylist();
        EXPECT_EQ(c.player->playlist()->count(), 2000u);
        EXPECT_EQ(c.player->playlist()->currentIndex(), 1750u);
        EXPECT_EQ(c.player->playlist()->current(), t[1750]);
    });
}

// Tracks deleted since the save are left out; the current track and the shuffle sequences
// stay on the same tracks and never point past the list.
TEST_F(PlayQueue, MissingItemsShiftPositions) {
    // Positions refer to the list before deletion. With 0 and 2 gone, track 5 stays current
    // although its index drops to 3. With 5 itself gone, track 6 moves into index 5 and becomes
    // current. With the last track 9 gone nothing follows it, so the position falls back to track
    // 8.
    struct Case {
        const char* what;
        std::vector<int> deleted;
        int current;
        int expectCurrent;  // position in the original list of the track that must be current
    } cases[] = {
        {"before the current track", {0, 2}, 5, 5},
        {"after the current track", {8, 9}, 5, 5},
        {"the current track itself", {5}, 5, 6},
        {"the current last track", {9}, 9, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Run again for each case, this empties the queue folder and inserts a new record, so a
        // file or deletion from the previous case cannot affect this one.
        SetUp();
        on([&] {
            auto t = tracks(10);
            auto l = list(t);
            l->setCurrentIndex(static_cast<std::uint64_t>(c.current));
            l->setRandom(true);
            auto b = bind();
            b.state->restorePlayerPlaylist();
            b.player->setPlaylist(l);
            b.state->saveChangedPlayQueue();
            // The file must be complete before the deletions, because the case is about saved
            // entries whose tracks have since gone.
            b.state->flushPendingWrites();
            auto upcoming = l->allItemsInPlaybackOrder();
            for (int d : c.deleted) ctx->deleteObject(t[d]);

            auto r = bind();
            r.state->restorePlayerPlaylist();
            auto restored = r.player->playlist();
            ASSERT_EQ(restored->count(), 10u - c.deleted.size());
            EXPECT_EQ(restored->current(), t[c.expectCurrent]);
            for (auto i : restored->upcomingTrackIndexSequence()) EXPECT_LT(i, restored->count());
            for (auto i : restored->historicTrackIndexSequence()) EXPECT_LT(i, restored->count());
            // the upcoming sequence names the same surviving tracks as before
            auto before = l->upcomingTrackIndexSequence();
            // The raw indexes cannot be compared, as deletions renumber the list: after 0 and 2
            // go, old index 5 is new index 3. Both sequences are therefore turned into tracks
            // first, with the deleted ones left out of the expected side.
            Items expected, got;
            for (auto i : before)
                if (std::find(c.deleted.begin(), c.deleted.end(), static_cast<int>(i)) == c.deleted.end())
                    expected.push_back(t[i]);
            for (auto i : restored->upcomingTrackIndexSequence()) got.push_back(restored->itemAtIndexedSubscript(i));
            EXPECT_EQ(got, expected);
        });
    }
}

TEST_F(PlayQueue, DeletedSourceGivesAListWithoutSource) {
    on([&] {
        auto album = insert(AudioEntityTypeAlbum, "al", "Album");
        auto t = tracks(3);
        auto b = bind();
        b.state->restorePlayerPlaylist();
        b.player->setPlaylist(list(t, album));
        b.state->saveChangedPlayQueue();
        b.state->flushPendingWrites();
        // Deleted after the flush, so the file still names the album as source. The unresolved
        // source must become null without costing the list its three tracks.
        ctx->deleteObject(album);
        auto r = bind();
        r.state->restorePlayerPlaylist();
        EXPECT_EQ(r.player->playlist()->playlistSource(), nullptr);
        EXPECT_EQ(r.player->playlist()->count(), 3u);
    });
}

// The file is built by hand to combine a set shuffle flag with two empty sequences. The restored
// list must keep the flag and the saved position, yet report that it has no shuffle state instead
// of treating the empty sequences as one.
TEST_F(PlayQueue, ShuffleWithoutSequencesRestoresTheFlagOnly) {
    on([&] {
        auto t = tracks(3);
        // This state is never restored; it only works out the file path that belongs to the
        // record.
        PlayQueueState probe;
        probe.setPlayQueue(record);
        platform::Value d;
        platform::Array items;
        for (auto& e : t) {
            // The identifier must be permanent before the URI is made from it, or the file would
            // hold a reference that cannot be resolved later.
            ctx->obtainPermanentIDs({e});
            items.push_back(platform::Value(PlayQueueState::uriForEntity(*e)));
        }
        d.set(k::kItems, platform::Value(items));
        d.set(k::kItemsInOrder, platform::Value(items));
        d.set(k::kCurrentIndex, platform::Value(1));
        d.set(k::kRandomize, platform::Value(1));
        d.set(k::kUpcoming, platform::Value(platform::Array{}));
        d.set(k::kHistoric, platform::Value(platform::Array{}));
        ASSERT_TRUE(platform::writePropertyListFile(probe.playQueueFilePath(), d));
        auto r = bind();
        r.state->restorePlayerPlaylist();
        auto l = std::dynamic_pointer_cast<MusicPlaylist>(r.player->playlist());
        ASSERT_TRUE(l);
        EXPECT_TRUE(l->random());
        EXPECT_FALSE(l->hasShuffleState());
        EXPECT_EQ(l->current(), t[1]);
    });
}

TEST_F(PlayQueue, UnreadableFileFallsBackToTheDatabaseQueue) {
    on([&] {
        PlayQueueState probe;
        probe.setPlayQueue(record);
        ASSERT_TRUE(platform::files::writeFileAtomically(probe.playQueueFilePath(), "not a property list"));
        // The text in the file says nothing about repeat, so a repeating list after the restore
        // shows that the record was the source.
        record->setFlagsValue(0x1);
        auto r = bind();
        r.state->restorePlayerPlaylist();
        ASSERT_TRUE(r.player->playlist());
        EXPECT_TRUE(r.player->playlist()->repeat());
        // the fallback's list is written at once, replacing the bad file
        EXPECT_TRUE(file(*r.state).isDictionary());
    });
}

// Which changes write the file once the queue was restored.
TEST_F(PlayQueue, SaveTriggers) {
    // Every case starts from a list saved at index 1 and applies one change. The save counter
    // tells whether that change led to a save, however many it caused.
    struct Case {
        const char* what;
        std::function<void(FakePlayer&, BasePlaylist&, AudioEntity& record)> change;
        bool saves;
    } cases[] = {
        {"index moved", [](FakePlayer&, BasePlaylist& l, AudioEntity&) { l.setCurrentIndex(3); }, true},
        {"index set to the saved value", [](FakePlayer&, BasePlaylist& l, AudioEntity&) { l.setCurrentIndex(1); }, false},
        {"index moved onto the legacy field's value",
         [](FakePlayer&, BasePlaylist& l, AudioEntity& r) {
             // The record's own number is made equal to the new index first. The save must still
             // happen, so the comparison has to be with the last saved index and not with this
             // field.
             r.setTrackNoValue(4);
             l.setCurrentIndex(4);
         },
         true},
        {"repeat", [](FakePlayer&, BasePlaylist& l, AudioEntity&) { l.setRepeat(true); }, true},
        {"shuffle", [](FakePlayer&, BasePlaylist& l, AudioEntity&) { l.setRandom(true); }, true},
        {"pause without play", [](FakePlayer& p, BasePlaylist&, AudioEntity&) { p.pause(); }, false},
        {"pause after play",
         [](FakePlayer& p, BasePlaylist&, AudioEntity&) {
             // Pausing counts as a trigger when it ends playback; the case above, which pauses a
             // player that never played, expects no save.
             p.play();
             p.pause();
         },
         true},
        {"interruption after play",
         [](FakePlayer& p, BasePlaylist&, AudioEntity&) {
             p.play();
             p.setStatus(AudioPlaybackStatus::Interrupted);
         },
         true},
        {"play only", [](FakePlayer& p, BasePlaylist&, AudioEntity&) { p.play(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        on([&] {
            auto t = tracks(6);
            auto l = list(t);
            l->setCurrentIndex(1);
            auto b = bind();
            b.state->restorePlayerPlaylist();
            b.player->setPlaylist(l);
            b.state->saveChangedPlayQueue();
            // Taken after the explicit save, so that the setup's own saves are not credited to the
            // change.
            const auto before = b.state->saveCount();
            c.change(*b.player, *l, *record);
            EXPECT_EQ(b.state->saveCount() > before, c.saves);
            auto f = file(*b.state);
            // Holds for the cases without a save too: there the index is still 1, which the setup
            // already wrote.
            EXPECT_EQ(f[k::kCurrentIndex].getInteger(), static_cast<std::int64_t>(l->currentIndex()));
        });
    }
}

TEST_F(PlayQueue, TerminationWhilePlayingIsOnDiskWhenItReturns) {
    on([&] {
        auto t = tracks(4);
        auto l = list(t);
        auto b = bind();
        b.state->restorePlayerPlaylist();
        b.player->setPlaylist(l);
        b.state->saveChangedPlayQueue();
        // the same list and index: only the force of a playing player writes it
        l->setRepeat(true);
        record->setFlagsValue(0);
        b.player->play();
        // Since no observer hears of this move, index 2 can reach the file only if the termination
        // save looks at the list itself.
        l->_setCurrentIndex(2);  // moves without telling observers
        b.state->saveForTermination(true);
        // Read directly and not through file(), whose flush would complete a write still pending
        // and hide that saveForTermination() had returned too early.
        auto f = platform::readPropertyListFile(b.state->playQueueFilePath());
        EXPECT_EQ(f[k::kCurrentIndex].getInteger(), 2);
        EXPECT_EQ(f[k::kRepeat].getInteger(), 1);
    });
}

// Fifty index changes follow each other without a flush between them. If an older write landed
// after a newer one, the file would end on an index below 49.
TEST_F(PlayQueue, WritesLandInSaveOrder) {
    on([&] {
        auto t = tracks(50);
        auto l = list(t);
        auto b = bind();
        b.state->restorePlayerPlaylist();
        b.player->setPlaylist(l);
        for (std::uint64_t i = 0; i < 50; ++i) l->setCurrentIndex(i);
        EXPECT_EQ(file(*b.state)[k::kCurrentIndex].getInteger(), 49);
    });
}

TEST_F(PlayQueue, OfflineModeGivesThePlayerTheOfflineViewAndSavesTheFullList) {
    on([&] {
        auto t = tracks(4);
        // One track of four gets a cache identifier, so the offline view and the full list have
        // reason to differ.
        t[1]->setCacheId(std::string("c1"));
        auto b = bind();
        b.state->restorePlayerPlaylist();
        b.player->setPlaylist(list(t));
        b.state->saveChangedPlayQueue();
        b.state->flushPendingWrites();

        auto r = bind();
        // Installed before the restore, which decides there whether the player receives the list
        // itself or the offline adapter around it.
        r.state->setOfflineModeProvider([] { return true; });
        r.state->restorePlayerPlaylist();
        ASSERT_TRUE(r.player->playlist());
        EXPECT_STREQ(r.player->playlist()->className(), "OfflinePlaylistAdapter");
        EXPECT_EQ(r.state->playlist()->count(), 4u);
        r.state->saveChangedPlayQueue();
        // Saving what the player sees would lose the tracks that are not available offline, so the
        // file must keep all four.
        EXPECT_EQ(file(*r.state)[k::kItems].size(), 4u);
    });
}

// The queue of earlier versions (children of the record) is read when there is no file and
// dropped from the database once the file was written.
TEST_F(PlayQueue, LegacyDatabaseQueueIsReadThenCleanedUp) {
    on([&] {
        auto tracksRoot = insert(AudioEntityTypeRoot, "", "Tracks");
        auto t = tracks(3);
        for (auto& x : t) x->addParent(tracksRoot);
        // The record gets two kinds of children: a symlink, and a real track that also belongs to
        // the tracks root. Cleanup must empty the record in both cases, but the track has to
        // survive because it is still in use elsewhere.
        auto link = insert(AudioEntityTypeSymlink, "t1");
        link->addParent(record);
        t[2]->addObject("parents", record);
        record->setTrackNoValue(1);
        record->setFlagsValue(0x1);
        PlaylistFactory::setTracksRootProvider([&] { return tracksRoot; });
        auto b = bind();
        b.state->restorePlayerPlaylist();
        // The provider is set on the factory class and its lambda refers to a local variable, so
        // it is removed before that variable goes out of scope.
        PlaylistFactory::setTracksRootProvider(nullptr);
        auto l = b.player->playlist();
        ASSERT_TRUE(l);
        EXPECT_TRUE(l->repeat());
        EXPECT_EQ(l->currentIndex(), 1u);
        EXPECT_TRUE(file(*b.state).isDictionary()) << "the file replaces the database queue at once";
        // Cleanup can finish later than the file write, so the children are checked only after
        // waiting for it.
        b.state->waitForCleanup();
        EXPECT_TRUE(record->children().empty());
        EXPECT_FALSE(t[2]->isDeleted()) << "a track that was a child is unlinked, not deleted";
    });
}

TEST_F(PlayQueue, ForeignOrMalformedIdentifiersResolveToNothing) {
    on([&] {
        auto t = tracks(1);
        ctx->obtainPermanentIDs({t[0]});
        auto uri = PlayQueueState::uriForEntity(*t[0]);
        // A good identifier is resolved first; otherwise a resolver that always returned null
        // would pass the loop below.
        EXPECT_EQ(PlayQueueState::resolveURI(*ctx, uri), t[0]);
        // The entries vary one part at a time: nothing at all, a missing path, a wrong letter
        // before the number, an unknown entity, no digits, trailing text, another scheme, and a
        // well-formed number that matches no record.
        for (std::string bad : {"", "x-store://", "x-store://AudioEntity/t1", "x-store://Nope/p1",
                                "x-store://AudioEntity/p", "x-store://AudioEntity/p12x", "http://AudioEntity/p1",
                                "x-store://AudioEntity/p999999"}) {
            EXPECT_EQ(PlayQueueState::resolveURI(*ctx, bad), nullptr) << bad;
        }
    });
}

}  // namespace
}  // namespace tonaric

