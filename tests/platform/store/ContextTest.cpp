// Contexts: saves climbing to the file, what a fetch sees, object identity across saves,
// asynchronous saves, and the main run loop staying free of deadlocks.
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "StoreFixture.h"
#include "platform/foundation/Value.h"

namespace storetest {
namespace {

// What another process would read from the file: a fresh coordinator on the same path.
std::vector<std::string> namesOnDisk(const std::string& path, std::optional<Predicate> p = std::nullopt) {
    // The Stack under test and this root have no context in common, so changes that are still
    // unsaved there cannot show up here. That lets a test call this in the middle of its work,
    // even from inside a worker's block, and learn just what has reached the file.
    auto store = openStore(path);
    auto root = ManagedObjectContext::makeRoot(ManagedObjectContext::ConcurrencyType::PrivateQueue, store);
    FetchRequest r = items(std::move(p));
    // Ordering by name gives callers a fixed order to compare with a literal list. Expected lists
    // must therefore be written in name order, not in the order of the inserts.
    r.sortDescriptors.push_back(SortDescriptor("name"));
    std::vector<std::string> names;
    // The root has a private queue, so its objects are fetched and read inside its block. The call
    // waits for the block to end, so the names are complete before the return; plain strings
    // leave, not objects tied to this short-lived root.
    root->performAndWait([&] {
        for (auto& o : root->fetch(r)) names.push_back(o->stringValue("name"));
    });
    return names;
}

TEST(Context, ChildSaveOnAWorkerIsOnDiskWhenSaveReturns) {
    Stack s(storePath());
    // Identifiers, not objects, are carried from one context to another: the worker below looks
    // the container up again and gets an object of its own.
    ObjectID containerId = on(s.main, [&] {
        auto c = newItem(*s.main, "c", "Container");
        EXPECT_TRUE(s.main->save());
        return c->objectID();
    });
    auto worker = s.child();
    bool saved = on(worker, [&] {
        auto container = worker->existingObjectWithID(containerId);
        EXPECT_TRUE(container);
        auto track = newItem(*worker, "t1", "Track");
        track->addObject("parents", container);
        Error e;
        bool ok = worker->save(&e);
        EXPECT_EQ(e.code, 0) << e.description();
        // Before returning to the caller: the row is in the file already.
        EXPECT_EQ(namesOnDisk(storePath()), (std::vector<std::string>{"Container", "Track"}));
        return ok;
    });
    EXPECT_TRUE(saved);
    // The climb passes through the main context and the root. Both must end up clean, or the track
    // would still count there as a change waiting to be saved.
    EXPECT_FALSE(on(s.main, [&] { return s.main->hasChanges(); }));
    EXPECT_FALSE(on(s.root, [&] { return s.root->hasChanges(); }));

    // A new child starts with nothing loaded, so the relationship is read back through the parents
    // instead of from the worker's own objects. The link was set from the track's "parents" and is
    // checked from the other side, once through "children" and once as a predicate.
    auto later = s.child();
    on(later, [&] {
        auto container = later->existingObjectWithID(containerId);
        ASSERT_TRUE(container);
        EXPECT_EQ(providerIds(container->objects("children")), std::vector<std::string>{"t1"});
        EXPECT_EQ(later->count(items(any("parents") == containerId)), 1u);
    });
}

TEST(Context, StoreReopensWithTheSameObjectsAndRelationships) {
    std::string path = storePath();
    ObjectID serverId, rootId;
    {
        // The inner scope ends this Stack before the second one opens the same path. Nothing held
        // in memory can then answer the reads further down; values, links and order have to come
        // from the file.
        Stack s(path);
        on(s.main, [&] {
            auto server = s.main->insertNewObject("Server");
            server->setValue("name", "home");
            auto root = newItem(*s.main, "", "Artists");
            server->setObject("root", root);
            auto artist = newItem(*s.main, "a1", "Artist");
            artist->setValue("year", 1999);
            artist->setValue("createdTime", Date(1000.5));
            artist->setValue("blob", Bytes{1, 2, 3});
            artist->setValue("rating", 2.5);
            artist->setValue("starred", true);
            artist->addObject("parents", root);
            auto album = newItem(*s.main, "b1", "Album");
            // The album gets two parents. That is why the root later has two children, the artist
            // and the album, while the artist has just "b1".
            album->addObject("parents", artist);
            album->addObject("parents", root);
            for (int k : {3, 1, 2}) {
                auto op = s.main->insertNewObject("Op");
                op->setValue("kind", k);
                server->addObject("ops", op);
            }
            auto first = s.main->insertNewObject("Op");
            first->setValue("kind", 0);
            // The ops are appended as 3, 1, 2, and the last one made goes to index 0, so the order
            // to be kept is 0, 3, 1, 2. It matches neither the order of creation (3, 1, 2, 0) nor
            // the sorted kinds, so reading the rows back in either of those orders would fail.
            server->insertObject("ops", first, 0);
            ASSERT_TRUE(s.main->save());
            serverId = server->objectID();
            rootId = root->objectID();
        });
    }
    Stack s(path);
    on(s.main, [&] {
        auto server = s.main->existingObjectWithID(serverId);
        ASSERT_TRUE(server);
        EXPECT_EQ(server->stringValue("name"), "home");
        std::vector<std::int64_t> kinds;
        for (auto& op : server->objects("ops")) kinds.push_back(op->int64Value("kind"));
        EXPECT_EQ(kinds, (std::vector<std::int64_t>{0, 3, 1, 2}));
        auto root = server->object("root");
        ASSERT_TRUE(root);
        EXPECT_EQ(root->objectID(), rootId);
        // Nobody set "rootForServer": it is the inverse of the server's "root". Comparing the
        // pointers also checks that the way back leads to the same object in this context, not to
        // a second copy.
        EXPECT_EQ(root->object("rootForServer"), server);
        auto children = root->objects("children");
        ASSERT_EQ(children.size(), 2u);
        auto artist = s.main->fetch(items(key("providerId") == "a1")).at(0);
        EXPECT_EQ(artist->int64Value("year"), 1999);
        EXPECT_EQ(artist->value("createdTime"), AttributeValue(Date(1000.5)));
        EXPECT_EQ(*artist->value("blob").getData(), (Bytes{1, 2, 3}));
        EXPECT_DOUBLE_EQ(artist->doubleValue("rating"), 2.5);
        EXPECT_TRUE(artist->boolValue("starred"));
        EXPECT_EQ(providerIds(artist->objects("children")), std::vector<std::string>{"b1"});
        auto album = artist->objects("children").at(0);
        EXPECT_EQ(album->countOf("parents"), 2u);
        EXPECT_TRUE(album->contains("parents", *root));
        // Unset scalars read as zero.
        EXPECT_EQ(album->int64Value("year"), 0);
        EXPECT_FALSE(album->boolValue("starred"));
    });
}

TEST(Context, FetchSeesOwnUnsavedInsertsButNotOwnUnsavedDeletes) {
    Stack s(storePath());
    on(s.main, [&] {
        newItem(*s.main, "a", "A");
        newItem(*s.main, "b", "B");
        ASSERT_TRUE(s.main->save());
    });
    auto worker = s.child();
    // The worker now differs from the file in two ways: "a" is deleted and "c" inserted, both
    // unsaved. A fetch has to combine the stored rows {a, b} with these changes, which gives {b,
    // c}; sorted by name descending, that is c, b.
    on(worker, [&] {
        auto a = worker->fetch(items(key("providerId") == "a")).at(0);
        worker->deleteObject(a);
        newItem(*worker, "c", "C");
        FetchRequest r = items();
        r.sortDescriptors.push_back(SortDescriptor("name", false));
        EXPECT_EQ(providerIds(worker->fetch(r)), (std::vector<std::string>{"c", "b"}));
        EXPECT_EQ(worker->count(items()), 2u);
        // The file has no row named "C", so the predicate must also be tested against the unsaved
        // insert, not just against stored rows.
        EXPECT_EQ(worker->fetchObjectIDs(items(key("name") == "C")).size(), 1u);
        EXPECT_TRUE(a->isDeleted());
    });
    // The parent sees none of it until the worker saves.
    EXPECT_EQ(on(s.main, [&] { return s.main->count(items()); }), 2u);
    // Saving one level hands the delete and the insert to the main context and stops there. They
    // become unsaved changes of the main context, which is why it reports changes and its own
    // fetch answers b, c.
    on(worker, [&] { EXPECT_TRUE(worker->saveOneLevel()); });
    on(s.main, [&] {
        EXPECT_TRUE(s.main->hasChanges());
        FetchRequest r = items();
        r.sortDescriptors.push_back(SortDescriptor("name"));
        EXPECT_EQ(providerIds(s.main->fetch(r)), (std::vector<std::string>{"b", "c"}));
    });
    // One level only: the file still has a and b.
    EXPECT_EQ(namesOnDisk(storePath()), (std::vector<std::string>{"A", "B"}));
}

TEST(Context, ExistingObjectWithIDTellsDeletedAndUnsavedFromLive) {
    Stack s(storePath());
    ObjectID live, doomed;
    on(s.main, [&] {
        live = newItem(*s.main, "1", "live")->objectID();
        doomed = newItem(*s.main, "2", "doomed")->objectID();
        ASSERT_TRUE(s.main->save());
    });
    auto other = s.child();
    // The draft lives in a sibling of the worker. A child's changes go up to its parent by a save,
    // and this one is not saved, so the worker's look-up must report not found although the
    // identifier itself is well formed.
    ObjectID unsaved = on(other, [&] { return newItem(*other, "3", "draft")->objectID(); });
    auto worker = s.child();
    on(worker, [&] {
        Error e;
        EXPECT_TRUE(worker->existingObjectWithID(live, &e));
        EXPECT_FALSE(worker->existingObjectWithID(unsaved, &e));
        EXPECT_TRUE(e.is(kStoreErrorDomain, kStoreErrorNotFound));
        auto d = worker->existingObjectWithID(doomed);
        ASSERT_TRUE(d);
        worker->deleteObject(d);
        // The look-up of the draft left its not-found error in here. Without clearing it, the
        // check after the next look-up would pass even if that look-up reported nothing.
        e = Error();
        EXPECT_FALSE(worker->existingObjectWithID(doomed, &e));
        EXPECT_TRUE(e.is(kStoreErrorDomain, kStoreErrorNotFound));
        EXPECT_TRUE(worker->save());
    });
    auto after = s.child();
    on(after, [&] {
        EXPECT_FALSE(after->existingObjectWithID(doomed));
        EXPECT_TRUE(after->existingObjectWithID(live));
        // A fault for a deleted object cannot be filled.
        auto fault = after->objectWithID(doomed);
        // Unlike existingObjectWithID, objectWithID hands out a fault without checking that the
        // row is there. The absence shows when a value is asked for, and then as none.
        EXPECT_TRUE(fault->isFault());
        EXPECT_TRUE(fault->value("name").isNone());
    });
}

TEST(Context, PermanentIdsStayValidAcrossSaves) {
    Stack s(storePath());
    auto worker = s.child();
    std::map<std::string, ObjectID> byProviderId;
    ObjectID untouched;
    on(worker, [&] {
        auto x = newItem(*worker, "x", "X");
        auto y = newItem(*worker, "y", "Y");
        EXPECT_TRUE(x->objectID().isTemporaryID());
        // Only x is given a permanent identifier ahead of the save; y keeps its temporary one
        // until then. The test thus covers both ways to a permanent identifier.
        ASSERT_TRUE(worker->obtainPermanentIDs({x}));
        EXPECT_FALSE(x->objectID().isTemporaryID());
        byProviderId["x"] = x->objectID();
        // This copy is taken while y's identifier is still temporary, and it is not taken again
        // from y afterwards. The check after the save therefore asks the old copy itself whether
        // it has become permanent.
        untouched = y->objectID();
        ASSERT_TRUE(worker->save());
        // Saved to the file: the same identifier, now permanent for every holder.
        EXPECT_EQ(x->objectID(), byProviderId["x"]);
        EXPECT_FALSE(untouched.isTemporaryID());
    });
    on(s.main, [&] {
        auto x = s.main->existingObjectWithID(byProviderId.at("x"));
        ASSERT_TRUE(x);
        EXPECT_EQ(x->stringValue("name"), "X");
        // A change made and saved in another context than the one that inserted x must leave the
        // identifier alone, both on the object and in what a fetch by the new name returns.
        x->setValue("name", "X2");
        ASSERT_TRUE(s.main->save());
        EXPECT_EQ(x->objectID(), byProviderId.at("x"));
        EXPECT_EQ(s.main->fetchObjectIDs(items(key("name") == "X2")), std::vector<ObjectID>{byProviderId.at("x")});
    });
}

TEST(Context, AsyncSaveCompletesOnTheSavingContextsQueueAfterTheWholeClimb) {
    Stack s(storePath());
    auto worker = s.child();
    // The completions write this on whichever thread runs them while the main thread polls it,
    // hence the atomic. The values 1 and 2 tell the two phases apart, so the second wait cannot be
    // satisfied by the first completion.
    std::atomic<int> state{0};
    worker->perform([&] {
        newItem(*worker, "1", "async");
        worker->saveAsync([&](bool ok, const Error& e) {
            EXPECT_TRUE(ok) << e.description();
            EXPECT_TRUE(worker->queue()->isCurrent());
            EXPECT_FALSE(RunLoop::isMainThread());
            // The root wrote the file before the completion ran.
            EXPECT_EQ(namesOnDisk(storePath()), std::vector<std::string>{"async"});
            state = 1;
        });
    });
    // perform returns before its block has run, and that block uses locals of this frame by
    // reference. Waiting here keeps them alive until the completion is done, and the main run loop
    // goes on turning meanwhile.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return state.load() == 1; }));

    // The main context's asynchronous save calls back on the main thread; no completion is fine.
    on(s.main, [&] {
        newItem(*s.main, "2", "main");
        // This save has no completion to wait for. The wait below is for the second save, and by
        // the time that one completes "main" must be in the file as well as "main2".
        s.main->saveAsync();
        newItem(*s.main, "3", "main2");
        s.main->saveAsync([&](bool ok, const Error&) {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(RunLoop::isMainThread());
            state = 2;
        });
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return state.load() == 2; }));
    EXPECT_EQ(namesOnDisk(storePath()), (std::vector<std::string>{"async", "main", "main2"}));
}

TEST(Context, BackgroundSaveWhileTheMainRunLoopIsBusyDoesNotDeadlock) {
    Stack s(storePath());
    std::atomic<int> saves{0};
    std::vector<std::shared_ptr<ManagedObjectContext>> workers;
    for (int w = 0; w < 4; ++w) {
        auto worker = s.child();
        workers.push_back(worker);
        // The block runs after this turn of the loop is over, so worker and w are captured by
        // copy. The counter and the Stack are used by reference and must outlive the blocks, which
        // the wait for four finished workers ensures.
        worker->perform([&, worker, w] {
            for (int i = 0; i < 5; ++i) {
                // The ids do not collide: worker 0 makes 0 to 4, worker 3 makes 30 to 34. Four
                // workers with five saves each give the 20 rows counted at the end.
                newItem(*worker, std::to_string(w * 10 + i), "n");
                EXPECT_TRUE(worker->save());
            }
            ++saves;
        });
    }
    // Meanwhile the main thread keeps itself busy with its own work and with the main
    // context, which the saves need too.
    int mainWork = 0;
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        ++mainWork;
        // This runs inside the condition of runUntil, so the main thread enters the main context
        // again and again while the workers' saves climb through it. A lock order that differs
        // between the two sides would show up here as a hang.
        s.main->performAndWait([&] { s.main->count(items()); });
        RunLoop::main().post([&] { ++mainWork; });
        return saves.load() == 4;
    }));
    // The last work posted above refers to this frame: it runs before the frame goes.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(on(s.root, [&] { return s.root->count(items()); }), 20u);
    EXPECT_EQ(namesOnDisk(storePath()).size(), 20u);
}

