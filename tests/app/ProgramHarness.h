#pragma once
// Runs the tonaric program as a child process over the test's own home and runtime folder,
// reads its output line by line with a deadline, and reads its log files.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace programtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program under test, in the build tree the test main names (a path read at run time, so
// the compiled tests are the same in every checkout and the compiler cache can share them).
inline std::string buildTreePath(const char* relative) {
    const char* build = std::getenv("TONARIC_BUILD_DIR");
    return std::string(build ? build : ".") + "/" + relative;
}
inline std::string tonaricProgram() { return buildTreePath("app/tonaric"); }

// Generous: the machine running the tests may be busy, and a sanitizer build is slow.
inline constexpr auto kPatience = std::chrono::seconds(90);

struct Child {
    pid_t pid = -1;
    int out = -1;  // its standard output
    std::string buffer;
    std::string seen;  // every line read so far

    Child() = default;
    Child(Child&& o) noexcept
        : pid(std::exchange(o.pid, -1)), out(std::exchange(o.out, -1)), buffer(std::move(o.buffer)), seen(std::move(o.seen)) {}
    Child& operator=(Child&& o) noexcept {
        if (this != &o) {
            end();
            pid = std::exchange(o.pid, -1);
            out = std::exchange(o.out, -1);
            buffer = std::move(o.buffer);
            seen = std::move(o.seen);
        }
        return *this;
    }
    ~Child() { end(); }
    // A child the test left running is killed.
    void end() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            wait();
        }
        if (out >= 0) ::close(out);
        out = -1;
    }

    // The next line of its output; nothing at its end or when the deadline passed.
    std::optional<std::string> line(std::chrono::steady_clock::time_point deadline) {
        while (true) {
            if (auto nl = buffer.find('\n'); nl != std::string::npos) {
                std::string l = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                seen += l + "\n";
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || out < 0) return std::nullopt;
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[512];
            const ssize_t n = ::read(out, chunk, sizeof chunk);
            if (n <= 0) {
                if (buffer.empty()) return std::nullopt;
                buffer.push_back('\n');
                continue;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Reads until a line holds `part`; a failure at the end of output or after the deadline,
    // with what the program printed.
    ::testing::AssertionResult waitForLine(const std::string& part, std::chrono::seconds patience = kPatience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (auto l = line(deadline))
            if (l->find(part) != std::string::npos) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << (std::chrono::steady_clock::now() < deadline ? "output ended" : "timed out")
                                             << " before a line with \"" << part << "\"; the program printed:\n" << seen;
    }
    std::string rest() {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        std::string all;
        while (auto l = line(deadline)) all += *l + "\n";
        return all;
    }
    // Its exit code (128 + signal when a signal ended it).
    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

class ProgramFixture : public ::testing::Test {
protected:
    fs::path home = fs::path(std::getenv("TONARIC_HOME"));
    fs::path runtime = home / "runtime";
    std::map<std::string, std::string> environment;  // added to the child's; "" removes one
    bool mergeStandardError = false;                 // the child's errors come with its output

    void SetUp() override {
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        // No session bus unless a test starts one: the user's own must never be touched.
        environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (runtime / "no-bus").string();
        // Nor a system bus: the program never browses the network through an avahi-daemon.
        environment["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + (runtime / "no-system-bus").string();
    }
    // A failed test shows the end of the player's log: where it was when the test gave up.
    void TearDown() override {
        if (!HasFailure()) return;
        const std::string all = log();
        const std::size_t from = all.size() > 8000 ? all.size() - 8000 : 0;
        std::cout << "The player's log ends:\n" << all.substr(from) << std::endl;
    }

    // Starts `program` (the tonaric program unless given) with these arguments; `input`
    // goes to its standard input.
    Child start(const std::vector<std::string>& args, const std::string& input = "", const std::string& program = tonaricProgram()) {
        int outPipe[2], inPipe[2];
        EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(inPipe, O_CLOEXEC), 0);
        // Everything the child needs is made before the fork: the test process has threads
        // (a library it opened, servers), and a child that allocates or edits its environment
        // after the fork can wait for ever on a lock one of them held.
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            const auto eq = kv.find('=');
            if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        vars["XDG_RUNTIME_DIR"] = runtime.string();
        for (const auto& [k, v] : environment) {
            if (v.empty())
                vars.erase(k);  // an empty value: not set at all
            else
                vars[k] = v;
        }
        std::vector<std::string> envStrings;
        for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(outPipe[1], 1);
            if (mergeStandardError) ::dup2(outPipe[1], 2);
            ::dup2(inPipe[0], 0);
            ::execve(program.c_str(), argv.data(), envp.data());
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
    std::pair<int, std::string> run(const std::vector<std::string>& args, const std::string& input = "",
                                    const std::string& program = tonaricProgram()) {
        Child c = start(args, input, program);
        std::string all = c.rest();
        return {c.wait(), all};
    }
    // The running player's state as `tonaric state --compact` prints it (one line).
    std::string state() { return run({"state", "--compact"}).second; }
    // Reads with `read` until `holds` is true of what it read or the patience runs out; the
    // last one read. Between two reads the program gets on with its work.
    template <class T>
    static T readUntil(const std::function<T()>& read, const std::function<bool(const T&)>& holds,
                       std::chrono::seconds patience = kPatience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        T value = read();
        while (!holds(value) && std::chrono::steady_clock::now() < deadline) {
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 50);
            value = read();
        }
        return value;
    }
    // Asks for the state until `holds` is true of it; the last state seen.
    std::pair<bool, std::string> waitForState(const std::function<bool(const std::string&)>& holds,
                                              std::chrono::seconds patience = kPatience) {
        std::string s = readUntil<std::string>([this] { return state(); }, holds, patience);
        return {holds(s), s};
    }
    std::string log() {
        std::string all;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(home / "cache", ec); it != fs::recursive_directory_iterator(); ++it)
            if (it->path().extension() == ".log") {
                std::ifstream in(it->path());
                std::stringstream ss;
                ss << in.rdbuf();
                all += ss.str();
            }
        return all;
    }
    ::testing::AssertionResult waitForLog(const std::string& part, std::chrono::seconds patience = kPatience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        std::string all;
        do {
            all = log();
            if (all.find(part) != std::string::npos) return ::testing::AssertionSuccess();
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 50);
        } while (std::chrono::steady_clock::now() < deadline);
        // the end of the log says where the program was
        const std::size_t from = all.size() > 6000 ? all.size() - 6000 : 0;
        return ::testing::AssertionFailure() << "no \"" << part << "\" in the log; it ends:\n" << all.substr(from);
    }
};

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether `open` answered that the player took a play link: "ok" once it plays, or, for one
// still loading what it plays when the answer is due, what the player is doing.
inline bool tookPlayLink(const std::string& answer) { return answer == "ok\n" || answer.rfind("ok: loading ", 0) == 0; }

}  // namespace programtest
