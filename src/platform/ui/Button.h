#pragma once
// A button: a title, an image and a background image per control state (falling back to
// the normal state's), with content, image and title insets that place the image and the
// title label inside it.
//
// Layout: the image and the title (each at its natural size) sit side by side, the pair
// centred in the bounds less the content insets; each then moves by half the difference of
// its own insets (left - right, top - bottom), so negative insets move it the other way.
//
// Threads: main thread only.

#include <map>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace platform::ui {

enum class ButtonType { Custom = 0, System = 1, DetailDisclosure = 2, InfoLight = 3, InfoDark = 4, ContactAdd = 5, Close = 7 };

class Button : public Control {
public:
    TONARIC_UI_CLASS("Button", Control)
    explicit Button(ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> make(ButtonType type) { return std::make_shared<Button>(type); }

    ButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, ControlState state = kControlStateNormal);
    std::optional<std::string> titleForState(ControlState state) const;
    void setTitleColor(std::optional<Color> color, ControlState state = kControlStateNormal);
    std::optional<Color> titleColorForState(ControlState state) const;
    void setAttributedTitle(std::optional<AttributedString> title, ControlState state = kControlStateNormal);
    void setImage(ImagePtr image, ControlState state = kControlStateNormal);
    ImagePtr imageForState(ControlState state) const;
    void setBackgroundImage(ImagePtr image, ControlState state = kControlStateNormal);
    ImagePtr backgroundImageForState(ControlState state) const;

    // What the button shows in its current state.
    std::optional<std::string> currentTitle() const { return titleForState(static_cast<ControlState>(state())); }
    ImagePtr currentImage() const { return imageForState(static_cast<ControlState>(state())); }
    Color currentTitleColor() const;

    std::shared_ptr<Label> titleLabel();
    std::shared_ptr<ImageView> imageView();

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets e);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets e);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets e);

    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    void tintColorDidChange() override;

    void layoutSubviews() override;
    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;
    std::string accessibilityLabel() const override;
    std::uint64_t accessibilityTraits() const override;
    void describe(Dictionary& out) const override;

private:
    void refreshContent();
    Size titleSize() const;
    Size imageSize() const;

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, AttributedString> attributedTitles_;
    std::map<unsigned, ImagePtr> images_, backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentInsets_, imageInsets_, titleInsets_;
};

}  // namespace platform::ui
