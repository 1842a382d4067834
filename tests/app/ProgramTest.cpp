// The tonaric program as a user runs it: started in the foreground over a fresh home, driven
// through its control socket and its command line, stopped by a signal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/lib/FakeSubsonicServer.h"

namespace fs = std::filesystem;

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1;  // its standard output
    std::string buffer;

    // The next line of its output; empty at its end.
    std::string line() {
        while (true) {
            if (auto nl = buffer.find('\n'); nl != std::string::npos) {
                std::string l = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return l;
            }
            char chunk[512];
            const ssize_t n = ::read(out, chunk, sizeof chunk);
            if (n <= 0) return std::exchange(buffer, std::string());
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    bool waitForLine(const std::string& part) {
        for (std::string l = line(); !l.empty() || buffer.size(); l = line())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (out >= 0) ::close(out);
        out = -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

class ProgramTest : public ::testing::Test {
protected:
    fs::path home = fs::path(std::getenv("TONARIC_HOME"));
    fs::path runtime = home / "runtime";
    std::vector<Child*> running;

    void SetUp() override {
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
    }
    void TearDown() override {
        for (Child* c : running)
            if (c->pid > 0) {
                ::kill(c->pid, SIGKILL);
                c->wait();
            }
    }

    // Starts the program with these arguments; `input` goes to its standard input.
    Child start(const std::vector<std::string>& args, const std::string& input = "") {
        int outPipe[2], inPipe[2];
        EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(inPipe, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(outPipe[1], 1);
            ::dup2(inPipe[0], 0);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(TONARIC_PROGRAM)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(TONARIC_PROGRAM, argv.data());
            ::_exit(127);
        }
        ::close(outPipe[1]);
        ::close(inPipe[0]);
        if (!input.empty()) {
            EXPECT_EQ(::write(inPipe[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        }
        ::close(inPipe[1]);
        Child c;
        c.pid = pid;
        c.out = outPipe[0];
        return c;
    }
    // Runs a command to its end: its exit code and output.
    std::pair<int, std::string> run(const std::vector<std::string>& args, const std::string& input = "") {
        Child c = start(args, input);
        std::string all;
        for (std::string l = c.line(); !l.empty(); l = c.line()) all += l + "\n";
        return {c.wait(), all};
    }
    std::string log() {
        std::string all;
        for (const auto& e : fs::recursive_directory_iterator(home / "cache"))
            if (e.path().extension() == ".log") {
                std::ifstream in(e.path());
                std::stringstream ss;
                ss << in.rdbuf();
                all += ss.str();
            }
        return all;
    }
};

std::size_t at(const std::string& text, const std::string& part) {
    const auto p = text.find(part);
    EXPECT_NE(p, std::string::npos) << part;
    return p;
}

TEST_F(ProgramTest, AFreshInstallWaitsForAServerAndAnswersOnItsOwnerOnlySocket) {
    Child app = start({"--output", "none"});
    running.push_back(&app);
    ASSERT_TRUE(app.waitForLine("control socket"));
    ASSERT_TRUE(app.waitForLine("No server yet"));

    struct stat st {};
    ASSERT_EQ(::stat((runtime / "tonaric.sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto [rc, state] = run({"state"});
    EXPECT_EQ(rc, 0);
    EXPECT_NE(state.find("\"screen\":\"onboarding\""), std::string::npos) << state;
    EXPECT_NE(state.find("\"onboardingCompleted\":false"), std::string::npos) << state;

    // A second player does not take the socket over.
    EXPECT_EQ(run({}).first, 1);

    struct Case {
        std::vector<std::string> args;
        int rc;
        std::string answer;
    };
    const Case cases[] = {
        {{"open", "tonaric://play?id=1"}, 0, "ok"},
        {{"shortcut", "search"}, 0, "ok"},
        {{"lifecycle", "sideways"}, 1, "error"},
        {{"lifecycle", "background"}, 0, "ok"},
        {{"lifecycle", "active"}, 0, "ok"},
    };
    for (const auto& c : cases) {
        auto [code, out] = run(c.args);
        EXPECT_EQ(code, c.rc) << c.args[0];
        EXPECT_EQ(out.rfind(c.answer, 0), 0u) << out;
    }
    EXPECT_NE(run({"state"}).second.find("\"openedUrls\":[\"tonaric://play?id=1\"]"), std::string::npos);

    ::kill(app.pid, SIGTERM);
    EXPECT_EQ(app.wait(), 0);
    EXPECT_FALSE(fs::exists(runtime / "tonaric.sock"));
    EXPECT_EQ(run({"state"}).first, 1);  // nobody listens any more

    // The life cycle as the log shows it: launch, then the events, termination last.
    const std::string text = log();
    const auto launch = at(text, "application:didFinishLaunchingWithOptions:");
    const auto foreground = at(text, "UIApplicationDidBecomeActiveNotification");
    const auto background = text.rfind("UIApplicationDidEnterBackgroundNotification");
    const auto terminate = at(text, "UIApplicationWillTerminateNotification");
    EXPECT_LT(launch, foreground);
    EXPECT_LT(background, terminate);
    EXPECT_NE(text.find("shouldPerformBackgroundChores = YES"), std::string::npos);
}

TEST_F(ProgramTest, ServerAddTakesThePasswordFromStandardInputAndTheNextStartLoadsTheServer) {
    testsupport::FakeSubsonicServer server;
    EXPECT_EQ(run({"server", "add", server.address(), "admin"}).first, 2);  // no password given

    auto [rc, out] = run({"server", "add", server.address(), "admin"}, "sesame\n");
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(log().find("sesame"), std::string::npos);  // the password is never logged

    Child app = start({"--output", "none"});
    running.push_back(&app);
    ASSERT_TRUE(app.waitForLine("main screens"));
    const std::string state = run({"state"}).second;
    EXPECT_NE(state.find("\"onboardingCompleted\":true"), std::string::npos) << state;
    EXPECT_NE(state.find("\"server\":\"" + server.address() + "\""), std::string::npos) << state;
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace
