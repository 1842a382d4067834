/*
 * Holds the image on show and reports it to layout, observers and the tree dump. Replacing the
 * image asks for a redraw, tells observers of "image", and asks for new layout only when the size
 * differs. Sizing and the dump both go through the shown image, so highlighting affects them too.
 */
#include "platform/ui/ImageView.h"

#include "platform/ui/DrawList.h"
#include "platform/ui/TreeDump.h"

namespace platform::ui {

ImageView::ImageView() {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

ImageView::ImageView(ImagePtr image) : ImageView() {
    // The size must be read before the next line moves the pointer away.
    if (image) setFrame({{0, 0}, image->size()});
    image_ = std::move(image);
}

void ImageView::setImage(ImagePtr image) {
    setNeedsDisplay();
    if (image == image_) return;
    // Taken before the old image is replaced; no image counts as an empty size, so swapping two 20
    // by 20 images leaves layout alone.
    bool sizeChanged = (image ? image->size() : Size{}) != (image_ ? image_->size() : Size{});
    image_ = std::move(image);
    didChangeValueForKey("image");
    if (sizeChanged) invalidateIntrinsicContentSize();
}

std::any ImageView::valueForKey(std::string_view key) const {
    if (key == "image") return std::any(image_);
    return View::valueForKey(key);
}

Size ImageView::intrinsicContentSize() const {
    auto shown = shownImage();
    if (!shown) return {kNoIntrinsicMetric, kNoIntrinsicMetric};
    return shown->size();
}

void ImageView::describe(Dictionary& out) const {
    View::describe(out);
    if (auto shown = shownImage()) {
        out.set("image", TreeDump::image(shown));
        const char* modes[] = {"scaleToFill", "scaleAspectFit", "scaleAspectFill", "redraw", "center", "top", "bottom",
                               "left", "right", "topLeft", "topRight", "bottomLeft", "bottomRight"};
        // The table follows the enum's numeric order; the remainder keeps the index within its 13
        // names.
        out.set("contentMode", Value(modes[static_cast<int>(contentMode()) % 13]));
        const bool tinted = shown->renderingMode() == graphics::ImageRenderingMode::AlwaysTemplate;
        if (tinted) out.set("imageTint", TreeDump::color(tintColor()));
        DrawList draw;
        const Rect box{0, 0, bounds().width(), bounds().height()};
        draw.image(placeImage(static_cast<int>(contentMode()), box, shown->size()), shown, tintColor());
        draw.addTo(out);
    }
}

}  // namespace platform::ui