TEST(Context, ChildSaveMergesIntoMainAndTellsObserversThere) {
    Stack s(storePath());
    std::shared_ptr<ManagedObject> shown;
    on(s.main, [&] {
        shown = newItem(*s.main, "1", "old");
        ASSERT_TRUE(s.main->save());
    });
    std::vector<std::string> seen;
    bool onMain = true;
    ObserverToken token = shown->observe("name", [&](const ObservedChange& c) {
        onMain = onMain && RunLoop::isMainThread();
        seen.push_back(shown->stringValue("name"));
        (void)c;
    });
    ChangeSet merged;
    // The lists are appended to, not replaced, so that several notifications add up. An object
    // reported twice would then show as an extra entry in the exact comparisons below.
    s.main->addObjectsDidChangeObserver([&](ManagedObjectContext&, const ChangeSet& cs) {
        merged.updated.insert(merged.updated.end(), cs.updated.begin(), cs.updated.end());
        merged.inserted.insert(merged.inserted.end(), cs.inserted.begin(), cs.inserted.end());
    });
    auto worker = s.child();
    ObjectID id = shown->objectID();
    on(worker, [&] {
        worker->existingObjectWithID(id)->setValue("name", "new");
        newItem(*worker, "2", "added");
        EXPECT_TRUE(worker->save());
    });
    // Lets the main run loop finish what the save posted to it before the results are read. After
    // that, the name observer must have been called exactly once, with the new value already in
    // place.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(shown->stringValue("name"), "new");
    EXPECT_EQ(seen, std::vector<std::string>{"new"});
    EXPECT_TRUE(onMain);
    EXPECT_EQ(merged.updated, std::vector<ObjectID>{id});
    EXPECT_EQ(merged.inserted.size(), 1u);
    // A direct change on the main context is seen at once.
    on(s.main, [&] { shown->setValue("name", "direct"); });
    // No run loop turn lies between the change and this check, so the observer has to run during
    // setValue itself.
    EXPECT_EQ(seen.back(), "direct");
}

