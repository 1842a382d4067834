#include "ProgramLinks.h"

#include <algorithm>

#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "DeepLinks/ApplicationDeepLinkTarget.h"
#include "DeepLinks/DeepLinkGrammar.h"
#include "Logging/Log.h"
#include "platform/foundation/DispatchQueue.h"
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
    harvestProblemToken_ = state_->observe("lastHarvestProblem", [this](const platform::ObservedChange&) {
        problemServer_ = state_->selectedMediaProvider();
    });
}

ProgramLinks::~ProgramLinks() {
    alive_.reset();
    if (waitingTimer_) waitingTimer_->invalidate();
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

namespace {

// What the player does for a play link while it loads what the link names, for an answer
// given before it plays: the first thing the link names.
std::string whatTheLinkDoes(const std::string& url) {
    if (deeplink::command(url) != "play") return "carrying out the link";
    auto shortened = [](const std::string& text) { return text.size() <= 60 ? text : text.substr(0, 60) + "..."; };
    std::string loading = "loading what the link names";
    for (const auto& item : deeplink::queryItems(url).value_or(std::vector<deeplink::QueryItem>{})) {
        const std::string name = deeplink::lowercased(item.name);
        if (name == "artist" || name == "album" || name == "playlist" || name == "genre" || name == "folder" ||
            name == "podcast" || name == "radio") {
            loading = "loading the " + name + " \"" + shortened(item.value) + "\"";
        } else if (name == "folderid") {
            loading = "loading the folder " + shortened(item.value);
        } else if (name == "years") {
            loading = "loading songs of " + shortened(item.value);
        } else if (name == "newest" || name == "favourite" || name == "random" || name == "cached") {
            loading = "loading the " + name + " " + deeplink::countedValue(deeplink::lowercased(item.value)).kind;
        } else if (name == "morelikethis") {
            loading = "loading songs like what plays";
        } else {
            continue;
        }
        break;
    }
    return loading + "; it plays once loaded";
}

}  // namespace

TNDeepLinkHandler::LinkDone ProgramLinks::answering(const std::string& url, std::function<void(std::string)> reply,
                                                    bool answered, std::shared_ptr<const bool> waiting) {
    auto given = std::make_shared<bool>(answered);
    if (!answered) {
        // What waits on the server (a large folder can take many seconds) must not leave the
        // one who asked without an answer: the command line would report a failure for a link
        // the player goes on to play.
        const std::string loading = whatTheLinkDoes(url);
        platform::DispatchQueue::main().after(platform::seconds(kAnswerPatience), [given, reply, loading, waiting] {
            if (*given) return;
            *given = true;
            const std::string doing =
                waiting && *waiting ? "waiting for the server's library to load, then " + loading : loading;
            TN_LOG("app", kLogInfo, "link answered while it runs: %s", doing.c_str());
            reply("ok: " + doing);
        });
    }
    std::weak_ptr<ToastPresenter> toasts = state_->services().toasts;
    const std::string shown = deeplink::shownLink(url);
    return [given, reply, toasts, shown](std::optional<std::string> problem) {
        if (!*given) {
            *given = true;
            reply(problem ? "error: " + *problem : std::string("ok"));
            return;
        }
        // Answered before its end: the outcome reaches the user another way.
        if (!problem) {
            TN_LOG("app", kLogInfo, "link %s carried out", shown.c_str());
            return;
        }
        TN_LOG("app", kLogError, "[E] link %s did nothing: %s", shown.c_str(), problem->c_str());
        if (auto t = toasts.lock()) t->showErrorToast("The link did nothing", *problem, 0);
    };
}

bool ProgramLinks::handlerEnabled() {
    // Fetching the handler through the state also settles whether it may run links now.
    state_->deepLinkHandler();
    return handler()->enabled();
}

bool ProgramLinks::libraryIsIn() {
    auto server = state_->selectedMediaProvider();
    if (!server) return false;
    if (server->date("timeOfFullMediaHarvest") || state_->effectiveOfflineMode()) return true;
    return state_->lastHarvestProblem() && problemServer_.lock() == server;
}

std::optional<std::string> ProgramLinks::libraryNotLoaded() {
    auto server = state_->selectedMediaProvider();
    if (!server || server->date("timeOfFullMediaHarvest")) return std::nullopt;
    if (state_->lastHarvestProblem() && problemServer_.lock() == server)
        return "the server's library could not be loaded: " + *state_->lastHarvestProblem();
    return std::string("the server's library has not been loaded");
}

bool ProgramLinks::waitingLinksMayRun() {
    if (!handlerEnabled()) return false;
    if (!state_->selectedMediaProvider()) return false;
    if (libraryIsIn()) return true;
    // A server that is never harvested (unreachable from the start) does not hold them for
    // ever: they run at last kLongestHarvestWait after the first of them came.
    return platform::Clock::monotonicNow() - waitingSince_ > platform::seconds(kLongestHarvestWait);
}

void ProgramLinks::handOver(const std::string& url, const std::function<void(TNDeepLinkHandler::LinkDone)>& hand,
                            TNDeepLinkHandler::LinkDone done) {
    if (deeplink::command(url) != "play") {
        hand(std::move(done));
        return;
    }
    // "No album named ..." of a library that is not there would send the user looking for a
    // fault in the server's library.
    std::weak_ptr<char> alive = alive_;
    hand([this, alive, done = std::move(done)](std::optional<std::string> problem) {
        if (problem && !alive.expired())
            if (auto missing = libraryNotLoaded()) *problem += " (" + *missing + ")";
        if (done) done(std::move(problem));
    });
}

void ProgramLinks::runWaitingLinks() {
    if (!waiting_.empty() && waitingLinksMayRun()) {
        TN_LOG("app", kLogInfo, "%zu waiting link(s) carried out", waiting_.size());
        auto links = std::move(waiting_);
        waiting_.clear();
        for (auto& link : links) handOver(link.url, link.hand, std::move(link.done));
    }
    // Links that found nothing in a library still loading look again once it is in (or, as
    // waiting links do, at last kLongestHarvestWait after the first of them).
    if (!lookingAgain_.empty() && handlerEnabled() &&
        (libraryIsIn() || platform::Clock::monotonicNow() - lookingAgainSince_ > platform::seconds(kLongestHarvestWait))) {
        TN_LOG("app", kLogInfo, "%zu link(s) look again in the library", lookingAgain_.size());
        auto links = std::move(lookingAgain_);
        lookingAgain_.clear();
        for (auto& link : links) handOver(link.url, link.hand, std::move(link.done));
    }
    if (waiting_.empty() && lookingAgain_.empty() && waitingTimer_) {
        waitingTimer_->invalidate();
        waitingTimer_.reset();
    }
}

void ProgramLinks::wait(std::deque<WaitingLink>& queue, WaitingLink link) {
    if (queue.empty()) (&queue == &waiting_ ? waitingSince_ : lookingAgainSince_) = platform::Clock::monotonicNow();
    queue.push_back(std::move(link));
    // The wait ends with an enabled handler and a harvested library, whichever comes last:
    // both are looked at twice a second while links wait.
    if (!waitingTimer_)
        waitingTimer_ = platform::Timer::scheduled(platform::seconds(0.5), true, [this](platform::Timer&) { runWaitingLinks(); });
}

void ProgramLinks::carryOut(const std::string& url, std::function<void(std::string)> reply,
                            std::function<void(TNDeepLinkHandler::LinkDone)> hand) {
    playerChanged();
    const std::string command = deeplink::command(url);
    const std::uint64_t order = ++linksCarriedOut_;
    // A server link only becomes the request the owner confirms: it waits for nothing. Links
    // other than play links do not look in the library.
    if (command == "server" || (waiting_.empty() && handlerEnabled() && (command != "play" || libraryIsIn()))) {
        handOver(url, hand, answering(url, std::move(reply), false));
        return;
    }
    if (waiting_.empty() && handlerEnabled()) {
        // The library the link looks in is on its way (a large one takes minutes): what the
        // link finds in what is there already plays now; a link that finds nothing looks again
        // once the library is in, and is answered so meanwhile.
        auto waiting = std::make_shared<bool>(false);
        auto done = answering(url, std::move(reply), false, waiting);
        std::weak_ptr<char> alive = alive_;
        handOver(url, hand, [this, alive, url, hand, done, waiting, order](std::optional<std::string> problem) {
            if (alive.expired() || (problem && libraryIsIn())) {
                if (done) done(std::move(problem));
                return;
            }
            if (!problem) {
                // What plays now is what was asked last: the links sent before it that look
                // again would replace it once the library is in.
                const auto before = std::remove_if(lookingAgain_.begin(), lookingAgain_.end(),
                                                   [order](const WaitingLink& l) { return l.order < order; });
                for (auto it = before; it != lookingAgain_.end(); ++it)
                    TN_LOG("app", kLogInfo, "link %s no longer looks again: a later link plays", deeplink::shownLink(it->url).c_str());
                lookingAgain_.erase(before, lookingAgain_.end());
                if (done) done(std::nullopt);
                return;
            }
            *waiting = true;
            TN_LOG("app", kLogInfo, "link %s found nothing yet: it looks again once the library is in", deeplink::shownLink(url).c_str());
            wait(lookingAgain_, {url, hand, done, order});
        });
        return;
    }
    if (handlerEnabled()) {
        // Behind links that wait: in their order.
        wait(waiting_, {url, std::move(hand), answering(url, std::move(reply), false, std::make_shared<bool>(true)), order});
        TN_LOG("app", kLogInfo, "link %s waits behind the links that wait", deeplink::shownLink(url).c_str());
        return;
    }
    wait(waiting_, {url, std::move(hand), answering(url, reply, true), order});
    TN_LOG("app", kLogInfo, "link %s waits for a server, its library and a player", deeplink::shownLink(url).c_str());
    reply("ok: the link waits until a server is selected, its library loaded and the player ready");
}

void ProgramLinks::openUrl(const std::string& url, std::function<void(std::string)> reply) {
    if (auto problem = deeplink::linkProblem(url)) {
        reply("error: " + *problem);
        return;
    }
    carryOut(url, std::move(reply), [this, url](TNDeepLinkHandler::LinkDone done) {
        playerChanged();
        handler()->handleDeepLink(url, std::move(done));
    });
}

std::optional<std::string> ProgramLinks::shortcutProblem(const std::string& type) {
    const bool digits = !type.empty() && type.size() < 10 && type.find_first_not_of("0123456789") == std::string::npos;
    if (digits && QuickActionsManager::deepLinkForQuickAction(std::stoull(type))) return std::nullopt;
    return "unknown quick action \"" + type + "\" (a quick action is a number, as the published quickActions show)";
}

void ProgramLinks::performShortcut(const std::string& type, std::function<void(std::string)> reply) {
    state_->quickActionsManager();
    const auto link = shortcutProblem(type) ? std::nullopt : QuickActionsManager::deepLinkForQuickAction(std::stoull(type));
    if (!link) {
        reply("error: " + *shortcutProblem(type));
        return;
    }
    carryOut(*link, std::move(reply), [this, type](TNDeepLinkHandler::LinkDone done) {
        playerChanged();
        quickActions()->performActionForShortcutItem(type, std::move(done));
    });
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
