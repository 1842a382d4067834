#include "platform/net/CurlGlobal.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform::net {

namespace {

// Never destroyed: the exit handler may run after the static objects are gone.
struct ExitStops {
    std::mutex mutex;
    std::vector<void (*)()> stops;
};

ExitStops& exitStops() {
    static auto* stops = new ExitStops;
    return *stops;
}

void runExitStops() {
    std::vector<void (*)()> stops;
    {
        auto& all = exitStops();
        std::lock_guard lock(all.mutex);
        stops = all.stops;
    }
    for (auto* stop : stops) stop();
}

}  // namespace

void initCurlOnce(void (*stopAtExit)()) {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Registered after the TLS library's own clean-up, so it runs before it.
        std::atexit(runExitStops);
    });
    auto& all = exitStops();
    std::lock_guard lock(all.mutex);
    if (std::find(all.stops.begin(), all.stops.end(), stopAtExit) == all.stops.end()) all.stops.push_back(stopAtExit);
}

}  // namespace platform::net
