#pragma once
// Image operations the screens share: a swatch of a colour, tinting an image's shape, the
// named-and-tinted icons, aspect-fit scaling, cutting out a part, the icon of a server's
// variant and a blurred, lightened copy for backgrounds.
//
// The operations work on the image as it is shown: an image with an orientation other than
// up is turned upright first, and the results are upright.
//
// Threads: any, except where the screen's scale or the asset folders are read (main thread).

#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace platform {
class ManagedObject;
}

namespace tonaric {

using platform::graphics::Color;
using platform::graphics::ImagePtr;

// 1 x 1 point at scale 1 filled with the colour; sliders stretch it into a track.
ImagePtr imageWithColor(const Color& color);

// Without a colour the image itself. Else a new upright image of the same pixel size and
// scale in which every visible pixel takes the colour and keeps its coverage (a fill in the
// source-in blend over the image). Null, with a logged error, for an image without pixels.
ImagePtr tintedImageWithColor(const ImagePtr& image, const std::optional<Color>& color);

// The named asset tinted as above, drawn in its own colours wherever it is shown (a view's
// tint does not recolour it). Null when there is no such asset.
ImagePtr imageNamedTintedWithColor(const std::string& name, const Color& color);

// A new transparent image of exactly `size` points at the main screen's scale, the image
// drawn inside at its own aspect ratio and centred. Null for an empty size or no pixels.
ImagePtr imageScaledToFitToSize(const ImagePtr& image, platform::graphics::Size size);

// The part of the image inside `bounds` (points), as an image of that size at scale 1.
// Null for an empty rectangle or an image without pixels.
ImagePtr subImageWithBounds(const ImagePtr& image, const platform::graphics::Rect& bounds);

// The server's variant as part of an asset name: lower case, everything but a-z, 0-9 and
// "-" dropped (a server names its own variant, so its text never reaches a path unchecked).
std::string serverVariantAssetStem(std::string_view variant);
// The icon of a server variant: the asset "VARIANT-server"; when the variant is empty or has
// no icon, or names the generic one ("Subsonic"), the generic "subsonic-server" as a template
// image (drawn in the tint colour).
ImagePtr tn_serverVariantImage(std::string_view variant);
// The same for a server record (its "serverVariant"); a missing record gets the generic icon.
ImagePtr tn_serverVariantImageForMediaProvider(const platform::ManagedObject* serverRecord);

// A blurred, lightened copy for backgrounds: a Gaussian blur of radius 30 pixels over an
// edge-extended copy (so the borders do not darken), cut back to the image, drawn at the
// image's size in points at scale 1 and covered with white at alpha 0.2. Null for an image
// without pixels.
ImagePtr boxblurImage(const ImagePtr& image);

}  // namespace tonaric
