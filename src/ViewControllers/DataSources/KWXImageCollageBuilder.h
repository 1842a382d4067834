#pragma once
// KWXImageCollageBuilder: one square picture made of several covers, for the collage header
// of lists. It keeps a fixed number of slots that cover loads fill one by one, knows how
// many are still empty, and renders the collage off the main thread with the tiles of
// KWXImageCollageLayout (one tile for fewer than 4 pictures, a 2 x 2 grid for 4 to 9, the
// ten-tile pattern from 10 on). A slot without a tile in the layout is not drawn.
//
// The canvas is transparent unless a background colour is set (no list sets one).
//
// Threads: state changes on the main thread. `buildCollageImageWithCompletion` snapshots the
// slots there, draws on the global user-initiated queue and hands the picture back on the
// main queue; the rendering holds the builder weakly, so a builder released meanwhile only
// misses its `collageImage`, and the completion runs in any case.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Themes/Views/KWXImageCollageLayout.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

namespace tonaric {

class KWXImageCollageBuilder : public std::enable_shared_from_this<KWXImageCollageBuilder> {
public:
    using ImagePtr = platform::graphics::ImagePtr;
    using Completion = std::function<void(ImagePtr collage)>;
    static constexpr std::size_t kDefaultImageCount = 10;

    // A reset builder.
    static std::shared_ptr<KWXImageCollageBuilder> create();

    // Ten empty slots, a square of the main screen's shorter side, no collage.
    void reset();

    std::size_t imageCount() const { return imageCount_; }
    void setImageCount(std::size_t count);
    std::size_t pendingImageCount() const { return pendingImageCount_; }
    // The slots: an image, or null for an empty one.
    const std::vector<ImagePtr>& images() const { return images_; }
    platform::graphics::Size targetImageSize() const { return targetImageSize_; }
    const KWXImageCollageLayout& layout() const { return layout_; }
    const std::optional<platform::graphics::Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<platform::graphics::Color> color) { backgroundColor_ = std::move(color); }
    ImagePtr collageImage() const { return collageImage_; }

    // The slot takes the image (null empties it); an index beyond the slots is ignored.
    void replaceImageAtIndex(std::size_t index, ImagePtr image);
    // Into the first empty slot, else a random one; nothing without an image.
    void replaceImageAtRandomIndexWithImage(ImagePtr image);

    // Renders the slots that are filled; the completion gets the collage, or null when no
    // picture was drawn.
    void buildCollageImageWithCompletion(Completion completion);

private:
    KWXImageCollageBuilder();
    void updateForCurrentImageCount();
    void countPending();

    std::size_t imageCount_ = kDefaultImageCount;
    std::vector<ImagePtr> images_;
    std::size_t pendingImageCount_ = 0;
    platform::graphics::Size targetImageSize_;
    KWXImageCollageLayout layout_{platform::graphics::Size{}};
    std::optional<platform::graphics::Color> backgroundColor_;
    ImagePtr collageImage_;
};

}  // namespace tonaric
