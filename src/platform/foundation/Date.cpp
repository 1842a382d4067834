#include "platform/foundation/Date.h"

#include <chrono>

namespace platform {

Date Date::now() {
    using namespace std::chrono;
    auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return Date(static_cast<double>(us) / 1e6);
}

}  // namespace platform
