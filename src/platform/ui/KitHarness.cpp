#include "platform/ui/KitHarness.h"

#include "platform/ui/TreeDump.h"
#include "platform/ui/ViewDrawing.h"

namespace platform::ui {

KitHarness::KitHarness(std::shared_ptr<ViewController> root, ScreenConfiguration screen) {
    Screen::main().configure(screen);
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
}

}  // namespace platform::ui
