/*
 * Puts one car simulator behind two entrances: command lines and HTTP requests under /car/. A POST
 * to /car/command is rewritten as a command line and goes through `command`, so both entrances
 * share the same checks. Answers and screen changes are posted to the main run loop before they
 * reach a caller. `watch` keeps one callback there, which a new call replaces.
 */
#include "ProgramCar.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric::program {

using platform::carplay::CarSimulator;
using platform::ui::web::HttpResponse;

namespace {

// The car answers on its thread; the program answers on the main thread.
CarSimulator::Answer onMain(std::function<void(std::string)> reply) {
    // The answer is copied into the posted task because the reference need not outlive this call.
    return [reply = std::move(reply)](const std::string& answer) {
        platform::RunLoop::main().post([reply, answer] { reply(answer); });
    };
}

HttpResponse json(int status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json";
    r.body = std::move(body);
    return r;
}

// Failures also go out with status 200, so the page has to look for the "error" key: "error: no
// car" becomes {"error": "no car"}. Other answers pass through unchanged as the body.
HttpResponse panelAnswer(const std::string& answer) {
    if (answer.rfind("error: ", 0) == 0)
        return json(200, platform::toJson(platform::Value::dictionary({{"error", answer.substr(7)}})));
    return json(200, answer);
}

}  // namespace

CarSimulator& ProgramCar::car() {
    if (!car_) car_ = std::make_unique<CarSimulator>();
    return *car_;
}

void ProgramCar::command(const std::string& arguments, Reply reply) {
    const auto space = arguments.find(' ');
    // Without a space `substr` takes the whole text, so "tabs" is all verb, while "open 0.7"
    // splits into "open" and "0.7".
    const std::string verb = arguments.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : arguments.substr(space + 1);
    auto answer = onMain(std::move(reply));
    if ((verb == "open" || verb == "play") && !rest.empty()) {
        auto path = CarSimulator::parsePath(rest);
        if (!path) {
            answer("error: a path is indexes joined by full stops (\"0.7\"), not \"" + rest + "\"");
            return;
        }
        if (verb == "open")
            car().open(*path, std::move(answer));
        else
            car().play(*path, std::move(answer));
        return;
    }
    // `open` and `play` with a path have returned by now. Without one they pass this check and end
    // in the last branch, whose message shows that they need a PATH.
    if (!rest.empty()) {
        answer("error: `car " + verb + "` takes no arguments");
        return;
    }
    if (verb == "connect") car().connect({}, std::move(answer));
    else if (verb == "tabs") car().tabs(std::move(answer));
    else if (verb == "back") car().back(std::move(answer));
    else if (verb == "disconnect") car().disconnect(std::move(answer));
    else if (verb == "tree") car().screen(std::move(answer));
    else answer("error: unknown car command \"" + arguments + "\" (connect, tabs, open PATH, play PATH, back, disconnect, tree)");
}

void ProgramCar::watch(Reply changed) {
    screenChanged_ = std::move(changed);
    // Looks at `car_` directly, since `car()` would create a simulator just to stop watching it.
    if (!screenChanged_) {
        if (car_) car_->onScreenChange(nullptr);
        return;
    }
    // Posted to the main thread, where a watch stopped meanwhile is seen.
    car().onScreenChange([this](const std::string& screen) {
        platform::RunLoop::main().post([this, screen] {
            if (screenChanged_) screenChanged_(screen);
        });
    });
}

// True means `respond` has been called or will be, also for errors and unknown paths under /car/;
// on false it stays uncalled.
bool ProgramCar::route(const platform::ui::web::HttpRequest& request, const Respond& respond) {
    if (request.path.rfind("/car/", 0) != 0) return false;
    if (request.path == "/car/screen") {
        if (request.method != "GET") {
            respond(HttpResponse::text(405, "use GET for /car/screen"));
            return true;
        }
        car().screen(onMain([respond](std::string answer) { respond(panelAnswer(answer)); }));
        return true;
    }
    constexpr std::string_view kArtwork = "/car/artwork/";
    // The length check demands a non-empty place and keeps the subtraction below from wrapping.
    // "/car/artwork/tab-0.png" has 22 characters, so 22 - 4 - 13 leaves the five of "tab-0".
    if (request.path.rfind(kArtwork, 0) == 0 && request.path.size() > kArtwork.size() + 4 &&
        request.path.compare(request.path.size() - 4, 4, ".png") == 0) {
        const std::string place = request.path.substr(kArtwork.size(), request.path.size() - 4 - kArtwork.size());
        car().artworkPng(place, [respond, place](std::optional<std::string> png) {
            platform::RunLoop::main().post([respond, place, png] {
                if (!png) {
                    respond(HttpResponse::text(404, "the car shows no picture at " + place));
                    return;
                }
                HttpResponse r;
                r.contentType = "image/png";
                r.body = *png;
                respond(r);
            });
        });
        return true;
    }
    if (request.path == "/car/command") {
        if (request.method != "POST") {
            respond(HttpResponse::text(405, "use POST for /car/command"));
            return true;
        }
        const platform::Value body = platform::parseJson(request.body);
        const std::string* verb = body["command"].getString();
        const std::string* path = body["path"].getString();
        if (!verb) {
            respond(json(400, platform::toJson(platform::Value::dictionary({{"error", "a command names what the car does"}}))));
            return true;
        }
        std::string line = *verb;
        // A path sent with a verb that takes none, such as "back", is kept, so `command` refuses
        // it.
        if (path && !path->empty()) line += " " + *path;
        command(line, [respond](std::string answer) { respond(panelAnswer(answer)); });
        return true;
    }
    respond(HttpResponse::text(404, "nothing at " + request.path));
    return true;
}

}  // namespace tonaric::program
