#pragma once
// "User Interface Tweaks": the app's text size (the system's, or one of seven steps), the size
// of list thumbnails as one radio group, and the ways into the content settings (tab bar,
// music library tab, default browse lists, CarPlay tabs) and the small tweaks. Every choice
// takes effect at once.
//
// Threads: main thread only.

#include <memory>

#include "ViewControllers/Settings/AppearanceSettingsEnvironment.h"
#include "ViewControllers/Settings/BrowseDataSourceConfigForm.h"
#include "ViewControllers/Settings/MusicLibraryItemVisibilityForm.h"
#include "ViewControllers/Settings/TabConfigForms.h"
#include "ViewControllers/Settings/UITweaksForm.h"
#include "platform/ui/forms/Form.h"

namespace tonaric {

class UIConfigForm : public platform::ui::forms::Form, public AppearanceSettingsSource {
public:
    // `carPlayTabs`: the car's tab slots (none: the CarPlay rows show no choices).
    UIConfigForm(AppearanceSettingsEnvironment environment, std::shared_ptr<TabSlotsController> carPlayTabs = nullptr);

    bool useSystemTextSize = true;
    std::shared_ptr<TabBarConfigForm> tabBarConfigForm;
    std::shared_ptr<MusicLibraryItemVisibilityForm> musicLibraryItemVisibilityForm;
    std::shared_ptr<BrowseDataSourceConfigForm> browseDataSourceConfigForm;
    std::shared_ptr<CarPlayTabConfigForm> carPlayTabConfigForm;
    std::shared_ptr<UITweaksForm> userInterfaceTweaks;

    void saveUseSystemTextSize();
    // The thumbnail mode a list-size key stands for ("smallThumbnails" 0 ... "extraLargeThumbnails" 3).
    static std::optional<std::uint64_t> thumbnailModeForKey(const std::string& key);

    const AppearanceSettingsEnvironment& appearanceEnvironment() const override { return env_; }
    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return "User Interface Tweaks"; }
    platform::Value valueForUndefinedKey(const std::string& key) const override;
    bool storesUndefinedKeys() const override { return true; }
    void setValueForUndefinedKey(const std::string& key, const platform::Value& value) override;

private:
    AppearanceSettingsEnvironment env_;
    std::shared_ptr<TabSlotsController> carPlayTabs_;
};

}  // namespace tonaric
