#include "ProgramLinks.h"

#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "DeepLinks/ApplicationDeepLinkTarget.h"
#include "DeepLinks/DeepLinkGrammar.h"
#include "Logging/Log.h"
#include "ViewControllers/Settings/ServerLinkConfirmation.h"
#include "platform/ui/Window.h"

namespace tonaric::program {

ProgramLinks::ProgramLinks(std::shared_ptr<ApplicationState> state) : state_(std::move(state)) {
    auto& controllers = state_->services().controllers;
    controllers.deepLinkHandler = [this]() -> std::shared_ptr<EnabledTarget> { return handler(); };
    controllers.quickActions = [this]() -> std::shared_ptr<QuickActionsService> { return quickActions(); };
    state_->services().quickActionChangeSink = [this] {
        if (quickActions_) quickActions_->incChangeCount();
    };
}

ProgramLinks::~ProgramLinks() {
    auto& controllers = state_->services().controllers;
    controllers.deepLinkHandler = nullptr;
    controllers.quickActions = nullptr;
    state_->services().quickActionChangeSink = nullptr;
}

std::shared_ptr<TNDeepLinkHandler> ProgramLinks::handler() {
    if (!handler_) handler_ = TNDeepLinkHandler::create(std::make_shared<ApplicationDeepLinkTarget>(state_));
    return handler_;
}

std::shared_ptr<QuickActionsManager> ProgramLinks::quickActions() {
    if (!quickActions_) {
        quickActions_ = std::make_shared<QuickActionsManager>(state_->tweaks(), state_->environment().defaults);
        quickActions_->setDeepLinkHandler(handler());
    }
    return quickActions_;
}

void ProgramLinks::playerChanged() {
    auto active = state_->audioPlayer();
    auto player = active ? active->controlledPlayer() : nullptr;
    if (!player || player == observedPlayer_.lock()) return;
    observedPlayer_ = player;
    std::weak_ptr<TNDeepLinkHandler> weak = handler();
    playingToken_ = player->observe("audioPlaybackStatus", [weak](const platform::ObservedChange&) {
        if (auto h = weak.lock()) h->playerPlayingStateChanged();
    });
}

void ProgramLinks::openUrl(const std::string& url, std::function<void(std::string)> reply) {
    if (auto problem = deeplink::linkProblem(url)) {
        reply("error: " + *problem);
        return;
    }
    playerChanged();
    // Fetching the handler through the state also settles whether it may run links now.
    state_->deepLinkHandler();
    if (!handler()->enabled() && deeplink::command(url) != "server") {
        handler()->handleDeepLink(url);
        reply("ok: the link waits until a server is selected and the player is ready");
        return;
    }
    handler()->handleDeepLink(url, [reply](std::optional<std::string> problem) {
        reply(problem ? "error: " + *problem : std::string("ok"));
    });
}

std::optional<std::string> ProgramLinks::shortcutProblem(const std::string& type) {
    const bool digits = !type.empty() && type.size() < 10 && type.find_first_not_of("0123456789") == std::string::npos;
    if (digits && QuickActionsManager::deepLinkForQuickAction(std::stoull(type))) return std::nullopt;
    return "unknown quick action \"" + type + "\" (a quick action is a number, as the published quickActions show)";
}

bool ProgramLinks::performShortcut(const std::string& type) {
    playerChanged();
    state_->quickActionsManager();
    state_->deepLinkHandler();
    quickActions()->performActionForShortcutItem(type);
    return true;
}

void ProgramLinks::askOnScreen(std::function<std::shared_ptr<platform::ui::Window>()> window) {
    handler()->setPendingServerRequestHandler([this, window] {
        if (auto shown = confirmation_.lock()) shown->dismiss(false);
        auto w = window ? window() : nullptr;
        auto alert = w ? makeServerLinkConfirmation(handler()) : nullptr;
        auto top = w ? topmostViewController(*w) : nullptr;
        if (!alert || !top) return;
        if (auto error = top->present(alert, true)) {
            TN_LOG("app", kLogError, "[E] server link question not shown: %s", error->description().c_str());
            return;
        }
        confirmation_ = alert;
    });
}

std::string ProgramLinks::serverCommand(const std::string& verb) {
    if (!handler()->pendingServerRequest()) return "error: no server link waits for confirmation";
    // The question on screen is answered here instead.
    if (auto shown = confirmation_.lock()) shown->dismiss(false);
    if (verb == "drop") {
        handler()->dropPendingServerRequest();
        TN_LOG("app", kLogInfo, "server link dropped");
        return "ok";
    }
    if (verb == "confirm") {
        TN_LOG("app", kLogInfo, "server link confirmed");
        return handler()->confirmPendingServerRequest() ? "ok" : "error: the server switch did not start";
    }
    return "error: unknown server command";
}

void ProgramLinks::describe(platform::Dictionary& d) const {
    if (handler_ && handler_->pendingServerRequest()) {
        const auto& link = *handler_->pendingServerRequest();
        platform::Dictionary p;
        p.set("host", link.host());
        p.set("user", link.username);
        p.set("selfSigned", link.allowSelfSignedCerts);
        d.set("pendingServerRequest", platform::Value(std::move(p)));
    } else {
        d.set("pendingServerRequest", platform::Value::null());
    }
    platform::Array items;
    if (quickActions_)
        for (const auto& item : quickActions_->publishedItems()) {
            platform::Dictionary i;
            i.set("type", item.type);
            i.set("title", item.title);
            items.push_back(platform::Value(std::move(i)));
        }
    d.set("quickActions", platform::Value(std::move(items)));
    d.set("deepLinksEnabled", handler_ && handler_->enabled());
}

}  // namespace tonaric::program
