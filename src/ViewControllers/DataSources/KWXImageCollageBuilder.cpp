/*
 * Collects cover images in a row of slots and draws them into one bitmap on a background queue.
 * The slots, their layout and the pending count must stay in step, so a change recomputes what
 * depends on it instead of adjusting it. A build works on a copy of the slots and layout, and its
 * result returns to the main queue, where it is stored before the completion runs.
 */
#include "ViewControllers/DataSources/KWXImageCollageBuilder.h"

#include <algorithm>
#include <cmath>

#include "Categories/RandomSequence.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Screen.h"

namespace tonaric {

namespace gfx = platform::graphics;

// The private constructor rules out make_shared; shared ownership is needed because a build calls
// weak_from_this.
std::shared_ptr<KWXImageCollageBuilder> KWXImageCollageBuilder::create() {
    return std::shared_ptr<KWXImageCollageBuilder>(new KWXImageCollageBuilder());
}

KWXImageCollageBuilder::KWXImageCollageBuilder() { reset(); }

void KWXImageCollageBuilder::reset() {
    const auto screen = platform::ui::Screen::main().bounds().size;
    const double side = std::min(screen.width, screen.height);
    targetImageSize_ = {side, side};
    // Emptying the slots first makes their number differ from the wanted ten, so the update below
    // fills in ten nulls and recounts.
    images_.clear();
    imageCount_ = kDefaultImageCount;
    updateForCurrentImageCount();
    // The layout follows the size even when the slot count did not change.
    layout_ = KWXImageCollageLayout::layoutForItemCount(imageCount_, targetImageSize_);
    collageImage_ = nullptr;
}

void KWXImageCollageBuilder::setImageCount(std::size_t count) {
    if (count == imageCount_) return;
    imageCount_ = count;
    updateForCurrentImageCount();
}

void KWXImageCollageBuilder::updateForCurrentImageCount() {
    if (images_.size() == imageCount_) return;
    // Growing adds null slots at the end, shrinking drops the last ones: going from 10 to 4 keeps
    // slots 0 to 3.
    images_.resize(imageCount_);
    layout_ = KWXImageCollageLayout::layoutForItemCount(imageCount_, targetImageSize_);
    countPending();
}

void KWXImageCollageBuilder::countPending() {
    pendingImageCount_ = static_cast<std::size_t>(std::count(images_.begin(), images_.end(), nullptr));
}

void KWXImageCollageBuilder::replaceImageAtIndex(std::size_t index, ImagePtr image) {
    if (index >= images_.size()) return;
    images_[index] = std::move(image);
    countPending();
}

void KWXImageCollageBuilder::replaceImageAtRandomIndexWithImage(ImagePtr image) {
    if (!image || images_.empty()) return;
    auto empty = std::find(images_.begin(), images_.end(), nullptr);
    // With slots 0 and 1 filled and 2 empty this gives 2. When all are filled a random slot is
    // overwritten; the check for no slots above keeps the random bound above zero.
    const std::size_t index = empty != images_.end()
                                  ? static_cast<std::size_t>(empty - images_.begin())
                                  : defaultRandom().uniformBelow(static_cast<std::uint32_t>(images_.size()));
    replaceImageAtIndex(index, std::move(image));
}

void KWXImageCollageBuilder::buildCollageImageWithCompletion(Completion completion) {
    const double scale = platform::ui::Screen::main().scale();
    const int width = static_cast<int>(std::lround(targetImageSize_.width * scale));
    const int height = static_cast<int>(std::lround(targetImageSize_.height * scale));
    std::weak_ptr<KWXImageCollageBuilder> weak = weak_from_this();
    // Copying the slots and layout lets the main thread go on replacing images while this block
    // draws.
    platform::DispatchQueue::global(platform::QualityOfService::UserInitiated)
        .async([weak, completion = std::move(completion), images = images_, layout = layout_,
                background = backgroundColor_, width, height, scale] {
            gfx::Bitmap canvas(width, height);
            if (background) canvas.fill(*background);
            int drawn = 0;
            for (std::size_t i = 0; i < images.size(); ++i) {
                const auto& image = images[i];
                if (!image) continue;
                const gfx::Rect tile = layout.rectForIndex(i);
                if (tile.size.width <= 0 || tile.size.height <= 0) continue;
                if (image->pixelWidth() <= 0 || image->pixelHeight() <= 0) continue;
                canvas.draw(image->bitmap(), tile);
                ++drawn;
            }
            // Counting drawn tiles instead of filled slots gives null when every image was
            // skipped, even if the background was painted.
            ImagePtr collage = drawn > 0 ? gfx::Image::withBitmap(std::move(canvas), scale) : nullptr;
            platform::DispatchQueue::main().async([weak, completion, collage] {
                if (auto self = weak.lock()) self->collageImage_ = collage;
                if (completion) completion(collage);
            });
        });
}

}  // namespace tonaric
