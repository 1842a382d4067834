#pragma once
// Work a test program runs at the end of every case, after the case's tear-down and before its
// TONARIC_HOME is removed and its environment put back: for a program whose cases reach
// process-wide objects (a shared database, the application's singletons) that must start
// afresh in the next case. A problem it finds is reported with ADD_FAILURE and counts against
// the case that just ended.
//
// Register from a static initialiser of the test program; the work runs in the order
// registered, on the thread that runs the cases.

#include <functional>

namespace testsupport {

// Returns true so that a registration can initialise a static.
bool atEveryCaseEnd(std::function<void()> work);

}  // namespace testsupport
