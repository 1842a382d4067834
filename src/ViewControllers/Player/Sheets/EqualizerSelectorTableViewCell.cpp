/*
 * Shows one equalizer preset as a table row, with its name on the left and its gain curve on the
 * right. setEqualizer stores the preset weakly, observes it and redraws; later redraws, from the
 * observer, a theme change or layout, look the preset up again through equalizer() and leave the
 * picture as it is once the preset is gone.
 */
#include "ViewControllers/Player/Sheets/EqualizerSelectorTableViewCell.h"

#include "Themes/ThemedLabel.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr double kCurveWidth = 96;
constexpr double kCurveHeight = 32;
constexpr double kCurveTrailing = 16;
constexpr double kNameLeading = 16;
}  // namespace

EqualizerSelectorTableViewCell::EqualizerSelectorTableViewCell(std::string reuseIdentifier)
    : ThemeAwareCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)),
      nameLabel_(std::make_shared<ui::Label>()),
      imageView_(std::make_shared<ui::ImageView>()) {
    nameLabel_->setAccessibilityIdentifier("equalizerNameLabel");
    imageView_->setAccessibilityIdentifier("equalizerImageView");
}

// The name label's superview doubles as the "installed" flag, so setEqualizer and layoutSubviews
// can both call this, in either order.
void EqualizerSelectorTableViewCell::installRowViews() {
    // Not in the constructor: the content view joins the cell through the cell's shared pointer.
    if (nameLabel_->superview()) return;
    contentView()->addSubview(nameLabel_);
    contentView()->addSubview(imageView_);
}

void EqualizerSelectorTableViewCell::setEqualizer(const Equalizer::Ptr& equalizer) {
    installRowViews();
    equalizer_ = equalizer;
    nameLabel_->setText(equalizer ? equalizer->name() : "");
    // Lets go of the previous preset's token first, so a reused cell given null is not left
    // holding it.
    activeToken_ = {};
    if (equalizer) {
        std::weak_ptr<EqualizerSelectorTableViewCell> weak =
            std::static_pointer_cast<EqualizerSelectorTableViewCell>(shared_from_this());
        activeToken_ = equalizer->observe("isActive", [weak](const platform::ObservedChange&) {
            if (auto cell = weak.lock()) cell->updateForCurrentTheme();
        });
    }
    updateForCurrentTheme();
}

void EqualizerSelectorTableViewCell::layoutSubviews() {
    ThemeAwareCell::layoutSubviews();
    installRowViews();
    const ui::Rect b = contentView()->bounds();
    // In a content view of 288 by 44 the picture sits at x 176, y 6, and the name gets 176 - 16 -
    // 8 = 152 points.
    imageView_->setFrame({b.width() - kCurveTrailing - kCurveWidth, (b.height() - kCurveHeight) / 2, kCurveWidth, kCurveHeight});
    nameLabel_->setFrame({kNameLeading, 0, std::max(0.0, imageView_->frame().x() - kNameLeading - 8), b.height()});
    updateEqualizerImageUsingTheme(TNTheme::activeTheme());
}

void EqualizerSelectorTableViewCell::updateForTheme(const TNThemePtr& theme) {
    ThemeAwareCell::updateForTheme(theme);
    auto preset = equalizer();
    if (preset) themed::setTitleDetailString(*nameLabel_, preset->name(), std::nullopt, preset->isSelectedEqualizer());
    updateEqualizerImageUsingTheme(theme);
}

void EqualizerSelectorTableViewCell::updateEqualizerImageUsingTheme(const TNThemePtr& theme) {
    auto preset = equalizer();
    if (!preset || !theme) return;
    ui::Size size = imageView_->bounds().size;
    // Before the first layout the picture has no size yet, so the curve is drawn at the size
    // layoutSubviews will give it.
    if (size.width <= 0 || size.height <= 0) size = {kCurveWidth, kCurveHeight};
    imageView_->setImage(preset->imageWithSize(size, preset->isActive() ? theme->tintColor() : theme->titleColor(),
                                               theme->disabledTitleColor(), preset->isSelectedEqualizer()));
}

void EqualizerSelectorTableViewCell::updateCellBackgroundColor() {
    if (auto theme = TNTheme::activeTheme()) setBackgroundColor(theme->contextMenuCellBackgroundColor());
}

}  // namespace tonaric
