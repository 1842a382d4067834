/*
 * Binds the shared information fetch to artists through a loader, a server request and a relation
 * name, and turns the similar artist ids of a fetched record into the library's own artists.
 */
#include "Model/server/ArtistInfoController.h"

namespace tonaric {

ArtistInfoController::ArtistInfoController(const std::shared_ptr<MediaHarvesterBase>& serverInterface,
                                           const AudioEntityRepository::Ptr& repository)
    : ItemInfoController(serverInterface, repository, &AudioEntityRepository::loadInfoForArtist,
                         &MediaHarvesterBase::getArtistInfo, "artistInfo") {}

std::shared_ptr<ArtistInfoController> ArtistInfoController::artistInfoControllerForServer(
    const std::shared_ptr<MediaHarvesterBase>& serverInterface,
    const AudioEntityRepository::Ptr& repository) {
    return std::make_shared<ArtistInfoController>(serverInterface, repository);
}

void ArtistInfoController::fetchSimilarArtistsUsingArtistInfo(const RecordPtr& info,
                                                              SimilarArtistsCompletion completion) {
    if (!completion) return;
    // No record is not an error: the completion runs before this method returns, with an empty
    // list.
    if (!info) {
        completion(nullptr, {}, std::nullopt);
        return;
    }
    // The repository is held weakly and may be gone after a server switch; the caller then gets
    // its record back with the error.
    auto repository = audioEntityRepository();
    if (!repository) {
        completion(info, {}, itemInfoLibraryGoneError());
        return;
    }
    // A record without similar ids still goes through the repository, with an empty list.
    repository->loadArtistsWithIds(info->similarArtistIds().value_or(std::vector<std::string>{}),
                                   [info, completion](AudioEntityRepository::Items artists) {
                                       completion(info, artists, std::nullopt);
                                   });
}

}  // namespace tonaric
