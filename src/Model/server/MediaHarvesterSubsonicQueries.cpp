// Queries that bring items the caller then looks up in the library: the items go to the
// browse consumer as one batch, and the caller hears of their ids only once the consumer has
// stored them.
//
// Threads: main thread (the request callbacks and the batch's end run there).

#include "Categories/ValueCoercion.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/SubsonicResponse.h"

namespace tonaric {

using platform::QualityOfService;
using platform::Value;

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_loadRandomSongs(std::uint64_t count,
                                                                              const OptionalId& musicFolderId,
                                                                              std::uint64_t fromYear, std::uint64_t toYear,
                                                                              const OptionalId& genre,
                                                                              ResultCompletion completion) {
    SubsonicViewParams params;
    params.number("size", static_cast<std::int64_t>(count));
    if (musicFolderId && !musicFolderId->empty()) params.text("musicFolderId", *musicFolderId);
    if (genre && !genre->empty()) params.text("genre", *genre);
    params.optionalNumber("fromYear", static_cast<std::int64_t>(fromYear));
    params.optionalNumber("toYear", static_cast<std::int64_t>(toYear));

    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    auto op = opq_createSubsonicViewOperation(
        "getRandomSongs", activeServerAddress(), params.value(), QualityOfService::UserInitiated,
        [weak, musicFolderId, completion](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            platform::Array songs = arrayFromKeyPath("subsonic-response.randomSongs.song", reply);
            platform::Array ids;
            for (const Value& song : songs)
                if (auto id = stringify(song["id"]); id && !id->empty()) ids.push_back(Value(*id));
            auto consumer = self->browseMediaConsumer();
            if (!consumer) {
                if (completion) completion(Value(std::move(ids)), std::nullopt);
                return;
            }
            consumer->harvesterWillBeginBatchOperation(*self);
            consumer->harvesterBatchFoundSongs(*self, songs, musicFolderId);
            // The ids are told only once the library holds their songs.
            consumer->harvesterDidFinishBatchOperation(*self, nullptr, [completion, ids = std::move(ids)]() mutable {
                if (completion) completion(Value(std::move(ids)), std::nullopt);
            });
        },
        [weak, completion](const platform::Error& e) {
            if (auto self = weak.lock())
                if (auto consumer = self->browseMediaConsumer()) consumer->harvesterBatchUpdateOperationFailed(*self, e);
            if (completion) completion(Value(), e);
        });
    enqueue(op);
    return op;
}

}  // namespace tonaric
