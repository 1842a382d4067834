/*
 * Makes, finds and copies shared images, backed by one process-wide registry. A maker fills in a
 * new object and hands it to registered(), which gives it a reference and returns it as const, so
 * fields are set before that call. A variant of an image starts as a derived() copy that shares
 * the pixels, gets its changed fields and is registered in turn. Lookup by name tries live images
 * first, then folders, built-in files and named icons, and caches what it loads. The registry's
 * mutex is not recursive, so it must be free whenever registered() runs or the last owner of an
 * image lets go.
 */
#include "platform/graphics/Image.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include "platform/foundation/Files.h"
#include "platform/graphics/ImageCodecSupport.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/KitLog.h"
#include "platform/graphics/NamedIcons.h"

namespace platform::graphics {

namespace {

// One mutex guards every field but nextRef, which is atomic and is counted up before the lock is
// taken. byRef and assets hold weak pointers, so being listed keeps no image alive.
struct ImageRegistry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<const Image>, std::less<>> byRef;
    std::atomic<unsigned long long> nextRef{1};
    std::vector<std::filesystem::path> folders;
    std::map<std::string, std::string_view, std::less<>> bundled;
    // Keyed by the bare asset name, without scale or suffix. An expired entry counts as absent and
    // the asset is loaded again.
    std::map<std::string, std::weak_ptr<const Image>> assets;
    // Decoded symbols, kept: there are a few dozen, each handed out at many sizes.
    std::map<std::string, std::shared_ptr<const Image>> symbols;
    std::set<std::string> reportedMissing;
    double preferredScale = 3;
};

ImageRegistry& imageRegistry() {
    static ImageRegistry registry;
    return registry;
}

// Gives bitmap() something to return by reference when an image has no pixels.
const Bitmap& emptyBitmap() {
    static const Bitmap empty;
    return empty;
}

}  // namespace

Image::Image() = default;

Image::~Image() {
    // A copy from derived() that was never registered has no reference and so no entry to remove.
    if (ref_.empty()) return;
    auto& r = imageRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.byRef.find(ref_);
    // The last owner is gone by now, so this image's own weak pointer has expired. References are
    // not reused, so the entry found is this image's.
    if (it != r.byRef.end() && it->second.expired()) r.byRef.erase(it);
}

std::shared_ptr<const Image> Image::registered(std::shared_ptr<Image> image) {
    auto& r = imageRegistry();
    image->ref_ = "img-" + std::to_string(r.nextRef++);
    std::lock_guard lock(r.mutex);
    // The entry is weak: the caller's pointer is what keeps the image alive.
    r.byRef[image->ref_] = image;
    return image;
}

std::shared_ptr<const Image> Image::lookup(std::string_view ref) {
    auto& r = imageRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.byRef.find(ref);
    // lock() also gives null in the short time between the last owner letting go and the
    // destructor erasing the entry.
    return it == r.byRef.end() ? nullptr : it->second.lock();
}

std::shared_ptr<const Image> Image::withBitmap(Bitmap bitmap, double scale, ImageOrientation orientation) {
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<Image> image(new Image());
    // Read the size before the next line moves the bitmap away.
    image->pixelSize_ = {bitmap.width(), bitmap.height()};
    image->bitmap_ = std::make_shared<const Bitmap>(std::move(bitmap));
    // size() divides by the scale, so zero, a negative number or NaN becomes 1.
    image->scale_ = scale > 0 ? scale : 1;
    image->orientation_ = orientation;
    return registered(std::move(image));
}

