/*
 * Turns queued play requests into one joined list. A request reserves places in the present Slots,
 * and its operation on a serial queue stays blocked until its gate is started. Library look-ups
 * and server loads answer later, fill their slots on the main thread and only then start the gate,
 * since the gate tells the build that the slots are settled. Each way out of a request has to
 * start its gate, even when nothing was found, or the build would wait forever.
 * buildWithCompletion swaps in fresh Slots and joins the old ones after everything queued before
 * it.
 */
#include "PlayRequests/PlaylistBuilder.h"

#include <algorithm>
#include <atomic>

#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Categories/OperationChaining.h"
#include "Logging/Log.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Model/server/ServerErrorText.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

// One generation of results. It is shared by the builder, the Slot handles of running look-ups and
// the build that joins it, so a late answer still has a valid place to write after the builder has
// moved on to the next generation.
struct PlaylistBuilder::Slots {
    std::vector<BasePlaylist::Ptr> lists;  // null: nothing (yet)
    std::vector<std::string> problems;
};

namespace {

// Supplies the noun for the problem sentence in noteFailedLoad; types without a word of their own,
// songs for example, read as "item".
std::string kindOf(const AudioEntity& item) {
    switch (item.entityTypeValue()) {
        case AudioEntityTypeArtist: return "artist";
        case AudioEntityTypeAlbum: return "album";
        case AudioEntityTypeFolder: return "folder";
        case AudioEntityTypePlaylist: return "playlist";
        case AudioEntityTypeGenre: return "genre";
        case AudioEntityTypePodcast: return "podcast";
        default: return "item";
    }
}

}  // namespace

// The constructor is private, so std::make_shared cannot reach it. The builder has to be owned by
// a shared_ptr, because its callbacks hold it through weak_from_this.
PlaylistBuilder::Ptr PlaylistBuilder::newWithRepo(const std::shared_ptr<PlayRequestLibrary>& repository,
                                                  const std::shared_ptr<MediaHarvesterBase>& serverInterface) {
    return Ptr(new PlaylistBuilder(repository, serverInterface));
}

PlaylistBuilder::PlaylistBuilder(const std::shared_ptr<PlayRequestLibrary>& repository,
                                 const std::shared_ptr<MediaHarvesterBase>& serverInterface)
    : repository_(repository),
      server_(serverInterface),
      buildOperation_(std::make_shared<platform::Operation>()),
      slots_(std::make_shared<Slots>()) {}

PlaylistBuilder::~PlaylistBuilder() = default;

// Created on first use. One operation at a time runs here, but a request that still waits for its
// gate is not running and so does not block a retry operation queued after it.
std::shared_ptr<platform::OperationQueue> PlaylistBuilder::operationQueue() {
    if (!operationQueue_) {
        char name[64];
        std::snprintf(name, sizeof name, "PlaylistBuilder_%p", static_cast<void*>(this));
        operationQueue_ = std::make_shared<platform::OperationQueue>(name);
        operationQueue_->setMaxConcurrentOperationCount(1);
    }
    return operationQueue_;
}

// The dependency on the previous operation makes requests finish in the order they were added,
// however their answers arrive. An operation that a queued request waits for must not come through
// here: it would wait for that request in turn, and neither could run.
PlaylistBuilder::OperationPtr PlaylistBuilder::addOperation(const OperationPtr& operation) {
    if (lastOperationAdded_) operation->addDependency(lastOperationAdded_);
    lastOperationAdded_ = operation;
    // The completion block belongs to the operation, so a strong reference in it would keep the
    // operation alive through itself.
    std::weak_ptr<platform::Operation> weak = operation;
    kwx_addCompletionBlock(operation, [weak] {
        if (auto op = weak.lock()) TN_LOG("plbldr", kLogInfo, "finished op %s", op->name().c_str());
    });
    operationQueue()->addOperation(operation);
    return operation;
}

PlaylistBuilder::OperationPtr PlaylistBuilder::addOperationNamed(const std::string& name,
                                                                 const OperationPtr& dependency) {
    auto op = std::make_shared<platform::Operation>(name);
    kwx_addDependency(op, dependency);
    return addOperation(op);
}

std::size_t PlaylistBuilder::pendingSlotCount() const { return slots_->lists.size(); }

PlaylistBuilder::OperationPtr PlaylistBuilder::makeGate(const std::string& name) {
    return std::make_shared<platform::Operation>(name);
}

