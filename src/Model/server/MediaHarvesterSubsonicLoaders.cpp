// On-demand loads of one artist, album or folder: a small tree of view requests whose replies
// go to the browse consumer as one batch. A load returns an empty signal operation that the
// consumer's continuation releases once every request has been answered and the batch
// stored; the callers of the load wait on it.
//
// Threads: main thread (the request callbacks and the group's end run there).

#include "Categories/ValueCoercion.h"
#include "Logging/Log.h"
#include "Model/objects/AudioEntity.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/UrlError.h"

#include <algorithm>
#include <atomic>
#include <set>

namespace tonaric {

namespace {

using platform::QualityOfService;
using platform::Value;

// The text is put together around the given words: "form a cycle" with folder "42" reads "The
// server's folders form a cycle at 42". The id also travels alone under "folderId", so a receiver
// need not parse the text.
platform::Error folderChainError(const std::string& folderId, const char* what) {
    return platform::Error(kMediaHarvesterErrorDomain, harvestererror::kGeneric,
                           std::make_shared<const Value>(Value::dictionary(
                               {{"NSLocalizedDescription", Value(std::string("The server's folders ") + what + " at " + folderId)},
                                {"folderId", Value(folderId)}})));
}

// Children of a directory reply split by "isDir", in reply order.
void splitChildren(const Value& reply, platform::Array& files, platform::Array& subFolders) {
    for (const Value& child : arrayFromKeyPath("subsonic-response.directory.child", reply)) {
        // A child that does not coerce to true here is taken as a file, so the two lists together
        // hold each child once.
        if (boolValue(child["isDir"]))
            subFolders.push_back(child);
        else
            files.push_back(child);
    }
}

bool contains(const std::vector<std::string>& list, const std::string& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// One load's place among the loads started: given back once, when the consumer has stored
// the load or when nothing can tell that it did any more (the continuation dropped).
struct HarvestLoadSlot {
    std::function<void()> onFree;  // run on the main thread
    // Both the store's continuation and the destructor call release(); the exchange lets just the
    // first of them post, so one load cannot give its place back twice.
    std::atomic<bool> freed{false};
    // Posting, rather than calling onFree here, means the next load starts from the main loop and
    // not in the middle of the consumer's continuation or of a destructor.
    void release() {
        if (!freed.exchange(true) && onFree) platform::RunLoop::main().post(onFree);
    }
    // The slot is held by the group's end and later by the continuation given to the consumer.
    // When the last of these goes away uncalled, the place still comes back.
    ~HarvestLoadSlot() { release(); }
};

}  // namespace

// Requests that are answered, counted; the end runs once the last one has left. Main thread.
struct MediaHarvesterSubsonic::LoadGroup {
    // Besides requests, this counts holds: the one startLoad takes while it sets the load up and
    // one for each folder chain that waits its turn.
    int pending = 0;
    std::function<void()> onEmpty;
    // Folders a descent has asked for: each is requested once, and one met again means the
    // server's folders loop.
    std::set<std::string> folders;
    // The first request of the load that failed: what a caller waiting on the load is told.
    std::optional<platform::Error> failure;
    void enter() { ++pending; }
    void leave() {
        // Work that follows from a reply has to enter before that reply leaves. Otherwise the
        // count touches zero in between and the load ends with requests still to come.
        if (--pending == 0 && onEmpty) {
            // Taken out of the group before it runs, so the end happens once, and the entity,
            // signal and slot it holds are let go with the local copy.
            auto f = std::move(onEmpty);
            onEmpty = nullptr;
            f();
        }
    }
};

// The group is entered when the request is made, not when it runs, so a request waiting in the
// queue already keeps the load open. The caller has to enqueue the returned operation, because the
// matching leave comes from its callbacks.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::groupRequest(const std::shared_ptr<LoadGroup>& group,
                                                                     const std::string& view, const Value& params,
                                                                     ViewSuccess success, ViewFailure failure,
                                                                     bool streamDirectoryFiles) {
    group->enter();
    return opq_createSubsonicViewOperation(
        view, activeServerAddress(), params, QualityOfService::UserInitiated,
        [group, success](const Value& reply) {
            // The callback comes first because it may add requests to the group. An artist reply
            // with three albums takes the count from 1 to 4, and the leave below brings it to 3;
            // the other order would end the load at 0.
            if (success) success(reply);
            group->leave();
        },
        [group, failure](const platform::Error& e) {
            // A cancelled request is not recorded as the load's failure, and later failures do not
            // replace the first one.
            if (!group->failure && !platform::net::isCancelled(e)) group->failure = e;
            // Told before the leave, so the consumer hears of the failure while the batch is still
            // open, even when this was the last request.
            if (failure) failure(e);
            group->leave();
        },
        streamDirectoryFiles);
}

// Sets up the group, its end and the signal, then runs firstRequest now or queues it when too many
// loads are in progress. The returned signal is in no queue yet: the end adds it to one or starts
// it directly, and that is what frees the callers.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::startLoad(
    const EntityPtr& entity, const std::string& description,
    std::function<void(const std::shared_ptr<LoadGroup>&)> firstRequest) {
    auto group = std::make_shared<LoadGroup>();
    auto signal = std::make_shared<platform::Operation>("groupOperationCompletion: " + description);
    ConsumerPtr consumer = browseMediaConsumer();
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    auto slot = std::make_shared<HarvestLoadSlot>();
    slot->onFree = [weak] {
        if (auto self = weak.lock()) self->loadSlotFreed();
    };
    // The first request is created (it enters the group) before the end is registered, so
    // the group cannot empty early.
    group->enter();
    // The batch is opened here even if the load then has to wait its turn. The same consumer is
    // captured for the end, so the one that heard the beginning also hears the finish or the loss
    // of the client.
    if (consumer) consumer->harvesterWillBeginBatchOperation(*this);
    // Passing no error gives this load a fresh start; the end notes an error again if one of its
    // own requests fails.
    noteLoadFailure(entity, std::nullopt);
    // The group runs this as it empties: it is alive then (and holding it here would keep it so).
    group->onEmpty = [weak, consumer, entity, signal, slot, ended = group.get()] {
        auto self = weak.lock();
        // Noted before the signal is released, so a caller that wakes on the signal can already
        // find out why the load failed.
        if (self && ended->failure) self->noteLoadFailure(entity, ended->failure);
        // The callers waiting on the load are released in any case: through the consumer's
        // continuation while the client lives, at once when it is gone.
        if (!consumer) {
            // With no consumer there is nothing to store, so the place is given back as soon as
            // the requests are answered.
            slot->release();
            signal->start();
            return;
        }
        // The finish call needs a live client as its argument, so a consumer whose client has gone
        // is told through a call that takes none.
        if (!self) {
            consumer->harvesterBatchOperationLostItsClient();
            signal->start();
            return;
        }
        // Finishing the batch hands over the continuation; the place and the signal wait for the
        // consumer to run it, not just for the last reply.
        consumer->harvesterDidFinishBatchOperation(*self, entity, [weak, signal, slot] {
            slot->release();
            if (auto me = weak.lock())
                me->harvestOperationQueue()->addOperation(signal);
            else
                signal->start();
        });
    };
    // Run false: the client goes away before the load could start; it ends at once.
    auto begin = [group, firstRequest = std::move(firstRequest)](bool run) {
        // The first request enters the group on top of startLoad's hold, taking the count to 2.
        // Giving the hold back leaves 1, and the load ends when that request and what it added are
        // answered. With run false the count drops straight to 0 and the end runs at once.
        if (run) firstRequest(group);
        group->leave();
    };
    // The limit covers a load until its batch is stored, not just until its replies are in, which
    // bounds how much answered but unstored data can pile up.
    if (loadsInStore_ < kMaxLoadsInStore) {
        ++loadsInStore_;
        begin(true);
    } else {
        // The queued function keeps the group alive, and with it the end and the signal the caller
        // is about to receive.
        waitingLoads_.push_back(std::move(begin));
    }
    return signal;
}

