// The covers that the now-playing surfaces show: read from the image cache, or loaded into an
// off-screen image view by the image views' cover-art loader, which downloads them into the
// cache (as PNG files, so the desktop can show them by path). Also hands that loader what it
// needs of the application state.
#include "Application/ApplicationState.h"

#include <cstdint>
#include <fstream>

#include "AudioPlayback/NowPlaying/NowPlayingInfo.h"
#include "Cache/FileCache.h"
#include "Application/CoverArt/CoverArtLoading.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/ImageView.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Application/UITweaks.h"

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

class CachedCoverArtworkLoader final : public ArtworkLoader, public std::enable_shared_from_this<CachedCoverArtworkLoader> {
public:
    explicit CachedCoverArtworkLoader(std::weak_ptr<ApplicationState> state) : state_(std::move(state)) {}

    bool hasCachedArtwork(const AudioEntity& item) const override {
        auto url = coverUrl(item);
        auto state = state_.lock();
        return url && state && state->imageCache()->haveEntryForUrl(*url);
    }

    void loadArtwork(const AudioEntity::Ptr& item, std::function<void(ArtworkPtr)> done) override {
        auto state = state_.lock();
        if (!state || !item) {
            done(nullptr);
            return;
        }
        auto cache = state->imageCache();
        if (auto url = coverUrl(*item)) {
            if (auto path = cache->pathToCachedFileForUrl(*url)) {
                platform::DispatchQueue::global(platform::QualityOfService::Background).async([path = *path, done] {
                    auto art = artworkFromCachedPng(path);
                    platform::DispatchQueue::main().async([art, done] { done(art); });
                });
                return;
            }
        }
        // Not cached: an off-screen 100-point view loads it through the image views' loader,
        // which stores the download in the image cache; the view is held until it answers.
        auto view = std::make_shared<platform::ui::ImageView>();
        view->setFrame({0, 0, 100, 100});
        activeImageLoadOps_.push_back(view);
        const std::string address = tonaric_coverArtUrlForAudioEntity(
            *item, {normalizeCoverArtSize(100), normalizeCoverArtSize(100)});
        auto loaded = platform::Url::parse(address);
        std::optional<std::string> file = loaded ? cache->filePathForCachedUrl(*loaded, "png") : std::nullopt;
        std::weak_ptr<CachedCoverArtworkLoader> weak = weak_from_this();
        tonaric_loadCoverArtForAudioEntity(
            *view, *item, nullptr,
            [weak, done, file](platform::ui::ImageView& v, ImagePtr image, bool isPlaceholder) {
                ArtworkPtr art;
                if (image && !isPlaceholder) {
                    auto made = std::make_shared<Artwork>();
                    // At one pixel a point, as the files of the cache are read.
                    made->image = platform::graphics::Image::withBitmap(platform::graphics::Bitmap(image->bitmap()), 1);
                    made->width = made->image->pixelWidth();
                    made->height = made->image->pixelHeight();
                    made->path = file.value_or(std::string());
                    art = made;
                }
                if (auto self = weak.lock()) std::erase_if(self->activeImageLoadOps_, [&](const auto& held) { return held.get() == &v; });
                done(art);
                return false;
            });
    }

    // No theme draws one yet: without a cover nothing is shown.
    ArtworkPtr placeholder() const override { return nullptr; }

private:
    std::optional<platform::Url> coverUrl(const AudioEntity& item) const {
        if (auto own = item.coverArtUrl(); own && !own->empty()) return platform::Url::parse(*own);
        auto state = state_.lock();
        auto harvester = state ? state->mediaHarvester() : nullptr;
        auto url = harvester ? harvester->getCoverArtURL(item.coverArt()) : std::nullopt;
        return url ? platform::Url::parse(*url) : std::nullopt;
    }

    std::weak_ptr<ApplicationState> state_;
    std::vector<std::shared_ptr<platform::ui::ImageView>> activeImageLoadOps_;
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

namespace tonaric {

void ApplicationState::installCoverArtLoading() {
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    TNCoverArt::setTonaricImageCache(imageCache_);
    CoverArtEnvironment environment;
    environment.mediaHarvester = [weak]() -> std::shared_ptr<MediaHarvesterBase> {
        auto self = weak.lock();
        return self ? self->mediaHarvester() : nullptr;
    };
    environment.offlineMode = [weak] {
        auto self = weak.lock();
        return self && self->offlineMode();
    };
    environment.artistImagesFromLastFm = [weak]() -> std::int64_t {
        auto self = weak.lock();
        auto tweaks = self ? self->tweaks() : nullptr;
        return tweaks ? static_cast<std::int64_t>(tweaks->artistImagesFromLastFm()) : 0;
    };
    TNCoverArt::setEnvironment(std::move(environment));
    // Once a server answers pictures with a wrong content type, any picture is taken for the
    // rest of the process.
    connectivityServices_.imageMimeTypeCheck = [](bool check) {
        if (!check) TNCoverArt::tonaric_setDisableImageMimeTypeCheck(true);
    };
}

}  // namespace tonaric
