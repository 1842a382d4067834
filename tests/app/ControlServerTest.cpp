// The control socket's server with a handler of the test's own, run without the program: a
// command whose answer is bounded in time is answered when the main run loop does not get to
// it, and the command, run late, keeps nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include "ControlSocket.h"
#include "ControlSocketIo.h"
#include "platform/foundation/RunLoop.h"

namespace {

namespace program = tonaric::program;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

class ControlServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("tonaric-control-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        server.reset();
        fs::remove_all(folder);
    }

    // Sends one command and waits for its answer (at most `patience`); nothing without one.
    std::optional<std::string> ask(const std::string& command, std::chrono::seconds patience) {
        const int fd = program::socketio::connectTo(folder / "c.sock");
        if (fd < 0) return std::nullopt;
        std::string answer;
        std::size_t size = 0;
        auto read = program::FrameRead::Failed;
        if (program::socketio::writeFramed(fd, command))
            read = program::socketio::readFramedFromSocket(fd, steady_clock::now() + patience, 1 << 20, answer, size);
        ::close(fd);
        if (read != program::FrameRead::Ok) return std::nullopt;
        return answer;
    }

    fs::path folder;
    std::unique_ptr<program::ControlServer> server;
};

TEST_F(ControlServerTest, ABoundedCommandIsAnsweredInTimeWhenTheMainLoopIsBusyAndThenKeepsNothing) {
    // "slow ..." is bounded to a fraction of a second; everything else is not.
    program::AnswerBounds bounds = [](const std::string& line) -> std::optional<program::AnswerBound> {
        if (line.rfind("slow", 0) == 0) return program::AnswerBound{std::chrono::seconds(1), "error: too late"};
        return std::nullopt;
    };
    std::vector<std::string> kept;
    server = program::ControlServer::listen(
        folder / "c.sock",
        [&](const std::string& line, program::ControlServer::Reply reply, std::shared_ptr<program::ControlClient> client) {
            // What a check that ends now does: keep only when the client still waits.
            if (client->commit()) kept.push_back(line);
            reply("ok " + line);
        },
        bounds);
    ASSERT_TRUE(server);

    // The main run loop is busy (this test does not run it): the bounded command is answered
    // once its time is up, the other is not.
    const auto asked = steady_clock::now();
    std::optional<std::string> slow, other;
    std::thread slowClient([&] { slow = ask("slow one", std::chrono::seconds(10)); });
    std::thread otherClient([&] { other = ask("other", std::chrono::seconds(3)); });
    slowClient.join();
    EXPECT_EQ(slow, std::optional<std::string>("error: too late"));
    EXPECT_LT(steady_clock::now() - asked, std::chrono::seconds(5));
    otherClient.join();
    EXPECT_EQ(other, std::nullopt) << "an unbounded command waits for the main loop";

    // The main loop gets to the commands at last: the late one keeps nothing.
    platform::RunLoop::main().runUntilIdle(std::chrono::seconds(2));
    auto keptOne = [&](const std::string& line) { return std::find(kept.begin(), kept.end(), line) != kept.end(); };
    EXPECT_FALSE(keptOne("slow one"));

    // In time, a bounded command is the command's to answer.
    std::optional<std::string> inTime;
    std::thread client([&] { inTime = ask("slow two", std::chrono::seconds(10)); });
    platform::RunLoop::main().runUntil([&] { return keptOne("slow two"); }, std::chrono::seconds(5));
    client.join();
    EXPECT_EQ(inTime, std::optional<std::string>("ok slow two"));
    EXPECT_TRUE(keptOne("slow two"));
}

// A command its arrival watch answers (a quit) is answered at once, however busy the main run
// loop: the player may end before the loop gets to it. The command still runs there.
TEST_F(ControlServerTest, ACommandTheArrivalWatchAnswersIsAnsweredAtOnceAndStillRuns) {
    std::vector<std::string> ran;
    server = program::ControlServer::listen(
        folder / "c.sock",
        [&](const std::string& line, program::ControlServer::Reply reply, std::shared_ptr<program::ControlClient>) {
            ran.push_back(line);
            reply("late " + line);
        },
        nullptr);
    ASSERT_TRUE(server);
    std::vector<std::string> heard;
    server->setArrivalWatch([&heard](const std::string& line) -> std::optional<std::string> {
        heard.push_back(line);
        if (line == "quit") return "ok";
        return std::nullopt;
    });

    // The main run loop is busy (this test does not run it).
    EXPECT_EQ(ask("quit", std::chrono::seconds(3)), std::optional<std::string>("ok"));
    EXPECT_EQ(ask("state", std::chrono::seconds(1)), std::nullopt) << "another command waits for the main loop";
    EXPECT_EQ(heard, (std::vector<std::string>{"quit", "state"}));
    EXPECT_TRUE(ran.empty());
    platform::RunLoop::main().runUntil([&] { return ran.size() == 2; }, std::chrono::seconds(5));
    EXPECT_EQ(ran, (std::vector<std::string>{"quit", "state"})) << "the quit still runs, once";
}

}  // namespace
