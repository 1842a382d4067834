#pragma once
// The app's links and quick actions as the program hosts them: one deep-link handler and one
// quick-actions manager, made by the application state through its controller slots, the
// control socket's `open`, `shortcut` and `server confirm|drop`, and what `state` shows of
// them (the pending server request as host and user only, and the published shortcuts).
//
// Threads: main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Application/ApplicationState.h"
#include "DeepLinks/QuickActionsManager.h"
#include "DeepLinks/TNDeepLinkHandler.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/Value.h"

namespace platform::ui {
class AlertController;
class Window;
}  // namespace platform::ui

namespace tonaric::program {

class ProgramLinks {
public:
    explicit ProgramLinks(std::shared_ptr<ApplicationState> state);
    ~ProgramLinks();

    // Hands the link to the deep-link handler; `reply` gets "ok" once it has been carried
    // out (at once while links wait for a server and a player) or the error that says why not.
    void openUrl(const std::string& url, std::function<void(std::string)> reply);
    // The problem with a quick-action type, or nothing for one the app knows.
    static std::optional<std::string> shortcutProblem(const std::string& type);
    bool performShortcut(const std::string& type);
    // `server confirm` / `server drop`: the answer line.
    std::string serverCommand(const std::string& verb);
    // Adds "pendingServerRequest" and "quickActions" to the state.
    void describe(platform::Dictionary& d) const;
    // Follows the active player's playing state for the widget hand-back.
    void playerChanged();
    // From now on a server link asks on the window's topmost screen whether to add the
    // server; `server confirm|drop` close that question.
    void askOnScreen(std::function<std::shared_ptr<platform::ui::Window>()> window);
    std::shared_ptr<platform::ui::AlertController> confirmation() const { return confirmation_.lock(); }

    std::shared_ptr<TNDeepLinkHandler> handler();
    std::shared_ptr<QuickActionsManager> quickActions();

private:
    std::shared_ptr<ApplicationState> state_;
    std::shared_ptr<TNDeepLinkHandler> handler_;
    std::shared_ptr<QuickActionsManager> quickActions_;
    platform::ObserverToken playingToken_;
    std::weak_ptr<void> observedPlayer_;
    std::weak_ptr<platform::ui::AlertController> confirmation_;
};

}  // namespace tonaric::program
