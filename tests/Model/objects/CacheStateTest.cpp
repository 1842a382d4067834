/*
 * Exercises the state an AudioEntity keeps on the device beside the server's data: cached files
 * and their counts up the parent graph, caching priorities, container totals, unsent stars, and
 * the synchronisation flags and entries of playlists. Tests insert items, in some cases link them
 * with addParent, then call the methods under test and read the attributes back. Order matters
 * within a test, since later checks start from the state earlier steps left. What was saved is
 * looked at through fetches after a save and through a second context.
 */
#include <gtest/gtest.h>

#include "Model/objects/LibraryFixture.h"

namespace tonaric {
namespace {

class CacheState : public test::LibraryFixture {};

TEST_F(CacheState, OfflineCountsOnADiamond) {
    on([&] {
        // top <- genre <- {album, folder} <- track: two paths up to a shared grandparent
        auto top = insert(AudioEntityTypeRoot, "", "Genres");
        auto genre = insert(AudioEntityTypeGenre, "g", "Genre");
        auto album = insert(AudioEntityTypeAlbum, "a", "Album");
        auto folder = insert(AudioEntityTypeFolder, "f", "Folder");
        auto track = insert(AudioEntityTypeTrack, "t", "Track");
        auto sibling = insert(AudioEntityTypeTrack, "s", "Sibling");
        genre->addParent(top);
        album->addParent(genre);
        folder->addParent(genre);
        track->addParent(album);
        track->addParent(folder);
        sibling->addParent(album);
        // The order is track, album, folder, genre, top. A cached track holds -1; a container
        // holds the number of its direct children whose own count is not 0, so genre counts album
        // and folder but not the track beneath them.
        auto counts = [&] {
            return std::vector<int>{track->offlineAvailabilityCountValue(), album->offlineAvailabilityCountValue(),
                                    folder->offlineAvailabilityCountValue(), genre->offlineAvailabilityCountValue(),
                                    top->offlineAvailabilityCountValue()};
        };

        // Album and folder each go from 0 to 1. Genre hears from both and reaches 2, but only its
        // first step away from 0 is passed on, so top gets 1 and not 2.
        track->updateCacheId("c1");
        EXPECT_EQ(counts(), (std::vector<int>{-1, 1, 1, 2, 1}));
        sibling->updateCacheId("c2");  // the album already had offline content: nothing climbs
        EXPECT_EQ(counts(), (std::vector<int>{-1, 2, 1, 2, 1}));
        // Album drops from 2 to 1 and, still above 0, tells genre nothing. Folder drops to 0 and
        // takes genre from 2 to 1, which leaves top alone.
        track->setCacheId(std::nullopt);
        EXPECT_EQ(counts(), (std::vector<int>{0, 1, 0, 1, 1}));
        // Album now reaches 0, then genre, then top: losing the last cached child empties the
        // whole chain.
        sibling->setCacheId(std::nullopt);
        EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0, 0, 0}));

        // a track cached before it joins a parent counts there at once
        track->updateCacheId("c3");
        auto playQueue = insert(AudioEntityTypePlayQueue, "", "Play queue");
        track->addParent(playQueue);
        EXPECT_EQ(playQueue->offlineAvailabilityCountValue(), 1);

        // clearing the whole cache resets items one by one without touching parents
        track->clearCacheData();
        EXPECT_FALSE(track->isCached());
        EXPECT_EQ(track->offlineAvailabilityCountValue(), 0);
        // Album still counts the track that was just cleared. For a single item
        // setCacheId(std::nullopt) is the call that also corrects the parents; clearCacheData fits
        // only where the containers are reset as well.
        EXPECT_EQ(album->offlineAvailabilityCountValue(), 1);
    });
}