// Runs from the main loop after a slot's release. With the count at the limit, one freed place
// lets the longest waiting load start.
void MediaHarvesterSubsonic::loadSlotFreed() {
    if (loadsInStore_ > 0) --loadsInStore_;
    while (loadsInStore_ < kMaxLoadsInStore && !waitingLoads_.empty()) {
        // Taken off the queue and counted before it starts, so the queue and the count are already
        // right if starting it leads back into this class.
        auto next = std::move(waitingLoads_.front());
        waitingLoads_.pop_front();
        ++loadsInStore_;
        next(true);
    }
}

// Ends what has not started, so nobody keeps waiting on it: each waiting load runs its end without
// a request, and each waiting chain gives back its hold on the load that asked for it.
void MediaHarvesterSubsonic::dropWaitingLoads() {
    // Worked through from a local copy, since ending a load runs consumer code that could reach
    // the member queue while it is being walked.
    auto waiting = std::move(waitingLoads_);
    waitingLoads_.clear();
    for (auto& load : waiting) load(false);
    auto chains = std::move(waitingFolderChains_);
    waitingFolderChains_.clear();
    for (auto& chain : chains) chain(false);
}

// ---- artist

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_loadArtist(const EntityPtr& artist,
                                                                        const std::vector<std::string>& ignorable) {
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    std::string id = artist ? artist->providerIdValue() : std::string();
    // The raw this is used only when the first request runs, which happens inside startLoad or
    // loadSlotFreed, both called on a live client. The reply callbacks come later and so go
    // through the weak pointer.
    return startLoad(artist, artist ? artist->debugDescription() : std::string(),
                     [this, weak, id, artist, ignorable](const std::shared_ptr<LoadGroup>& group) {
        enqueue(groupRequest(
            group, "getArtist", SubsonicViewParams().text("id", id).value(),
            [weak, group, artist, ignorable](const Value& reply) {
                auto self = weak.lock();
                if (!self) return;
                platform::Array albums = arrayFromKeyPath("subsonic-response.artist.album", reply);
                // The album list is handed over before any album's songs are asked for, so the
                // consumer has the albums before their songs arrive.
                if (auto c = self->browseMediaConsumer()) c->harvesterBatchUpdateArtist(*self, artist, albums);
                platform::Array ids;
                for (const Value& a : albums) ids.push_back(a["id"]);
                for (const Value& albumId : stringArrayFromArray(Value(ids))) {
                    const std::string* text = albumId.getString();
                    // An ignorable album is still in the list given to the consumer above; what it
                    // is spared is the request for its songs.
                    if (text && !text->empty() && !contains(ignorable, *text))
                        self->loadAlbumIntoGroup(group, *text, artist);
                }
            },
            [weak, artist](const platform::Error& e) {
                auto self = weak.lock();
                if (!self) return;
                if (auto c = self->browseMediaConsumer()) c->harvesterFailedToBrowse(*self, artist, e);
            }));
    });
}

