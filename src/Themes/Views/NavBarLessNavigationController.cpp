/*
 * Overrides two lifecycle steps, each running its base class first and hiding the bar afterwards.
 */
#include "Themes/Views/NavBarLessNavigationController.h"

namespace tonaric {

void NavBarLessNavigationControllerViewController::viewDidLoad() {
    NavigationController::viewDidLoad();
    setNavigationBarHidden(true);
}

void NavBarLessNavigationControllerViewController::viewWillAppear(bool animated) {
    NavigationController::viewWillAppear(animated);
    auto top = topViewController();
    // A top screen that lacks the interface or answers false leaves the bar as it is; nothing here
    // shows it again.
    if (auto* hiding = platform::ui::adopts<NavigationBarHiding>(top); hiding && hiding->shouldHideNavigationBar())
        setNavigationBarHidden(true);
}

}  // namespace tonaric