TEST_F(CacheState, CacheRequestPriorities) {
    on([&] {
        auto t = insert(AudioEntityTypeTrack, "t");
        EXPECT_TRUE(t->isCandidateForCaching());
        t->setCacheRequestPriorityValue(5);
        EXPECT_TRUE(t->isScheduledForCaching());
        // A request at 5 is left as it is and the call reports false, while one at 100 is moved to
        // 1 and the call reports true.
        EXPECT_FALSE(t->setPlaybackCacheRequestPriority());
        EXPECT_EQ(t->cacheRequestPriorityValue(), 5);
        t->setCacheRequestPriorityValue(100);
        EXPECT_TRUE(t->setPlaybackCacheRequestPriority());
        EXPECT_EQ(t->cacheRequestPriorityValue(), 1);
        // An update without an id leaves the request standing; a real cache id settles it and sets
        // the priority back to 0.
        t->updateCacheId(std::nullopt);
        EXPECT_EQ(t->cacheRequestPriorityValue(), 1);
        t->updateCacheId("c");
        EXPECT_EQ(t->cacheRequestPriorityValue(), 0);
        EXPECT_FALSE(t->isScheduledForCaching());

        auto bookmark = insert(AudioEntityTypeBookmark, "b");
        // The bookmark takes over the cache id and the offline count of its target, so the id "c"
        // is now on two items.
        bookmark->updateBookmarkFromTargetEntity(t);
        EXPECT_EQ(bookmark->cacheIdValue(), "c");
        EXPECT_EQ(bookmark->offlineAvailabilityCountValue(), -1);

        ASSERT_TRUE(ctx->save());
        auto found = AudioEntity::fetchTrackWithCacheId(*ctx, "c");
        ASSERT_EQ(found.size(), 1u);  // the bookmark's copy is not the cached track
        EXPECT_EQ(found[0], t);
        // Here the bookmark does count, next to the track, because this fetch is not limited to
        // tracks.
        EXPECT_EQ(AudioEntity::fetchItemsWithCacheRelevance(*ctx).size(), 2u);
    });
}

TEST_F(CacheState, ContainerTotals) {
    on([&] {
        auto album = insert(AudioEntityTypeAlbum, "a");
        for (int d : {100, 200}) {
            auto t = insert(AudioEntityTypeTrack, std::to_string(d));
            t->setDurationValue(d);
            t->addParent(album);
        }
        // Totals are left alone until the container is marked fully loaded; a sum over only some
        // of the children would come out too low.
        EXPECT_FALSE(album->updateCachedChildData());
        album->setFullyLoadedValue(true);
        // 100 + 200 gives 300 over 2 children. The repeat below finds the same totals and reports
        // no change.
        EXPECT_TRUE(album->updateCachedChildData());
        EXPECT_EQ(album->durationValue(), 300);
        EXPECT_EQ(album->childCountValue(), 2);
        EXPECT_FALSE(album->updateCachedChildData());
    });
}

TEST_F(CacheState, StarringCancelsOutBeforeTheServerHears) {
    on([&] {
        auto folder = insert(AudioEntityTypeRoot, "1", "Media folder");
        folder->setSelected(true);
        auto item = insert(AudioEntityTypeAlbum, "a");
        // Two flags unrelated to starring, so that the later comparisons of the whole flag word
        // show a lost or an extra bit.
        item->setFlagsValue(AudioEntityFlagSelected | AudioEntityFlagReverseChronoSorting);
        EXPECT_TRUE(item->setStarring(true));
        EXPECT_TRUE(item->isStarred());
        EXPECT_TRUE(item->starringChangedLocally());
        EXPECT_FALSE(item->setStarring(true));
        // Undoing a star that was not yet synced returns the item to where it began, so the mark
        // for a local change goes too and nothing is left to send.
        EXPECT_TRUE(item->setStarring(false));
        EXPECT_FALSE(item->starringChangedLocally());
        EXPECT_FALSE(item->isStarred());
        item->toggleStarring();
        EXPECT_TRUE(item->isStarred());
        // Drops the mark for a local change but keeps the star.
        item->starringSynced();
        EXPECT_EQ(item->flagsValue(), AudioEntityFlagSelected | AudioEntityFlagReverseChronoSorting);
        // Takes the star away without setting the mark for a local change, whereas starLocally
        // below does set it.
        item->unstarLocally();
        EXPECT_FALSE(item->isStarred());
        EXPECT_EQ(item->flagsValue(), AudioEntityFlagSelected | AudioEntityFlagReverseChronoSorting);
        item->starLocally();
        EXPECT_TRUE(item->starringChangedLocally());

        item->addParent(folder);
        auto starred = folder->fetchStarredChildren();
        ASSERT_TRUE(starred);
        EXPECT_EQ(starred->size(), 1u);
        folder->setSelected(false);
        EXPECT_EQ(folder->flagsValue(), 0);
    });
}

