#include "Logging/FeedbackLogFiles.h"
#include "Logging/Log.h"
#include "Logging/RollingLogFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/ThreadName.h"

using namespace tonaric;
namespace fs = std::filesystem;

namespace {

// Virtual wall time for the logger: tests move it by hand.
struct TestTime {
    std::atomic<double> seconds{1767268800};  // 2026-01-01 12:00:00 UTC
    std::function<platform::Date()> source() {
        return [this] { return platform::Date(seconds.load()); };
    }
};

std::string read(const fs::path& p) { return *platform::files::readFile(p); }

}  // namespace

TEST(RollingLogFiles, RollsBeforeALineWouldPassTheMaximumSize) {
    TestTime time;
    RollingLogFiles files(platform::files::cacheFolder() / "Logs", time.source());
    std::string line(1000, 'x');
    line += '\n';
    for (int i = 0; i < 2100; ++i) ASSERT_TRUE(files.write(line));  // ~2.1 MB
    auto infos = files.sortedLogFileInfos();
    ASSERT_EQ(infos.size(), 3u);
    for (const auto& f : infos) EXPECT_LE(f.size, 1024u * 1024u) << f.path;
    EXPECT_EQ(infos[2].size, 1047 * line.size());  // as many whole lines as fit
    EXPECT_EQ(infos[0].size + infos[1].size + infos[2].size, 2100 * line.size());
}

TEST(RollingLogFiles, RollsOnceTheCurrentFileIsADayOld) {
    TestTime time;
    RollingLogFiles files(platform::files::cacheFolder() / "Logs", time.source());
    files.write("first\n");
    time.seconds += 86399;
    files.write("still the same day\n");
    EXPECT_EQ(files.sortedLogFileInfos().size(), 1u);
    time.seconds += 1;
    files.write("a new file\n");
    auto infos = files.sortedLogFileInfos();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(read(infos[0].path), "a new file\n");
    EXPECT_EQ(read(infos[1].path), "first\nstill the same day\n");
    EXPECT_DOUBLE_EQ(infos[0].created.secondsSince1970 - infos[1].created.secondsSince1970, 86400);
}

TEST(RollingLogFiles, KeepsSevenFiles) {
    TestTime time;
    RollingLogFiles files(platform::files::cacheFolder() / "Logs", time.source());
    for (int day = 0; day < 10; ++day) {
        files.write("day " + std::to_string(day) + "\n");
        time.seconds += 86400;
    }
    auto infos = files.sortedLogFileInfos();
    ASSERT_EQ(infos.size(), 7u);
    EXPECT_EQ(read(infos.front().path), "day 9\n");
    EXPECT_EQ(read(infos.back().path), "day 3\n");
}

TEST(RollingLogFiles, ARestartContinuesTheNewestFileUnlessItIsFullOrOld) {
    TestTime time;
    fs::path dir = platform::files::cacheFolder() / "Logs";
    { RollingLogFiles(dir, time.source()).write("run 1\n"); }
    time.seconds += 3600;
    { RollingLogFiles(dir, time.source()).write("run 2\n"); }
    RollingLogFiles probe(dir, time.source());
    ASSERT_EQ(probe.sortedLogFileInfos().size(), 1u);
    EXPECT_EQ(read(probe.sortedLogFileInfos()[0].path), "run 1\nrun 2\n");
    time.seconds += 86400;
    { RollingLogFiles(dir, time.source()).write("run 3\n"); }
    EXPECT_EQ(probe.sortedLogFileInfos().size(), 2u);
}

TEST(RollingLogFiles, FileNamesCarryTheirStart) {
    auto parsed = parseLogFileName("tonaric 2026-01-01--12-00-00-250 3.log");
    ASSERT_TRUE(parsed);
    EXPECT_DOUBLE_EQ(parsed->first.secondsSince1970, 1767268800.25);
    EXPECT_EQ(parsed->second, 3);
    EXPECT_FALSE(parseLogFileName("tonaric 2026-01-01--12-00-00-250.txt"));
    EXPECT_FALSE(parseLogFileName("other 2026-01-01--12-00-00-250.log"));
    EXPECT_FALSE(parseLogFileName("tonaric garbage.log"));
}

