// Fuzz target over the saved play queue as the player reads it back at start: the input is
// the play-queue file (a property list, XML or binary) of a library with a play-queue record,
// an album and eight tracks ("x-store://AudioEntity/p1" is the record, p2 the album, p3 to
// p10 the tracks). The queue is restored (items that do not resolve left out, positions and
// the shuffle state moved with the others), walked both ways and through its playback order,
// then saved and restored again: the second restore must give the same items, position,
// repeat and shuffle state, since the next start reads what this one wrote.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "AudioPlayback/PlayQueue/PlayQueueState.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace {

using tonaric::AudioEntity;
using tonaric::BasePlaylist;

volatile size_t g_queueSink;

[[noreturn]] void queueFuzzFault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

struct Library {
    std::shared_ptr<platform::ManagedObjectContext> ctx;
    AudioEntity::Ptr record;
};

AudioEntity::Ptr insert(platform::ManagedObjectContext& ctx, tonaric::AudioEntityType type, const std::string& id) {
    auto e = std::static_pointer_cast<AudioEntity>(ctx.insertNewObject(AudioEntity::entityName()));
    e->setEntityTypeValue(static_cast<std::int16_t>(type));
    e->setProviderId(id);
    e->setNameAndSortingForms(id);
    return e;
}

Library& library() {
    static Library lib = [] {
        // The play-queue files go under a scratch home of this process.
        const auto home = std::filesystem::temp_directory_path() / ("tonaric-fuzz-play-queue-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        ::setenv("TONARIC_HOME", home.c_str(), 1);
        auto model = std::make_shared<platform::ManagedObjectModel>();
        tonaric::describeLibraryModel(*model);
        if (!model->finalize().empty()) queueFuzzFault("the library model does not finalize");
        platform::Error error;
        auto store = platform::PersistentStoreCoordinator::open(model, ":memory:", &error);
        if (!store) queueFuzzFault("no in-memory store");
        using CT = platform::ManagedObjectContext::ConcurrencyType;
        Library l;
        l.ctx = platform::ManagedObjectContext::makeChild(CT::PrivateQueue,
                                                          platform::ManagedObjectContext::makeRoot(CT::PrivateQueue, store));
        l.ctx->performAndWait([&] {
            l.record = insert(*l.ctx, tonaric::AudioEntityTypePlayQueue, "");
            auto album = insert(*l.ctx, tonaric::AudioEntityTypeAlbum, "al");
            for (int i = 0; i < 8; ++i) insert(*l.ctx, tonaric::AudioEntityTypeTrack, "t" + std::to_string(i))->addParent(album);
            if (!l.ctx->save()) queueFuzzFault("the library was not saved");
        });
        return l;
    }();
    return lib;
}

struct Restored {
    BasePlaylist::Items items;
    std::uint64_t current = BasePlaylist::kNoIndex;
    bool repeat = false, random = false;
    bool operator==(const Restored&) const = default;
};

Restored restore(tonaric::PlayQueueState& state) {
    state.restorePlayerPlaylist();
    const auto& list = state.playlist();
    if (!list) queueFuzzFault("a restore gave no play list");
    return {list->allItems(), list->currentIndex(), list->repeat(), list->random()};
}

void walk(BasePlaylist& list) {
    size_t n = list.count() + list.allItemsInPlaybackOrder().size() + list.upcomingTrackIndexSequence().size() +
               list.historicTrackIndexSequence().size();
    for (std::uint64_t i = 0; i <= list.count() && list.moveNext(); ++i) n += list.current() != nullptr;
    for (std::uint64_t i = 0; i <= list.count() && list.movePrev(); ++i) n += list.prev() != nullptr;
    n += list.debugDescription().size();
    g_queueSink = g_queueSink + n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Library& lib = library();
    lib.ctx->performAndWait([&] {
        Restored first, again;
        {
            tonaric::PlayQueueState state;
            state.setPlayQueue(lib.record);
            std::ofstream(state.playQueueFilePath(), std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
            first = restore(state);
            // what was read is written back as the player writes it on its next save
            state.saveChangedPlayQueue();
            state.flushPendingWrites();
        }
        {
            tonaric::PlayQueueState state;
            state.setPlayQueue(lib.record);
            again = restore(state);
            walk(*state.playlist());
            state.flushPendingWrites();
        }
        if (!(again == first)) queueFuzzFault("the saved play queue did not restore as it was");
    });
    return 0;
}