TEST(Context, ChildSaveRefreshesWhatTheMainContextHolds) {
    Stack s(storePath());
    std::shared_ptr<ManagedObject> container, doomed;
    on(s.main, [&] {
        container = newItem(*s.main, "c", "Container");
        doomed = newItem(*s.main, "d", "Doomed");
        doomed->addObject("parents", container);
        ASSERT_TRUE(s.main->save());
        // Reading the children loads the list into the main context before the worker changes it.
        // Without this read, the later check could be met by a first load from the file and would
        // say nothing about refreshing a list already held.
        EXPECT_EQ(providerIds(container->objects("children")), std::vector<std::string>{"d"});
    });
    ChangeSet merged;
    s.main->addObjectsDidChangeObserver([&](ManagedObjectContext&, const ChangeSet& cs) {
        merged.inserted.insert(merged.inserted.end(), cs.inserted.begin(), cs.inserted.end());
        merged.deleted.insert(merged.deleted.end(), cs.deleted.begin(), cs.deleted.end());
    });
    std::vector<std::string> childrenSeen;
    ObserverToken token = container->observe("children", [&](const ObservedChange&) {
        // The observer reads the relationship again from within the notification. It must already
        // find the merged members there, so the merge has to be complete before observers are
        // told.
        childrenSeen = providerIds(container->objects("children"));
    });
    auto worker = s.child();
    ObjectID containerId = container->objectID(), doomedId = doomed->objectID();
    on(worker, [&] {
        auto t = newItem(*worker, "t", "Track");
        t->addObject("parents", worker->existingObjectWithID(containerId));
        worker->deleteObject(worker->existingObjectWithID(doomedId));
        EXPECT_TRUE(worker->save());
    });
    RunLoop::main().runUntilIdle();
    on(s.main, [&] {
        // Nobody took "d" off the container: deleting the item has to remove it from the loaded
        // list, just as the new track has to enter it. Merged changes are not the main context's
        // own, so it must report none to save.
        EXPECT_EQ(providerIds(container->objects("children")), std::vector<std::string>{"t"});
        EXPECT_TRUE(doomed->isDeleted());
        EXPECT_FALSE(s.main->hasChanges());
    });
    EXPECT_EQ(childrenSeen, std::vector<std::string>{"t"});
    EXPECT_EQ(merged.inserted.size(), 1u);
    EXPECT_EQ(merged.deleted, std::vector<ObjectID>{doomedId});
    EXPECT_EQ(namesOnDisk(storePath()), (std::vector<std::string>{"Container", "Track"}));
}

