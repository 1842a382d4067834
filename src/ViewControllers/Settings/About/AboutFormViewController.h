#pragma once
// The credits screen, opened from the home screen's "Credits" row ("aboutSegue"). It answers
// the form's two actions: the radio-station directory's home page in the in-app browser, and
// the acknowledgements pushed onto the navigation stack (whose rows push each licence).
//
// Threads: main thread only.

#include <memory>

#include "ViewControllers/Settings/About/AboutForm.h"
#include "ViewControllers/Settings/SettingsFormViewController.h"
#include "platform/ui/Storyboard.h"

namespace tonaric {

class AboutFormViewController : public SettingsFormViewController {
public:
    TONARIC_UI_CLASS("AboutFormViewController", SettingsFormViewController)
    static constexpr const char* kSceneIdentifier = "AboutFormViewController";
    static constexpr const char* kSegue = "aboutSegue";

    using SettingsFormViewController::SettingsFormViewController;

    void viewDidLoad() override;
    std::shared_ptr<AboutForm> aboutForm() const { return form_; }

    void visitRadioBrowserWebPage();
    void showCredits();

private:
    std::shared_ptr<AboutForm> form_;
};

// The credits scene and the home screen's segue to it.
void registerAboutScenes(platform::ui::Storyboard& storyboard, const std::string& homeScene,
                         std::shared_ptr<TNThemeManager> themeManager);

}  // namespace tonaric