std::shared_ptr<const Image> Image::decode(std::string_view bytes, double scale, Error* error, int maxPixelSide) {
    try {
        // The share of the source width that was kept. A picture 4000 pixels wide at scale 2, read
        // down to 1000, gives 0.25 and so scale 0.5: 1000 / 0.5 is 2000 points, the same as 4000 /
        // 2.
        double keptWidth = 1;
        auto bitmap = decodeImage(bytes, error, maxPixelSide, &keptWidth);
        if (!bitmap) return nullptr;
        // A picture read smaller keeps its size in points: it only has fewer pixels per point.
        return withBitmap(std::move(*bitmap), (scale > 0 ? scale : 1) * keptWidth);
    } catch (const std::bad_alloc&) {
        // The same code as codec::kTooLarge, here without a reason text.
        if (error) *error = Error(kImageCodecErrorDomain, 4);
        kitLog(KitLogLevel::Error, "not enough memory for a picture of " + std::to_string(bytes.size()) + " bytes");
        return nullptr;
    }
}

std::shared_ptr<const Image> Image::fromFile(const std::filesystem::path& path, double scale, Error* error,
                                             int maxPixelSide) {
    // A file larger than any picture we read is not read into memory at all.
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(path, sizeError);
    // If the size cannot be found out, this check is skipped and the read below decides.
    if (!sizeError && size > kMaxImageBytes) {
        codec::fail(error, codec::kTooLarge, path.string() + " has " + std::to_string(size) + " bytes, more than any picture");
        return nullptr;
    }
    auto bytes = platform::files::readFile(path, error);
    if (!bytes) return nullptr;
    return decode(*bytes, scale, error, maxPixelSide);
}

std::shared_ptr<const Image> Image::filled(const Color& color, Size points, double scale) {
    if (scale <= 0) scale = 1;
    // Part of a pixel counts as a whole one, and size() is worked out from pixels: 10.2 points at
    // scale 2 make 21 pixels, which read back as 10.5 points.
    Bitmap bitmap(static_cast<int>(std::ceil(points.width * scale)), static_cast<int>(std::ceil(points.height * scale)));
    bitmap.fill(color, Bitmap::Blend::Copy);
    return withBitmap(std::move(bitmap), scale);
}

// Pixels still to be drawn, shared by an image and its derived copies, so one drawing serves them
// all.
struct Image::DrawnPixels {
    std::once_flag once;
    std::function<Bitmap()> draw;
    Bitmap pixels;

    const Bitmap& get() {
        // Other threads that ask meanwhile wait for the drawing to end. If draw throws, the flag
        // stays unset and draw is kept, so the next call tries again.
        std::call_once(once, [this] {
            pixels = draw();
            draw = nullptr;  // what it held for the drawing goes with it
        });
        return pixels;
    }
};

std::shared_ptr<const Image> Image::drawnWhenNeeded(Size points, double scale, std::function<Bitmap()> draw) {
    std::shared_ptr<Image> image(new Image());
    image->scale_ = scale > 0 ? scale : 1;
    // Worked out now so that size() and the pixel counts answer without drawing. They keep using
    // these numbers afterwards, because bitmap_ stays null.
    image->pixelSize_ = {static_cast<int>(std::ceil(points.width * image->scale_)),
                         static_cast<int>(std::ceil(points.height * image->scale_))};
    image->drawn_ = std::make_shared<DrawnPixels>();
    image->drawn_->draw = std::move(draw);
    return registered(std::move(image));
}

std::shared_ptr<const Image> Image::snapshot(Size points, double scale, std::string frozenTree) {
    std::shared_ptr<Image> image(new Image());
    image->scale_ = scale > 0 ? scale : 1;
    // Rounded to the nearest pixel, not up as for drawn images: 10.2 points at scale 2 make 20
    // pixels here.
    image->pixelSize_ = {static_cast<int>(std::lround(points.width * image->scale_)),
                         static_cast<int>(std::lround(points.height * image->scale_))};
    // Being a snapshot depends on this pointer, not on the text, so an empty tree still makes a
    // snapshot.
    image->snapshotTree_ = std::make_shared<const std::string>(std::move(frozenTree));
    return registered(std::move(image));
}

void Image::addAssetFolder(const std::filesystem::path& folder) {
    auto& r = imageRegistry();
    std::lock_guard lock(r.mutex);
    r.folders.push_back(folder);
}

