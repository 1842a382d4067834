#include "platform/ui/KitHarness.h"

namespace platform::ui {

KitHarness::KitHarness(std::shared_ptr<ViewController> root, ScreenConfiguration screen) {
    Screen::main().configure(screen);
    window_ = std::make_shared<Window>();
    window_->setRootViewController(root ? std::move(root) : std::make_shared<ViewController>());
    window_->makeKeyAndVisible();
    driver_.settle();
}

KitHarness::~KitHarness() {
    window_->setRootViewController(nullptr);
    window_->setHidden(true);
    driver_.settle();
}

}  // namespace platform::ui
