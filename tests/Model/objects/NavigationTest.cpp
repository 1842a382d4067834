/*
 * Checks how library items are reached through their parent and child links: lookups by type, id
 * and name, default orders, track lists, breadth-first lists and the batched deletion of children.
 * A case builds a small graph with insert() and addParent() inside on(), so the work runs on the
 * private context's queue, and then compares the returned lists by name, size or identity. The
 * breadth-first lists are also compared with a simple reference walk over generated graphs. The
 * deletion cases save their container first, count deletions through a save observer and read the
 * result back through a second context.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <random>

#include "Model/objects/LibraryFixture.h"
#include "platform/foundation/DateFormat.h"

namespace tonaric {
namespace {

using platform::Value;

class Navigation : public test::LibraryFixture {
protected:
    // Keeps the order of the list, so comparing its result checks the order as well as the
    // content, and a failure prints names instead of pointers.
    std::vector<std::string> names(const AudioEntity::List& list) {
        std::vector<std::string> out;
        for (auto& e : list) out.push_back(e->nameValue());
        return out;
    }
};

// A second parent of a type already present is refused, not swapped in: after One and Two are
// added, the album is still One.
TEST_F(Navigation, AddParentKeepsOneParentPerTypeExceptSymlinks) {
    on([&] {
        auto track = insert(AudioEntityTypeTrack, "t", "Song");
        auto album1 = insert(AudioEntityTypeAlbum, "a1", "One");
        auto album2 = insert(AudioEntityTypeAlbum, "a2", "Two");
        track->addParent(album1);
        track->addParent(album2);
        EXPECT_EQ(names(track->parents()), std::vector<std::string>{"One"});
        EXPECT_EQ(track->parentAlbum(), album1);
        // The three links share one provider id and one type and still count separately: 1 album +
        // 3 symlinks = 4 parents.
        for (int i = 0; i < 3; ++i) track->addParent(insert(AudioEntityTypeSymlink, "t"));
        EXPECT_EQ(track->parents().size(), 4u);
        // A null parent is ignored, so callers may pass on a failed lookup; the count stays at 4.
        track->addParent(nullptr);
        EXPECT_EQ(track->parents().size(), 4u);
    });
}

// The search looks at the parents and at their parents, then gives up. Track to album to folder is
// two steps and succeeds; one more level in between makes it fail.
TEST_F(Navigation, ParentLookupsClimbTwoLevels) {
    on([&] {
        auto folder = insert(AudioEntityTypeFolder, "f", "Folder");
        auto album = insert(AudioEntityTypeAlbum, "a", "Album");
        auto disc = insert(AudioEntityTypeRoot, "", "Between");
        auto track = insert(AudioEntityTypeTrack, "t", "Song");
        album->addParent(folder);
        track->addParent(album);
        EXPECT_EQ(track->recursiveParentWithType(AudioEntityTypeFolder), folder);  // grandparent

        auto deep = insert(AudioEntityTypeTrack, "d", "Deep");
        // The genre only adds a level: deep, Mid, Album, Folder puts the folder three steps away.
        auto mid = insert(AudioEntityTypeGenre, "g", "Mid");
        mid->addParent(album);
        deep->addParent(mid);
        EXPECT_FALSE(deep->recursiveParentWithType(AudioEntityTypeFolder));  // three levels up
        (void)disc;

        // an album finds the one server folder that holds all its tracks
        auto album2 = insert(AudioEntityTypeAlbum, "a2", "Album 2");
        auto inFolder = insert(AudioEntityTypeTrack, "t2", "In folder");
        // The folder id equals the provider id of the folder item, and the track is linked to that
        // folder too. The album has no folder parent of its own, so its answer has to come from
        // its tracks.
        inFolder->setFolderId("f");
        inFolder->addParent(album2);
        inFolder->addParent(folder);
        EXPECT_EQ(album2->parentFolder(), folder);
        auto other = insert(AudioEntityTypeTrack, "t3", "Elsewhere");
        // One track that names another folder is enough: the tracks no longer agree, and the album
        // gets no folder rather than that of its first track.
        other->setFolderId("g");
        other->addParent(album2);
        EXPECT_FALSE(album2->parentFolder());
    });
}

// The result follows the request, not the stored order. An unknown id is skipped and a repeated
// one is returned again, so five asked ids give four entries and positions need not line up with
// the request.
TEST_F(Navigation, ChildrenByIdsComeInTheAskedOrder) {
    on([&] {
        auto album = insert(AudioEntityTypeAlbum, "al", "Album");
        for (const char* id : {"a", "b", "c"}) insert(AudioEntityTypeTrack, id, std::string("T") + id)->addParent(album);
        // Exists in the same context but hangs from no album, which shows below that the lookups
        // search the children of the item and not the whole library.
        insert(AudioEntityTypeTrack, "x", "Not a child");
        EXPECT_TRUE(album->childrenWithProviderIds({}).empty());
        EXPECT_EQ(names(album->childrenWithProviderIds({"c", "a", "zz", "b", "c"})),
                  (std::vector<std::string>{"Tc", "Ta", "Tb", "Tc"}));
        EXPECT_EQ(album->fetchTrackWithId(Value("b"))->nameValue(), "Tb");
        EXPECT_FALSE(album->fetchTrackWithId(Value("x")));
        // The id b does belong to a child, but to a track: the type is part of the match.
        EXPECT_FALSE(album->fetchAlbumWithId(Value("b")));
        EXPECT_EQ(album->childNamed("Ta", AudioEntityTypeTrack)->providerIdValue(), "a");
    });
}

// With false the whole name has to match, with true the text is a pattern with wildcards. Both
// forms ignore case and accents.
TEST_F(Navigation, ChildrenNamedIgnoresCaseAndAccents) {
    on([&] {
        // A library item, which hides the fixture's root context of the same name inside this
        // lambda.
        auto root = insert(AudioEntityTypeRoot, "", "Artists");
        for (auto [id, name] : std::vector<std::pair<const char*, const char*>>{
                 {"10", "Beyoncé"}, {"9", "beyonce"}, {"3", "Bey"}, {"4", "Other"}})
            insert(AudioEntityTypeArtist, id, name)->addParent(root);
        auto exact = root->childrenNamed("BEYONCE", false);
        ASSERT_EQ(exact.size(), 2u);
        // The accented artist comes first. It was inserted first, and its id 10 also precedes 9
        // when compared as text, though not as a number.
        EXPECT_EQ(exact[0]->nameValue(), "Beyoncé");
        // The star also matches nothing at all, so Bey counts along with the two longer names, and
        // only Other is left out.
        auto like = root->childrenNamed("bey*", true);
        EXPECT_EQ(like.size(), 3u);
    });
}

// Looking up a child by id also repairs the container: when several children share the id, one
// stays and the rest are deleted. A named item is preferred over unnamed ones, even if it is not
// the first.
TEST_F(Navigation, DuplicateChildrenAreCleanedUpKeepingOne) {
    on([&] {
        auto root = insert(AudioEntityTypeRoot, "", "Artists");
        auto first = insert(AudioEntityTypeArtist, "7");
        auto named = insert(AudioEntityTypeArtist, "7", "Named");
        auto third = insert(AudioEntityTypeArtist, "7");
        for (auto& a : {first, named, third}) a->addParent(root);
        // The first half works on saved duplicates, while the pair with id 8 below is looked up
        // without being saved by this case, so both states are covered.
        ctx->save();
        platform::Error error;
        // The id is given as a number although the items hold it as text; 7 and "7" name the same
        // child.
        auto kept = root->fetchChildWithID(Value(7), AudioEntityTypeArtist, &error);
        EXPECT_EQ(kept, named);
        EXPECT_EQ(root->children().size(), 1u);
        // Two states count as gone: the deletion is still pending, or the context no longer finds
        // the object by its id.
        EXPECT_TRUE(first->isDeleted() || !ctx->existingObjectWithID(first->objectID()));

        // none of them named: the first fetched stays, and is a live item
        auto a = insert(AudioEntityTypeArtist, "8");
        auto b = insert(AudioEntityTypeArtist, "8");
        a->addParent(root);
        b->addParent(root);
        auto keeper = root->fetchArtistWithId(Value("8"));
        ASSERT_TRUE(keeper);
        EXPECT_FALSE(keeper->isDeleted());
        EXPECT_EQ(root->childrenWithProviderIds({"8"}).size(), 1u);
    });
}

// The type of the container decides the order of its children. Each group is inserted out of its
// expected order, so a list that merely kept the insertion order would fail.
TEST_F(Navigation, DefaultChildOrders) {
    on([&] {
        auto artist = insert(AudioEntityTypeArtist, "ar", "Artist");
        // Albums of an artist go by year: 1970, 1985, 2001. Sorting by name would put Late before
        // Mid and fail.
        for (auto [name, year] : std::vector<std::pair<const char*, int>>{{"Late", 2001}, {"Early", 1970}, {"Mid", 1985}}) {
            auto a = insert(AudioEntityTypeAlbum, name, name);
            a->setYearValue(static_cast<std::int16_t>(year));
            a->addParent(artist);
        }
        EXPECT_EQ(names(artist->childrenInDefaultOrder()), (std::vector<std::string>{"Early", "Mid", "Late"}));

        auto album = insert(AudioEntityTypeAlbum, "al", "Album");
        struct T { const char* name; const char* folder; int disc, track; };
        // The folder is compared first, then the disc, then the track number. The item with disc 9
        // and track 9 still leads because f0 precedes f1, and d1t2 comes before d2t1 although its
        // track number is higher.
        for (T t : {T{"d2t1", "f1", 2, 1}, T{"d1t2", "f1", 1, 2}, T{"d1t1", "f1", 1, 1}, T{"other", "f0", 9, 9}}) {
            auto e = insert(AudioEntityTypeTrack, t.name, t.name);
            e->setFolderId(t.folder);
            e->setDiscNumberValue(static_cast<std::int16_t>(t.disc));
            e->setTrackNoValue(t.track);
            e->addParent(album);
        }
        EXPECT_EQ(names(album->childrenInDefaultOrder()), (std::vector<std::string>{"other", "d1t1", "d1t2", "d2t1"}));

        auto queue = insert(AudioEntityTypeDownloadQueue, "", "Download queue");
        // A lower number comes first: 1, 10, 20. The names are already in alphabetical order here,
        // so sorting by name would fail.
        for (auto [name, prio] : std::vector<std::pair<const char*, int>>{{"later", 20}, {"now", 1}, {"soon", 10}}) {
            auto e = insert(AudioEntityTypeTrack, name, name);
            e->setCacheRequestPriorityValue(prio);
            e->addParent(queue);
        }
        EXPECT_EQ(names(queue->childrenInDefaultOrder()), (std::vector<std::string>{"now", "soon", "later"}));

        // a folder ends in path order, then by sort name
        auto folder = insert(AudioEntityTypeFolder, "fo", "Folder");
        // The paths sort as a, b/1, b/2, which gives C, A, B; the names alone would give A, B, C.
        for (auto [name, path] : std::vector<std::pair<const char*, const char*>>{{"B", "b/2"}, {"A", "b/1"}, {"C", "a"}}) {
            auto e = insert(AudioEntityTypeTrack, name, name);
            e->setRelativePath(path);
            e->addParent(folder);
        }
        EXPECT_EQ(names(folder->childrenInDefaultOrder()), (std::vector<std::string>{"C", "A", "B"}));

        auto podcast = insert(AudioEntityTypePodcast, "p", "Podcast");
        for (auto [name, iso] : std::vector<std::pair<const char*, const char*>>{
                 {"second", "2020-02-01T00:00:00Z"}, {"first", "2020-01-01T00:00:00Z"}, {"third", "2020-03-01T00:00:00Z"}}) {
            auto e = insert(AudioEntityTypePodcastEpisode, name, name);
            e->setPublishDate(*platform::parseIso8601(iso));
            e->addParent(podcast);
        }
        EXPECT_EQ(names(podcast->childrenInDefaultOrder()), (std::vector<std::string>{"first", "second", "third"}));
        // The flag belongs to the podcast item and changes what its default order returns from
        // then on, without touching the episodes.
        podcast->toggleReverseChronoSorting();
        EXPECT_TRUE(podcast->reverseChronoSorting());
        EXPECT_EQ(names(podcast->childrenInDefaultOrder()), (std::vector<std::string>{"third", "second", "first"}));
        // The limit keeps the two latest dates, March and February, and drops January. They come
        // newest first while the reverse flag is set.
        EXPECT_EQ(names(podcast->newestChildrenInPublishOrder(2)), (std::vector<std::string>{"third", "second"}));
    });
}

TEST_F(Navigation, TrackListsAndResumePoints) {
    on([&] {
        auto playlist = insert(AudioEntityTypePlaylist, "pl", "List");
        // The playlist knows its tracks only as ids here. No child is linked, so trackList() is
        // empty while the ids can be read, in the order of the text and not sorted.
        playlist->setChildIdsCSV("3,1,2");
        EXPECT_TRUE(playlist->trackList().empty());
        auto ids = playlist->providerIdsForTrackList();
        ASSERT_EQ(ids.size(), 3u);
        EXPECT_EQ(ids[0], "3");
        EXPECT_EQ(ids[2], "2");

        auto album = insert(AudioEntityTypeAlbum, "al", "Album");
        auto t1 = insert(AudioEntityTypeTrack, "1", "One");
        t1->setTrackNoValue(1);
        auto t2 = insert(AudioEntityTypeTrack, "2", "Two");
        t2->setTrackNoValue(2);
        t1->addParent(album);
        t2->addParent(album);
        EXPECT_FALSE(album->haveResumePoint());
        // One child with a position other than zero gives the whole album a resume point.
        t1->setPlaybackPositionValue(12);
        EXPECT_TRUE(album->haveResumePoint());
        EXPECT_EQ(names(album->trackList()), (std::vector<std::string>{"One", "Two"}));

        // a folder tree lists its tracks depth first and resolves symlinks
        auto root = insert(AudioEntityTypeRoot, "", "Folders");
        auto sub = insert(AudioEntityTypeFolder, "s", "Sub");
        sub->addParent(root);
        // The track keeps its album as well, since a folder is a parent of another type.
        t2->addParent(sub);
        auto link = insert(AudioEntityTypeSymlink, "1", "zz link");
        link->addParent(root);
        // A link is the parent of the item it stands for, so resolving it means going down to its
        // child.
        t1->addParent(link);
        // Sub is entered before the link is reached, so Two precedes One. The link itself is not
        // listed: its track takes its place, in the names and in the ids.
        EXPECT_EQ(names(root->recursiveTrackList()), (std::vector<std::string>{"Two", "One"}));
        EXPECT_EQ(root->recursiveProviderIdList(), (std::vector<std::string>{"2", "1"}));
        EXPECT_EQ(link->resolvedIfSymlink(), t1);
    });
}

TEST_F(Navigation, BreadthFirstListsVisitSharedItemsOnce) {
    on([&] {
        auto top = insert(AudioEntityTypeRoot, "", "Top");
        auto left = insert(AudioEntityTypeAlbum, "l", "Left");
        // Has to differ in type from Left. A second album would be refused as a parent of the
        // leaf, and there would be only one path to it.
        auto right = insert(AudioEntityTypeFolder, "r", "Right");
        auto leaf = insert(AudioEntityTypeTrack, "t", "Leaf");
        left->addParent(top);
        right->addParent(top);
        leaf->addParent(left);
        leaf->addParent(right);
        // The flag tells whether the starting item is part of the list. With it there are Top,
        // Left, Right and Leaf; the upward list below leaves the leaf out and has three.
        auto down = top->recursiveChildList(true);
        EXPECT_EQ(down.size(), 4u);
        EXPECT_EQ(down.front(), top);
        EXPECT_EQ(down.back(), leaf);
        auto up = leaf->recursiveParentList(false);
        EXPECT_EQ(up.size(), 3u);
        EXPECT_EQ(up.back(), top);
        EXPECT_EQ(leaf->getAllAncestors().size(), 4u);  // the top is reached along two paths
        // Counts the items below Top that hold the leaf as a child, here Left and Right.
        EXPECT_EQ(top->childItemsReferencing(leaf).size(), 2u);
    });
}

// The walk as first written: an item taken from the queue removes its other queued copies
// (a copy queued later lists it again). The faster walk must list exactly the same.
AudioEntity::List referenceWalk(const AudioEntity::Ptr& start, bool down) {
    // The start is listed in any case, so this walk is comparable only with calls that pass true.
    AudioEntity::List out{start};
    auto next = [down](const AudioEntity::Ptr& e) { return down ? e->children() : e->parents(); };
    std::deque<AudioEntity::Ptr> queue;
    for (auto& e : next(start)) queue.push_back(e);
    // There is no record of visited items, so the walk ends only on graphs without cycles.
    while (!queue.empty()) {
        auto e = queue.front();
        queue.pop_front();
        // From a queue of A, B, A the first A is listed and the other dropped. If B then leads to
        // A again, A is queued anew and listed a second time, so repeats in the result are
        // expected.
        std::erase(queue, e);
        out.push_back(e);
        // Going down, a track is listed but not entered. The start was expanded before the loop
        // and is not affected.
        if (down && e->type() == AudioEntityTypeTrack) continue;
        for (auto& n : next(e)) queue.push_back(n);
    }
    return out;
}

TEST_F(Navigation, BreadthFirstListsMatchTheFirstWalkOnLayeredLibrariesWithSharedItems) {
    on([&] {
        // Four layers (root, folders, albums, tracks), each item under one to three items of
        // the layer above, some also under an item two layers up: items are reached along
        // paths of different lengths, before and after they are taken.
        for (unsigned seed : {1u, 7u, 42u}) {
            // A fixed seed gives the same number sequence with every standard library, and the
            // plain remainder keeps it so, whereas the standard distributions may differ. A
            // failing seed can therefore be run again.
            std::mt19937 random(seed);
            auto top = insert(AudioEntityTypeRoot, "", "Top " + std::to_string(seed));
            std::vector<std::vector<AudioEntity::Ptr>> layers{{top}};
            const AudioEntityType types[] = {AudioEntityTypeFolder, AudioEntityTypeAlbum, AudioEntityTypeTrack};
            for (int layer = 0; layer < 3; ++layer) {
                std::vector<AudioEntity::Ptr> made;
                for (int i = 0; i < 12; ++i) {
                    // The seed is part of the id because the graphs of all three seeds live in the
                    // same context.
                    auto e = insert(types[layer], std::to_string(seed) + "-" + std::to_string(layer) + "-" + std::to_string(i));
                    const auto& above = layers.back();
                    const int parents = 1 + static_cast<int>(random() % 3);
                    for (int p = 0; p < parents; ++p) e->addParent(above[random() % above.size()]);
                    if (layer > 0 && random() % 4 == 0) {
                        // For albums, layers holds the root and the folders, so this picks the
                        // root; for tracks it picks the folders.
                        const auto& higher = layers[layers.size() - 2];
                        e->addParent(higher[random() % higher.size()]);
                    }
                    made.push_back(e);
                }
                // Added only after the inner loop: growing the vector may move its elements, which
                // would leave the references above and higher dangling.
                layers.push_back(std::move(made));
            }
            // The lists are compared item by item, so the order and the repeats have to agree, not
            // just the set of items.
            EXPECT_EQ(top->recursiveChildList(true), referenceWalk(top, true)) << "seed " << seed;
            for (const auto& leaf : layers.back())
                EXPECT_EQ(leaf->recursiveParentList(true), referenceWalk(leaf, false)) << "seed " << seed;
        }
    });
}

class IncrementalDeletion : public test::LibraryFixture {
protected:
    AudioEntity::Ptr containerWith(int n) {
        AudioEntity::Ptr container;
        on([&] {
            container = insert(AudioEntityTypeRoot, "", "Tracks");
            for (int i = 0; i < n; ++i) insert(AudioEntityTypeTrack, std::to_string(i))->addParent(container);
            // ASSERT_TRUE returns from the lambda only, which works because the lambda returns
            // nothing; containerWith() itself returns a value and could not use it.
            ASSERT_TRUE(ctx->save());
        });
        // Registered after the first save, so saves records only what the deletion under test
        // writes.
        ctx->addDidSaveObserver([this](platform::ManagedObjectContext&, const platform::ChangeSet& changes) {
            saves.push_back(changes.deleted.size());
        });
        return container;
    }
    std::size_t stored(const AudioEntity::Ptr& container) {
        // A sibling context sees what the working context has saved to their shared parent, but
        // not its pending changes. The container is looked up by id because an object belongs to
        // the context it came from.
        auto check = platform::ManagedObjectContext::makeChild(
            platform::ManagedObjectContext::ConcurrencyType::PrivateQueue, root);
        std::size_t n = 0;
        check->performAndWait([&] {
            auto c = std::static_pointer_cast<AudioEntity>(check->objectWithID(container->objectID()));
            n = c->children().size();
        });
        return n;
    }
    std::vector<std::size_t> saves;  // deletions written by each save
};

// 120 children are written as 50, 50 and the remaining 20, so the last, smaller batch needs a save
// of its own.
TEST_F(IncrementalDeletion, SavesEveryFiftyAndAtTheEnd) {
    auto container = containerWith(120);
    std::atomic<bool> cancel{false};
    on([&] { EXPECT_FALSE(container->deleteAllChildrenIncrementally(cancel)); });
    EXPECT_EQ(saves, (std::vector<std::size_t>{50, 50, 20}));
    EXPECT_EQ(stored(container), 0u);
}

// The flag is set before the call, and still one child is deleted and saved: the flag stops the
// run after a deletion, and what was done up to then is kept, leaving 10 - 1 = 9. The result is
// false here as in the full run, so it does not tell the two apart.
TEST_F(IncrementalDeletion, StopsOnCancel) {
    auto container = containerWith(10);
    std::atomic<bool> cancel{true};
    on([&] { EXPECT_FALSE(container->deleteAllChildrenIncrementally(cancel)); });
    EXPECT_EQ(saves, (std::vector<std::size_t>{1}));
    EXPECT_EQ(stored(container), 9u);
}

}  // namespace
}  // namespace tonaric