void Image::setAssetFolders(std::vector<std::filesystem::path> folders) {
    auto& r = imageRegistry();
    std::lock_guard lock(r.mutex);
    r.folders = std::move(folders);
    // Names are searched again in the new folders. The entries are weak, so images already handed
    // out stay valid and clearing destroys none under the lock.
    r.assets.clear();
    r.reportedMissing.clear();
}

// Returns a copy, so callers can search the disk without holding the lock. An empty environment
// variable counts as unset.
std::vector<std::filesystem::path> Image::assetFolders() {
    auto& r = imageRegistry();
    std::vector<std::filesystem::path> folders;
    if (const char* env = std::getenv("TONARIC_ASSETS"); env && *env) folders.emplace_back(env);
    std::lock_guard lock(r.mutex);
    folders.insert(folders.end(), r.folders.begin(), r.folders.end());
    return folders;
}

void Image::addBundledAssets(const std::vector<BundledAsset>& files) {
    auto& r = imageRegistry();
    std::lock_guard lock(r.mutex);
    // A later file of the same name replaces the earlier one.
    for (const auto& file : files) r.bundled.insert_or_assign(std::string(file.fileName), file.bytes);
    // A name looked up before its asset was built in is found from now on.
    r.reportedMissing.clear();
}

void Image::setPreferredAssetScale(double scale) {
    auto& r = imageRegistry();
    std::lock_guard lock(r.mutex);
    // Affects later searches; an asset still alive is returned from the cache at the scale it was
    // loaded with.
    r.preferredScale = scale > 0 ? scale : 1;
}