// Called from the artist's reply while that request still counts, so the album joins the same load
// and batch. A failed album is reported against the artist and does not stop the other albums.
void MediaHarvesterSubsonic::loadAlbumIntoGroup(const std::shared_ptr<LoadGroup>& group, const std::string& albumId,
                                                const EntityPtr& artist) {
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    enqueue(groupRequest(
        group, "getAlbum", SubsonicViewParams().text("id", albumId).value(),
        [weak, albumId, artist](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            if (auto c = self->browseMediaConsumer())
                c->harvesterBatchUpdateAlbumWithId(*self, albumId, arrayFromKeyPath("subsonic-response.album.song", reply),
                                                   artist);
        },
        [weak, artist](const platform::Error& e) {
            auto self = weak.lock();
            if (!self) return;
            if (auto c = self->browseMediaConsumer()) c->harvesterFailedToBrowse(*self, artist, e);
        }));
}

// ---- album

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_loadAlbum(const EntityPtr& album) {
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    std::string id = album ? album->providerIdValue() : std::string();
    return startLoad(album, album ? album->debugDescription() : std::string(),
                     [this, weak, id, album](const std::shared_ptr<LoadGroup>& group) {
        enqueue(groupRequest(
            group, "getAlbum", SubsonicViewParams().text("id", id).value(),
            [weak, group, album](const Value& reply) {
                auto self = weak.lock();
                if (!self) return;
                platform::Array songs = arrayFromKeyPath("subsonic-response.album.song", reply);
                if (auto c = self->browseMediaConsumer()) c->harvesterBatchUpdateAlbum(*self, album, songs);
                // Each parent folder is kept once, in the order first met: songs with parents 7, 7
                // and 9 lead to two chains, for 7 and 9.
                std::vector<std::string> parents;
                for (const Value& song : songs) {
                    auto parent = stringify(song["parent"]);
                    if (parent && !parent->empty() && !contains(parents, *parent)) parents.push_back(*parent);
                }
                // Called after the songs have been handed over and before this request leaves the
                // group, so each new chain can take its hold in time.
                for (const auto& parent : parents) self->resolveFolderParents(group, parent);
            },
            [weak, album](const platform::Error& e) {
                auto self = weak.lock();
                if (!self) return;
                if (auto c = self->browseMediaConsumer()) c->harvesterFailedToBrowse(*self, album, e);
            }));
    });
}

