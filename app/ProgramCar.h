#pragma once
// The scripted car as the program offers it: the control socket's `car connect|tabs|open
// PATH|play PATH|back|disconnect|tree` and the page's Car panel beside the phone. Every
// command goes to the car asynchronously and is answered when the car answers (the car asks
// the app's main thread for its rows, so the main thread never waits for it).
//
//   GET  /car/screen     the car's screen (see CarSimulator.h), or {"connected": false}
//   GET  /car/artwork/PLACE.png   the picture of a row ("tab-0", "item-3") as the car shows it
//   POST /car/command    {"command": "connect"|"tabs"|"open"|"play"|"back"|"disconnect",
//                         "path": "0.7"}: the screen after it, or {"error": "..."}
//
// The page hears of every change of the car's screen without asking (`watch`).
//
// Threads: main thread; answers are posted back to it.

#include <functional>
#include <memory>
#include <string>

#include "platform/carplay/CarSimulator.h"
#include "platform/ui/web/LoopbackHttpServer.h"

namespace tonaric::program {

class ProgramCar {
public:
    using Reply = std::function<void(std::string)>;
    using Respond = std::function<void(platform::ui::web::HttpResponse)>;

    // `car <arguments>`: the answer is the screen's JSON or "error: ...".
    void command(const std::string& arguments, Reply reply);
    // Answers a request for the Car panel; false for a path that is not the panel's.
    bool route(const platform::ui::web::HttpRequest& request, const Respond& respond);
    // Calls `changed` on the main thread with the car's screen (as GET /car/screen answers
    // it) now and after every change of it, so that the page need not ask; null stops it.
    void watch(Reply changed);

private:
    platform::carplay::CarSimulator& car();
    std::unique_ptr<platform::carplay::CarSimulator> car_;
    Reply screenChanged_;
};

}  // namespace tonaric::program
