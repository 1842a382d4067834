#pragma once
// The pictures of the player screens by name: the app's named images tinted for the theme,
// and the system's symbol images ("moon.zzz.fill"), which fall back to "questionmark.circle".
// Buttons and image views of the screen keep the name they were given, and the tree names it,
// so what a control is meant to show can be read (and tested) while no picture of that name
// exists yet.
//
// Threads: main thread only.

#include <map>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

namespace tonaric {

using platform::graphics::ImagePtr;

// The named image drawn in the colour (null while no image of that name exists).
ImagePtr playerTintedImage(const std::string& name, const platform::graphics::Color& tint);
// The system symbol of that name as wide and tall as `pointSize`, else the
// "questionmark.circle" symbol (null while neither exists).
ImagePtr playerSymbolImage(const std::string& name, double pointSize = 24);

class PlayerButton : public platform::ui::Button {
public:
    TONARIC_UI_CLASS("PlayerButton", platform::ui::Button)
    using Button::Button;

    // Sets the image with the name it was made from.
    void setImageNamed(const std::string& name, ImagePtr image,
                       platform::ui::ControlState state = platform::ui::kControlStateNormal);
    // The name for the state, else the normal state's.
    std::string imageNameForState(platform::ui::ControlState state) const;
    std::string currentImageName() const {
        return imageNameForState(static_cast<platform::ui::ControlState>(this->state()));
    }
    void describe(platform::Dictionary& out) const override;

private:
    std::map<unsigned, std::string> names_;
};

class PlayerImageView : public platform::ui::ImageView {
public:
    TONARIC_UI_CLASS("PlayerImageView", platform::ui::ImageView)

    void setImageNamed(const std::string& name, ImagePtr image);
    const std::string& imageName() const { return name_; }
    void describe(platform::Dictionary& out) const override;

private:
    std::string name_;
};

}  // namespace tonaric