TEST(FeedbackLogFiles, SizeAndAgeLimits) {
    const std::uint64_t MiB = 1024 * 1024;
    platform::Date now(1767268800);
    std::vector<LogFileInfo> files = {
        {"/l/newest", now.addingSeconds(-60), MiB * 3 / 2},
        {"/l/middle", now.addingSeconds(-7200), MiB * 8 / 10},
        {"/l/oldest", now.addingSeconds(-90000), MiB / 2},
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(selectLogFilesForFeedback(files, 2 * MiB, 86400, now), V{"/l/newest"});
    EXPECT_EQ(selectLogFilesForFeedback(files, 0, 0, now), (V{"/l/newest", "/l/middle", "/l/oldest"}));
    EXPECT_EQ(selectLogFilesForFeedback(files, 10 * MiB, 86400, now), (V{"/l/newest", "/l/middle"}));  // age stops
    EXPECT_EQ(selectLogFilesForFeedback(files, 10 * MiB, 0, now), (V{"/l/newest", "/l/middle", "/l/oldest"}));
    EXPECT_EQ(selectLogFilesForFeedback({{"/l/big", now, 3 * MiB}}, 2 * MiB, 86400, now), V{"/l/big"});
    EXPECT_TRUE(selectLogFilesForFeedback({}, 2 * MiB, 86400, now).empty());
}

// The logger on its default time source, the process clock, made virtual.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        dir = platform::files::cacheFolder() / "TestLogs";
        zzInitLogging({.folder = dir});
    }
    void TearDown() override { zzShutdownLogging(); }

    platform::ScopedVirtualClock clock;  // starts at 2026-01-01 12:00:00 UTC
    fs::path dir;
};

std::string LogTest_readAll(const fs::path& dir) {
    std::string all;
    for (const auto& f : RollingLogFiles(dir, [] { return platform::Date(); }).sortedLogFileInfos())
        all = read(f.path) + all;
    return all;
}

