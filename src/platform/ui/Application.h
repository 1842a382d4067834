#pragma once
// The application object: its windows and scenes, the key window, the layout pass, the
// idle timer, the alternate icon and the opening of addresses.
//
// Opening an address never runs a program: the kit records the address and accepts only
// http and https addresses and the app's own settings page (kOpenSettingsUrl); anything else
// is refused with a logged error and a completion of false.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

namespace platform {
class UserDefaults;
}

namespace platform::ui {

class Window;

enum class SceneRole { Application, CarPlay };

class Scene {
public:
    explicit Scene(SceneRole role) : role_(role) {}
    SceneRole role() const { return role_; }
    std::vector<std::shared_ptr<Window>> windows() const;
    // The scene's key window, or null.
    std::shared_ptr<Window> safeKeyWindow() const;

private:
    SceneRole role_;
};

class Application : public Responder {
public:
    TONARIC_UI_CLASS("Application", Responder)

    static constexpr const char* kOpenSettingsUrl = "app-settings:";

    static Application& shared();

    // Visible windows, lowest level first (in the order they became visible within a level).
    std::vector<std::shared_ptr<Window>> windows() const;
    std::shared_ptr<Window> keyWindow() const;
    // The phone's scene (made with the application); the CarPlay scene once connected.
    std::shared_ptr<Scene> phoneScene() const { return phoneScene_; }
    std::shared_ptr<Scene> carPlayScene() const { return carPlayScene_; }
    void connectCarPlayScene();

    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }

    bool supportsAlternateIcons() const { return supportsAlternateIcons_; }
    void setSupportsAlternateIcons(bool v) { supportsAlternateIcons_ = v; }
    const std::optional<std::string>& alternateIconName() const { return alternateIconName_; }
    // Sets (or with nothing, resets) the icon; the completion runs on the next turn, with an
    // error when icons cannot change, or when the choice could not be kept for later launches.
    void setAlternateIconName(std::optional<std::string> name,
                              std::function<void(std::optional<Error>)> completion = {});
    // Where the chosen icon is kept across launches, as the phone's system keeps it: the icon
    // stored there becomes the one in use now, and every later choice is written there. None
    // (the default): the choice lasts as long as the process.
    void keepAlternateIconIn(std::shared_ptr<UserDefaults> store);
    static constexpr const char* kAlternateIconNameKey = "alternateIconName";

    // Records and answers an address (see above); the completion runs on the next turn.
    void openURL(const std::string& url, std::function<void(bool)> completion = {});
    bool canOpenURL(const std::string& url) const;
    // What opening the settings page shows (the system's services install their choices here);
    // it runs on the next turn, before the completion.
    void setSettingsPageHandler(std::function<void()> handler) { settingsPageHandler_ = std::move(handler); }
    const std::vector<std::string>& openedURLs() const { return openedUrls_; }

    // The text size the user chose in the system's settings, as a content-size category
    // ("UICTContentSizeCategoryL" by default). A change posts the category notification with
    // the new category under kContentSizeCategoryNewValueKey.
    static constexpr const char* kContentSizeCategoryDidChangeNotification = "UIContentSizeCategoryDidChangeNotification";
    static constexpr const char* kContentSizeCategoryNewValueKey = "UIContentSizeCategoryNewValueKey";
    const std::string& preferredContentSizeCategory() const { return contentSizeCategory_; }
    void setPreferredContentSizeCategory(std::string category);

    // Lays out every window on the next run-loop turn (the kit's display pass).
    void scheduleLayoutPass();
    void layoutAllWindows();

    Responder* nextResponder() const override { return nullptr; }

    // Window bookkeeping (the windows call these).
    void windowDidBecomeVisible(const std::shared_ptr<Window>& window);
    void windowDidBecomeHidden(const Window* window);
    void windowDidBecomeKey(const std::shared_ptr<Window>& window);

    // Something every view may draw from changed (the style, the text size): every window's
    // views are marked for the renderers.
    void markAllWindowsChanged();
    // The keyboard came, went or moved: scroll views lay out again.
    void keyboardFrameDidChange();

    // The screen changed size: every window takes the new size and its controllers are told.
    void screenSizeDidChange(Size oldSize);

private:
    Application();
    std::vector<std::weak_ptr<Window>> windows_;
    std::weak_ptr<Window> keyWindow_;
    std::shared_ptr<Scene> phoneScene_;
    std::shared_ptr<Scene> carPlayScene_;
    bool idleTimerDisabled_ = false;
    bool supportsAlternateIcons_ = true;
    std::optional<std::string> alternateIconName_;
    std::shared_ptr<UserDefaults> iconStore_;
    std::vector<std::string> openedUrls_;
    std::function<void()> settingsPageHandler_;
    bool layoutPassPending_ = false;
    std::string contentSizeCategory_ = "UICTContentSizeCategoryL";
};

}  // namespace platform::ui