// A worker's faults ask the main context, then the root, then the file. What a level holds
// unsaved wins over what lies below it, also while that level's lock is free during the
// read below: values, deletions, and members taken off a to-many (loaded or not).
TEST(Context, AWorkerReadsWhatTheMainContextAndTheRootHoldOverTheFile) {
    Stack s(storePath());
    ObjectID inMainId, inRootId, goneId, aId, bId, cId;
    on(s.main, [&] {
        auto inMain = newItem(*s.main, "m", "Main container");
        auto inRoot = newItem(*s.main, "r", "Root container");
        auto gone = newItem(*s.main, "g", "Gone");
        auto a = newItem(*s.main, "a", "A");
        auto b = newItem(*s.main, "b", "B");
        auto c = newItem(*s.main, "c", "C");
        // Both containers start with a, b and c. Each loses a different member at a different
        // level below, so a wrong answer shows which level was passed over.
        for (const auto& child : {a, b, c}) {
            child->addObject("parents", inMain);
            child->addObject("parents", inRoot);
        }
        ASSERT_TRUE(s.main->save());
        inMainId = inMain->objectID(), inRootId = inRoot->objectID(), goneId = gone->objectID();
        aId = a->objectID(), bId = b->objectID(), cId = c->objectID();
    });
    // One level up, in the root only: a renamed item, a deleted one, a member taken off.
    on(s.main, [&] {
        s.main->existingObjectWithID(aId)->setValue("name", "A in root");
        s.main->deleteObject(s.main->existingObjectWithID(goneId));
        s.main->objectWithID(inRootId)->removeObject("children", s.main->objectWithID(bId));
        // The rename, the delete and the removal of b now sit unsaved in the root, and the file
        // still has the old rows. Further changes to the main context are kept apart from these.
        ASSERT_TRUE(s.main->saveOneLevel());
    });
    // In the main context: another rename, and a member taken off a to-many it has not loaded.
    std::shared_ptr<ManagedObject> inMain, c;
    on(s.main, [&] {
        c = s.main->existingObjectWithID(cId);
        c->setValue("name", "C in main");
        inMain = s.main->objectWithID(inMainId);
        // The container has not been loaded here, and taking a member off must not load it: it is
        // still a fault afterwards. The removal has to be remembered by itself and applied when
        // somebody reads the list.
        inMain->removeObject("children", s.main->objectWithID(aId));
        EXPECT_TRUE(inMain->isFault());
    });
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    using Names = std::vector<std::string>;
    auto read = [&] {
        auto worker = s.child();
        Names seen = on(worker, [&] {
            Names names;
            for (const auto& id : {aId, bId, cId}) names.push_back(worker->existingObjectWithID(id)->stringValue("name"));
            EXPECT_EQ(worker->existingObjectWithID(goneId), nullptr);
            // The file lists a, b, c for both containers. The main context's removal of a leaves
            // b, c here; the root's removal of b leaves a, c on the next line.
            EXPECT_EQ(sorted(providerIds(worker->objectWithID(inMainId)->objects("children"))), (Names{"b", "c"}));
            EXPECT_EQ(sorted(providerIds(worker->objectWithID(inRootId)->objects("children"))), (Names{"a", "c"}));
            return names;
        });
        // the same rows read together, as a fault group reads them
        auto grouped = s.child();
        on(grouped, [&] {
            // A second new child is used because the first has these objects loaded already. Four
            // identifiers are asked for and the deleted one is left out, so three come back, in
            // the order asked. Their names follow the first three in seen, which makes six.
            auto faults = grouped->existingObjectFaultsWithIDs({aId, bId, cId, goneId});
            EXPECT_EQ(faults.size(), 3u);
            for (const auto& o : faults) seen.push_back(o->stringValue("name"));
        });
        return seen;
    };
    EXPECT_EQ(read(), (Names{"A in root", "B", "C in main", "A in root", "B", "C in main"}));
    // Loaded in the main context, and changed again there: the loaded members are the answer.
    on(s.main, [&] {
        // This read loads the list that so far had only a removal recorded against it: a, b, c
        // without a. Taking c off the loaded list then leaves b for the next worker.
        EXPECT_EQ(sorted(providerIds(inMain->objects("children"))), (Names{"b", "c"}));
        inMain->removeObject("children", c);
    });
    auto worker = s.child();
    on(worker, [&] {
        EXPECT_EQ(providerIds(worker->objectWithID(inMainId)->objects("children")), Names{"b"});
    });
    // On disk nothing changed until the main context saves.
    EXPECT_EQ(namesOnDisk(storePath()), (Names{"A", "B", "C", "Gone", "Main container", "Root container"}));
    // The full save takes the root's waiting changes along with the main context's own, so "Gone"
    // disappears and both new names arrive. The link changes do not show in a list of names.
    on(s.main, [&] { ASSERT_TRUE(s.main->save()); });
    EXPECT_EQ(namesOnDisk(storePath()), (Names{"A in root", "B", "C in main", "Main container", "Root container"}));
}

