#pragma once
// A navigation controller whose bar stays hidden: once its view has loaded, and again before
// every appearance when its top screen asks for a hidden bar.
//
// Threads: main thread only.

#include "platform/ui/NavigationController.h"

namespace tonaric {

// Screens that may ask their navigation controller to hide its bar.
class NavigationBarHiding {
public:
    static constexpr const char* kInterfaceName = "NavigationBarHiding";
    virtual ~NavigationBarHiding() = default;
    virtual bool shouldHideNavigationBar() const = 0;
};

class NavBarLessNavigationControllerViewController : public platform::ui::NavigationController {
public:
    TONARIC_UI_CLASS("NavBarLessNavigationControllerViewController", NavigationController)
    using NavigationController::NavigationController;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
};

}  // namespace tonaric
