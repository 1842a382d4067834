// The covers that the now-playing surfaces show: read from the image cache, or fetched through
// the server's cover-art address into it (as a PNG file, so the desktop can show it by path).
#include "Application/ApplicationState.h"

#include <cstdint>
#include <fstream>

#include "AudioPlayback/NowPlaying/NowPlayingInfo.h"
#include "Cache/FileCache.h"
#include "Cache/requests/CacheRequestManager.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterBase.h"

namespace tonaric {

namespace {

// The PNG file's size from its header; 0 by 0 when it is not a PNG file.
ArtworkPtr artworkFromCachedPng(const std::string& path) {
    auto art = std::make_shared<Artwork>();
    art->path = path;
    unsigned char head[24] = {};
    std::ifstream in(path, std::ios::binary);
    if (in.read(reinterpret_cast<char*>(head), sizeof head) && head[1] == 'P' && head[2] == 'N' && head[3] == 'G') {
        auto be32 = [&](int at) {
            return static_cast<int>((std::uint32_t(head[at]) << 24) | (std::uint32_t(head[at + 1]) << 16) |
                                    (std::uint32_t(head[at + 2]) << 8) | std::uint32_t(head[at + 3]));
        };
        art->width = be32(16);
        art->height = be32(20);
    }
    return art;
}

class CachedCoverArtworkLoader final : public ArtworkLoader {
public:
    explicit CachedCoverArtworkLoader(std::weak_ptr<ApplicationState> state) : state_(std::move(state)) {}

    bool hasCachedArtwork(const AudioEntity& item) const override {
        auto url = coverUrl(item);
        auto state = state_.lock();
        return url && state && state->imageCache()->haveEntryForUrl(*url);
    }

    void loadArtwork(const AudioEntity::Ptr& item, std::function<void(ArtworkPtr)> done) override {
        auto state = state_.lock();
        auto url = item ? coverUrl(*item) : std::nullopt;
        if (!state || !url) {
            done(nullptr);
            return;
        }
        if (auto path = state->imageCache()->pathToCachedFileForUrl(*url)) {
            done(artworkFromCachedPng(*path));
            return;
        }
        auto manager = state->cacheRequestManager();
        const bool started = manager && manager->startCoverArtDownload(item, [done](std::optional<std::string> path) {
            done(path ? artworkFromCachedPng(*path) : nullptr);
        });
        if (!started) done(nullptr);
    }

    // No theme draws one yet: without a cover nothing is shown.
    ArtworkPtr placeholder() const override { return nullptr; }

private:
    std::optional<platform::Url> coverUrl(const AudioEntity& item) const {
        auto state = state_.lock();
        auto harvester = state ? state->mediaHarvester() : nullptr;
        auto url = harvester ? harvester->getCoverArtURL(item.coverArt()) : std::nullopt;
        return url ? platform::Url::parse(*url) : std::nullopt;
    }

    std::weak_ptr<ApplicationState> state_;
};

}  // namespace

void ApplicationState::installNowPlayingHelpers() {
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    auto info = NowPlayingInfo::sharedInstance();
    info->setArtworkLoader(std::make_shared<CachedCoverArtworkLoader>(weak));
    info->setParentResolver([weak](const AudioEntity::Ptr& item) {
        auto self = weak.lock();
        if (auto repository = self ? self->audioEntityRepository() : nullptr) repository->resolveParentObjectsForAudioEntity(item);
    });
}

}  // namespace tonaric