TEST(Context, RootSavesReachTheMainContextOnlyWhileItAsksForThem) {
    // Clean-ups delete straight on the root; the main context must not go on showing, or
    // read, rows that are gone.
    Stack s(storePath());
    std::shared_ptr<ManagedObject> container, first, second;
    on(s.main, [&] {
        container = newItem(*s.main, "c", "Container");
        first = newItem(*s.main, "a", "A");
        second = newItem(*s.main, "b", "B");
        first->addObject("parents", container);
        second->addObject("parents", container);
        ASSERT_TRUE(s.main->save());
        EXPECT_EQ(container->objects("children").size(), 2u);
    });
    ChangeSet merged;
    s.main->addObjectsDidChangeObserver([&](ManagedObjectContext&, const ChangeSet& cs) {
        merged.deleted.insert(merged.deleted.end(), cs.deleted.begin(), cs.deleted.end());
    });
    const ObjectID firstId = first->objectID(), secondId = second->objectID();
    // A save on the root goes down to the file and does not pass through the main context. The run
    // loop is turned afterwards so that a merge posted to the main thread, if there is one, has
    // happened before the checks.
    auto deleteOnRoot = [&](const ObjectID& id) {
        on(s.root, [&] {
            s.root->deleteObject(s.root->existingObjectWithID(id));
            EXPECT_TRUE(s.root->save());
        });
        RunLoop::main().runUntilIdle();
    };

    s.root->setMergesStoreWritesInto(s.main);
    deleteOnRoot(firstId);
    on(s.main, [&] {
        EXPECT_TRUE(first->isDeleted());
        EXPECT_EQ(providerIds(container->objects("children")), std::vector<std::string>{"b"});
        EXPECT_FALSE(s.main->existingObjectWithID(firstId));
        EXPECT_FALSE(s.main->hasChanges());
    });
    EXPECT_EQ(merged.deleted, std::vector<ObjectID>{firstId});

    // Once it stops asking, the main context hears nothing more.
    s.root->setMergesStoreWritesInto(nullptr);
    deleteOnRoot(secondId);
    // The row is gone from the file, but the main context was not told, so its object still looks
    // alive. The unchanged list of merged deletes shows that its observers heard nothing either.
    on(s.main, [&] { EXPECT_FALSE(second->isDeleted()); });
    EXPECT_EQ(merged.deleted, std::vector<ObjectID>{firstId});
    EXPECT_EQ(namesOnDisk(storePath()), std::vector<std::string>{"Container"});
}

