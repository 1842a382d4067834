// The driver's reviewer entry: a registered scene presented full screen, so a screen can be
// looked at before the way to it exists.
#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

namespace platform::ui {

DriverStatus Driver::presentScene(Storyboard& storyboard, const std::string& sceneIdentifier) {
    // Work already queued runs first, so the chain of presented controllers walked below reflects
    // what earlier actions started.
    settle();
    const auto known = storyboard.sceneIdentifiers();
    // Checked before anything is made or presented, so an unknown name gets its own message and
    // leaves the screen as it was.
    if (std::find(known.begin(), known.end(), sceneIdentifier) == known.end())
        return DriverStatus::failure("the storyboard \"" + storyboard.name() + "\" has no scene \"" + sceneIdentifier + "\"");
    auto window = Application::shared().keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    if (!top) return DriverStatus::failure("no window shows a screen to present \"" + sceneIdentifier + "\" over");
    while (auto presented = top->presentedViewController()) top = presented;
    // Only the front-most controller counts: with A presenting B, asking for B succeeds without a
    // new instance, while asking for A puts a second A over B.
    if (top->storyboardIdentifier() == sceneIdentifier) return DriverStatus::success();
    auto controller = storyboard.instantiate(sceneIdentifier);
    if (!controller) return DriverStatus::failure("the scene \"" + sceneIdentifier + "\" could not be made");
    controller->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    // A set result is the refusal, whose description goes into the failure.
    if (auto error = top->present(controller, false))
        return DriverStatus::failure("\"" + sceneIdentifier + "\" could not be presented: " + error->description());
    settle();
    return DriverStatus::success();
}

}  // namespace platform::ui
