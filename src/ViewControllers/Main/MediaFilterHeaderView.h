#pragma once
// The pill at the top of the library menu that names the app-wide media filter ("All Media" or
// the focused folder, then "Cached", the genre and the year range) and opens the filter sheet
// when tapped. Its border and icon take the tint colour while any restriction is in force.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <string>

#include "Application/MediaFilterState.h"
#include "Model/objects/AudioEntity.h"
#include "Themes/Views/ThemeAwareCell.h"
#include "platform/foundation/ObserverToken.h"

namespace tonaric {

class ApplicationState;
class MediaFilterService;

class MediaFilterHeaderView : public ThemeAwareCell {
public:
    TONARIC_UI_CLASS("MediaFilterHeaderView", ThemeAwareCell)
    static constexpr const char* kReuseIdentifier = "MediaFilterHeaderId";
    static constexpr double kHeight = 52;

    MediaFilterHeaderView(std::string reuseIdentifier, std::weak_ptr<ApplicationState> state);

    // The header's text for a focus and a filter value.
    static std::string textForFilter(const AudioEntity::Ptr& focus, const MediaFilterState& state);

    std::shared_ptr<platform::ui::View> containerView() const { return container_; }
    std::shared_ptr<platform::ui::ImageView> filterImageView() const { return image_; }
    std::shared_ptr<platform::ui::Label> filterTextLabel() const { return label_; }
    void setMediaFilterCallback(std::function<void()> callback) { callback_ = std::move(callback); }

    std::shared_ptr<MediaFilterService> mediaFilter() const;
    MediaFilterStatePtr mediaFilterState() const;

    void awakeFromPrototype() override;
    void filterTapped();
    void layoutSubviews() override;
    void updateForTheme(const TNThemePtr& theme) override;
    void updateCellText() override;

private:
    std::weak_ptr<ApplicationState> state_;
    std::shared_ptr<platform::ui::View> container_;
    std::shared_ptr<platform::ui::ImageView> image_;
    std::shared_ptr<platform::ui::Label> label_;
    std::function<void()> callback_;
    platform::ObserverToken focusObservation_;
};

}  // namespace tonaric