TEST(Context, ChildSaveAlsoWritesTheMainContextsOwnChanges) {
    // A synchronous child save climbs to the file: what the main context holds unsaved goes
    // along, as a save of the main context would write it.
    Stack s(storePath());
    on(s.main, [&] { newItem(*s.main, "m", "FromMain"); });
    auto worker = s.child();
    on(worker, [&] {
        newItem(*worker, "w", "FromWorker");
        EXPECT_TRUE(worker->save());
    });
    EXPECT_EQ(namesOnDisk(storePath()), (std::vector<std::string>{"FromMain", "FromWorker"}));
    EXPECT_FALSE(on(s.main, [&] { return s.main->hasChanges(); }));
}

TEST(Context, ResetForgetsObjectsAndChanges) {
    Stack s(storePath());
    on(s.main, [&] {
        // These pointers keep the objects alive through the reset. The registered count must fall
        // to 0 although somebody still holds them, and the objects left over report themselves as
        // deleted. Nothing was saved, so the count from below is 0 too.
        std::vector<std::shared_ptr<ManagedObject>> keep;
        for (int i = 0; i < 3; ++i) keep.push_back(newItem(*s.main, std::to_string(i), "n"));
        EXPECT_EQ(s.main->registeredObjectCount(), 3u);
        EXPECT_TRUE(s.main->hasChanges());
        s.main->reset();
        EXPECT_EQ(s.main->registeredObjectCount(), 0u);
        EXPECT_FALSE(s.main->hasChanges());
        EXPECT_TRUE(keep[0]->isDeleted());
        EXPECT_EQ(s.main->count(items()), 0u);
    });
}

