#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace platform;

namespace {

struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        r = fds[0];
        w = fds[1];
    }
    ~Pipe() {
        closeWrite();
        if (r >= 0) ::close(r);
    }
    void closeWrite() {
        if (w >= 0) ::close(w);
        w = -1;
    }
    void send(const std::string& s) { ASSERT_EQ(::write(w, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    std::string readSome(std::size_t max) {
        std::string buf(max, '\0');
        const ssize_t n = ::read(r, buf.data(), max);
        buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buf;
    }
};

}  // namespace

TEST(RunLoopFdWatch, CallsBackOnTheLoopThreadUntilTheDataIsRead) {
    RunLoop& main = RunLoop::main();
    Pipe pipe;
    std::string received;
    int calls = 0;
    // Reads one byte per call: the watch is level-triggered, so it comes back for the rest.
    auto token = main.watchFileDescriptor(pipe.r, [&](unsigned events) {
        EXPECT_TRUE(RunLoop::isMainThread());
        EXPECT_TRUE(events & RunLoop::kFdReadable);
        ++calls;
        received += pipe.readSome(1);
    });
    std::thread writer([&] { pipe.send("abc"); });
    EXPECT_TRUE(main.runUntil([&] { return received.size() == 3; }, std::chrono::seconds(10)));
    writer.join();
    EXPECT_EQ(received, "abc");
    EXPECT_EQ(calls, 3);

    // Nothing more to read: no more calls, and the watch keeps working for later data.
    main.runUntilIdle();
    EXPECT_EQ(calls, 3);
    pipe.send("de");
    EXPECT_TRUE(main.runUntil([&] { return received.size() == 5; }, std::chrono::seconds(10)));
    EXPECT_EQ(received, "abcde");
}

TEST(RunLoopFdWatch, HangUpIsReportedAndTheCallbackMayEndItsOwnWatch) {
    RunLoop& main = RunLoop::main();
    Pipe pipe;
    ObserverToken token;
    unsigned seen = 0;
    int calls = 0;
    token = main.watchFileDescriptor(pipe.r, [&](unsigned events) {
        ++calls;
        seen = events;
        token.reset();  // a hung-up pipe stays ready; without this the calls would not stop
    });
    pipe.closeWrite();
    EXPECT_TRUE(main.runUntil([&] { return calls > 0; }, std::chrono::seconds(10)));
    EXPECT_TRUE(seen & RunLoop::kFdHangUp);
    EXPECT_FALSE(token.isActive());
    // A second watch on another pipe still works, so the poll thread went on without the first.
    Pipe other;
    bool otherCalled = false;
    auto otherToken = main.watchFileDescriptor(other.r, [&](unsigned) {
        otherCalled = true;
        other.readSome(8);
    });
    other.send("x");
    EXPECT_TRUE(main.runUntil([&] { return otherCalled; }, std::chrono::seconds(10)));
    EXPECT_EQ(calls, 1);
}

TEST(RunLoopFdWatch, AnEndedWatchDropsACallAlreadyPosted) {
    RunLoop& main = RunLoop::main();
    Pipe pipe;
    int calls = 0;
    auto token = main.watchFileDescriptor(pipe.r, [&](unsigned) { ++calls; });
    pipe.send("x");
    // Wait for the poll thread to post the call, without letting the loop run it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (main.pendingCount() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_GT(main.pendingCount(), 0u);
    token.reset();
    main.runUntilIdle();
    EXPECT_EQ(calls, 0);
}

TEST(RunLoopFdWatch, ADescriptorThatIsNotOpenIsReportedOnce) {
    RunLoop& main = RunLoop::main();
    int closedFd = 900;
    while (::fcntl(closedFd, F_GETFD) != -1) ++closedFd;
    int calls = 0;
    unsigned seen = 0;
    auto token = main.watchFileDescriptor(closedFd, [&](unsigned events) {
        ++calls;
        seen = events;
    });
    EXPECT_TRUE(main.runUntil([&] { return calls > 0; }, std::chrono::seconds(10)));
    // Another watch wakes the poll thread once more: the ended one must not come back.
    Pipe pipe;
    bool pipeCalled = false;
    auto pipeToken = main.watchFileDescriptor(pipe.r, [&](unsigned) {
        pipeCalled = true;
        pipe.readSome(8);
    });
    pipe.send("x");
    EXPECT_TRUE(main.runUntil([&] { return pipeCalled; }, std::chrono::seconds(10)));
    main.runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, RunLoop::kFdNotOpen);
}

TEST(RunLoopFdWatch, EndingAWatchFromAnotherThreadWaitsForARunningCallback) {
    RunLoop& main = RunLoop::main();
    Pipe pipe;
    std::atomic<bool> ended{false};
    std::atomic<int> callsAfterEnd{0};
    std::atomic<int> calls{0};
    auto token = main.watchFileDescriptor(pipe.r, [&](unsigned) {
        if (ended) ++callsAfterEnd;
        ++calls;
        pipe.readSome(1);
    });
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) pipe.send("y");
    });
    std::thread ender([&] {
        while (calls < 20) std::this_thread::yield();
        token.reset();
        ended = true;
    });
    EXPECT_TRUE(main.runUntil([&] { return ended.load(); }, std::chrono::seconds(20)));
    writer.join();
    ender.join();
    main.runUntilIdle();
    EXPECT_EQ(callsAfterEnd, 0);
    EXPECT_GE(calls, 20);
}

TEST(RunLoopFdWatch, ALoopOnAnotherThreadGetsItsOwnCallbacksAndEndsWithWatchesLeft) {
    Pipe pipe;
    std::atomic<bool> called{false};
    std::thread owner([&] {
        ObserverToken token;  // outlives the loop: its reset must then be harmless
        RunLoop loop;
        token = loop.watchFileDescriptor(pipe.r, [&](unsigned) {
            EXPECT_TRUE(loop.isCurrent());
            EXPECT_FALSE(RunLoop::isMainThread());
            pipe.readSome(8);
            called = true;
        });
        pipe.send("z");
        EXPECT_TRUE(loop.runUntil([&] { return called.load(); }, std::chrono::seconds(10)));
        pipe.send("more");  // ready again while the loop goes away
    });
    owner.join();
    EXPECT_TRUE(called);
}
