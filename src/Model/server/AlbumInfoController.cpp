/*
 * Binds the shared information fetch to albums: the constructor gives ItemInfoController the
 * repository loader, the server request and the "albumInfo" relation, from which the current
 * record is read when a request fails or cannot be made.
 */
#include "Model/server/AlbumInfoController.h"

namespace tonaric {

AlbumInfoController::AlbumInfoController(const std::shared_ptr<MediaHarvesterBase>& serverInterface,
                                         const AudioEntityRepository::Ptr& repository)
    : ItemInfoController(serverInterface, repository, &AudioEntityRepository::loadInfoForAlbum,
                         &MediaHarvesterBase::getAlbumInfo, "albumInfo") {}

std::shared_ptr<AlbumInfoController> AlbumInfoController::albumInfoControllerForServer(
    const std::shared_ptr<MediaHarvesterBase>& serverInterface,
    const AudioEntityRepository::Ptr& repository) {
    return std::make_shared<AlbumInfoController>(serverInterface, repository);
}

}  // namespace tonaric