TEST(Context, ABackgroundSaveWaitsForTheMainThreadOnlyWhenTheMainContextHasSaveObservers) {
    Stack s(storePath());
    auto worker = s.child();
    std::mutex m;
    std::condition_variable cv;
    bool saved = false;
    auto startSave = [&](const std::string& id) {
        // The id is copied because the string passed in is a temporary that may be gone before the
        // block runs. The flag is set under the mutex and only after save has returned, which is
        // what the observer further down relies on.
        worker->perform([&, id] {
            newItem(*worker, id, "n");
            bool ok = worker->save();
            std::lock_guard<std::mutex> l(m);
            saved = ok;
            cv.notify_all();
        });
    };

    // Nobody observes the main context's saves: the save ends while the main thread is busy
    // elsewhere (here: waiting, not turning its run loop).
    startSave("1");
    {
        std::unique_lock<std::mutex> l(m);
        // Waiting on the condition variable blocks the main thread without turning its run loop.
        // If the save needed that thread, the wait would run out after 20 seconds and fail the
        // test instead of hanging here.
        EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return saved; }));
    }
    ASSERT_TRUE(RunLoop::main().runUntilIdle());
    EXPECT_EQ(namesOnDisk(storePath()).size(), 1u);

    // An observer of the main context hears of the save on the main thread before the save
    // returns to the worker.
    saved = false;
    std::vector<ObjectID> heard;
    // Both flags start at the value that fails the checks, so an observer that is not called at
    // all cannot pass for one called at the right time on the right thread.
    bool savedWhenHeard = true, heardOnMain = false;
    auto token = s.main->addDidSaveObserver([&](ManagedObjectContext&, const ChangeSet& c) {
        heardOnMain = RunLoop::isMainThread();
        heard = c.inserted;
        std::lock_guard<std::mutex> l(m);
        savedWhenHeard = saved;
    });
    startSave("2");
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        std::lock_guard<std::mutex> l(m);
        return saved;
    }));
    EXPECT_TRUE(heardOnMain);
    EXPECT_FALSE(savedWhenHeard);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(on(s.main, [&] { return s.main->existingObjectWithID(heard[0])->stringValue("providerId"); }), "2");
    // The observer refers to locals declared after the Stack, which are destroyed before it.
    // Taking it off here keeps a late notification from reaching them.
    s.main->removeObserver(token);
}