namespace {
// An asset name may name a picture in a sub-folder of the asset folders ("appicons/blue/x"),
// but never leave them: no empty, "." or ".." part, no leading slash, no backslash.
bool isSafeAssetName(const std::string& name) {
    if (name.empty() || name.find('\\') != std::string::npos) return false;
    std::size_t start = 0;
    // Takes the name apart at each slash: "appicons/blue/x" gives "appicons", "blue" and "x". A
    // leading, doubled or trailing slash shows up as an empty part.
    for (;;) {
        const auto end = name.find('/', start);
        const auto part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Two dots anywhere in a part are refused, so "a..b" is too.
        if (part.empty() || part == "." || part == ".." || part.find("..") != std::string::npos) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}
}  // namespace

std::shared_ptr<const Image> Image::named(const std::string& name) {
    auto& r = imageRegistry();
    double preferred;
    {
        std::lock_guard lock(r.mutex);
        if (auto it = r.assets.find(name); it != r.assets.end())
            if (auto image = it->second.lock()) return image;
        preferred = r.preferredScale;
    }
    if (!isSafeAssetName(name)) {
        kitLog(KitLogLevel::Error, "no image asset may be named \"" + name + "\"");
        return nullptr;
    }
    std::vector<std::pair<std::string, double>> candidates;
    // Scales up to the preferred one come first, largest first, then the larger ones, smallest
    // first, and the plain file last. Preferred 3 gives 3, 2, 1; preferred 2 or 1 gives 2, 3, 1.
    for (int s : {3, 2}) {
        if (s <= preferred) candidates.push_back({name + "@" + std::to_string(s) + "x.png", s});
    }
    for (int s : {2, 3}) {
        if (s > preferred) candidates.push_back({name + "@" + std::to_string(s) + "x.png", s});
    }
    candidates.push_back({name + ".png", 1});
    // The loaded image is already const and registered, so the name goes on a copy with its own
    // reference. The lock is taken after registered() has released it.
    auto remember = [&](std::shared_ptr<const Image> loaded) {
        auto named = loaded->derived();
        named->name_ = name;
        auto image = registered(std::move(named));
        std::lock_guard lock(r.mutex);
        r.assets[name] = image;
        return image;
    };
    for (const auto& folder : assetFolders()) {
        for (const auto& [file, scale] : candidates) {
            std::error_code ec;
            auto path = folder / file;
            // With the error code, a path that cannot be examined is passed over instead of
            // throwing.
            if (!std::filesystem::is_regular_file(path, ec)) continue;
            Error error;
            auto loaded = fromFile(path, scale, &error);
            // A file that exists but cannot be read ends the search: no other scale, folder or
            // built-in asset stands in for it.
            if (!loaded) {
                kitLog(KitLogLevel::Error, "image asset " + path.string() + " cannot be read: " + error.description());
                return nullptr;
            }
            return remember(std::move(loaded));
        }
    }
    for (const auto& [file, scale] : candidates) {
        std::string_view bytes;
        {
            // Held just to copy the view out; decoding registers an image and needs the mutex
            // itself.
            std::lock_guard lock(r.mutex);
            auto it = r.bundled.find(file);
            if (it == r.bundled.end()) continue;
            bytes = it->second;
        }
        Error error;
        auto loaded = decode(bytes, scale, &error);
        if (!loaded) {
            kitLog(KitLogLevel::Error, "built-in image asset " + file + " cannot be read: " + error.description());
            return nullptr;
        }
        return remember(std::move(loaded));
    }
    if (auto icon = namedIconFile(name, preferred)) {
        Error error;
        auto loaded = decode(icon->bytes, icon->scale, &error);
        if (!loaded) {
            kitLog(KitLogLevel::Error, "the named icon " + name + " cannot be read: " + error.description());
            return nullptr;
        }
        // The template mode set here survives because derived() copies the rendering mode.
        return remember(loaded->withRenderingMode(ImageRenderingMode::AlwaysTemplate));
    }
    reportMissing("no image asset named \"" + name + "\"", name);
    return nullptr;
}

void Image::reportMissing(const std::string& message, const std::string& key) {
    auto& r = imageRegistry();
    bool first;
    {
        std::lock_guard lock(r.mutex);
        // Testing and marking are one step under the lock, so two threads cannot both be first for
        // a key.
        first = r.reportedMissing.insert(key).second;
    }
    if (first) kitLog(KitLogLevel::Warning, message);
}

std::shared_ptr<const Image> Image::systemNamed(const std::string& name, double pointSize) {
    // Written this way round so that NaN also falls back to the default.
    if (!(pointSize > 0)) pointSize = kDefaultSymbolPointSize;
    auto& r = imageRegistry();
    // The prefix keeps a missing symbol apart from a missing asset of the same name, so each gets
    // its own warning.
    const std::string key = "symbol:" + name;
    std::shared_ptr<const Image> drawn;
    {
        std::lock_guard lock(r.mutex);
        if (auto it = r.symbols.find(name); it != r.symbols.end()) drawn = it->second;
    }
    if (!drawn) {
        // The finest drawing, since a symbol is scaled to the size of its font.
        auto file = systemSymbolFile(name, 3);
        if (!file) {
            reportMissing("no system symbol named \"" + name + "\"", key);
            return nullptr;
        }
        Error error;
        drawn = decode(file->bytes, file->scale, &error);
        if (!drawn) {
            kitLog(KitLogLevel::Error, "the system symbol " + name + " cannot be read: " + error.description());
            return nullptr;
        }
        std::lock_guard lock(r.mutex);
        r.symbols[name] = drawn;
    }
    auto symbol = drawn->derived();
    // Replaces the file's own scale so that the longer side measures pointSize: 72 x 60 pixels at
    // 18 points give scale 4 and a size of 18 x 15 points.
    symbol->scale_ = std::max(symbol->pixelWidth(), symbol->pixelHeight()) / pointSize;
    symbol->renderingMode_ = ImageRenderingMode::AlwaysTemplate;
    symbol->name_ = name;
    return registered(std::move(symbol));
}

Size Image::size() const {
    // These orientations are quarter turns, so the sides swap: 300 x 200 pixels at scale 2 turned
    // Right measure 100 x 150 points.
    double w = pixelWidth() / scale_, h = pixelHeight() / scale_;
    switch (orientation_) {
        case ImageOrientation::Left:
        case ImageOrientation::Right:
        case ImageOrientation::LeftMirrored:
        case ImageOrientation::RightMirrored: return {h, w};
        default: return {w, h};
    }
}

const std::string& Image::snapshotTree() const {
    static const std::string empty;
    return snapshotTree_ ? *snapshotTree_ : empty;
}

const Bitmap& Image::bitmap() const {
    // With neither pixels nor a drawing, as in a snapshot, the shared empty bitmap is returned.
    // The first call on an image drawn when needed takes as long as its drawing.
    if (bitmap_) return *bitmap_;
    return drawn_ ? drawn_->get() : emptyBitmap();
}

// Copies every field but ref_, which registered() fills in. A new field must be added here too, or
// it is lost in each derived image. An undrawn picture stays undrawn, since the pending drawing is
// shared.
std::shared_ptr<Image> Image::derived() const {
    std::shared_ptr<Image> image(new Image());
    image->bitmap_ = bitmap_;
    image->drawn_ = drawn_;
    image->pixelSize_ = pixelSize_;
    image->scale_ = scale_;
    image->orientation_ = orientation_;
    image->renderingMode_ = renderingMode_;
    image->capInsets_ = capInsets_;
    image->resizable_ = resizable_;
    image->name_ = name_;
    image->snapshotTree_ = snapshotTree_;
    return image;
}

std::shared_ptr<const Image> Image::withRenderingMode(ImageRenderingMode mode) const {
    auto image = derived();
    image->renderingMode_ = mode;
    return registered(std::move(image));
}

std::shared_ptr<const Image> Image::resizable(EdgeInsets capInsets) const {
    auto image = derived();
    image->capInsets_ = capInsets;
    image->resizable_ = true;
    return registered(std::move(image));
}

std::shared_ptr<const Image> Image::withOrientation(ImageOrientation orientation) const {
    auto image = derived();
    // Replaces the orientation instead of adding to it, and turns no pixels.
    image->orientation_ = orientation;
    return registered(std::move(image));
}

std::shared_ptr<const Image> Image::scaledToFit(Size points, double scale) const {
    // Asking for the bitmap here draws an image that was still waiting to be drawn.
    if (isSnapshot() || bitmap().empty() || points.isEmpty() || !(scale > 0)) return nullptr;
    const int width = static_cast<int>(std::lround(points.width * scale));
    const int height = static_cast<int>(std::lround(points.height * scale));
    // A size above zero can still round to no pixels: 0.2 points at scale 2 is 0.4.
    if (width <= 0 || height <= 0) return nullptr;
    const double sourceWidth = bitmap().width(), sourceHeight = bitmap().height();
    // The smaller ratio makes both sides fit: 400 x 200 pixels into 100 x 100 take 0.25, not 0.5,
    // giving 100 x 50 with 25 empty rows above and below.
    const double factor = std::min(width / sourceWidth, height / sourceHeight);
    const double drawnWidth = sourceWidth * factor, drawnHeight = sourceHeight * factor;
    try {
        Bitmap fitted(width, height);
        fitted.draw(bitmap(), Rect((width - drawnWidth) / 2, (height - drawnHeight) / 2, drawnWidth, drawnHeight));
        return withBitmap(std::move(fitted), scale);
    } catch (const std::bad_alloc&) {
        kitLog(KitLogLevel::Error, "not enough memory to scale a picture to " + std::to_string(width) + " x " +
                                       std::to_string(height) + " pixels");
        return nullptr;
    }
}

std::optional<std::string> Image::pngData(Error* error) const {
    if (isSnapshot()) {
        // The same code as codec::kCannotEncode.
        if (error) *error = Error(kImageCodecErrorDomain, 3);
        kitLog(KitLogLevel::Error, "a snapshot image " + ref_ + " has no pixels to encode");
        return std::nullopt;
    }
    return encodePng(bitmap(), error);
}

}  // namespace platform::graphics
