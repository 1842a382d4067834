#include "platform/foundation/Date.h"

#include <chrono>

#include "platform/foundation/Clock.h"

namespace platform {

// Read through the process clock, so a test's virtual clock moves every "now" of the app.
Date Date::now() {
    using namespace std::chrono;
    auto us = duration_cast<microseconds>(Clock::wallClockNow().time_since_epoch()).count();
    return Date(static_cast<double>(us) / 1e6);
}

}  // namespace platform
