#pragma once
// The first screen: the app's logo and an information label with a one-time shine, and an
// activity indicator, over the start-up decision of InitializationController. Onboarding and
// the main screens are reached through the storyboard segues "onboardingUiSegue" and
// "mainUiSegue"; a segue whose destination is not registered is a logged error, and the
// screen stays.
//
// Threads: main thread.

#include <functional>
#include <memory>
#include <string>

#include "Application/InitializationController.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class ActivityIndicatorView;
class ImageView;
class Label;
class Storyboard;
class View;
}  // namespace platform::ui

namespace tonaric {

class InitializationViewController : public platform::ui::ViewController {
public:
    TONARIC_UI_CLASS("InitializationViewController", ViewController)

    static constexpr const char* kSceneIdentifier = "InitializationViewController";
    static constexpr const char* kOnboardingSegue = "onboardingUiSegue";
    static constexpr const char* kMainSegue = "mainUiSegue";
    static constexpr const char* kOnboardingScene = "OnboardingNavigationController";
    static constexpr const char* kMainScene = "VLTabBarController";
    static constexpr const char* kShineAnimationKey = "animateLayer";
    static constexpr double kShineDuration = 0.6;
    static constexpr double kInfoFontSize = 18;

    // Its hooks' showOnboarding and showMainUI run before the matching segue.
    explicit InitializationViewController(InitializationHooks hooks);
    ~InitializationViewController() override;

    // The scene with its two segues in `storyboard`, made by `factory`.
    static void registerScene(platform::ui::Storyboard& storyboard,
                              std::function<std::shared_ptr<InitializationViewController>()> factory);

    std::shared_ptr<platform::ui::Label> infoLabel() const { return infoLabel_.lock(); }
    std::shared_ptr<platform::ui::ActivityIndicatorView> activityIndicator() const { return activityIndicator_.lock(); }
    std::shared_ptr<platform::ui::ImageView> logoImageView() const { return logoImageView_.lock(); }
    bool didShowOnboarding() const { return controller_ ? controller_->didShowOnboarding() : false; }
    InitializationController& controller() { return *controller_; }

    // The shine: a mask of seven white stops moving once across the view.
    static void addShineAnimationToView(platform::ui::View& view);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool canPerformUnwindAction(const std::string& action, platform::ui::ViewController& from,
                                platform::ui::KitObject* sender) override;

private:
    std::unique_ptr<InitializationController> controller_;
    std::weak_ptr<platform::ui::Label> infoLabel_;
    std::weak_ptr<platform::ui::ActivityIndicatorView> activityIndicator_;
    std::weak_ptr<platform::ui::ImageView> logoImageView_;
};

}  // namespace tonaric
