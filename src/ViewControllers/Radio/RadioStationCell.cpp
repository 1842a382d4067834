/*
 * Shows one directory station in a table row, with a square icon on the left and up to three lines
 * of text beside it. Configuring stores the station, refreshes the themed look and requests the
 * icon; updateCellText later reads the stored station. prepareForReuse undoes this, and
 * configuring relies on it: the placeholder goes in only when the image view is empty.
 */
#include "ViewControllers/Radio/RadioStationCell.h"

#include "Application/CoverArt/CoverArtLoading.h"
#include "Themes/ThemedLabel.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace tonaric {

namespace ui = platform::ui;

RadioStationCell::RadioStationCell(std::string reuseIdentifier)
    : ThemeAwareCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)),
      imageView_(std::make_shared<ui::ImageView>()),
      label_(std::make_shared<ui::Label>()) {
    imageView_->setAccessibilityIdentifier("stationImageView");
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    imageView_->setClipsToBounds(true);
    imageView_->layer().cornerRadius = 6;
    label_->setAccessibilityIdentifier("stationDescriptionLabel");
    label_->setNumberOfLines(3);
}

// The content view exists once the cell is owned, so the row's views go in at first use.
void RadioStationCell::installSubviews() {
    // The image view stands for both views, as they are added together; this makes repeated calls
    // from configuring and layout harmless.
    if (imageView_->superview()) return;
    contentView()->addSubview(imageView_);
    contentView()->addSubview(label_);
}

void RadioStationCell::configureCellForRadioStation(std::shared_ptr<RadioStationMetadata> station,
                                                    platform::graphics::ImagePtr placeholder) {
    installSubviews();
    // Stored before the theme refresh, so that a text update finds the new station and not the
    // previous one.
    station_ = std::move(station);
    updateForCurrentTheme();
    // A fresh row shows the placeholder while its icon comes, and dissolves into it.
    if (!imageView_->image()) imageView_->setImage(placeholder);
    // A null station has no icon address, so the request is made with the placeholder alone.
    tonaric_setStationIconWithURL(*imageView_, station_ ? station_->iconUrl() : std::nullopt, placeholder,
                                  [](ui::ImageView& view, ImagePtr image, bool) { crossDissolveToImage(view, image, 0.5); });
}

void RadioStationCell::updateCellText() {
    if (!station_) return;
    const auto details = station_->details();
    // Empty details are passed as none, not as an empty detail text.
    themed::setTitleDetailString(*label_, station_->name(), details.empty() ? std::nullopt : std::optional<std::string>(details));
}

void RadioStationCell::updateForTheme(const TNThemePtr& theme) {
    ThemeAwareCell::updateForTheme(theme);
    if (theme) imageView_->setTintColor(theme->titleColor());
}

void RadioStationCell::prepareForReuse() {
    ThemeAwareCell::prepareForReuse();
    // Cancelled before the image is cleared, so that an icon requested for the old station doesn't
    // turn up in the row's next one.
    tonaric_cancelImageRequestOperation(*imageView_);
    imageView_->setImage(nullptr);
    station_.reset();
}

void RadioStationCell::layoutSubviews() {
    ThemeAwareCell::layoutSubviews();
    installSubviews();
    // The icon keeps 8 points above and below, and 12 on each side; the label ends 12 points from
    // the right edge. In a 320 by 60 content view the icon is 44 wide, the label starts at 68 and
    // is 240 wide. Rows too small for the margins get zero sizes instead of negative ones.
    const auto b = contentView()->bounds();
    const double side = std::max(0.0, b.size.height - 16);
    imageView_->setFrame({12, 8, side, side});
    const double left = 12 + side + 12;
    label_->setFrame({left, 0, std::max(0.0, b.size.width - left - 12), b.size.height});
}

}  // namespace tonaric
