#include "Logging/LogFormatter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/foundation/DateFormat.h"

using namespace tonaric;

namespace {

class LogFormatterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    LogMessage message(int level, const char* thread, const char* tag, const char* text) {
        LogMessage m;
        m.level = level;
        m.timestamp = *platform::parseIso8601("2026-01-01T12:00:00.042Z");
        m.threadName = thread;
        m.threadId = 4242;
        m.tag = tag;
        m.message = text;
        return m;
    }
};

}  // namespace

TEST_F(LogFormatterTest, LineLayout) {
    LogFormatter f(0, true);
    EXPECT_EQ(f.formatLogMessage(message(kLogFlagError, "Main thread", "app", "[E] failed")),
              "[E] Main thread | 2026/01/01 12:00:00:042 | app | [E] failed\n");
    LogFormatter noNewline(0, false);
    EXPECT_EQ(noNewline.formatLogMessage(message(kLogFlagWarning, "Main thread", "app", "x")),
              "[W] Main thread | 2026/01/01 12:00:00:042 | app | x");
}

TEST_F(LogFormatterTest, LettersOfEveryLevel) {
    LogFormatter f(0, false);
    const std::pair<int, char> cases[] = {{kLogFlagError, 'E'}, {kLogFlagWarning, 'W'}, {kLogFlagInfo, 'I'},
                                          {kLogFlagDebug, 'D'}, {kLogFlagVerbose, 'V'}, {0, ' '}, {2, ' '}};
    for (auto [level, letter] : cases) EXPECT_EQ(f.formatLogMessage(message(level, "T", "a", "m"))[1], letter) << level;
}

TEST_F(LogFormatterTest, ColumnsOnlyGrow) {
    LogFormatter f(0, false);
    f.formatLogMessage(message(kLogFlagInfo, "Main thread", "app", "1"));
    EXPECT_EQ(f.formatLogMessage(message(kLogFlagInfo, "Main thread", "reachability", "2")),
              "[I] Main thread | 2026/01/01 12:00:00:042 | reachability | 2");
    EXPECT_EQ(f.formatLogMessage(message(kLogFlagInfo, "Main thread", "app", "3")),
              "[I] Main thread | 2026/01/01 12:00:00:042 | app          | 3");
    EXPECT_EQ(f.formatLogMessage(message(kLogFlagInfo, "io", "app", "4")),
              "[I] io          | 2026/01/01 12:00:00:042 | app          | 4");
    EXPECT_EQ(f.maxTagLen(), 12);
    EXPECT_EQ(f.maxThreadLen(), 11);
}

TEST_F(LogFormatterTest, UnnamedThreadShowsItsId) {
    LogFormatter f(0, false);
    EXPECT_EQ(f.formatLogMessage(message(kLogFlagInfo, "", "app", "m")),
              "[I] Thread 4242 | 2026/01/01 12:00:00:042 | app | m");
    LogMessage shortId = message(kLogFlagInfo, "", "app", "m");
    shortId.threadId = 7;
    EXPECT_EQ(f.formatLogMessage(shortId), "[I] Thread 7    | 2026/01/01 12:00:00:042 | app | m");
}

TEST_F(LogFormatterTest, MessagesAreMasked) {
    LogFormatter f(0, false);
    std::string line = f.formatLogMessage(message(kLogFlagError, "Main thread", "subsonic",
                                                  "[E] POST https://bob:pw@h/rest/x.view?v=1&p=secret ==> -1001"));
    EXPECT_EQ(line.find("secret"), std::string::npos);
    EXPECT_EQ(line.find("pw@"), std::string::npos);
    EXPECT_NE(line.find("https://user:pass@h/rest/x.view?v=1&p=*** ==> -1001"), std::string::npos);
}

TEST_F(LogFormatterTest, LocalTimeStamps) {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    LogFormatter f(0, false);
    EXPECT_EQ(f.stringFromDate(*platform::parseIso8601("2026-07-01T22:30:05.999Z")), "2026/07/02 00:30:05:999");
}
