/*
 * Provides the process-wide counter, created at the first shared() call.
 */
#include "Application/WriteBacksInFlight.h"

namespace tonaric {

WriteBacksInFlight& WriteBacksInFlight::shared() {
    static WriteBacksInFlight instance;
    return instance;
}

}  // namespace tonaric