// The request is queued with its gate still closed, and the slot is reserved at once, so it keeps
// its place in the joined list however late the answer comes. Callers must return when the
// repository is null: the gate is already started then and the slot stays empty.
PlaylistBuilder::LibraryStep PlaylistBuilder::beginLibraryStep(const std::string& operationName) {
    LibraryStep step{makeGate(), {}, nullptr};
    addOperationNamed(operationName, step.gate);
    step.slot = reserveSlot();
    step.repository = repository_.lock();
    if (!step.repository) step.gate->start();
    return step;
}

// Running inline matters to addLoadOperationForEntity: a load that answers at once on the main
// thread has filled its slot before that method checks whether there is anything left to wait for.
void PlaylistBuilder::onMain(std::function<void()> work) {
    if (platform::RunLoop::isMainThread()) {
        work();
    } else {
        platform::RunLoop::main().post(std::move(work));
    }
}

// The null entry holds the position: the third reservation gets index 2 and is joined third, even
// if it is filled first. An index stays valid when the vector grows, where a pointer to the
// element would not.
PlaylistBuilder::Slot PlaylistBuilder::reserveSlot(const std::shared_ptr<Slots>& generation) {
    generation->lists.push_back(nullptr);
    return Slot{generation, generation->lists.size() - 1};
}

// A null list leaves the slot as it was. The range check also drops an answer that comes after the
// join has cleared the lists.
void PlaylistBuilder::fillSlot(const Slot& slot, const BasePlaylist::Ptr& list) {
    if (list && slot.slots && slot.index < slot.slots->lists.size()) slot.slots->lists[slot.index] = list;
}

// Only the generation is used, not the index, so a request that has no slot yet can report a
// problem too.
void PlaylistBuilder::noteProblem(const Slot& slot, std::string problem) {
    if (slot.slots) slot.slots->problems.push_back(std::move(problem));
}

void PlaylistBuilder::noteFailedLoad(const Slot& slot, const AudioEntity::Ptr& item) const {
    auto server = server_.lock();
    if (!server || !item) return;
    // A slot that got at least one track counts as a success, even if the server failed to refresh
    // the item, so nothing is reported for it.
    const bool empty = !slot.slots || slot.index >= slot.slots->lists.size() || !slot.slots->lists[slot.index] ||
                       slot.slots->lists[slot.index]->count() == 0;
    if (!empty) return;
    if (auto failure = server->loadFailure(item))
        noteProblem(slot, "the " + kindOf(*item) + " \"" + item->nameValue() + "\" could not be loaded: " +
                              serverErrorText(*failure));
}

PlaylistBuilder::OperationPtr PlaylistBuilder::buildWithCompletion(Completion completion) {
    // Requests added from now on fill the next build's slots.
    auto slots = std::exchange(slots_, std::make_shared<Slots>());
    auto build = platform::BlockOperation::create();
    build->setName("build op");
    // Taken before the build itself is queued, so it cannot wait for itself. Retry operations,
    // which are not part of the chain, are included as well.
    for (const auto& op : operationQueue()->operations()) build->addDependency(op);
    build->addExecutionBlock([slots, completion] {
        if (!completion) return;
        // The block runs on a pool thread, while slots may be touched on the main thread only, so
        // the join moves there.
        platform::RunLoop::main().post([slots, completion] {
            Items items;
            for (const auto& list : slots->lists)
                if (list) {
                    // Slots are joined in index order. A track that two slots hold appears twice,
                    // as duplicates are removed only within a slot.
                    auto all = list->allItems();
                    items.insert(items.end(), all.begin(), all.end());
                }
            // Lets go of the single lists before the completion runs; from here on fillSlot finds
            // no valid index in this generation.
            slots->lists.clear();
            completion(items.empty() ? nullptr : PlaylistFactory::playlistForItems(items), slots->problems);
        });
    });
    buildOperation_ = build;
    return addOperation(build);
}

// ---- shared steps

PlaylistBuilder::OperationPtr PlaylistBuilder::addLoadOperationForEntity(const AudioEntity::Ptr& entity,
                                                                         const std::shared_ptr<Slots>& generation) {
    Slot slot = reserveSlot(generation);
    auto filled = makeGate("slot filled");
    std::weak_ptr<const PlaylistBuilder> weak = weak_from_this();
    // Falls back to the entity from the library when the load brings nothing, so tracks already
    // held can still play. The gate is started last, after the slot and any problem are written.
    auto fill = [weak, slot, filled, entity](const AudioEntity::Ptr& loaded) {
        auto item = loaded ? loaded : entity;
        auto list = PlaylistFactory::playlistForAudioEntity(item);
        // Podcasts and episodes are reduced to what has not been played yet.
        if (item->type() == AudioEntityTypePodcast || item->type() == AudioEntityTypePodcastEpisode)
            list = PlaylistFactory::unplayedPlaylistForPlaylist(list);
        fillSlot(slot, list);
        if (auto self = weak.lock()) self->noteFailedLoad(slot, item);
        TN_LOG("plbldr", kLogInfo, "loaded %s => %zu playlists available", item->debugDescription().c_str(),
               slot.slots->lists.size());
        filled->start();
    };
    auto server = server_.lock();
    if (!server) {
        fill(entity);
        return nullptr;
    }
    OperationPtr load = server->loadEntity(entity, [fill](const AudioEntity::Ptr& loaded) { onMain([fill, loaded] { fill(loaded); }); });
    (void)load;
    // The request waits for the fill, which follows the load's end on the main thread.
    return filled->isFinished() ? nullptr : filled;
}

