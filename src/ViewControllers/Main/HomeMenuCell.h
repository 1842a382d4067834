#pragma once
// The themed menu row of Home and the library menu: a template picture in the title colour
// and a title, with an optional smaller second line.
//
// Threads: main thread only.

#include <optional>
#include <string>

#include "Themes/Views/ThemeAwareCell.h"

namespace tonaric {

class HomeMenuCell : public ThemeAwareCell {
public:
    TONARIC_UI_CLASS("HomeMenuCell", ThemeAwareCell)
    explicit HomeMenuCell(std::string reuseIdentifier);

    std::shared_ptr<platform::ui::ImageView> tnImageView() { return imageView(); }
    std::shared_ptr<platform::ui::Label> tnTitleLabel() { return textLabel(); }
    const std::string& text() const { return text_; }
    const std::optional<std::string>& subTitle() const { return subTitle_; }

    void configureWithText(const std::string& text, const std::string& imageName) {
        configureWithText(text, std::nullopt, imageName);
    }
    void configureWithText(const std::string& text, const std::optional<std::string>& subTitle, const std::string& imageName);
    void awakeFromPrototype() override;
    void updateCellText() override;
    void updateForTheme(const TNThemePtr& theme) override;

private:
    std::string text_;
    std::optional<std::string> subTitle_;
};

}  // namespace tonaric
