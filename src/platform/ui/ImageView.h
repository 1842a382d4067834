#pragma once
// An image view: shows an image (observable under "image") scaled by its content mode,
// a highlighted image, and template images in its tint colour.
//
// Threads: main thread only.

#include "platform/ui/View.h"

namespace platform::ui {

class ImageView : public View {
public:
    TONARIC_UI_CLASS("ImageView", View)
    ImageView();
    explicit ImageView(ImagePtr image);

    ImagePtr image() const { return image_; }
    void setImage(ImagePtr image);
    ImagePtr highlightedImage() const { return highlighted_; }
    void setHighlightedImage(ImagePtr image) { highlighted_ = std::move(image); setNeedsDisplay(); }
    bool isHighlighted() const { return isHighlighted_; }
    void setHighlighted(bool h) { isHighlighted_ = h; setNeedsDisplay(); }
    // The image shown now (the highlighted one while highlighted).
    ImagePtr shownImage() const { return isHighlighted_ && highlighted_ ? highlighted_ : image_; }

    std::any valueForKey(std::string_view key) const override;
    Size intrinsicContentSize() const override;
    void describe(Dictionary& out) const override;

private:
    ImagePtr image_, highlighted_;
    bool isHighlighted_ = false;
};

}  // namespace platform::ui
