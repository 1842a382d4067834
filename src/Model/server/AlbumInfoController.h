#pragma once
// Album notes and pictures for the album screens: the stored record at once, refreshed from the
// server when it is missing or more than a day old (see ItemInfoController).
//
// Threads: main thread.

#include "Model/objects/AlbumInfo.h"
#include "Model/server/ItemInfoController.h"

namespace tonaric {

class AlbumInfoController final : public ItemInfoController<AlbumInfo> {
public:
    static std::shared_ptr<AlbumInfoController> albumInfoControllerForServer(
        const std::shared_ptr<MediaHarvesterBase>& serverInterface,
        const AudioEntityRepository::Ptr& repository);

    AlbumInfoController(const std::shared_ptr<MediaHarvesterBase>& serverInterface,
                        const AudioEntityRepository::Ptr& repository);

    // Nothing happens without a completion.
    void fetchInfoForAlbum(const EntityPtr& album, Completion completion) { fetchInfo(album, std::move(completion)); }
};

}  // namespace tonaric
