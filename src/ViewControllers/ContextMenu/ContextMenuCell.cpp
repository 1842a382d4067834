/*
 * Draws one icon-and-text menu row and measures how wide such a row has to be. Configuring a row
 * sets its text, image, font and selected flag and then asks the theme base class for an update,
 * which is where the colours come from. Drawing and measuring take their font from the same helper
 * and their insets from the same constants, so a measured width matches the drawn row. The two
 * views exist from construction but join the content view at the first configuration or layout,
 * whichever comes first.
 */
#include "ViewControllers/ContextMenu/ContextMenuCell.h"

#include <algorithm>
#include <cmath>

#include "Themes/TextSizes.h"
#include "platform/ui/TableView.h"

namespace tonaric {

namespace ui = platform::ui;
namespace gfx = platform::graphics;

namespace {
constexpr double kContextMenuIconSide = 24;
constexpr double kContextMenuIconLeading = 18;
// The list titles' size at the default text size, where the rows are 18 points.
constexpr double kDefaultTitleSize = 17;

gfx::Font contextMenuFont(bool selected) {
    const double size = ContextMenuCell::fontSize();
    return selected ? gfx::Font::boldSystemFont(size) : gfx::Font::systemFont(size);
}
}  // namespace

double ContextMenuCell::fontSize() {
    // The difference in points is added, not a ratio: list titles at 17 give 18, titles at 20 give
    // 21.
    return kFontSize + TNThemeAppFonts::sharedInstance()->titleFont.pointSize() - kDefaultTitleSize;
}

double ContextMenuCell::rowHeight(double usualHeight) {
    // Rows grow but do not shrink below the usual height: 44 at font size 21 gives round(51.33) =
    // 51, while at 15 the scaled 37 loses to 44.
    return std::max(usualHeight, std::round(usualHeight * fontSize() / kFontSize));
}

ContextMenuCell::ContextMenuCell(std::string reuseIdentifier)
    : ThemeAwareCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)),
      imageView_(std::make_shared<ui::ImageView>()),
      label_(std::make_shared<ui::Label>()) {
    imageView_->setAccessibilityIdentifier("contextMenuImageview");
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    label_->setAccessibilityIdentifier("contextMenuLabel");
    label_->setFont(contextMenuFont(false));
}

void ContextMenuCell::installRowViews() {
    // Not in the constructor: the content view joins the cell through the cell's shared pointer.
    if (label_->superview()) return;
    contentView()->addSubview(imageView_);
    contentView()->addSubview(label_);
}

void ContextMenuCell::layoutSubviews() {
    ThemeAwareCell::layoutSubviews();
    installRowViews();
    const ui::Rect b = contentView()->bounds();
    imageView_->setFrame({kContextMenuIconLeading, (b.height() - kContextMenuIconSide) / 2, kContextMenuIconSide,
                          kContextMenuIconSide});
    // The clamp keeps the width from going negative in a cell narrower than 68 points; a cell 288
    // wide leaves 220 for the text.
    label_->setFrame({kTextLeading, 0, std::max(0.0, b.width() - kTextLeading - kTextTrailing), b.height()});
}

void ContextMenuCell::configureCellWithText(const std::string& text, const std::string& imageName, bool selected) {
    auto image = gfx::Image::named(imageName);
    // Template rendering draws only the image's shape in the view's tint colour, which is what
    // lets setTintColor recolour the icon. A name without an image passes null on.
    if (image) image = image->withRenderingMode(gfx::ImageRenderingMode::AlwaysTemplate);
    configureCellWithText(text, image, selected);
}

void ContextMenuCell::configureCellWithText(const std::string& text, gfx::ImagePtr image, bool selected) {
    installRowViews();
    if (text != label_->text()) {
        label_->setText(text);
        imageView_->setImage(std::move(image));
    }
    // Has to be stored before the theme update below, because updateCellBackgroundColor picks the
    // background from it.
    showSelected_ = selected;
    label_->setFont(contextMenuFont(selected));
    label_->setNumberOfLines(1);
    updateForCurrentTheme();
}

void ContextMenuCell::setImageTintColor(const gfx::Color& color) { imageView_->setTintColor(color); }

// Configuring a cell does not reset this state, so a reused row keeps it until this is called
// again.
void ContextMenuCell::showDisabled(bool disabled) { label_->setEnabled(!disabled); }

double ContextMenuCell::widthForText(const std::string& text, bool selected) {
    return gfx::TextMeasurer::shared()->size(gfx::AttributedString(text), contextMenuFont(selected)).width;
}

double ContextMenuCell::cellWidthFittingText(const std::string& text, bool selected) {
    // Adds back exactly what layoutSubviews takes off: a text 100 wide needs a cell of 168, whose
    // label is then 100 wide again.
    return widthForText(text, selected) + kTextLeading + kTextTrailing;
}

void ContextMenuCell::updateForTheme(const TNThemePtr& theme) {
    ThemeAwareCell::updateForTheme(theme);
    if (!theme) return;
    // The base has set the highlight background already.
    imageView_->setTintColor(theme->titleColor());
    setTintColor(theme->tintColor());
}

void ContextMenuCell::updateCellBackgroundColor() {
    auto theme = TNTheme::activeTheme();
    if (!theme) return;
    setBackgroundColor(showSelected_ ? theme->contextMenuCellBackgroundColorForHightlight()
                                     : theme->contextMenuCellBackgroundColor());
    setTintColor(theme->tintColor());
}

void ContextMenuCell::updateCellText() {
    if (auto theme = TNTheme::activeTheme()) label_->setTextColor(theme->titleColor());
}

void registerContextMenuCell(ui::TableView& table) {
    table.registerCell(ContextMenuCell::kReuseIdentifier, [](const std::string& id) -> ui::TableViewCellPtr {
        return ThemeAwareCell::create<ContextMenuCell>(id);
    });
}

}  // namespace tonaric
