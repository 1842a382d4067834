/*
 * Carries out the `route` commands on the audio route manager and reports the active route.
 * `command` parses the argument string, looks a route up by unique id or name and passes it to
 * `use`, which answers at once when that route is already active. Otherwise `use` starts a switch
 * with a PrintingRouteTransition as delegate; the reply moves into that object and is called from
 * whichever callback ends the switch. The manager is fetched from the application state for each
 * request, so no route is cached here.
 */
#include "ProgramRoutes.h"

#include <cstdio>

#include "Application/AudioRoutes.h"
#include "Logging/Log.h"
#include "platform/foundation/Json.h"

namespace tonaric::program {

namespace {

const char* routeKindName(int category) {
    switch (category) {
        case kAudioPlayerCategoryThisDevice: return "this device";
        case kAudioPlayerCategoryJukebox: return "jukebox";
        case kAudioPlayerCategoryGoogleCast: return "google cast";
        default: return "other";
    }
}

// Accepts a null route, so the step messages need no check of their own.
std::string routeLabel(const AudioRoutePtr& route) { return route ? route->name() : std::string("(none)"); }

// Prints each step of one switch and answers the command once the switch has ended. A device
// that plays another queue than this device gets this device's queue: the program has no screen
// to ask on.
class PrintingRouteTransition final : public AudioRouteTransitioningDelegate {
public:
    explicit PrintingRouteTransition(std::function<void(std::string)> reply) : reply_(std::move(reply)) {}

    // The manager holds its transition delegate weakly: one whose switch started keeps itself
    // until the switch has ended; one whose switch never started says so.
    static void run(std::function<void(std::string)> reply, const std::string& target,
                    const std::function<void(const std::shared_ptr<AudioRouteTransitioningDelegate>&)>& start) {
        auto transition = std::make_shared<PrintingRouteTransition>(std::move(reply));
        start(transition);
        // A switch can end inside `start`: the answer has then gone out and `reply_` is empty.
        // Setting `self_` in that case would make a reference cycle that nothing breaks, since
        // only `answer` clears it.
        if (!transition->reply_) return;
        if (!transition->started_) {
            transition->answer("error: the switch to " + target + " did not start");
            return;
        }
        transition->self_ = transition;
    }

    void willTransitionFromRoute(const AudioRoutePtr& from, const AudioRoutePtr& to) override {
        started_ = true;
        say("switching from " + routeLabel(from) + " to " + routeLabel(to));
    }
    void didTransitionFromRoute(const AudioRoutePtr& from, const AudioRoutePtr& to) override {
        say("now on " + routeLabel(to) + " (was " + routeLabel(from) + ")");
        answer("ok: now on " + routeLabel(to));
    }
    void failedTransitioningFromRoute(const AudioRoutePtr& from, const AudioRoutePtr& to,
                                      const AudioRoutePlayer&) override {
        say("could not switch to " + routeLabel(to) + "; staying on " + routeLabel(from));
        answer("error: could not switch to " + routeLabel(to) + "; " + routeLabel(from) + " stays active");
    }
    bool respondsToResolvePlayQueueToUse() const override { return true; }
    int resolvePlayQueueToUse() override {
        say("the device plays another queue: this device's queue goes over");
        return kPlayQueueKeepCurrent;
    }

private:
    static void say(const std::string& line) {
        TN_LOG("audioroute", kLogInfo, "%s", line.c_str());
        std::printf("tonaric: %s\n", line.c_str());
        std::fflush(stdout);
    }
    void answer(std::string line) {
        if (!reply_) return;
        auto reply = std::move(reply_);
        // A moved-from std::function is in an unspecified state, so it is emptied explicitly
        // before the call. A second answer, even one made from within the reply, then returns at
        // the check above.
        reply_ = nullptr;
        reply(std::move(line));
        auto self = std::move(self_);  // may be the last reference: nothing after this
    }

    std::function<void(std::string)> reply_;
    std::shared_ptr<PrintingRouteTransition> self_;
    bool started_ = false;
};

}  // namespace

// Null when the state has no route manager or one that is not an AppAudioRouteManager. `command`
// checks for this before it calls `list` or `use`, which use the result directly; `describe` makes
// its own check.
std::shared_ptr<AudioRouteManager> ProgramRoutes::manager() const {
    auto target = std::dynamic_pointer_cast<AppAudioRouteManager>(state_->audioRouteManager());
    return target ? target->manager() : nullptr;
}

std::string ProgramRoutes::list() const {
    auto routes = manager();
    platform::Array rows;
    for (const auto& route : routes->availableAudioRoutes()) {
        platform::Dictionary row;
        row.set("id", route->uniqueID());
        row.set("name", route->name());
        row.set("detail", route->detail());
        row.set("kind", routeKindName(route->category()));
        row.set("active", route == routes->activeAudioRoute());
        rows.push_back(platform::Value(std::move(row)));
    }
    return platform::toJson(platform::Value(std::move(rows)));
}

void ProgramRoutes::command(const std::string& arguments, std::function<void(std::string)> reply) {
    auto routes = manager();
    if (!routes) {
        reply("error: the output routes are not available");
        return;
    }
    if (arguments == "list") {
        reply(list());
        return;
    }
    if (arguments == "local") {
        use(routes->thisDeviceDescription(), std::move(reply));
        return;
    }
    // The prefix is four characters with its space, so "use Kitchen" looks for "Kitchen", inner
    // spaces included. A bare "use " fails the size test and gets the unknown-command answer.
    if (arguments.rfind("use ", 0) == 0 && arguments.size() > 4) {
        const std::string wanted = arguments.substr(4);
        for (const auto& route : routes->availableAudioRoutes()) {
            // The match is exact and case-sensitive, and the first route that fits wins: of two
            // routes with the same name, the later one can be reached by its id.
            if (route->uniqueID() == wanted || route->name() == wanted) {
                use(route, std::move(reply));
                return;
            }
        }
        reply("error: no output route has the id or name \"" + wanted + "\" (see route list)");
        return;
    }
    reply("error: unknown route command (route list | route use <id or name> | route local)");
}

void ProgramRoutes::use(const AudioRoutePtr& route, std::function<void(std::string)> reply) {
    auto routes = manager();
    // Must come before the switch: asking for this device while it is active would otherwise
    // disconnect the active route, which is this device itself.
    if (route == routes->activeAudioRoute()) {
        reply("ok: already on " + route->name());
        return;
    }
    // Going back to this device is done by disconnecting from the active route; the other routes
    // are activated directly.
    const bool leaving = route == routes->thisDeviceDescription();
    PrintingRouteTransition::run(std::move(reply), route->name(), [&](const auto& transition) {
        if (leaving)
            routes->disconnectFromRoute(routes->activeAudioRoute(), true, transition);
        else
            routes->activateAudioRoute(route, transition);
    });
}

void ProgramRoutes::describe(platform::Dictionary& d) const {
    auto routes = manager();
    auto active = routes ? routes->activeAudioRoute() : nullptr;
    d.set("audioRoute", active ? platform::Value(active->name()) : platform::Value::null());
}

}  // namespace tonaric::program
