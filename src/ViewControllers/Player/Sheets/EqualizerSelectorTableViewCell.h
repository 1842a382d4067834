#pragma once
// A preset row of the equalizer card: the preset's name (emphasised for the selected preset)
// and its gain curve drawn at the picture's size, in the tint while the preset is in force
// and in the title colour otherwise. It follows its preset's "isActive".
//
// Threads: main thread only.

#include <memory>

#include "AudioEqualizer/Equalizer.h"
#include "Themes/Views/ThemeAwareCell.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace tonaric {

class EqualizerSelectorTableViewCell : public ThemeAwareCell {
public:
    TONARIC_UI_CLASS("EqualizerSelectorTableViewCell", ThemeAwareCell)
    static constexpr const char* kReuseIdentifier = "EqualizerSelectorCell";

    explicit EqualizerSelectorTableViewCell(std::string reuseIdentifier = kReuseIdentifier);

    Equalizer::Ptr equalizer() const { return equalizer_.lock(); }
    void setEqualizer(const Equalizer::Ptr& equalizer);
    std::shared_ptr<platform::ui::Label> equalizerNameLabel() const { return nameLabel_; }
    std::shared_ptr<platform::ui::ImageView> equalizerImageView() const { return imageView_; }

    void updateEqualizerImageUsingTheme(const TNThemePtr& theme);
    void updateForTheme(const TNThemePtr& theme) override;
    void updateCellBackgroundColor() override;
    void layoutSubviews() override;

private:
    void installRowViews();
    std::weak_ptr<Equalizer> equalizer_;
    std::shared_ptr<platform::ui::Label> nameLabel_;
    std::shared_ptr<platform::ui::ImageView> imageView_;
    platform::ObserverToken activeToken_;
};

}  // namespace tonaric
