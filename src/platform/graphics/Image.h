#pragma once
// An image: pixels with a scale (pixels per point), an orientation, a rendering mode and cap
// insets for stretching. Images are immutable and shared; the "with" operations return new
// images that share the pixels.
//
// Named images are the project's own PNG assets, looked up in the asset folders as
// "NAME@3x.png", "NAME@2x.png" (preferring the main screen's scale) or "NAME.png", then
// among the assets built into the program (the app's artwork), and last among the named icons
// (NamedIcons.h), which come as template images. System symbols are the named icons' symbols.
//
// A snapshot image holds a frozen copy of a view subtree instead of pixels (a view's tree
// dump at the moment it was taken), so that a picture of part of the screen can be shown
// and inspected later without the views.
//
// Threads: images may be made and read on any thread; the asset folders are set up on the
// main thread before use.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/ImageCodecs.h"

namespace platform::graphics {

enum class ImageOrientation { Up = 0, Down = 1, Left = 2, Right = 3, UpMirrored = 4, DownMirrored = 5, LeftMirrored = 6, RightMirrored = 7 };

enum class ImageRenderingMode {
    Automatic = 0,       // the view decides (template where views tint, else original)
    AlwaysOriginal = 1,  // drawn in its own colours, never tinted
    AlwaysTemplate = 2,  // drawn as a shape in the tint colour
};

class Image {
public:
    static std::shared_ptr<const Image> withBitmap(Bitmap bitmap, double scale = 1,
                                                   ImageOrientation orientation = ImageOrientation::Up);
    // PNG or JPEG bytes. A picture with a side of more than `maxPixelSide` pixels is read
    // scaled down to fit it, at the same size in points (covers and icons from outside are
    // read at kMaxCoverSide). A picture that cannot be had (damaged, too large, not enough
    // memory) is null with the reason in `error`.
    static std::shared_ptr<const Image> decode(std::string_view bytes, double scale = 1, Error* error = nullptr,
                                               int maxPixelSide = kMaxImageSide);
    static std::shared_ptr<const Image> fromFile(const std::filesystem::path& path, double scale = 1,
                                                 Error* error = nullptr, int maxPixelSide = kMaxImageSide);
    // The asset of that name, or null (logged once per name) when there is none.
    static std::shared_ptr<const Image> named(const std::string& name);
    // The system symbol of that name ("play.circle.fill") as a template image as wide and tall
    // as `pointSize`, the point size of the font it stands in; null (logged once per name)
    // when there is none, so that the caller can fall back to another symbol.
    static constexpr double kDefaultSymbolPointSize = 17;
    static std::shared_ptr<const Image> systemNamed(const std::string& name,
                                                    double pointSize = kDefaultSymbolPointSize);
    // A size in points filled with a colour (1 x 1 at scale 1 for a stretchable swatch).
    static std::shared_ptr<const Image> filled(const Color& color, Size points = {1, 1}, double scale = 1);
    // A frozen copy of a view subtree (its dump as JSON text), sized in points.
    static std::shared_ptr<const Image> snapshot(Size points, double scale, std::string frozenTree);
    // An image of `points` at `scale` whose pixels `draw` makes when they are first asked for
    // (on the thread that asks first, once): for pictures that are taken often and seldom
    // looked at. `draw` gives a bitmap of the image's size in pixels (points x scale, rounded
    // up) and must not depend on anything that changes after this call.
    static std::shared_ptr<const Image> drawnWhenNeeded(Size points, double scale, std::function<Bitmap()> draw);

    // Folders searched by `named`, in order. `addAssetFolder` appends; the folder named by
    // the environment variable TONARIC_ASSETS (if set) is searched first.
    static void addAssetFolder(const std::filesystem::path& folder);
    static void setAssetFolders(std::vector<std::filesystem::path> folders);
    static std::vector<std::filesystem::path> assetFolders();
    // PNG files built into the program, searched under the same file names after the folders.
    // The bytes must outlive the process's use of images (static data).
    struct BundledAsset {
        std::string_view fileName;  // "NAME@2x.png"
        std::string_view bytes;
    };
    static void addBundledAssets(const std::vector<BundledAsset>& files);
    // The scale that `named` prefers (the main screen's; set by the screen).
    static void setPreferredAssetScale(double scale);

    // A process-unique reference ("img-12") under which `lookup` finds the image while it lives.
    const std::string& ref() const { return ref_; }
    static std::shared_ptr<const Image> lookup(std::string_view ref);

    // Size in points, orientation taken into account.
    Size size() const;
    int pixelWidth() const { return bitmap_ ? bitmap_->width() : pixelSize_.first; }
    int pixelHeight() const { return bitmap_ ? bitmap_->height() : pixelSize_.second; }
    double scale() const { return scale_; }
    ImageOrientation orientation() const { return orientation_; }
    ImageRenderingMode renderingMode() const { return renderingMode_; }
    const EdgeInsets& capInsets() const { return capInsets_; }
    bool isResizable() const { return resizable_; }
    // The asset name for named images (kept by their derived images), else empty.
    const std::string& name() const { return name_; }
    bool isSnapshot() const { return snapshotTree_ != nullptr; }
    // The frozen subtree of a snapshot image, else empty.
    const std::string& snapshotTree() const;

    // The pixels; an empty bitmap for snapshots. An image drawn when needed is drawn now.
    const Bitmap& bitmap() const;

    std::shared_ptr<const Image> withRenderingMode(ImageRenderingMode mode) const;
    std::shared_ptr<const Image> resizable(EdgeInsets capInsets) const;
    std::shared_ptr<const Image> withOrientation(ImageOrientation orientation) const;
    // A new image of exactly `points` at `scale`, transparent, with this image drawn inside it
    // at its own aspect ratio and centred (aspect fit). Null for a snapshot, an image without
    // pixels, an empty size or a scale that is not above 0.
    std::shared_ptr<const Image> scaledToFit(Size points, double scale) const;

    // PNG bytes of the pixels (not of a snapshot).
    std::optional<std::string> pngData(Error* error = nullptr) const;

    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image();

private:
    Image();
    std::shared_ptr<Image> derived() const;
    static std::shared_ptr<const Image> registered(std::shared_ptr<Image> image);
    // Logs a missing asset or symbol the first time `key` is asked for.
    static void reportMissing(const std::string& message, const std::string& key);

    struct DrawnPixels;
    std::shared_ptr<const Bitmap> bitmap_;
    std::shared_ptr<DrawnPixels> drawn_;  // instead of bitmap_ until asked for
    std::pair<int, int> pixelSize_{0, 0};
    double scale_ = 1;
    ImageOrientation orientation_ = ImageOrientation::Up;
    ImageRenderingMode renderingMode_ = ImageRenderingMode::Automatic;
    EdgeInsets capInsets_;
    bool resizable_ = false;
    std::string name_;
    std::shared_ptr<const std::string> snapshotTree_;
    std::string ref_;
};

using ImagePtr = std::shared_ptr<const Image>;

}  // namespace platform::graphics