TEST_F(CacheState, PlaylistStateMachine) {
    using Step = void (*)(AudioEntity&);
    struct Case {
        const char* what;
        const char* providerId;
        std::vector<Step> steps;
        std::int32_t flags;  // synchronisation bits after the steps
    };
    // Lambdas without captures convert to the plain function pointer Step; one with a capture
    // would not compile here.
    Step added = [](AudioEntity& p) { p.playlistAddedButUnsynced(); };
    Step changed = [](AudioEntity& p) { p.playlist_markSyncNeeded(); };
    Step deleted = [](AudioEntity& p) { p.playlist_markDeleted(); };
    Step ok = [](AudioEntity& p) { p.playlistSyncedWithResult(true); };
    Step failed = [](AudioEntity& p) { p.playlistSyncedWithResult(false); };
    Step named = [](AudioEntity& p) { p.setProviderId("srv"); };
    // A new playlist gets 0x4 and 0x8, and a failed sync leaves both in place. A successful one
    // clears them only if a provider id arrived first, so named has to come before ok; without an
    // id the result is 0x10 and 0x80. Deleting depends on the history too: a playlist never synced
    // goes straight to 0x80, one known to the server first gets 0x8 and 0x10 and reaches 0x80 when
    // the sync succeeds.
    const Case cases[] = {
        {"created on the device", "", {added}, 0x4 | 0x8},
        {"created, synced, named", "", {added, named, ok}, 0},
        {"created, synced without a name", "", {added, ok}, 0x10 | 0x80},
        {"created, sync failed", "", {added, failed}, 0x4 | 0x8},
        {"created then deleted before any sync", "", {added, deleted}, 0x80},
        {"server playlist changed", "7", {changed}, 0x8},
        {"server playlist changed and synced", "7", {changed, ok}, 0},
        {"server playlist deleted", "7", {deleted}, 0x8 | 0x10},
        {"server playlist deleted and synced", "7", {deleted, ok}, 0x80},
    };
    on([&] {
        for (const Case& c : cases) {
            auto p = insert(AudioEntityTypePlaylist, c.providerId, "List");
            // Owner and public are set ahead of the steps to show that no step disturbs them; the
            // comparison masks both out, and a check of their own follows.
            p->setOwnedPlaylist(true);
            p->setPublicPlaylist(true);
            for (Step s : c.steps) s(*p);
            EXPECT_EQ(p->flagsValue() & ~(AudioEntityFlagCurrentUserIsOwner | AudioEntityFlagPublic), c.flags) << c.what;
            EXPECT_TRUE(p->isOwnedPlaylist() && p->isPublicPlaylist()) << c.what;
        }
        auto gone = insert(AudioEntityTypePlaylist, "", "Gone");
        gone->playlistAddedButUnsynced();
        gone->playlist_markDeleted();
        EXPECT_FALSE(gone->isAddedLocally());
        EXPECT_TRUE(gone->isDeletedLocally());
        auto track = insert(AudioEntityTypeTrack, "t");
        // The same value a changed server playlist has in the table, put on a track: the bit alone
        // is not enough, the type has to fit as well.
        track->setFlagsValue(0x8);
        EXPECT_FALSE(track->needServerSync());  // questions about playlists answer NO elsewhere
        // Has no effect on a track, so the flags stay as they were; the radio station below
        // accepts it.
        track->setIsLocalRadioStation(true);
        EXPECT_EQ(track->flagsValue(), 0x8);
        auto station = insert(AudioEntityTypeRadioStation, "r");
        station->setIsLocalRadioStation(true);
        EXPECT_TRUE(station->isLocalRadioStation());
    });
}

