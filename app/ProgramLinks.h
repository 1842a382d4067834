#pragma once
// The app's links and quick actions as the program hosts them: one deep-link handler and one
// quick-actions manager, made by the application state through its controller slots, the
// control socket's `open`, `shortcut` and `server confirm|drop`, and what `state` shows of
// them (the pending server request as host and user only, and the published shortcuts).
//
// Threads: main thread.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Application/ApplicationState.h"
#include "DeepLinks/QuickActionsManager.h"
#include "DeepLinks/TNDeepLinkHandler.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/Timer.h"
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
    // out, or the error that says why it did nothing. A link waits for a server and a player:
    // one that comes before them waits also for the selected server's library to have been
    // loaded once (what a link names comes with that first load), and is answered at once
    // with that promise. A play link that comes while the first load is under way plays what
    // it finds already; one that finds nothing looks again once the load is in. One still loading (or waiting) after kAnswerPatience
    // is answered with what the player is doing ("ok: loading the album ..."). The outcome of
    // a link answered before its end goes to the log, and a failure also to a toast: it is
    // never lost, and never reported as a failure when it plays. A play link that finds nothing
    // in a library that could not be loaded says so.
    void openUrl(const std::string& url, std::function<void(std::string)> reply);
    // The problem with a quick-action type, or nothing for one the app knows.
    static std::optional<std::string> shortcutProblem(const std::string& type);
    // Performs the quick action through the quick-actions manager: `reply` as for openUrl.
    void performShortcut(const std::string& type, std::function<void(std::string)> reply);

    // How long an answer waits for a link's outcome before it says what the player is doing:
    // well within the command line's patience.
    static constexpr double kAnswerPatience = 3.0;
    // The longest waiting links wait for a first harvest, from the first one's arrival.
    static constexpr double kLongestHarvestWait = 120.0;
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
    // The handler's outcome callback for a link whose answer is `reply` (see openUrl); with
    // `answered`, the answer has been given already. `waiting`, when set: the link waits for
    // the library, which an answer given after kAnswerPatience says.
    TNDeepLinkHandler::LinkDone answering(const std::string& url, std::function<void(std::string)> reply, bool answered,
                                          std::shared_ptr<const bool> waiting = nullptr);
    // Hands a link over, a play link's outcome with a word on the library when it is not in.
    void handOver(const std::string& url, const std::function<void(TNDeepLinkHandler::LinkDone)>& hand,
                  TNDeepLinkHandler::LinkDone done);
    // Hands the link over through `hand`: at once when links run, else with the promise.
    void carryOut(const std::string& url, std::function<void(std::string)> reply,
                  std::function<void(TNDeepLinkHandler::LinkDone)> hand);
    bool handlerEnabled();
    // Whether the selected server's library is what links look in: harvested once, or its
    // harvest failed, or the player is offline (the library is what it is).
    bool libraryIsIn();
    // Why a play link may find nothing although the server has it: its library was never
    // loaded (and why, when known); nothing once it has been.
    std::optional<std::string> libraryNotLoaded();
    // Whether the links that waited may run: the handler is enabled and the library is in (or
    // the first of them came kLongestHarvestWait ago).
    bool waitingLinksMayRun();
    // Hands the waiting links over, in the order they came, once links may run.
    void runWaitingLinks();


    struct WaitingLink {
        std::string url;
        std::function<void(TNDeepLinkHandler::LinkDone)> hand;
        TNDeepLinkHandler::LinkDone done;
        std::uint64_t order = 0;  // when it came, among all links
    };
    // Puts a link at the end of the queue (waiting_ or lookingAgain_).
    void wait(std::deque<WaitingLink>& queue, WaitingLink link);
    // Links that wait for a server, a player and the first library load, in the order they came.
    std::deque<WaitingLink> waiting_;
    platform::Clock::TimePoint waitingSince_{};
    // Play links that found nothing while the first library load was under way: they look
    // again once it is in, unless a later link played meanwhile.
    std::deque<WaitingLink> lookingAgain_;
    platform::Clock::TimePoint lookingAgainSince_{};
    std::uint64_t linksCarriedOut_ = 0;
    std::shared_ptr<platform::Timer> waitingTimer_;

    std::shared_ptr<ApplicationState> state_;
    std::shared_ptr<TNDeepLinkHandler> handler_;
    std::shared_ptr<QuickActionsManager> quickActions_;
    platform::ObserverToken playingToken_;
    // The server whose harvest the last harvest problem is about: a switch leaves the last
    // server's problem in place until the next one's load may begin.
    platform::ObserverToken harvestProblemToken_;
    std::weak_ptr<MediaProvider> problemServer_;
    // Outcome callbacks that call back into this object hold it weakly: a link's outcome may
    // come after the program let go of its links.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
    std::weak_ptr<void> observedPlayer_;
    std::weak_ptr<platform::ui::AlertController> confirmation_;
};

}  // namespace tonaric::program
