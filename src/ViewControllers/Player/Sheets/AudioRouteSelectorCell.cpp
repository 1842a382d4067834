/*
 * Turns one audio route into a picker row. Configuring the cell stores the route weakly,
 * subscribes to three of its state flags and runs a refresh; each later flag change runs the same
 * refresh. The refresh works out detail text, icon and accessory from the route's category and
 * state, then asks for a theme pass. The text and tint hooks read the route again, and do nothing
 * once it is gone.
 */
#include "ViewControllers/Player/Sheets/AudioRouteSelectorCell.h"

#include "Themes/ThemedLabel.h"
#include "Themes/Views/TNPlaybackIndicatorView.h"
#include "platform/ui/ActivityIndicatorView.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr double kRouteIconSide = 36;
constexpr double kRouteIconLeading = 15;
// Icon leading 15 plus side 36 ends at 51, so text starting at 66 leaves a 15-point gap.
constexpr double kRouteTextLeading = 66;
}  // namespace

AudioRouteSelectorCell::AudioRouteSelectorCell(std::string reuseIdentifier)
    : ThemeAwareCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)),
      image_(std::make_shared<ui::ImageView>()),
      label_(std::make_shared<ui::Label>()) {
    image_->setAccessibilityIdentifier("audioRouteImage");
    image_->setContentMode(ui::ContentMode::ScaleAspectFit);
    label_->setAccessibilityIdentifier("audioRouteDescription");
    label_->setNumberOfLines(2);
}

// Called from both layout and configuration, whichever comes first; the label's superview marks
// the work as done.
void AudioRouteSelectorCell::installRowViews() {
    // Not in the constructor: the content view joins the cell through the cell's shared pointer.
    if (label_->superview()) return;
    contentView()->addSubview(image_);
    contentView()->addSubview(label_);
}

void AudioRouteSelectorCell::layoutSubviews() {
    ThemeAwareCell::layoutSubviews();
    installRowViews();
    const ui::Rect b = contentView()->bounds();
    image_->setFrame({kRouteIconLeading, (b.height() - kRouteIconSide) / 2, kRouteIconSide, kRouteIconSide});
    // A 288-point row gives the label 288 - 66 - 8 = 214 points; the clamp keeps the width from
    // going negative while the row is still narrower than 74.
    label_->setFrame({kRouteTextLeading, 0, std::max(0.0, b.width() - kRouteTextLeading - 8), b.height()});
}

void AudioRouteSelectorCell::configureWithAudioRoute(const AudioRoutePtr& route, bool available,
                                                     std::weak_ptr<AudioRouteManager> manager) {
    installRowViews();
    // A reused cell must drop its observations of the previous route, or that route's changes
    // would go on refreshing this row.
    routeTokens_.clear();
    available_ = available;
    route_ = route;
    manager_ = std::move(manager);
    if (route) {
        std::weak_ptr<AudioRouteSelectorCell> weak = std::static_pointer_cast<AudioRouteSelectorCell>(shared_from_this());
        for (const char* key : {"isConnected", "isActive", "isUnavailable"})
            routeTokens_ += route->observe(key, [weak](const platform::ObservedChange&) {
                if (auto cell = weak.lock()) cell->refeshCellContent();
            });
    }
    refeshCellContent();
}

void AudioRouteSelectorCell::refeshCellContent() {
    auto route = routeDescription();
    if (!route) return;
    detail_ = route->detail();
    // Sonos, Alexa and unlisted categories set no name, so a reused cell loses its former icon.
    imageName_.clear();
    switch (route->category()) {
        case kAudioPlayerCategoryThisDevice:
            if (auto manager = manager_.lock()) imageName_ = manager->imageNameForAudioRoute(route);
            break;
        case kAudioPlayerCategorySonos: detail_ = "Sonos"; break;
        case kAudioPlayerCategoryJukebox: imageName_ = "jukebox"; break;
        case kAudioPlayerCategoryGoogleCast:
            detail_ = "Google Cast";
            imageName_ = route->isConnected() ? "google_cast_connected" : "google_cast";
            break;
        case kAudioPlayerCategoryAlexa: detail_ = "Alexa"; break;
        default: break;
    }
    auto image = imageName_.empty() ? nullptr : platform::graphics::Image::named(imageName_);
    // Template rendering makes the image take the tint colour that updateForTheme picks.
    image_->setImage(image ? image->withRenderingMode(platform::graphics::ImageRenderingMode::AlwaysTemplate) : nullptr);
    // The accessory is rebuilt at each refresh: indicator for active and connected, spinner for
    // active but not yet connected, none once inactive.
    if (route->isActive()) {
        if (route->isConnected()) {
            setAccessoryView(TNPlaybackIndicatorView::initWithCenterPoint({0, 0}));
        } else {
            auto theme = TNTheme::activeTheme();
            auto spinner = std::make_shared<ui::ActivityIndicatorView>(
                static_cast<ui::ActivityIndicatorStyle>(theme ? theme->activityIndicatorStyle() : 2));
            spinner->startAnimating();
            setAccessoryView(spinner);
        }
    } else if (accessoryView()) {
        setAccessoryView(nullptr);
    }
    updateForCurrentTheme();
}

void AudioRouteSelectorCell::updateCellBackgroundColor() {
    if (auto theme = TNTheme::activeTheme()) setBackgroundColor(theme->contextMenuCellBackgroundColor());
}

void AudioRouteSelectorCell::updateCellText() {
    auto route = routeDescription();
    if (!route) return;
    // isUnavailable is read live, while available_ keeps the value given at configuration until
    // the row is configured again.
    if (!route->isUnavailable() && available_)
        themed::setTitleDetailString(*label_, route->name(), detail_, route->isActive());
    else
        themed::setDisabledTitleDetailString(*label_, route->name(), detail_);
}

void AudioRouteSelectorCell::updateForTheme(const TNThemePtr& theme) {
    ThemeAwareCell::updateForTheme(theme);
    auto route = routeDescription();
    if (!theme || !route) return;
    // Same condition as the text, so icon and label grey together.
    image_->setTintColor(route->isUnavailable() || !available_ ? theme->disabledTitleColor() : theme->titleColor());
}

}  // namespace tonaric
