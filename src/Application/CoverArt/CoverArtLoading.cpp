/*
 * Turns a library item into a picture address and brings that picture into an image view. The item
 * loads choose an address and pass it to tonaric_setImageWithURL, which answers with the
 * placeholder, a file from the image cache or a download. Each load first cancels the view's
 * previous one and then takes its generation number, which the asynchronous results compare before
 * they touch the view. A finished download is shown first, then encoded and written in the
 * background, then registered with the cache on the main thread. The cache, environment, queue and
 * client are shared across the process; operation, timer and generation belong to one view.
 */
#include "Application/CoverArt/CoverArtLoading.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Cache/FileCache.h"
#include "Application/CoverArt/ImageRequestOperation.h"
#include "Categories/StringHelpers.h"
#include "Logging/Log.h"
#include "Model/objects/ArtistInfo.h"
#include "Model/server/MediaHarvesterBase.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Timer.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"

namespace tonaric {

using platform::ui::ImageView;

namespace {

// The accessors take the mutex for the cache, the queue and the client. The environment and the
// MIME switch are read and written without it, so they have to stay on the main thread.
struct CoverArtShared {
    std::mutex mutex;  // the environment and the client may be read by tests from the main thread only,
                       // but the cache reference is also read by the background writers
    std::shared_ptr<FileCache> imageCache;
    CoverArtEnvironment environment;
    bool mimeCheckDisabled = false;
    std::shared_ptr<platform::OperationQueue> queue;
    std::shared_ptr<platform::net::HttpClient> client;
};

CoverArtShared& coverArtShared() {
    static CoverArtShared shared;
    return shared;
}

// What the loader keeps per view, attached to it.
struct CoverArtViewState {
    // Held so that a newer load or a cancel can stop the download.
    std::shared_ptr<ImageRequestOperation> operation;
    std::shared_ptr<platform::Timer> timeout;
    // Written through tonaric_setImageURL alone; the loads here compare against it but do not
    // record their own address.
    std::optional<std::string> imageURL;
    // Raised by each cancel, and so by each load that gets past the recorded-address check.
    std::uint64_t generation = 0;
};

constexpr const char* kCoverArtStateKey = "tonaric.coverArtLoading";

// Creates the state on first access, so even a query or a cancel attaches one. The view shares
// ownership, which keeps the returned reference valid after the local pointer is gone.
CoverArtViewState& coverArtState(ImageView& view) {
    if (auto* state = view.attached<std::shared_ptr<CoverArtViewState>>(kCoverArtStateKey)) return **state;
    auto state = std::make_shared<CoverArtViewState>();
    view.setAttachedValue(kCoverArtStateKey, state);
    return *state;
}

// The old timer is invalidated before it is replaced, so at most one can still act on the view. A
// null timer just stops the current one.
void setCoverArtTimeout(CoverArtViewState& state, std::shared_ptr<platform::Timer> timer) {
    if (state.timeout) state.timeout->invalidate();
    state.timeout = std::move(timer);
}

// Stands in when the caller gives no block; placeholder and picture are treated alike.
void setImageAtOnce(ImageView& view, ImagePtr image, bool) { view.setImage(std::move(image)); }

std::optional<platform::Url> coverArtUrlFromText(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return platform::Url::parse(text);
}

}  // namespace

// ---- shared values

void TNCoverArt::setTonaricImageCache(std::shared_ptr<FileCache> cache) {
    std::lock_guard lock(coverArtShared().mutex);
    coverArtShared().imageCache = std::move(cache);
}

std::shared_ptr<FileCache> TNCoverArt::tonaricImageCache() {
    std::lock_guard lock(coverArtShared().mutex);
    return coverArtShared().imageCache;
}

// Replaces the whole environment in place, so a reference obtained earlier from environment() sees
// the new functions.
void TNCoverArt::setEnvironment(CoverArtEnvironment environment) { coverArtShared().environment = std::move(environment); }
const CoverArtEnvironment& TNCoverArt::environment() { return coverArtShared().environment; }

// Read when a download is set up, so a change affects later downloads and not those already
// queued.
void TNCoverArt::tonaric_setDisableImageMimeTypeCheck(bool disable) { coverArtShared().mimeCheckDisabled = disable; }
bool TNCoverArt::tonaric_disableImageMimeTypeCheck() { return coverArtShared().mimeCheckDisabled; }

// Created on first use under the lock, so two callers cannot end up with two queues and twice the
// download limit.
std::shared_ptr<platform::OperationQueue> TNCoverArt::imageRequestOperationQueue() {
    std::lock_guard lock(coverArtShared().mutex);
    auto& queue = coverArtShared().queue;
    if (!queue) {
        queue = std::make_shared<platform::OperationQueue>("imageRequestOperationQueue");
        queue->setMaxConcurrentOperationCount(6);
    }
    return queue;
}

void TNCoverArt::setHttpClient(std::shared_ptr<platform::net::HttpClient> client) {
    std::lock_guard lock(coverArtShared().mutex);
    coverArtShared().client = std::move(client);
}

std::shared_ptr<platform::net::HttpClient> TNCoverArt::httpClient() {
    std::lock_guard lock(coverArtShared().mutex);
    return coverArtShared().client ? coverArtShared().client : platform::net::HttpClient::shared();
}

// ---- addresses

double normalizeCoverArtSize(double points) {
    // Rounding up to a few sizes lets views of similar size share one address and one cache entry.
    // At scale 2, a side of 80 points becomes 100 and then 200 pixels, while 300 points stays 300
    // and gives 600. A view not yet laid out, with side 0, gets 60 points: a width of 0 would ask
    // for the full size.
    double bucket = points;
    if (points <= 60)
        bucket = 60;
    else if (points <= 100)
        bucket = 100;
    else if (points <= 256)
        bucket = 256;
    return bucket * platform::ui::Screen::main().scale();
}

std::string tonaric_coverArtUrlForAudioEntity(const AudioEntity& item, platform::graphics::Size pixels) {
    const auto& env = TNCoverArt::environment();
    // The artist's medium picture comes first, but only when the tweak is exactly 1 and the
    // address is neither empty nor blacklisted. Otherwise the item's own address is tried, then
    // the server's address for its cover id.
    if (env.artistImagesFromLastFm && env.artistImagesFromLastFm() == 1 && item.type() == AudioEntityTypeArtist) {
        if (auto info = item.object("artistInfo")) {
            std::string medium = info->stringValue("mediumImageUrl");
            if (!medium.empty() && !tn_isBlacklistCoverArtUrl(medium)) return medium;
        }
    }
    if (auto own = item.coverArtUrl(); own && !own->empty()) return *own;
    auto harvester = env.mediaHarvester ? env.mediaHarvester() : nullptr;
    auto id = item.coverArt();
    if (!harvester || !id || id->empty()) return {};
    // Only the width reaches the server; the height of the requested size is not used here.
    auto url = pixels.width != 0 ? harvester->getCoverArtURL(id, pixels.width) : harvester->getCoverArtURL(id);
    return url.value_or(std::string());
}

// ---- loads of an item

void tonaric_loadCoverArtForAudioEntity(ImageView& view, const AudioEntity& item, ImagePtr placeholder,
                                        TNCoverArtCompletion completion) {
    auto cache = TNCoverArt::tonaricImageCache();
    const auto& env = TNCoverArt::environment();
    const bool offline = env.offlineMode && env.offlineMode();

    const auto bounds = view.bounds();
    const platform::graphics::Size pixels{normalizeCoverArtSize(bounds.size.width), normalizeCoverArtSize(bounds.size.height)};
    auto url = coverArtUrlFromText(tonaric_coverArtUrlForAudioEntity(item, pixels));

    // Stays false only when url ends up naming a picture the cache holds.
    bool notCached = false;
    if (url && cache && cache->haveEntryForUrl(*url)) {
        // the sized picture is there
    } else if (auto own = item.coverArtUrl(); own && !own->empty()) {
        // An item with its own address skips the full-size lookup below, which asks the server by
        // cover id.
        notCached = true;
    } else {
        // A full-size picture already in the cache serves a small view too.
        auto harvester = env.mediaHarvester ? env.mediaHarvester() : nullptr;
        auto fullText = harvester ? harvester->getCoverArtURL(item.coverArt()) : std::nullopt;
        auto full = fullText ? coverArtUrlFromText(*fullText) : std::nullopt;
        if (full && cache && cache->haveEntryForUrl(*full))
            url = full;
        else
            notCached = true;
    }
    // Without an address the general load goes straight to the placeholder.
    if (offline && notCached) url.reset();

    // The picture is kept at the size the server was asked for: one that sends a larger one
    // (or a full-size picture from the cache) would otherwise leave every row of a screenful
    // holding a picture of 1536 pixels a side, 9 MB each, and so would each of them waiting
    // to be written to the cache.
    ImageLoadLimits limits;
    // The longer side sets the limit, rounded up so that a fractional size is not cut short: 300.3
    // points at scale 1 gives 301. With sides of 80 and 300 points at scale 2 the limit is 600,
    // unless kMaxCoverSide is lower.
    limits.maxPixelSide = std::min(platform::graphics::kMaxCoverSide,
                                   static_cast<int>(std::ceil(std::max(pixels.width, pixels.height))));
    tonaric_setImageWithURL(
        view, url, std::move(placeholder),
        [completion = std::move(completion)](ImageView& v, ImagePtr image, bool isPlaceholder) {
            // The completion gets its own copy of the image pointer, so the image can still be
            // moved into the fade when it returns false.
            if (completion && completion(v, image, isPlaceholder)) return;
            crossDissolveToImage(v, std::move(image));
        },
        !offline, limits);
}

void tonaric_loadFullsizeCoverArtForAudioEntity(ImageView& view, const AudioEntity& item, ImagePtr placeholder,
                                                double transitionDuration) {
    const auto& env = TNCoverArt::environment();
    const bool offline = env.offlineMode && env.offlineMode();
    // Size zero selects the full-size address. The load below uses the default limits, so the
    // view's bounds play no part.
    auto url = coverArtUrlFromText(tonaric_coverArtUrlForAudioEntity(item, {0, 0}));
    tonaric_setImageWithURL(
        view, url, std::move(placeholder),
        [transitionDuration](ImageView& v, ImagePtr image, bool) {
            if (transitionDuration > 0)
                crossDissolveToImage(v, std::move(image), transitionDuration);
            else
                v.setImage(std::move(image));
        },
        !offline);
}

void tonaric_cancelCoverArtLoading(ImageView& view) { tonaric_cancelImageRequestOperation(view); }

// ---- the general load

void tonaric_cancelImageRequestOperation(ImageView& view) {
    auto& state = coverArtState(view);
    // The generation rises and the slot is emptied before cancel() is called, so a result handler
    // run from inside it would already count as outdated.
    ++state.generation;
    if (auto op = std::exchange(state.operation, nullptr)) op->cancel();
    setCoverArtTimeout(state, nullptr);
}

void tonaric_setImageWithURL(ImageView& view, const std::optional<platform::Url>& url, ImagePtr placeholder,
                             TNSetImageBlock setImageBlock, bool allowNetworkAccess) {
    tonaric_setImageWithURL(view, url, std::move(placeholder), std::move(setImageBlock), allowNetworkAccess, ImageLoadLimits{});
}

void tonaric_setStationIconWithURL(ImageView& view, const std::optional<std::string>& address, ImagePtr placeholder,
                                   TNSetImageBlock setImageBlock) {
    auto url = address ? platform::Url::parse(*address) : std::nullopt;
    // An address without a host or with another scheme, such as file, is turned into no address.
    // The load still runs, so the view's previous load is cancelled and the placeholder appears.
    const bool web = url && (url->scheme() == "http" || url->scheme() == "https") && !url->host().empty();
    tonaric_setImageWithURL(view, web ? url : std::nullopt, std::move(placeholder), std::move(setImageBlock), true,
                            ImageLoadLimits{kStationIconMaxBytes, true});
}

void tonaric_setImageWithURL(ImageView& view, const std::optional<platform::Url>& url, ImagePtr placeholder,
                             TNSetImageBlock setImageBlock, bool allowNetworkAccess, const ImageLoadLimits& limits) {
    auto& state = coverArtState(view);
    // Returns before the cancel: a load already running goes on, and the block is not called.
    if (url && state.imageURL && url->absoluteString() == *state.imageURL) return;
    tonaric_cancelImageRequestOperation(view);
    if (!setImageBlock) setImageBlock = setImageAtOnce;
    if (!url) {
        setImageBlock(view, placeholder, true);
        return;
    }

    // Has to be read after the cancel above, which raises it; a number taken earlier would make
    // this load's own result look outdated.
    const std::uint64_t generation = state.generation;
    auto cache = TNCoverArt::tonaricImageCache();
    const double scale = platform::ui::Screen::main().scale();
    const int maxPixelSide = limits.maxPixelSide;
    // A cached file is used whether or not the network is allowed. The view keeps its present
    // picture during the read, with no placeholder in between.
    if (auto path = cache ? cache->pathToCachedFileForUrl(*url) : std::nullopt) {
        // The read holds the view until it has delivered; a newer load on the view drops it.
        auto strongView = std::static_pointer_cast<ImageView>(view.sharedView());
        platform::DispatchQueue::global(platform::QualityOfService::Background)
            .async([strongView, path = *path, scale, maxPixelSide, generation, block = std::move(setImageBlock)] {
                auto image = platform::graphics::Image::fromFile(path, scale, nullptr, maxPixelSide);
                platform::DispatchQueue::main().async([strongView, image, generation, block] {
                    // Checked on the main thread, where generations change, so no newer load can
                    // slip in between the check and the block.
                    if (coverArtState(*strongView).generation != generation) return;
                    block(*strongView, image, false);
                });
            });
        return;
    }
    if (!allowNetworkAccess) {
        setImageBlock(view, placeholder, true);
        return;
    }

    // Unlike the cache read, a download does not keep the view alive; if the view goes away, the
    // result can still be stored.
    std::weak_ptr<ImageView> weakView = std::static_pointer_cast<ImageView>(view.sharedView());
    // A picture already shown stays for 200 ms, so a quick download replaces it without a flash of
    // the placeholder. An empty view gets no timer and sees the placeholder only if the download
    // fails.
    if (view.image()) {
        setCoverArtTimeout(
            state, platform::Timer::scheduled(std::chrono::milliseconds(200), false,
                                              [weakView, placeholder](platform::Timer& timer) {
                                                  auto v = weakView.lock();
                                                  // Comparing the timer itself rejects one that was
                                                  // replaced or cleared but fires late. The fade
                                                  // bypasses the set-image block, so the caller is not
                                                  // told of this placeholder.
                                                  if (!v || coverArtState(*v).timeout.get() != &timer) return;
                                                  crossDissolveToImage(*v, placeholder);
                                              }));
    }

    // The extension matches the PNG encoding done after the download, whatever format the server
    // sends. Without a cache there is no path and the picture is only shown.
    std::optional<std::string> file = cache ? cache->filePathForCachedUrl(*url, "png") : std::nullopt;
    ImageRequestSettings settings;
    settings.url = *url;
    settings.checkMimeType = !TNCoverArt::tonaric_disableImageMimeTypeCheck();
    settings.scale = scale;
    settings.maxBodyBytes = limits.maxBytes;
    settings.pngOrJpegOnly = limits.pngOrJpegOnly;
    settings.maxPixelSide = maxPixelSide;
    auto operation = ImageRequestOperation::create(TNCoverArt::httpClient(), std::move(settings));
    operation->setQualityOfService(platform::QualityOfService::UserInteractive);
    state.operation = operation;

    const std::string address = url->absoluteString();
    // Set before the operation is queued, since it may finish soon after. The cache and path are
    // captured here, so a later change of the shared cache does not redirect this result.
    operation->setResultHandler([weakView, generation, placeholder, block = std::move(setImageBlock), cache, file,
                                 address, url = *url](ImagePtr image, const std::optional<platform::Error>& error) {
        auto v = weakView.lock();
        auto* state = v ? &coverArtState(*v) : nullptr;
        const bool current = state && state->generation == generation;
        // Failures are logged even for an outdated load, but only the current one may put the
        // placeholder into the view.
        if (error || !image) {
            TN_LOG("imgload", kLogError, "[E] Download error: %s (%s)", address.c_str(),
                   error ? error->description().c_str() : "no image");
            if (!current) return;
            state->operation = nullptr;
            setCoverArtTimeout(*state, nullptr);
            block(*v, placeholder, true);
            return;
        }
        if (current) {
            // Stopped before the picture is shown, or the pending placeholder could fade in over
            // it.
            setCoverArtTimeout(*state, nullptr);
            block(*v, image, false);
        }
        // Does not depend on the generation: a picture that arrives after the view moved on is
        // still stored for the next request.
        if (cache && file) {
            platform::DispatchQueue::global(platform::QualityOfService::Background).async([image, cache, file, url] {
                platform::Error writeError;
                auto png = image->pngData(&writeError);
                // Nothing is written when encoding fails. The atomic write keeps a half-written
                // file from appearing under the final path.
                const bool written = png && platform::files::writeFileAtomically(*file, *png, &writeError);
                platform::DispatchQueue::main().async([cache, file, url, written, writeError] {
                    // Captured values are const in this lambda, so a copy is needed for
                    // populateCacheForUrl to fill in. Registration is tried only after a
                    // successful write; otherwise the encoding or write error is logged.
                    platform::Error error = writeError;
                    if (!written || !cache->populateCacheForUrl(url, *file, &error))
                        TN_LOG("imgload", kLogError, "[E] imageCache:populateCacheForUrl: failed with error %s",
                               error.description().c_str());
                });
            });
        }
        if (current) state->operation = nullptr;
    });
    TNCoverArt::imageRequestOperationQueue()->addOperation(operation);
}

// The closure holds the view by reference, so the view must still exist whenever the transition
// runs it.
void crossDissolveToImage(ImageView& view, ImagePtr image, double duration) {
    platform::ui::Animation::transition(view, duration, "crossDissolve",
                                        [&view, image = std::move(image)] { view.setImage(image); });
}

std::optional<std::string> tonaric_imageURL(ImageView& view) { return coverArtState(view).imageURL; }
void tonaric_setImageURL(ImageView& view, std::optional<std::string> url) { coverArtState(view).imageURL = std::move(url); }
std::shared_ptr<platform::Operation> tonaric_imageRequestOperation(ImageView& view) { return coverArtState(view).operation; }
bool tonaric_hasImageDownloadTimeout(ImageView& view) {
    auto& state = coverArtState(view);
    // A one-shot timer stays in its slot after firing, so its presence alone does not mean that it
    // is still running.
    return state.timeout && state.timeout->isValid();
}

}  // namespace tonaric