// ---- parent-folder resolution: from a folder up to the top, stored top-down in one batch

void MediaHarvesterSubsonic::resolveFolderParents(const std::shared_ptr<LoadGroup>& group, const std::string& folderId) {
    if (folderResolutionState_.count(folderId)) return;  // already running or waiting for this folder
    // The entry marks the folder as taken from now until its chain ends, and also collects the
    // visited ids and the replies. Being kept by the client and not by the group, it holds across
    // loads.
    folderResolutionState_[folderId] = FolderResolution{};
    // While it waits, the chain keeps its load from ending.
    group->enter();
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    waitingFolderChains_.push_back([weak, group, folderId](bool run) {
        if (auto self = weak.lock()) {
            // The first step enters the group for its own request before the hold is given back
            // below, so the load does not end between the two.
            if (run)
                self->resolveFolderStep(group, folderId, folderId);
            else
                self->folderResolutionState_.erase(folderId);
        }
        group->leave();
    });
    // With no chain running, this call starts the one just queued; otherwise it stays queued until
    // the running chain ends.
    if (!resolvingFolderChain_) folderChainEnded();
}

// Chains run one at a time. A chain that ends has to come through here, whether it failed, found
// no consumer or was stored, or the chains behind it would not start.
void MediaHarvesterSubsonic::folderChainEnded() {
    resolvingFolderChain_ = false;
    if (waitingFolderChains_.empty()) return;
    auto next = std::move(waitingFolderChains_.front());
    waitingFolderChains_.pop_front();
    // Set before the chain starts, so a folder queued in the meantime waits instead of starting a
    // second chain.
    resolvingFolderChain_ = true;
    next(true);
}