void PlaylistBuilder::addItems(Items items, std::int64_t count, bool cached, const Slot& slot,
                               const OperationPtr& gate) {
    // Picks come before the loads, so only the picked items are fetched from the server. A count
    // of 0 or less keeps all items in their order; a count above the 32-bit range is capped at
    // 4294967295.
    if (count > 0) items = randomItems(items, static_cast<std::uint32_t>(std::min<std::int64_t>(count, UINT32_MAX)), random());
    auto fillStep = [items, cached, slot, gate] {
        // A track reached through two items, such as a song's album and its artist, is kept once,
        // at its first position. If nothing remains the slot stays null and the join skips it, but
        // the gate is started all the same.
        Items joined;
        for (const auto& item : items) {
            auto list = PlaylistFactory::playlistForAudioEntity(item);
            if (cached && list) list = PlaylistFactory::offlinePlaylistForPlaylist(list);
            if (!list) continue;
            for (const auto& track : list->allItems())
                if (std::find(joined.begin(), joined.end(), track) == joined.end()) joined.push_back(track);
        }
        if (!joined.empty()) fillSlot(slot, PlaylistFactory::playlistForItems(joined));
        gate->start();
    };
    std::vector<OperationPtr> loads;
    auto server = server_.lock();
    // Cached requests never wait for the server, as their lists keep only offline tracks anyway.
    // Loads that are null or already finished give nothing to wait for.
    if (!offlineMode_ && !cached && server) {
        for (const auto& item : items)
            if (!item->fullyLoadedValue())
                if (auto op = server->loadEntity(item, nullptr); op && !op->isFinished()) loads.push_back(op);
    }
    if (loads.empty()) {
        fillStep();
        return;
    }
    auto retry = platform::BlockOperation::create([fillStep] { onMain(fillStep); });
    retry->setName("retry after load");
    kwx_addDependencies(retry, loads);
    // Queued directly, not through addOperation: chained, it would depend on the request whose
    // gate it is about to start, and both would wait forever.
    operationQueue()->addOperation(retry);
}

// ---- named look-ups

void PlaylistBuilder::addNamed(PlayRequestLibrary::Kind kind, const std::string& name,
                               const std::string& operationName) {
    // The gate keeps the request from running while the look-up is under way. Each match then adds
    // its own load as a further dependency, and the gate is started only after the last of these
    // was added; started earlier, the request could finish before its slots are filled.
    auto gate = makeGate();
    auto request = addOperationNamed(operationName, gate);
    auto repository = repository_.lock();
    if (!repository) {
        gate->start();
        return;
    }
    std::weak_ptr<PlaylistBuilder> weak = weak_from_this();
    // The generation is captured when the request is made. Were slots_ read in the answer, a build
    // started in between would send these matches into the next list.
    repository->fetchNamed(kind, name, [weak, request, gate, generation = slots_](Items found) {
        if (auto self = weak.lock())
            for (const auto& entity : found)
                kwx_addDependency(request, self->addLoadOperationForEntity(entity, generation));
        gate->start();
    });
}

void PlaylistBuilder::addArtistNamed(const std::string& name) {
    addNamed(PlayRequestLibrary::Kind::Artists, name, "fetch artist " + name);
}
void PlaylistBuilder::addAlbumNamed(const std::string& name) {
    addNamed(PlayRequestLibrary::Kind::Albums, name, "fetch album " + name);
}
void PlaylistBuilder::addPlaylistNamed(const std::string& name) {
    addNamed(PlayRequestLibrary::Kind::Playlists, name, "fetch playlist " + name);
}
void PlaylistBuilder::addRadioNamed(const std::string& name) {
    addNamed(PlayRequestLibrary::Kind::RadioStations, name, "fetch radio " + name);
}
void PlaylistBuilder::addPodcastNamed(const std::string& name) {
    addNamed(PlayRequestLibrary::Kind::Podcasts, name, "fetch podcast " + name);
}

}  // namespace tonaric
