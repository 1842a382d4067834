#pragma once
// One route of the output picker: its icon, its name over a second line (the route's detail,
// or "Sonos", "Google Cast", "Alexa" for those kinds), emphasised while the route is active,
// greyed while it is unavailable or cannot take the current queue. The active route shows a
// playback indicator once connected and a spinner until then. The row follows the route's
// "isConnected", "isActive" and "isUnavailable".
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "AudioPlayback/AudioOutputDevice/AudioRouteManager.h"
#include "Themes/Views/ThemeAwareCell.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace tonaric {

class AudioRouteSelectorCell : public ThemeAwareCell {
public:
    TONARIC_UI_CLASS("AudioRouteSelectorCell", ThemeAwareCell)
    static constexpr const char* kReuseIdentifier = "audioRouteCell";

    explicit AudioRouteSelectorCell(std::string reuseIdentifier = kReuseIdentifier);

    // `manager` names this device's icon by the current output port.
    void configureWithAudioRoute(const AudioRoutePtr& route, bool available, std::weak_ptr<AudioRouteManager> manager);
    void refeshCellContent();

    AudioRoutePtr routeDescription() const { return route_.lock(); }
    bool available() const { return available_; }
    const std::string& detail() const { return detail_; }
    std::shared_ptr<platform::ui::ImageView> audioRouteImage() const { return image_; }
    std::shared_ptr<platform::ui::Label> audioRouteDescription() const { return label_; }
    // The route's image asset ("" for none).
    const std::string& imageName() const { return imageName_; }

    void updateCellBackgroundColor() override;
    void updateCellText() override;
    void updateForTheme(const TNThemePtr& theme) override;
    void layoutSubviews() override;

private:
    void installRowViews();
    std::weak_ptr<AudioOutputDeviceDescription> route_;
    std::weak_ptr<AudioRouteManager> manager_;
    bool available_ = true;
    std::string detail_, imageName_;
    std::shared_ptr<platform::ui::ImageView> image_;
    std::shared_ptr<platform::ui::Label> label_;
    platform::ObserverTokenBag routeTokens_;
};

}  // namespace tonaric
