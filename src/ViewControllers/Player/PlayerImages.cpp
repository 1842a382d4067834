/*
 * Hands out the player's pictures and keeps, beside each picture set on a button or image view,
 * the name it was made from, which describe() writes into the tree.
 */
#include "ViewControllers/Player/PlayerImages.h"

#include "Themes/TNTheme.h"

namespace tonaric {

namespace ui = platform::ui;
using platform::graphics::Image;

namespace {
constexpr const char* kMissingSymbol = "questionmark.circle";
}

ImagePtr playerTintedImage(const std::string& name, const platform::graphics::Color& tint) {
    return TNTheme::imageNamed(name, tint);
}

ImagePtr playerSymbolImage(const std::string& name, double pointSize) {
    // A missing symbol gives the question mark at the same size, so the layout keeps its measure;
    // the result is still null when neither exists.
    if (auto image = Image::systemNamed(name, pointSize)) return image;
    return Image::systemNamed(kMissingSymbol, pointSize);
}

void PlayerButton::setImageNamed(const std::string& name, ImagePtr image, ui::ControlState state) {
    names_[state] = name;
    setImage(std::move(image), state);
}

// With names for normal and selected only, asking for the highlighted state gives the normal one;
// with no normal name either, the result is empty.
std::string PlayerButton::imageNameForState(ui::ControlState state) const {
    auto it = names_.find(state);
    if (it == names_.end()) it = names_.find(ui::kControlStateNormal);
    return it == names_.end() ? std::string() : it->second;
}

void PlayerButton::describe(platform::Dictionary& out) const {
    Button::describe(out);
    // An empty name is left out, so the key appears only where a name is known.
    if (auto name = currentImageName(); !name.empty()) out.set("imageName", platform::Value(name));
}

void PlayerImageView::setImageNamed(const std::string& name, ImagePtr image) {
    name_ = name;
    setImage(std::move(image));
}

void PlayerImageView::describe(platform::Dictionary& out) const {
    ImageView::describe(out);
    if (!name_.empty()) out.set("imageName", platform::Value(name_));
}

}  // namespace tonaric
