/*
 * Builds the alert that stands between a server link and the switch to that server, and finds the
 * screen to show it on. The alert keeps a copy of the request and a weak handler; each button
 * compares the copy with what is pending when it is tapped, so an old alert cannot act on a newer
 * link.
 */
#include "ViewControllers/Settings/ServerLinkConfirmation.h"

#include "Logging/Log.h"
#include "platform/ui/Window.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {

// The same request as the one the alert was made for (a later link replaces it).
bool sameServerLink(const deeplink::ServerLink& a, const deeplink::ServerLink& b) {
    // The options count as well: two links that differ only in `allowSelfSignedCerts` are
    // different requests, and a yes to one is no yes to the other.
    return a.url == b.url && a.username == b.username && a.password == b.password && a.name == b.name &&
           a.httpBasicUsername == b.httpBasicUsername && a.httpBasicPassword == b.httpBasicPassword &&
           a.allowSelfSignedCerts == b.allowSelfSignedCerts && a.allowTokenBasedAuth == b.allowTokenBasedAuth;
}

}  // namespace

std::shared_ptr<ui::AlertController> makeServerLinkConfirmation(const std::shared_ptr<TNDeepLinkHandler>& handler) {
    if (!handler || !handler->pendingServerRequest()) return nullptr;
    // A copy, because the handler's pending request may be replaced or cleared while the alert is
    // up.
    const deeplink::ServerLink link = *handler->pendingServerRequest();
    auto alert = ui::AlertController::make(
        "Add server?", "A link asks to add the server " + link.host() + " for the user " + link.username + " and switch to it.",
        ui::AlertControllerStyle::Alert);
    std::weak_ptr<TNDeepLinkHandler> weak = handler;
    alert->addAction({"Add server", ui::AlertActionStyle::Default, [weak, link](const ui::AlertAction&) {
                          auto h = weak.lock();
                          if (!h || !h->pendingServerRequest() || !sameServerLink(*h->pendingServerRequest(), link)) return;
                          if (!h->confirmPendingServerRequest())
                              TN_LOG("app", kLogError, "[E] the server switch for %s did not start", link.host().c_str());
                      }});
    alert->addAction({"Cancel", ui::AlertActionStyle::Cancel, [weak, link](const ui::AlertAction&) {
                          auto h = weak.lock();
                          if (h && h->pendingServerRequest() && sameServerLink(*h->pendingServerRequest(), link))
                              h->dropPendingServerRequest();
                      }});
    return alert;
}

std::shared_ptr<ui::ViewController> topmostViewController(ui::Window& window) {
    auto top = window.rootViewController();
    // Stops above a controller that is being dismissed, as anything presented on it would go away
    // with it. If the root presents A and A presents B, the result is B, or A while B is being
    // dismissed.
    while (top && top->presentedViewController() && !top->presentedViewController()->isBeingDismissed())
        top = top->presentedViewController();
    return top;
}

}  // namespace tonaric
