#pragma once
// RadioStationCell: a station of the public directory in a list: its icon (when the directory
// names a safe one, else the placeholder) beside its name, tags and country.
//
// Threads: main thread only.

#include <memory>

#include "Categories/RadioStationMetadata.h"
#include "Themes/Views/ThemeAwareCell.h"
#include "platform/graphics/Image.h"

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

namespace tonaric {

class RadioStationCell : public ThemeAwareCell {
public:
    TONARIC_UI_CLASS("RadioStationCell", ThemeAwareCell)
    static constexpr const char* kReuseIdentifier = "radioStationCell";

    explicit RadioStationCell(std::string reuseIdentifier);

    const std::shared_ptr<RadioStationMetadata>& radioStationMetadata() const { return station_; }
    std::shared_ptr<platform::ui::ImageView> stationImageView() const { return imageView_; }
    std::shared_ptr<platform::ui::Label> stationDescriptionLabel() const { return label_; }

    void configureCellForRadioStation(std::shared_ptr<RadioStationMetadata> station,
                                      platform::graphics::ImagePtr coverArtPlaceholderImage);
    void updateCellText() override;
    void updateForTheme(const TNThemePtr& theme) override;
    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    void installSubviews();

    std::shared_ptr<RadioStationMetadata> station_;
    std::shared_ptr<platform::ui::ImageView> imageView_;
    std::shared_ptr<platform::ui::Label> label_;
};

}  // namespace tonaric
