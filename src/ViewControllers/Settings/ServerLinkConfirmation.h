#pragma once
// The question a server link asks before anything changes: an alert naming the server's host
// and the user, with "Add server" (the pending request is carried out) and "Cancel" (it is
// dropped). It is asked from the screen on top of the key window.
//
// Threads: main thread only.

#include <memory>

#include "DeepLinks/TNDeepLinkHandler.h"
#include "platform/ui/AlertController.h"

namespace platform::ui {
class Window;
}

namespace tonaric {

// The alert for the handler's pending request; nothing when there is none. Each answer acts
// only while that request is still the pending one.
std::shared_ptr<platform::ui::AlertController> makeServerLinkConfirmation(const std::shared_ptr<TNDeepLinkHandler>& handler);

// The screen on top: the window's root controller, then down what each presents.
std::shared_ptr<platform::ui::ViewController> topmostViewController(platform::ui::Window& window);

}  // namespace tonaric
