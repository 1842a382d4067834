/*
 * Turns an existing image into a new one in plain pixel steps: check that there are pixels, turn
 * them upright, change or draw them, wrap the result as a new image. The guard and the upright
 * step are shared by the tinting, scaling, cutting and blurring operations, so those can treat the
 * bitmap as what the user sees. Failures come back as null, which callers have to handle. The
 * server icon lookup is separate: it reduces a free-form variant text to an asset stem and falls
 * back to a generic icon. Nothing here keeps state between calls.
 */
#include "Themes/AppImages.h"
#include "Themes/AppArtwork.h"

#include <cctype>
#include <cmath>

#include "platform/graphics/KitLog.h"
#include "platform/store/ManagedObject.h"
#include "platform/ui/Screen.h"

namespace tonaric {

namespace {

using platform::graphics::Bitmap;
using platform::graphics::Image;
using platform::graphics::ImageOrientation;
using platform::graphics::ImageRenderingMode;
using platform::graphics::Rect;
using platform::graphics::Size;

constexpr double kBackgroundBlurRadius = 30;
constexpr double kBackgroundLightening = 0.2;
constexpr const char* kGenericServerIcon = "subsonic-server";

// The image's pixels as they are shown, turned upright by its orientation.
Bitmap appImageUprightPixels(const Image& image) {
    const Bitmap& stored = image.bitmap();
    const ImageOrientation o = image.orientation();
    // The common case needs no turning and skips the pixel loop.
    if (o == ImageOrientation::Up) return stored;
    const int w = stored.width(), h = stored.height();
    const bool sideways = o == ImageOrientation::Left || o == ImageOrientation::Right ||
                          o == ImageOrientation::LeftMirrored || o == ImageOrientation::RightMirrored;
    // A quarter turn swaps the sides: a stored 4 x 2 bitmap becomes 2 x 4 upright.
    Bitmap upright(sideways ? h : w, sideways ? w : h);
    // The loop runs over the target, so each upright pixel is written exactly once, and the switch
    // finds the stored pixel it comes from. With a stored 4 x 2 bitmap and Right, upright (0, 0)
    // reads stored (0, 1), the bottom left corner, and upright (1, 3) reads stored (3, 0), the top
    // right one.
    for (int y = 0; y < upright.height(); ++y)
        for (int x = 0; x < upright.width(); ++x) {
            int sx = x, sy = y;
            switch (o) {
                case ImageOrientation::Up: break;
                case ImageOrientation::Down: sx = w - 1 - x, sy = h - 1 - y; break;
                case ImageOrientation::Left: sx = w - 1 - y, sy = x; break;
                case ImageOrientation::Right: sx = y, sy = h - 1 - x; break;
                case ImageOrientation::UpMirrored: sx = w - 1 - x; break;
                case ImageOrientation::DownMirrored: sy = h - 1 - y; break;
                case ImageOrientation::LeftMirrored: sx = w - 1 - y, sy = h - 1 - x; break;
                case ImageOrientation::RightMirrored: sx = y, sy = x; break;
            }
            upright.setPixel(x, y, stored.pixel(sx, sy));
        }
    return upright;
}

// A null image fails silently, as it usually means an asset that was not found. An image that
// exists without pixels is logged with the operation's name.
bool appImageHasPixels(const ImagePtr& image, const char* operation) {
    if (!image) return false;
    // The snapshot test comes first, so the bitmap of a snapshot is not asked for here.
    if (image->isSnapshot() || image->bitmap().empty()) {
        platform::kitLog(platform::KitLogLevel::Error,
                         std::string(operation) + ": image " + image->ref() + " has no pixels to work on");
        return false;
    }
    return true;
}

}  // namespace

ImagePtr imageWithColor(const Color& color) { return Image::filled(color, {1, 1}, 1); }

ImagePtr tintedImageWithColor(const ImagePtr& image, const std::optional<Color>& color) {
    // This comes before the pixel check, so without a colour even a null or snapshot image passes
    // through unlogged.
    if (!color) return image;
    if (!appImageHasPixels(image, "tinting")) return nullptr;
    Bitmap tinted = appImageUprightPixels(*image);
    tinted.tintSourceIn(*color);
    // The pixels are already upright, so the result has to say Up; passing on the old orientation
    // would turn it a second time. Keeping the scale keeps the size in points.
    return Image::withBitmap(std::move(tinted), image->scale(), ImageOrientation::Up);
}

ImagePtr imageNamedTintedWithColor(const std::string& name, const Color& color) {
    // A missing asset gives null here, passes through the tinting as null and ends as null below.
    auto tinted = tintedImageWithColor(appImageNamed(name), color);
    return tinted ? tinted->withRenderingMode(ImageRenderingMode::AlwaysOriginal) : nullptr;
}

ImagePtr imageScaledToFitToSize(const ImagePtr& image, Size size) {
    if (!appImageHasPixels(image, "scaling to fit")) return nullptr;
    const double scale = platform::ui::Screen::main().scale();
    if (image->orientation() == ImageOrientation::Up) return image->scaledToFit(size, scale);
    // The upright copy gets the image's own scale, so it has the same size in points before it is
    // fitted.
    return Image::withBitmap(appImageUprightPixels(*image), image->scale())->scaledToFit(size, scale);
}

ImagePtr subImageWithBounds(const ImagePtr& image, const Rect& bounds) {
    // Written as a negated test so that a NaN width or height is refused too.
    if (!(bounds.width() > 0 && bounds.height() > 0)) return nullptr;
    if (!appImageHasPixels(image, "cutting out a part")) return nullptr;
    // Fractions round up: bounds 10.2 wide give a bitmap 11 pixels wide.
    Bitmap part(static_cast<int>(std::ceil(bounds.width())), static_cast<int>(std::ceil(bounds.height())));
    const Size shown = image->size();
    // The whole image is drawn shifted by the negative origin, and the bitmap's edges do the
    // cutting. With bounds.x 5 the image starts at -5, so its point 5 lands on pixel 0. The target
    // has one pixel per point, so an image at scale 2 is drawn at half its pixel size.
    part.draw(appImageUprightPixels(*image), Rect(-bounds.x(), -bounds.y(), shown.width, shown.height));
    return Image::withBitmap(std::move(part), 1);
}

std::string serverVariantAssetStem(std::string_view variant) {
    std::string stem;
    for (char c : variant) {
        // The cast matters: tolower is undefined for a negative char, which bytes above 127 can
        // be.
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // "My_Server 2" becomes "myserver2". Text made only of other characters gives an empty
        // stem, which the icon lookup treats as no variant.
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '-') stem += lower;
    }
    return stem;
}

