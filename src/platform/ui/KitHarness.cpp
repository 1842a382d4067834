#include "platform/ui/KitHarness.h"

#include "platform/graphics/KitLog.h"

// Defined by the test programs' main (tests/support/TestMain.cpp), which fails the running
// case with the message; absent from other programs.
extern "C" void tonaric_kit_harness_failure(const char* message) __attribute__((weak));

namespace platform::ui {

KitHarness::KitHarness(std::shared_ptr<ViewController> root, ScreenConfiguration screen) {
    previousFaultHandler_ = setKitFaultHandler([faults = faults_](const std::string& message) {
        faults->push_back(message);
        if (tonaric_kit_harness_failure) tonaric_kit_harness_failure(("kit fault: " + message).c_str());
    });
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
    setKitFaultHandler(std::move(previousFaultHandler_));
}

}  // namespace platform::ui
