// The widget centre's stand-in: reload requests stamped into a file that grows across runs,
// and the placed widgets read from the host's file on a worker thread.
#include "platform/widgetkit/WidgetCenter.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;
using platform::widgetkit::WidgetCenter;
using platform::widgetkit::WidgetInfo;

// Relies on TONARIC_HOME being set, which TestMain.cpp does before each case with a fresh folder,
// so a name used here starts out absent.
fs::path centerTestFolder(const char* name) { return fs::path(std::getenv("TONARIC_HOME")) / name; }

// The one reply of a configurations request, waited for with a generous deadline.
struct ConfigurationsAnswer {
    std::optional<std::vector<WidgetInfo>> widgets;
    platform::Error error;
    std::thread::id thread;
};

// Turns the asynchronous request into a blocking one: the callback stores its arguments and its
// thread's id, and the caller sleeps on the condition variable until the reply is counted.
ConfigurationsAnswer askForConfigurations(const WidgetCenter& center) {
    std::mutex mutex;
    std::condition_variable cv;
    int replies = 0;
    ConfigurationsAnswer answer;
    center.getCurrentConfigurations([&](std::optional<std::vector<WidgetInfo>> widgets, const platform::Error& error) {
        // The answer and the counter change under one lock, with the answer first, so a waiter
        // that sees replies above zero reads a complete answer.
        std::lock_guard lock(mutex);
        answer = {std::move(widgets), error, std::this_thread::get_id()};
        ++replies;
        cv.notify_all();
    });
    std::unique_lock lock(mutex);
    // The predicate covers a reply that came before the wait began as well as a wake-up without a
    // reply.
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return replies > 0; })) << "no reply";
    return answer;
}

TEST(WidgetCenterReloads, EachRequestIsCountedAndTheStampGrowsAcrossRuns) {
    const fs::path folder = centerTestFolder("center-reloads");
    // Nothing has created the folder yet; a missing stamp counts as 0 requests.
    EXPECT_EQ(WidgetCenter::reloadStampCount(folder), 0u);
    {
        // The inner scope destroys the first centre, so the second one can learn of the earlier
        // requests from the file alone.
        WidgetCenter center(folder);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(center.reloadAllTimelines());
        EXPECT_EQ(center.reloadRequestCount(), 3u);
        EXPECT_EQ(WidgetCenter::reloadStampCount(folder), 3u);
    }
    // The next run goes on from the stamp, so the widget program always sees it change.
    WidgetCenter next(folder);
    ASSERT_TRUE(next.reloadAllTimelines());
    // The two counters differ on purpose: the object counts its own requests (1), while the stamp
    // carries on from the 3 already there and reaches 4.
    EXPECT_EQ(next.reloadRequestCount(), 1u);
    const Value stamp = platform::readPropertyListFile(folder / platform::widgetkit::kReloadStampFileName);
    EXPECT_EQ(stamp["reloadCount"].getInteger(), 4);
    EXPECT_TRUE(stamp["requested"].isDate());
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), platform::widgetkit::kReloadStampFileName) << "no temporary file is left";
}

TEST(WidgetCenterReloads, AStampThatCannotBeWrittenIsAnErrorNamingTheCause) {
    const fs::path blocker = centerTestFolder("center-blocked");
    std::ofstream(blocker) << "a file where the folder should be";
    // The parent of this folder is a regular file, so the folder cannot be made and the system's
    // own error has to reach the caller.
    WidgetCenter center(blocker / "inner");
    platform::Error error;
    EXPECT_FALSE(center.reloadAllTimelines(&error));
    EXPECT_EQ(error.domain, "NSPOSIXErrorDomain");
    EXPECT_EQ(center.reloadRequestCount(), 1u) << "the request still counts";
}

TEST(WidgetCenterConfigurations, ThePlacedWidgetsComeFromTheHostsFileOnAWorkerThread) {
    const fs::path folder = centerTestFolder("center-placed");
    WidgetCenter center(folder);

    // Asked before the folder exists: the result must be an empty list, which is distinct from the
    // missing list that reports an error.
    auto none = askForConfigurations(center);
    ASSERT_TRUE(none.widgets) << "no file: nothing placed, " << none.error.description();
    EXPECT_TRUE(none.widgets->empty());
    EXPECT_NE(none.thread, std::this_thread::get_id());

    fs::create_directories(folder);
    ASSERT_TRUE(platform::writePropertyListFile(
        folder / platform::widgetkit::kPlacedWidgetsFileName,
        Value::array({Value::dictionary({{"kind", "org.tonaric.widget.nowplaying"}, {"family", "systemSmall"}}),
                      Value::dictionary({{"kind", "org.tonaric.widget.morelikethis"}}),
                      // what the other program should not have written is no widget
                      Value::dictionary({{"kind", 7}}), "a string", Value::dictionary({{"family", "systemLarge"}})})));
    auto placed = askForConfigurations(center);
    ASSERT_TRUE(placed.widgets) << placed.error.description();
    // Five entries were written and two count: 7 is no string, "a string" is no dictionary, and
    // the last has no kind. A missing family does not disqualify an entry; it reads as an empty
    // string.
    ASSERT_EQ(placed.widgets->size(), 2u);
    EXPECT_EQ((*placed.widgets)[0].kind, "org.tonaric.widget.nowplaying");
    EXPECT_EQ((*placed.widgets)[0].family, "systemSmall");
    EXPECT_EQ((*placed.widgets)[1].kind, "org.tonaric.widget.morelikethis");
    EXPECT_EQ((*placed.widgets)[1].family, "");
}

TEST(WidgetCenterConfigurations, AFileThatIsNoListIsAnError) {
    const fs::path folder = centerTestFolder("center-damaged");
    fs::create_directories(folder);
    WidgetCenter center(folder);
    struct Case {
        const char* what;
        std::string content;
        const char* domain;
    };
    // This content is a valid property list, so it gets past the parser and fails on its shape,
    // which is why its error domain differs from that of the junk text.
    const std::string dictionary = *platform::serializePropertyList(Value::dictionary({{"kind", "x"}}), platform::PropertyListFormat::Xml);
    for (const Case& c : {Case{"not a property list", "junk", platform::kPropertyListErrorDomain},
                          Case{"a dictionary", dictionary, platform::widgetkit::kWidgetCenterErrorDomain}}) {
        SCOPED_TRACE(c.what);
        // The temporary stream closes at the end of the statement, so the content is in the file
        // before the request; truncation removes what the previous round wrote.
        std::ofstream(folder / platform::widgetkit::kPlacedWidgetsFileName, std::ios::trunc) << c.content;
        auto answer = askForConfigurations(center);
        EXPECT_FALSE(answer.widgets);
        EXPECT_EQ(answer.error.domain, c.domain);
    }
}

}  // namespace
