#pragma once
// The tip jar screen, opened from the home screen's "Tip Jar" row ("tipJarSegue") once the
// store's products are loaded. It lists the tips with their prices in each product's own
// currency and the updates received since the app was first obtained, and buys a tip: the
// in-progress card shows until the store answers, then a thank-you alert or the store's
// error in a toast.
//
// Threads: main thread only; the tip jar controller answers on the main thread.

#include <memory>
#include <string>

#include "ViewControllers/Settings/SettingsFormViewController.h"
#include "ViewControllers/Settings/TipJar/TipInProgressViewController.h"
#include "ViewControllers/Settings/TipJar/TipJarForm.h"
#include "platform/ui/Storyboard.h"

namespace tonaric {

class ApplicationState;

class TipJarViewController : public SettingsFormViewController {
public:
    TONARIC_UI_CLASS("TipJarViewController", SettingsFormViewController)
    static constexpr const char* kSceneIdentifier = "TipJarViewController";
    static constexpr const char* kSegue = "tipJarSegue";
    static constexpr const char* kProgressSegue = "tipInProgressSegue";
    static constexpr double kErrorToastSeconds = 3.0;

    TipJarViewController(std::weak_ptr<ApplicationState> state, std::shared_ptr<TNThemeManager> themeManager = nullptr)
        : SettingsFormViewController(std::move(themeManager)), state_(std::move(state)) {}

    std::shared_ptr<TipJarForm> tipJarForm() const { return form_; }
    std::shared_ptr<TipInProgressViewController> progressViewController() const { return progressViewController_.lock(); }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::KitObject* sender) override;

    void giveSmallTip();
    void giveMediumTip();
    void giveLargeTip();
    void buyTipProduct(const std::string& productId, std::uint64_t tipAmount);
    void sayThanksForSupportingTonaric();

private:
    std::weak_ptr<ApplicationState> state_;
    std::shared_ptr<TipJarForm> form_;
    std::weak_ptr<TipInProgressViewController> progressViewController_;
};

// The update line: the count and features of the versions after the one first obtained; nothing
// when there is no such version or a newer version than the running one is known.
std::optional<std::string> tipJarFeatureInfo(const std::optional<std::string>& originalAppVersion);

// The tip jar and its in-progress card, and the home screen's segue to the tip jar.
void registerTipJarScenes(platform::ui::Storyboard& storyboard, const std::string& homeScene, std::weak_ptr<ApplicationState> state,
                          std::shared_ptr<TNThemeManager> themeManager);

}  // namespace tonaric
