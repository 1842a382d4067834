#pragma once
// What the benchmarks that compare whole processes share: running a command and reading its
// wall and CPU time, this program's own path (for its one-shot modes), and a temporary folder
// that is removed when the benchmark ends.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace benchsupport {

struct ProcessTimes {
    double wall = -1;  // seconds; -1 when the command could not run or failed
    double cpu = -1;   // user + system seconds
    long peakKb = 0;   // peak resident set
    bool ok() const { return wall >= 0; }
};

// Runs args[0] (looked up in PATH) with its output thrown away; waits for it.
inline ProcessTimes runProcess(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProcessTimes t;
    if (rc != 0) return t;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpu = double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec * 1e-6 + double(usage.ru_stime.tv_sec) +
            usage.ru_stime.tv_usec * 1e-6;
    t.peakKb = usage.ru_maxrss;
    return t;
}

// This executable's path, for running its own one-shot modes as a child.
inline std::string selfPath() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    explicit TempFolder(const std::string& stem)
        : path_(std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs our command and the reference tool's in turn, once per iteration; the iteration's time is
// ours. Reports ours_s and <name>_s (mean wall seconds) and vs_<name>: theirs over ours, above 1
// when ours is faster.
inline void compareProcesses(benchmark::State& state, const std::vector<std::string>& ours,
                             const std::vector<std::string>& theirs, const std::string& name) {
    double a = 0, b = 0;
    for (auto _ : state) {
        const ProcessTimes x = runProcess(ours);
        const ProcessTimes y = runProcess(theirs);
        if (!x.ok() || !y.ok()) {
            state.SkipWithError(x.ok() ? (name + " did not run").c_str() : (ours.front() + " failed").c_str());
            return;
        }
        a += x.wall;
        b += y.wall;
        state.SetIterationTime(x.wall);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_s"] = a / n;
    state.counters[name + "_s"] = b / n;
    state.counters["vs_" + name] = b / a;
}

}  // namespace benchsupport
