// The bound on the player's shutdown ends a process that is still busy when its time is up,
// whatever keeps it busy, after its last words.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "ShutdownDeadline.h"

namespace {

using tonaric::program::ShutdownDeadline;

TEST(ShutdownDeadline, EndsAProcessThatIsStillBusyAtTheDeadlineAfterItsLastWords) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ShutdownDeadline deadline(std::chrono::milliseconds(50), [](ShutdownDeadline::Clock::duration overrun) {
                std::fprintf(stderr, "late by %lld ms\n",
                             static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(overrun).count()));
            });
            deadline.arm();
            deadline.arm();  // a second request does not move the deadline
            for (;;) ::pause();  // a main thread that never gets back to its shutdown
        },
        ::testing::ExitedWithCode(0), "late by [0-9]+ ms");
}

}  // namespace
