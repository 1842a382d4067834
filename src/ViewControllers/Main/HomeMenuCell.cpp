/*
 * Fills a reusable menu row: configureWithText stores the title and second line, and
 * updateCellText renders them from those fields, so the text can be redrawn without the caller.
 */
#include "ViewControllers/Main/HomeMenuCell.h"

#include "Themes/AppImages.h"
#include "Themes/ThemedLabel.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace tonaric {

HomeMenuCell::HomeMenuCell(std::string reuseIdentifier)
    : ThemeAwareCell(platform::ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

void HomeMenuCell::awakeFromPrototype() {
    textLabel()->setNumberOfLines(2);
    commonInit();
}

void HomeMenuCell::configureWithText(const std::string& text, const std::optional<std::string>& subTitle,
                                     const std::string& imageName) {
    // Every picture in the same 28-point box, so the titles line up.
    auto image = imageScaledToFitToSize(platform::graphics::Image::named(imageName), {28, 28});
    // Template mode drops the picture's own colours so that the tint from updateForTheme shows; a
    // missing picture clears the one from the row's previous use.
    tnImageView()->setImage(image ? image->withRenderingMode(platform::graphics::ImageRenderingMode::AlwaysTemplate) : nullptr);
    text_ = text;
    // An empty subtitle is stored as none, so updateCellText has one case for "no second line".
    subTitle_ = subTitle && !subTitle->empty() ? subTitle : std::nullopt;
    updateForCurrentTheme();
}

void HomeMenuCell::updateCellText() { themed::setTitleDetailString(*tnTitleLabel(), text_, subTitle_); }

void HomeMenuCell::updateForTheme(const TNThemePtr& theme) {
    ThemeAwareCell::updateForTheme(theme);
    if (theme) tnImageView()->setTintColor(theme->titleColor());
}

}  // namespace tonaric
