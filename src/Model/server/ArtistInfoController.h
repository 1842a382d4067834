#pragma once
// Artist biographies, pictures and similar artists for the artist screens: the stored record
// at once, refreshed from the server when it is missing or more than a day old (see
// ItemInfoController).
//
// Threads: main thread.

#include <vector>

#include "Model/objects/ArtistInfo.h"
#include "Model/server/ItemInfoController.h"

namespace tonaric {

class ArtistInfoController final : public ItemInfoController<ArtistInfo> {
public:
    using SimilarArtistsCompletion =
        std::function<void(const RecordPtr& info, const std::vector<EntityPtr>& artists, const OptionalError& error)>;

    static std::shared_ptr<ArtistInfoController> artistInfoControllerForServer(
        const std::shared_ptr<MediaHarvesterBase>& serverInterface,
        const AudioEntityRepository::Ptr& repository);

    ArtistInfoController(const std::shared_ptr<MediaHarvesterBase>& serverInterface,
                         const AudioEntityRepository::Ptr& repository);

    // Nothing happens without a completion.
    void fetchInfoForArtist(const EntityPtr& artist, Completion completion) { fetchInfo(artist, std::move(completion)); }
    // The library's artists among the record's similar artists; without a record an empty
    // list at once. Nothing happens without a completion.
    void fetchSimilarArtistsUsingArtistInfo(const RecordPtr& info, SimilarArtistsCompletion completion);
};

}  // namespace tonaric