TEST(Context, CheckpointsRunningBesideSavesLoseNothing) {
    std::string path = storePath();
    {
        Stack s(path);
        s.store->setCheckpointPages(1);  // a checkpoint after every save
        std::atomic<int> finished{0};
        for (int w = 0; w < 3; ++w) {
            auto worker = s.child();
            worker->perform([&, worker, w] {
                for (int i = 0; i < 40; ++i) {
                    // The ids stay apart, 0 to 39, 100 to 139 and 200 to 239, so 120 rows are
                    // expected. Each is saved twice: the rename rewrites a row while a checkpoint
                    // started by an earlier save may still be running.
                    auto item = newItem(*worker, std::to_string(w * 100 + i), "n" + std::to_string(i));
                    EXPECT_TRUE(worker->save());
                    item->setValue("name", "renamed");
                    EXPECT_TRUE(worker->save());
                }
                ++finished;
            });
        }
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return finished.load() == 3; }));
        // Checkpoints run beside the saves, so the workers can be finished before one has been
        // counted. Without at least one, the test would prove nothing about the two running
        // together.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return s.store->checkpointCount() > 0; }));
        EXPECT_EQ(on(s.main, [&] { return s.main->count(items(key("name") == AttributeValue("renamed"))); }), 120u);
    }
    // Another coordinator on the file sees every row with its last value.
    EXPECT_EQ(namesOnDisk(path), std::vector<std::string>(120, "renamed"));
}

TEST(Context, ReadsLeaveNoTransactionOpenForTheNextWriteOrCheckpoint) {
    std::string path = storePath();
    Stack s(path);
    const ObjectID first = on(s.main, [&] {
        auto item = newItem(*s.main, "a", "A");
        EXPECT_TRUE(s.main->save());
        return item->objectID();
    });
    // One row read by key, one by its inverse, one count: each answers from a single step.
    auto reader = s.child();
    on(reader, [&] {
        auto item = reader->existingObjectWithID(first);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->stringValue("name"), "A");
        EXPECT_EQ(item->object("rootForServer"), nullptr);
        EXPECT_EQ(reader->count(items()), 1u);
    });
    // Another connection to the file (a maintenance tool, say) writes meanwhile.
    {
        // The other Stack writes after the reads above and is closed before the main context
        // saves. A read transaction left open would still stand on the file as it was before this
        // write, and the save below would have to start from there.
        Stack other(path);
        on(other.main, [&] {
            other.main->insertNewObject("Server")->setValue("name", std::string("S"));
            EXPECT_TRUE(other.main->save());
        });
    }
    on(s.main, [&] {
        newItem(*s.main, "c", "C");
        Error error;
        EXPECT_TRUE(s.main->save(&error))
            << error.description() << " " << (error.userInfo ? *(*error.userInfo)["NSLocalizedDescription"].getString() : "");
    });
    EXPECT_TRUE(s.store->checkpointAll());
    // The row "S" is a Server, not an item, so it does not appear in this list; A and C are the
    // items saved through the first Stack.
    EXPECT_EQ(namesOnDisk(path), (std::vector<std::string>{"A", "C"}));
}

}  // namespace
}  // namespace storetest
