// The app's bridge to the widget centre: the kinds of the placed widgets come back as their
// last part, and a list the host damaged calls nobody back.
#include "Application/WidgetKitHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"

namespace tonaric {
namespace {

namespace fs = std::filesystem;
using platform::Value;

fs::path placedWidgetsFile() {
    const fs::path folder = TNWidgetKitHelper::widgetCenter()->folder();
    // The folder may not exist yet, and neither way the tests write the file can be counted on to
    // create it; an existing folder is left as it is.
    fs::create_directories(folder);
    return folder / platform::widgetkit::kPlacedWidgetsFileName;
}

TEST(WidgetKitHelper, PlacedWidgetsAreNamedByTheLastPartOfTheirKind) {
    // The four entries cover a dotted kind (twice), one without a dot, which comes back whole, and
    // an empty one, which keeps its place as "".
    ASSERT_TRUE(platform::writePropertyListFile(
        placedWidgetsFile(), Value::array({Value::dictionary({{"kind", "org.tonaric.widget.nowplaying"}}),
                                           Value::dictionary({{"kind", "org.tonaric.widget.morelikethis"}}),
                                           Value::dictionary({{"kind", "plain"}}), Value::dictionary({{"kind", ""}})})));
    // Guards `replies` should the callback run on another thread.
    std::mutex mutex;
    std::vector<std::vector<std::string>> replies;
    TNWidgetKitHelper::getCurrentConfigurations([&](std::vector<std::string> kinds) {
        std::lock_guard lock(mutex);
        replies.push_back(std::move(kinds));
    });
    ASSERT_TRUE(platform::RunLoop::main().runUntilIdle(std::chrono::seconds(60)));
    std::lock_guard lock(mutex);
    // Stops the test before `replies[0]` is read from an empty vector, and catches a second
    // callback.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (std::vector<std::string>{"nowplaying", "morelikethis", "plain", ""}));
}

TEST(WidgetKitHelper, AListTheHostDamagedCallsNobodyBack) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // request.
    std::ofstream(placedWidgetsFile()) << "not a property list";
    std::atomic<int> calls{0};
    TNWidgetKitHelper::getCurrentConfigurations([&](std::vector<std::string>) { ++calls; });
    // Without this wait a late callback would go unnoticed and zero would prove nothing.
    ASSERT_TRUE(platform::RunLoop::main().runUntilIdle(std::chrono::seconds(60)));
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace tonaric
