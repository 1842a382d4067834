// The output units name the port they play to, and the audio session lists it as its output:
// opening a unit on another port is a route change, the same port again is none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/audio/OutputUnit.h"
#include "platform/audio/Session.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

using platform::audio::OutputUnit;
using platform::audio::Session;

TEST(OutputPort, TheSessionListsTheOpenedUnitsPortAndPostsOnlyChanges) {
    Session::shared().resetForTesting();
    int posted = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        Session::kRouteChangeNotification, [&](const platform::Notification&) { ++posted; });
    const char* home = std::getenv("TONARIC_HOME");
    const auto wav = (std::filesystem::path(home ? home : "/tmp") / "port.wav").string();
    struct Case {
        std::string spec, type, name;
        int posts;
    } cases[] = {
        {"null", "Speaker", "No sound", 1},
        {"null", "Speaker", "No sound", 0},  // the same port: no route change
        {"wav:" + wav, "Speaker", "WAV file port.wav", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        posted = 0;
        int error = -1;
        auto unit = OutputUnit::createFromSpec(c.spec, true, error);
        ASSERT_TRUE(unit);
        EXPECT_EQ(error, 0);
        const auto outputs = Session::shared().currentOutputs();
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(outputs.front().type, c.type);
        EXPECT_EQ(outputs.front().name, c.name);
        EXPECT_EQ(posted, c.posts);
    }
}

}  // namespace