// Climbs one folder per request. "resolving" is the folder the chain began at and the key of its
// state, while folderId is the current one. If 12 lies in 5 and 5 in 1, the requests go out as 12,
// 5, 1 and the folders are stored as 1, 5, 12.
void MediaHarvesterSubsonic::resolveFolderStep(const std::shared_ptr<LoadGroup>& group, const std::string& resolving,
                                               const std::string& folderId) {
    auto state = folderResolutionState_.find(resolving);
    if (state == folderResolutionState_.end()) return;
    state->second.visited.push_back(folderId);
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    // Shared by a failed request and by the cycle and depth checks. The replies gathered so far
    // are dropped unstored, the folder may be asked for again, and the next chain gets its turn.
    auto fail = [weak, resolving](const platform::Error& e) {
        auto self = weak.lock();
        if (!self) return;
        self->folderResolutionState_.erase(resolving);
        if (auto c = self->browseMediaConsumer()) c->harvesterBatchUpdateOperationFailed(*self, e);
        self->folderChainEnded();
    };
    enqueue(groupRequest(
        group, "getMusicDirectory", SubsonicViewParams().text("id", folderId).value(),
        [weak, group, resolving, fail](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            auto it = self->folderResolutionState_.find(resolving);
            if (it == self->folderResolutionState_.end()) return;
            it->second.replies.push_back(reply);
            auto parent = stringify(reply.valueForKeyPath("subsonic-response.directory.parent"));
            if (parent && !parent->empty()) {
                // Visited already includes the current folder, so one that names itself as parent
                // is caught too. With 12 in 5 and 5 in 12, the second reply stops the chain at 12.
                if (contains(it->second.visited, *parent)) {
                    fail(folderChainError(*parent, "form a cycle"));
                    return;
                }
                // Visited counts the folders already asked for, so one chain makes at most
                // kMaxFolderDepth requests.
                if (it->second.visited.size() >= kMaxFolderDepth) {
                    fail(folderChainError(*parent, "are nested deeper than the client follows"));
                    return;
                }
                self->resolveFolderStep(group, resolving, *parent);
                return;
            }
            // Moved out first, because erasing the entry destroys its list and makes the iterator
            // invalid.
            platform::Array replies = std::move(it->second.replies);
            self->folderResolutionState_.erase(it);
            auto consumer = self->browseMediaConsumer();
            if (!consumer) {
                self->folderChainEnded();
                return;
            }
            // The chain gets a batch of its own, opened and finished inside this callback. The
            // load's own finish comes later, once this request has left the group.
            consumer->harvesterWillBeginBatchOperation(*self);
            // Replies were gathered from the bottom up; walking them backwards hands over a parent
            // before the folders inside it.
            for (auto r = replies.rbegin(); r != replies.rend(); ++r) {
                platform::Array files, subFolders;
                splitChildren(*r, files, subFolders);
                const Value folder = r->valueForKeyPath("subsonic-response.directory");
                if (auto streamed = subsonicDirectoryFiles(*r))
                    consumer->harvesterBatchUpdateFolderWithFileSlices(*self, folder, streamed, subFolders);
                else
                    consumer->harvesterBatchUpdateFolderWithInfo(*self, folder, files, subFolders);
            }
            // The replies go with the store's work; the next chain is asked for once it is done.
            replies.clear();
            // No entity goes with this batch, as it belongs to the chain and not to what the user
            // loaded. Starting the next chain from the continuation keeps the replies of several
            // chains from piling up in memory.
            consumer->harvesterDidFinishBatchOperation(*self, nullptr, [weak] {
                if (auto me = weak.lock()) me->folderChainEnded();
            });
        },
        fail, true));
}

// ---- folder with its sub-folders

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_loadFolder(const EntityPtr& folder,
                                                                        const std::vector<std::string>& ignorable) {
    std::string id = folder ? folder->providerIdValue() : std::string();
    return startLoad(folder, folder ? folder->debugDescription() : std::string(),
                     [this, id, ignorable](const std::shared_ptr<LoadGroup>& group) {
                         loadFolderDescent(group, id, ignorable, 0);
                     });
}