TEST_F(LogTest, ErrorsAreWrittenBeforeTheCallReturns) {
    platform::setCurrentThreadName("Main thread");
    TN_LOG("app", kLogError, "[E] could not open %s (%d)", "db", 5);
    // No flush: the line must already be in the file.
    std::string all = LogTest_readAll(dir);
    EXPECT_NE(all.find("[E] Main thread | 2026/01/01 12:00:00:000 | app  | [E] could not open db (5)\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("[ ] Main thread | 2026/01/01 12:00:00:000 | init | Logger initialized\n"), std::string::npos)
        << all;
}

TEST_F(LogTest, EveryLevelIsWrittenInCallOrder) {
    platform::setCurrentThreadName("Main thread");
    for (unsigned level : {0u, 2u, 3u, 4u, 5u, 7u}) TN_LOG("dbg", level, "level %u 100%%", level);
    zzFlushLog();
    std::string all = LogTest_readAll(dir);
    std::size_t pos = 0;
    for (const char* expected : {"[ ] Main thread | 2026/01/01 12:00:00:000 | dbg  | level 0 100%",
                                 "[W] Main thread | 2026/01/01 12:00:00:000 | dbg  | level 2 100%",
                                 "[I] Main thread | 2026/01/01 12:00:00:000 | dbg  | level 3 100%",
                                 "[D] Main thread | 2026/01/01 12:00:00:000 | dbg  | level 4 100%",
                                 "[V] Main thread | 2026/01/01 12:00:00:000 | dbg  | level 5 100%",
                                 "[ ] Main thread | 2026/01/01 12:00:00:000 | dbg  | level 7 100%"}) {
        std::size_t at = all.find(expected, pos);
        ASSERT_NE(at, std::string::npos) << expected << "\n" << all;
        pos = at;
    }
}

// The program's own logger leaves out what happens at every track and every save (traces,
// debug and verbose) unless asked for it; errors, warnings and info are always written.
TEST_F(LogTest, TheProgramsLoggerWritesDebugLinesOnlyWhenAskedFor) {
    platform::setCurrentThreadName("Main thread");
    const fs::path programLogs = platform::files::cacheFolder() / "Logs";
    struct Case {
        const char* variable;  // nullptr: not set
        bool debugWritten;
    };
    for (const Case& c : {Case{nullptr, false}, Case{"0", false}, Case{"", false}, Case{"1", true}}) {
        fs::remove_all(programLogs);
        if (c.variable)
            ::setenv("TONARIC_LOG_DEBUG", c.variable, 1);
        else
            ::unsetenv("TONARIC_LOG_DEBUG");
        zzInitLogging();
        for (unsigned level : {0u, 1u, 2u, 3u, 4u, 5u, 7u}) TN_LOG("dbg", level, "level %u", level);
        zzFlushLog();
        const std::string all = LogTest_readAll(programLogs);
        const std::string shown = c.variable ? c.variable : "(unset)";
        for (unsigned level : {1u, 2u, 3u})
            EXPECT_NE(all.find("| level " + std::to_string(level) + "\n"), std::string::npos) << shown << "\n" << all;
        for (unsigned level : {0u, 4u, 5u, 7u})
            EXPECT_EQ(all.find("| level " + std::to_string(level) + "\n") != std::string::npos, c.debugWritten)
                << shown << "\n" << all;
    }
    ::unsetenv("TONARIC_LOG_DEBUG");
    fs::remove_all(programLogs);
}

TEST_F(LogTest, PercentSignsInTheMessageAreNotInterpretedAgain) {
    zzLogText(__FILE__, __LINE__, __func__, "app", kLogInfo, "literal %s %d %n");
    zzFlushLog();
    EXPECT_NE(LogTest_readAll(dir).find("| literal %s %d %n\n"), std::string::npos);
}

TEST_F(LogTest, ThreadsWithoutANameShowTheirId) {
    std::uint64_t id = 0;
    std::thread t([&] {
        id = platform::currentThreadId();
        TN_LOG("player", kLogInfo, "from a worker");
    });
    t.join();
    zzFlushLog();
    std::string all = LogTest_readAll(dir);
    EXPECT_NE(all.find("[I] Thread " + std::to_string(id)), std::string::npos) << all;
}

TEST_F(LogTest, NoSecretReachesTheFile) {
    TN_LOG("subsonic", kLogError, "[E] %s %s ==> %s", "GET",
           "https://bob:hunter2@h/rest/stream.view?u=bob&t=0123abcd&s=salt42&id=7", "error");
    std::string all = LogTest_readAll(dir);
    for (const char* secret : {"hunter2", "0123abcd", "salt42", "u=bob"}) EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    EXPECT_NE(all.find("https://user:pass@h/rest/stream.view?u=***&t=***&s=***&id=7 ==> error"), std::string::npos) << all;
}

TEST_F(LogTest, RollsOnTheLoggersClockAndPicksFilesForFeedback) {
    TN_LOG("app", kLogError, "day one");
    clock.advance(std::chrono::seconds(86400));
    TN_LOG("app", kLogError, "day two");
    auto files = zzLogFilesForFeedback(2 * 1024 * 1024, 86400);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 1u);  // the older file is a day old
    EXPECT_NE(read(files->front()).find("day two"), std::string::npos);
    EXPECT_EQ(zzLogFilesForFeedback(0, 0)->size(), 2u);
}

TEST_F(LogTest, ConcurrentCallersLoseNoLine) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 250; ++i) TN_LOG("cache", i % 50 == 0 ? kLogError : kLogInfo, "t%d line %d", t, i);
        });
    for (auto& th : threads) th.join();
    zzFlushLog();
    std::string all = LogTest_readAll(dir);
    std::size_t lines = 0;
    for (char c : all) lines += c == '\n';
    EXPECT_EQ(lines, 1001u);  // with "Logger initialized"
}

TEST(LogWithoutInit, CallsAreDroppedQuietly) {
    TN_LOG("app", kLogError, "nobody listens");
    EXPECT_FALSE(zzLogFilesForFeedback(0, 0));
}
