#pragma once
// Pictures of library items loaded into image views: the address for the item and the view's
// size, the image cache first, a download otherwise (when the app may go to the network),
// the downloaded picture stored in the image cache as PNG and faded into the view.
//
// The shared values (image cache, MIME check, the request queue) are set by the application
// core; everything per view is attached to the view and released with it.
//
// Each view counts its loads: a new load or a cancel starts a new generation, and a result
// of an earlier generation (a download or a cache read) is dropped, so of two loads on one
// view the second always wins.
//
// Downloads verify TLS like every other request of the app: the chain and host name, or,
// for the selected server's own addresses, exactly the certificate the user pinned.
//
// Threads: every function here is called on the main thread, and every set-image block,
// cache registration and change of a view's operation or timer happens there. Cache reads
// and PNG writes run on the global background queue; downloads on the shared image request
// queue (at most 6 at once).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Model/objects/AudioEntity.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Url.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/ui/ImageView.h"

namespace platform::net {
class HttpClient;
}

namespace tonaric {

class FileCache;
class MediaHarvesterBase;

using platform::graphics::ImagePtr;

// Receives every result of a load: the view, the image and YES when it is the placeholder.
using TNSetImageBlock = std::function<void(platform::ui::ImageView& view, ImagePtr image, bool isPlaceholder)>;
// Offered every result of a cover-art load first; returns true when it has shown the image.
using TNCoverArtCompletion = std::function<bool(platform::ui::ImageView& view, ImagePtr image, bool isPlaceholder)>;

// What the application core supplies to the loader.
struct CoverArtEnvironment {
    std::function<std::shared_ptr<MediaHarvesterBase>()> mediaHarvester;  // the selected server's, or none
    std::function<bool()> offlineMode;                                    // the last reported offline state
    std::function<std::int64_t()> artistImagesFromLastFm;                 // the tweak's value
};

class TNCoverArt {
public:
    static void setTonaricImageCache(std::shared_ptr<FileCache> cache);
    static std::shared_ptr<FileCache> tonaricImageCache();
    static void setEnvironment(CoverArtEnvironment environment);
    static const CoverArtEnvironment& environment();
    // Off only for servers that answer pictures with a wrong content type.
    static void tonaric_setDisableImageMimeTypeCheck(bool disable);
    static bool tonaric_disableImageMimeTypeCheck();
    // The shared download queue, at most 6 downloads at once.
    static std::shared_ptr<platform::OperationQueue> imageRequestOperationQueue();
    // The client the downloads go through (the app's shared client unless set).
    static void setHttpClient(std::shared_ptr<platform::net::HttpClient> client);
    static std::shared_ptr<platform::net::HttpClient> httpClient();
    // The time-out timer's delay before the placeholder replaces a shown picture.
    static constexpr double kPlaceholderDelay = 0.2;
};

// One view dimension in points to the requested pixels: 60, 100 or 256 points for views up
// to that size, larger ones as they are, times the main screen's scale.
double normalizeCoverArtSize(double points);

// The address of an item's picture for a size in pixels (a zero width: full size); empty
// when there is none.
std::string tonaric_coverArtUrlForAudioEntity(const AudioEntity& item, platform::graphics::Size pixels);

// The picture sized for the view's bounds, and kept no larger whatever the server sends;
// results cross-dissolve over 0.5 s unless the completion shows them itself.
void tonaric_loadCoverArtForAudioEntity(platform::ui::ImageView& view, const AudioEntity& item, ImagePtr placeholder,
                                        TNCoverArtCompletion completion = {});
// The full-size picture; results cross-dissolve over `transitionDuration`, or are set at
// once when it is 0 or less.
void tonaric_loadFullsizeCoverArtForAudioEntity(platform::ui::ImageView& view, const AudioEntity& item,
                                                ImagePtr placeholder, double transitionDuration = 0.3);
void tonaric_cancelCoverArtLoading(platform::ui::ImageView& view);

// The general load of an address: the cache, else (when allowed) a download; no address
// gives the placeholder. Without a block the result is set at once.
void tonaric_setImageWithURL(platform::ui::ImageView& view, const std::optional<platform::Url>& url,
                             ImagePtr placeholder, TNSetImageBlock setImageBlock, bool allowNetworkAccess);
// The same with limits on what is taken from the network: the largest body, whether only
// PNG and JPEG pictures are decoded, and the largest side in pixels a picture is kept at (one
// with a longer side is read down to it).
struct ImageLoadLimits {
    std::size_t maxBytes = 32 * 1024 * 1024;
    bool pngOrJpegOnly = false;
    int maxPixelSide = platform::graphics::kMaxCoverSide;
};
void tonaric_setImageWithURL(platform::ui::ImageView& view, const std::optional<platform::Url>& url,
                             ImagePtr placeholder, TNSetImageBlock setImageBlock, bool allowNetworkAccess,
                             const ImageLoadLimits& limits);
// A radio station's icon from the directory: an outside address, so only an absolute http(s)
// one is fetched, at most 1 MiB, and only a PNG or JPEG is shown; anything else keeps the
// placeholder.
inline constexpr std::size_t kStationIconMaxBytes = 1024 * 1024;
void tonaric_setStationIconWithURL(platform::ui::ImageView& view, const std::optional<std::string>& address,
                                   ImagePtr placeholder, TNSetImageBlock setImageBlock);
inline void tonaric_setImageWithURL(platform::ui::ImageView& view, const std::optional<platform::Url>& url,
                                    bool allowNetworkAccess) {
    tonaric_setImageWithURL(view, url, nullptr, nullptr, allowNetworkAccess);
}

// Cancels the view's download and its time-out timer; a cache read in flight is dropped too.
void tonaric_cancelImageRequestOperation(platform::ui::ImageView& view);
// Sets the image with a cross-dissolve.
void crossDissolveToImage(platform::ui::ImageView& view, ImagePtr image, double duration = 0.5);

// A recorded address: a load of exactly this address does nothing.
std::optional<std::string> tonaric_imageURL(platform::ui::ImageView& view);
void tonaric_setImageURL(platform::ui::ImageView& view, std::optional<std::string> url);
// The download running for the view, or none; whether the view has a time-out timer running.
std::shared_ptr<platform::Operation> tonaric_imageRequestOperation(platform::ui::ImageView& view);
bool tonaric_hasImageDownloadTimeout(platform::ui::ImageView& view);

}  // namespace tonaric