// Asks for one folder, then for each of its sub-folders from the reply, all in the same group, so
// the load ends when the whole tree is answered. Sub-folders are requested side by side, not one
// after the other.
void MediaHarvesterSubsonic::loadFolderDescent(const std::shared_ptr<LoadGroup>& group, const std::string& folderId,
                                               const std::vector<std::string>& ignorable, std::size_t depth) {
    // Recorded when asked for, not when answered, so another reply that names the folder in the
    // meantime already finds it.
    group->folders.insert(folderId);
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    enqueue(groupRequest(
        group, "getMusicDirectory", SubsonicViewParams().text("id", folderId).value(),
        [weak, group, ignorable, depth](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            // The songs stay in the reply's text (a folder can list hundreds of thousands):
            // the store reads them from it a slice at a time. A reply read whole (one not
            // asked for so) hands them over as they are.
            platform::Array files, subFolders;
            splitChildren(reply, files, subFolders);
            auto consumer = self->browseMediaConsumer();
            if (consumer) {
                const Value folder = reply.valueForKeyPath("subsonic-response.directory");
                if (auto streamed = subsonicDirectoryFiles(reply))
                    consumer->harvesterBatchUpdateFolderWithFileSlices(*self, folder, streamed, subFolders);
                else
                    consumer->harvesterBatchUpdateFolderWithInfo(*self, folder, files, subFolders);
            }
            for (const Value& sub : subFolders) {
                auto id = stringify(sub["id"]);
                if (!id || id->empty() || contains(ignorable, *id)) continue;
                bool seen = group->folders.count(*id) != 0;
                // The folder the load was asked for has depth 0, so the deepest one requested has
                // depth kMaxFolderDepth - 1. A refused folder is reported and skipped, and its
                // siblings carry on.
                if (seen || depth + 1 >= kMaxFolderDepth) {
                    if (consumer)
                        consumer->harvesterBatchUpdateOperationFailed(
                            *self, folderChainError(*id, seen ? "form a cycle" : "are nested deeper than the client follows"));
                    continue;
                }
                // The ignorable list applies to the direct children of the folder first asked for;
                // further down an empty list is passed, so nothing is left out there.
                self->loadFolderDescent(group, *id, {}, depth + 1);
            }
        },
        [weak](const platform::Error& e) {
            auto self = weak.lock();
            if (!self) return;
            // Reported as a failed update inside the batch: the rest of the tree goes on loading,
            // and the group remembers the error for callers waiting on the load.
            if (auto c = self->browseMediaConsumer()) c->harvesterBatchUpdateOperationFailed(*self, e);
        },
        true));
}

// ---- a folder with its parents, for callers that want the chain itself

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_loadFolderWithParents(const std::vector<std::string>& folderIds,
                                                                                   ResultCompletion completion) {
    // With no completion or no folder id, nothing is requested and the completion is not called.
    if (!completion || folderIds.empty()) return nullptr;
    loadFolderWithParentsStep(folderIds.front(), std::make_shared<platform::Array>(),
                              std::make_shared<std::vector<std::string>>(), std::move(completion));
    // There is no operation to wait on; the result comes through the completion alone.
    return nullptr;
}

// Works outside the load groups: no batch is opened, no place among the loads is taken and the
// consumer is not told. Chain and visited are shared by the steps, each of which asks for the
// parent named in the reply before it.
void MediaHarvesterSubsonic::loadFolderWithParentsStep(const std::string& folderId, std::shared_ptr<platform::Array> chain,
                                                       std::shared_ptr<std::vector<std::string>> visited,
                                                       ResultCompletion completion) {
    visited->push_back(folderId);
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    enqueue(opq_createSubsonicViewOperation(
        "getMusicDirectory", activeServerAddress(), SubsonicViewParams().text("id", folderId).value(),
        QualityOfService::Background,
        [weak, chain, visited, completion](const Value& reply) {
            Value directory = reply.valueForKeyPath("subsonic-response.directory");
            // Inserting at the front turns the climb into a top-down list: replies for 12, 5 and 1
            // end up as 1, 5, 12.
            if (directory.isDictionary()) chain->insert(chain->begin(), directory);
            auto parent = stringify(directory["parent"]);
            if (!parent || parent->empty()) {
                completion(Value(*chain), std::nullopt);
                return;
            }
            if (contains(*visited, *parent)) {
                // On an error the folders collected so far are not passed on; the completion gets
                // an empty value with the error.
                completion(Value(), folderChainError(*parent, "form a cycle"));
                return;
            }
            if (visited->size() >= kMaxFolderDepth) {
                completion(Value(), folderChainError(*parent, "are nested deeper than the client follows"));
                return;
            }
            auto self = weak.lock();
            if (!self) return;
            self->loadFolderWithParentsStep(*parent, chain, visited, completion);
        },
        [completion](const platform::Error& e) { completion(Value(), e); }));
}

}  // namespace tonaric
