#include "Model/server/AlbumInfoController.h"

namespace tonaric {

AlbumInfoController::AlbumInfoController(const MediaProvider::Ptr& server,
                                         const std::shared_ptr<MediaHarvesterBase>& serverInterface,
                                         const AudioEntityRepository::Ptr& repository)
    : ItemInfoController(server, serverInterface, repository, &AudioEntityRepository::loadInfoForAlbum,
                         &MediaHarvesterBase::getAlbumInfo, "albumInfo") {}

std::shared_ptr<AlbumInfoController> AlbumInfoController::albumInfoControllerForServer(
    const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& serverInterface,
    const AudioEntityRepository::Ptr& repository) {
    return std::make_shared<AlbumInfoController>(server, serverInterface, repository);
}

}  // namespace tonaric
