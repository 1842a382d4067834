#include "platform/ui/ImageView.h"

namespace platform::ui {

ImageView::ImageView() {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

ImageView::ImageView(ImagePtr image) : ImageView() {
    if (image) setFrame({{0, 0}, image->size()});
    image_ = std::move(image);
}

void ImageView::setImage(ImagePtr image) {
    if (image == image_) return;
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

}  // namespace platform::ui
