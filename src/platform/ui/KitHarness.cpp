#include "platform/ui/KitHarness.h"

#include "platform/graphics/KitLog.h"

// Defined by the test programs' main (tests/support/TestMain.cpp), which fails the running
// case with the message; absent from other programs.
extern "C" void tonaric_kit_harness_failure(const char* message) __attribute__((weak));
#include "platform/ui/TreeDump.h"
#include "platform/ui/ViewDrawing.h"

namespace platform::ui {

KitHarness::KitHarness(std::shared_ptr<ViewController> root, ScreenConfiguration screen) {
    previousFaultHandler_ = setKitFaultHandler([faults = faults_](const std::string& message) {
        faults->push_back(message);
        if (tonaric_kit_harness_failure) tonaric_kit_harness_failure(("kit fault: " + message).c_str());
    });
    Screen::main().configure(screen);
    // A keyboard a case before left up (its field's window went with it) is not this case's.
    Screen::main().setKeyboardFrame(Rect{});
    window_ = std::make_shared<Window>();
    window_->setRootViewController(root ? std::move(root) : std::make_shared<ViewController>());
    window_->makeKeyAndVisible();
    driver_.settle();
}

graphics::Bitmap KitHarness::render(double scale) {
    driver_.settle();
    return drawScreenDescription(TreeDump::screen(), scale);
}

Color KitHarness::colorAt(Point p) {
    const auto b = render(2);
    return b.colorAt(static_cast<int>(p.x * 2), static_cast<int>(p.y * 2));
}

KitHarness::~KitHarness() {
    window_->setRootViewController(nullptr);
    window_->setHidden(true);
    driver_.settle();
    setKitFaultHandler(std::move(previousFaultHandler_));
}

}  // namespace platform::ui