ImagePtr tn_serverVariantImage(std::string_view variant) {
    const std::string stem = serverVariantAssetStem(variant);
    // A server that calls itself Subsonic names the generic icon: a black shape that is a
    // template like every other use of it, or it is lost on a dark bar at night.
    if (!stem.empty() && stem + "-server" != kGenericServerIcon)
        if (auto icon = appImageNamed(stem + "-server")) return icon;
    auto generic = appImageNamed(kGenericServerIcon);
    return generic ? generic->withRenderingMode(ImageRenderingMode::AlwaysTemplate) : nullptr;
}

ImagePtr tn_serverVariantImageForMediaProvider(const platform::ManagedObject* serverRecord) {
    // The string lives until the call returns, so the view the callee takes of it stays valid.
    return tn_serverVariantImage(serverRecord ? serverRecord->stringValue("serverVariant") : std::string());
}

ImagePtr boxblurImage(const ImagePtr& image) {
    if (!appImageHasPixels(image, "blurring")) return nullptr;
    // The blur runs on the full pixels before the drawing below reduces them to points, so on an
    // image at scale 2 the radius of 30 pixels spans 15 points.
    const Bitmap blurred = appImageUprightPixels(*image).gaussianBlurred(kBackgroundBlurRadius);
    const Size shown = image->size();
    Bitmap out(static_cast<int>(std::ceil(shown.width)), static_cast<int>(std::ceil(shown.height)));
    out.draw(blurred, Rect(0, 0, shown.width, shown.height));
    // For an opaque pixel this moves each channel a fifth of the way to white: 0 becomes 0.2 and
    // 0.5 becomes 0.6.
    out.fill(Color::white(1, kBackgroundLightening), Bitmap::Blend::SourceOver);
    return Image::withBitmap(std::move(out), 1);
}

}  // namespace tonaric
