#pragma once
// The general settings screen. Every time it appears it reads the cache sizes, limits and skip
// intervals into its form; every time it goes away (a sub-form pushed over it included) it
// writes them back, has the library database saved and logs what it wrote. Its two clear
// buttons ask first in an action sheet, then empty the audio or the image cache and show the
// new sizes; under the button, how the deletion of the old files goes and, at its end, how
// many went (and any that could not).
//
// Threads: main thread only.

#include <memory>

#include "Cache/CacheClearing.h"
#include "ViewControllers/Settings/GeneralSettingsForm.h"
#include "ViewControllers/Settings/SettingsFormViewController.h"

namespace tonaric {

class GeneralSettingsViewController : public SettingsFormViewController {
public:
    TONARIC_UI_CLASS("GeneralSettingsViewController", SettingsFormViewController)
    static constexpr const char* kSceneIdentifier = "GeneralSettingsViewController";
    static constexpr const char* kEqualizerPresetSegue = "equalizerPresetSegue";

    explicit GeneralSettingsViewController(AppearanceSettingsEnvironment environment);

    std::shared_ptr<GeneralSettingsForm> generalSettingsForm() const { return form_; }

    void loadFormData();
    void saveFormData();
    void clearCacheAction();
    void clearImageCacheAction();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void confirmClearCache(const std::string& title, bool images);
    // Shows a clearing's progress under the audio or the image cache's button.
    ClearProgressHandler clearingShown(bool images);

    AppearanceSettingsEnvironment env_;
    std::shared_ptr<GeneralSettingsForm> form_;
};

}  // namespace tonaric