TEST_F(CacheState, PlaylistEntriesEditing) {
    AudioEntity::Ptr playlist;
    on([&] {
        auto container = insert(AudioEntityTypePlaylist, "", "Playlists");
        playlist = insert(AudioEntityTypePlaylist, "p", "Mix");
        playlist->addParent(container);
        playlist->setOwnedPlaylist(true);
        // The empty entry before the comma is not a track id. After the ids have been read, the
        // stored text is the tidy "a".
        playlist->setChildIdsCSV(",a");
        EXPECT_EQ(playlist->playlist_trackIds(), std::vector<std::string>{"a"});
        EXPECT_EQ(playlist->childIdsCSVValue(), "a");

        auto a = insert(AudioEntityTypeTrack, "a");
        auto b = insert(AudioEntityTypeTrack, "b");
        b->setDurationValue(60);
        b->setCoverArt("art-b");
        b->updateCacheId("cb");
        // Duplicates are kept as separate entries: "a" plus b twice gives 3 entries and 60 + 60 =
        // 120 seconds, as no duration was set on "a". The cover comes from b, the one track with
        // cover art.
        playlist->appendPlaylistTracks({b, b});
        EXPECT_EQ(playlist->childIdsCSVValue(), "a,b,b");
        EXPECT_EQ(playlist->childCountValue(), 3);
        EXPECT_EQ(playlist->durationValue(), 120);
        EXPECT_EQ(playlist->coverArtValue(), "art-b");
        EXPECT_NE(playlist->offlineAvailabilityCountValue(), 0);
        EXPECT_TRUE(playlist->needServerSync());
        // Settles the sync need raised by the append, so the one found further down must come from
        // the removal.
        playlist->playlistSyncedWithResult(true);

        EXPECT_FALSE(playlist->playlist_removeTrack(insert(AudioEntityTypeTrack, "zz")));
        // Removes both entries of b in one call, from "a,b,b" to "a", and the totals follow. A
        // track that is not in the list gives false.
        EXPECT_TRUE(playlist->playlist_removeTrack(b));
        EXPECT_EQ(playlist->childIdsCSVValue(), "a");
        EXPECT_EQ(playlist->childCountValue(), 1);
        EXPECT_EQ(playlist->durationValue(), 0);
        EXPECT_EQ(playlist->offlineAvailabilityCountValue(), 0);  // "a" is not cached
        (void)a;
    });
    // the removal and the need to tell the server were saved together
    auto other = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue, root);
    // A separate context on root reads the stored playlist instead of the object edited above. The
    // test itself calls no save, so the values can only be there if the removal saved them.
    other->performAndWait([&] {
        auto stored = std::static_pointer_cast<AudioEntity>(other->objectWithID(playlist->objectID()));
        EXPECT_EQ(stored->childIdsCSVValue(), "a");
        EXPECT_TRUE(stored->needServerSync());
    });
    on([&] {
        auto container = playlist->parents().front();
        // The container is a playlist by type as well but not its own child, so each list holds
        // just the one playlist: modified through the removal, editable through its ownership.
        auto modified = container->modifiedPlaylists();
        ASSERT_TRUE(modified);
        EXPECT_EQ(modified->size(), 1u);
        EXPECT_EQ(container->fetchEditablePlaylists()->size(), 1u);
    });
}

}  // namespace
}  // namespace tonaric
