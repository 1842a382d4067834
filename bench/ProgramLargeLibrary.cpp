// The tonaric program, started as a user starts it, harvesting a large library from a loopback
// fake server: the real executable (--ui: with its page server, its car controller, the widgets
// writer and the media-key service on a private session bus), its home in a folder of the
// benchmark's own, the server added as `tonaric server add` adds it, and the player asked
// what it does over its control socket while it works.
//
// Two shapes of the same library of --albums=N albums (100 000 unless given) of N/10 artists:
//  - one reply: the server answers the first album page with every album (and a request for
//    random songs with N songs), as a server that pads its replies;
//  - pages: 500 albums a page, as the player asks.
// For each: the time from the server's addition to `harvesting:false`, the peak resident memory
// of the player (VmHWM), the longest wait for a `state` answer (asked every 100 ms) and for a
// tap on the Albums or Artists tab (every second, turn about) while it harvests, the share of a
// core the player's main thread used meanwhile, and the time from `quit` to the end of the
// process once the harvest is over; then, with the library stored, the time from the player's
// start to its first `state` answer. The machine's load average at the start and
// at the end comes with them.
//
// The waits are measured from the request's first byte on the socket to the answer's last:
// the command-line client's own start is not counted.
//
//   bench_ProgramLargeLibrary [--albums=N] [--program=PATH]

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/BenchArgs.h"
#include "support/BenchProcess.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "support/lib/FakeSubsonicServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::FakeSubsonicLibrary;

int g_albums = 100000;
std::string g_program;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

// A line "Key:   value kB" of /proc/<pid>/status, in MiB; -1 when it cannot be read.
double statusMiB(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::atof(line.c_str() + key.size() + 1) / 1024.0;
    return -1;
}

// The CPU seconds (user + system) one thread of a process used so far; -1 when unknown.
double threadCpuSeconds(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(all.substr(close + 2));
    std::string field;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A child process with its standard output (and errors) on a pipe of ours.
struct Process {
    pid_t pid = -1;
    int out = -1;
    std::string seen;

    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { kill(); }

    bool start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const std::string& input = "") {
        std::vector<std::string> envStrings;
        for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argCopy = args;
        std::vector<char*> argv;
        for (auto& a : argCopy) argv.push_back(a.data());
        argv.push_back(nullptr);
        int outPipe[2], inPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(inPipe, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 2);
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(outPipe[1]);
        ::close(inPipe[0]);
        if (!input.empty() && ::write(inPipe[1], input.data(), input.size()) < 0) {
        }
        ::close(inPipe[1]);
        out = outPipe[0];
        if (rc != 0) {
            pid = -1;
            return false;
        }
        return true;
    }
    // Reads its output until a line holds `part`; false at its end or after the patience.
    bool waitForLine(const std::string& part, std::chrono::seconds patience) {
        const auto deadline = Clock::now() + patience;
        std::size_t from = 0;
        while (Clock::now() < deadline) {
            if (seen.find(part, from) != std::string::npos) return true;
            from = seen.size() > part.size() ? seen.size() - part.size() : 0;
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(out, chunk, sizeof chunk);
            if (n <= 0) return seen.find(part) != std::string::npos;
            seen.append(chunk, static_cast<std::size_t>(n));
        }
        return false;
    }
    // Reads what is left of its output (so that it never blocks on a full pipe).
    void drain() {
        char chunk[4096];
        pollfd p{out, POLLIN, 0};
        while (out >= 0 && ::poll(&p, 1, 0) > 0) {
            const ssize_t n = ::read(out, chunk, sizeof chunk);
            if (n <= 0) break;
            seen.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Its exit status (128 + signal), waiting up to `patience`; -1 when it did not end.
    int wait(std::chrono::seconds patience) {
        const auto deadline = Clock::now() + patience;
        while (pid > 0 && Clock::now() < deadline) {
            drain();
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    void kill() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (out >= 0) ::close(out);
        out = -1;
    }
};

// One request to the player's control socket, framed as the command line frames it: its
// answer, or nothing when no player listens or it did not answer within the patience.
std::optional<std::string> ask(const fs::path& socketPath, const std::string& command, std::chrono::seconds patience = 120s) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    const std::string request = std::to_string(command.size()) + "\n" + command;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return std::nullopt;
    }
    std::string all;
    const auto deadline = Clock::now() + patience;
    char buf[8192];
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const auto nl = all.find('\n');
    if (nl == std::string::npos) return std::nullopt;
    return all.substr(nl + 1);
}

bool holds(const std::string& json, const std::string& part) { return json.find(part) != std::string::npos; }

// The library the fake server serves, in one of the two shapes.
class LargeLibraryServer {
public:
    LargeLibraryServer(int albums, bool oneReply)
        : library_(server_, FakeSubsonicLibrary::Options{.musicFolders = 1, .artists = std::max(1, albums / 10), .albums = albums,
                                                         .songsPerAlbum = 0}) {
        server_.setView("getUser", "\"user\":{\"username\":\"admin\",\"adminRole\":true,\"streamRole\":true,"
                                   "\"jukeboxRole\":false,\"downloadRole\":true,\"scrobblingEnabled\":false}");
        server_.setView("getLicense", "\"license\":{\"valid\":true}");
        server_.setView("getScanStatus", "\"scanStatus\":{\"scanning\":false,\"count\":0}");
        if (!oneReply) return;
        // Every album at the first page's request; nothing after it.
        std::string all = "\"albumList2\":{\"album\":[";
        for (int a = albums - 1; a >= 0; --a) {
            all += a == albums - 1 ? "" : ",";
            all += "{\"id\":\"" + FakeSubsonicLibrary::albumId(a) + "\",\"name\":\"" + FakeSubsonicLibrary::albumName(a) +
                   "\",\"artist\":\"" + FakeSubsonicLibrary::artistName(library_.artistOfAlbum(a)) + "\",\"artistId\":\"" +
                   FakeSubsonicLibrary::artistId(library_.artistOfAlbum(a)) + "\",\"coverArt\":\"" +
                   FakeSubsonicLibrary::albumId(a) + "\",\"songCount\":10,\"duration\":" +
                   std::to_string(FakeSubsonicLibrary::durationOfAlbum(a)) + ",\"year\":" +
                   std::to_string(FakeSubsonicLibrary::yearOfAlbum(a)) + ",\"created\":\"2020-01-01T00:00:00.000Z\"}";
        }
        allAlbums_ = server_.okJson(all + "]}");
        noAlbums_ = server_.okJson("\"albumList2\":{\"album\":[]}");
        server_.setViewHandler("getAlbumList2", [this](const FakeRequest& r) {
            const bool first = r.param("offset").value_or("0") == "0" && r.param("type").value_or("") == "newest";
            return FakeReply::json(first ? allAlbums_ : noAlbums_);
        });
        // As many random songs as albums, whatever was asked for.
        std::string songs = "\"randomSongs\":{\"song\":[";
        for (int i = 0; i < albums; ++i) {
            const int a = static_cast<int>((static_cast<long long>(i) * 7919) % albums);
            const std::string id = FakeSubsonicLibrary::songId(a, i % 10);
            songs += i ? "," : "";
            songs += "{\"id\":\"" + id + "\",\"parent\":\"" + FakeSubsonicLibrary::albumFolderId(a) + "\",\"title\":\"Song " + id +
                     "\",\"album\":\"" + FakeSubsonicLibrary::albumName(a) + "\",\"artist\":\"" +
                     FakeSubsonicLibrary::artistName(library_.artistOfAlbum(a)) + "\",\"albumId\":\"" +
                     FakeSubsonicLibrary::albumId(a) + "\",\"artistId\":\"" + FakeSubsonicLibrary::artistId(library_.artistOfAlbum(a)) +
                     "\",\"isDir\":false,\"track\":" + std::to_string(i % 10 + 1) + ",\"duration\":200,\"suffix\":\"mp3\","
                     "\"contentType\":\"audio/mpeg\",\"type\":\"music\"}";
        }
        randomSongs_ = server_.okJson(songs + "]}");
        server_.setViewHandler("getRandomSongs", [this](const FakeRequest&) { return FakeReply::json(randomSongs_); });
    }
    std::string address() const { return server_.address(); }

private:
    testsupport::FakeSubsonicServer server_;
    FakeSubsonicLibrary library_;
    std::string allAlbums_, noAlbums_, randomSongs_;
};

struct Figures {
    std::string problem;
    double harvestS = 0, peakMB = 0, longestStateS = 0, longestTapS = 0, mainCpuShare = 0, startToAnswerS = 0, quitS = 0;
    double loadStart = 0, loadEnd = 0;
    int states = 0, taps = 0;
};

// The player's home, its runtime folder and a private session bus, for one run of the shapes.
class PlayerHome {
public:
    explicit PlayerHome(const std::string& name)
        : home_(fs::temp_directory_path() / ("tonaric-bench-" + name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(home_);
        fs::create_directories(home_ / "runtime");
        fs::permissions(home_ / "runtime", fs::perms::owner_all);
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            if (const auto eq = kv.find('='); eq != std::string::npos) env_[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        env_["TONARIC_HOME"] = home_.string();
        env_["XDG_RUNTIME_DIR"] = (home_ / "runtime").string();
        // The media keys and widgets are offered on a bus of the player's own, never the user's.
        env_["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + (home_ / "runtime" / "no-system-bus").string();
        const std::string bus = (home_ / "runtime" / "bus").string();
        env_["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus;
        if (::access("/usr/bin/dbus-daemon", X_OK) == 0)
            bus_.start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus, "--print-address=1"},
                       env_);
        if (bus_.pid > 0) bus_.waitForLine(bus, 30s);
    }
    ~PlayerHome() {
        bus_.kill();
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    const std::map<std::string, std::string>& env() const { return env_; }
    fs::path socket() const { return home_ / "runtime" / "tonaric.sock"; }

private:
    fs::path home_;
    std::map<std::string, std::string> env_;
    Process bus_;
};

// Asks `command` every `every` until `stop`; the longest wait for an answer, and how many.
class Prober {
public:
    Prober(fs::path socket, std::vector<std::string> commands, std::chrono::milliseconds every)
        : socket_(std::move(socket)), commands_(std::move(commands)), every_(every) {
        thread_ = std::thread([this] { run(); });
    }
    ~Prober() { finish(); }
    void finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    double longestS() const { return longest_; }
    int count() const { return count_; }
    const std::string& problem() const { return problem_; }

private:
    void run() {
        std::size_t next = 0;
        while (!stop_) {
            const std::string& command = commands_[next++ % commands_.size()];
            const auto t0 = Clock::now();
            const auto answer = ask(socket_, command);
            const double took = secondsSince(t0);
            if (!answer) {
                if (problem_.empty()) problem_ = "no answer to \"" + command + "\"";
            } else if (answer->rfind("error", 0) == 0) {
                if (problem_.empty()) problem_ = "\"" + command + "\": " + *answer;
            } else {
                longest_ = std::max(longest_.load(), took);
                ++count_;
            }
            for (auto until = t0 + every_; !stop_ && Clock::now() < until;) std::this_thread::sleep_for(10ms);
        }
    }
    fs::path socket_;
    std::vector<std::string> commands_;
    std::chrono::milliseconds every_;
    std::atomic<bool> stop_{false};
    std::atomic<double> longest_{0};
    std::atomic<int> count_{0};
    std::string problem_;
    std::thread thread_;
};

Figures harvestThenRestart(bool oneReply) {
    Figures f;
    LargeLibraryServer server(g_albums, oneReply);
    PlayerHome home(oneReply ? "program-one-reply" : "program-pages");
    f.loadStart = loadAverage();
    {
        Process player;
        if (!player.start({g_program, "--ui", "--output", "none"}, home.env()) || !player.waitForLine("control socket", 120s)) {
            f.problem = "the player did not start: " + player.seen;
            return f;
        }
        Process add;
        if (!add.start({g_program, "server", "add", server.address(), "admin"}, home.env(), "sesame\n") || add.wait(120s) != 0) {
            add.drain();
            f.problem = "the server was not added: " + add.seen;
            return f;
        }
        const auto t0 = Clock::now();
        const double cpu0 = threadCpuSeconds(player.pid, player.pid);
        Prober states(home.socket(), {"state --compact"}, 100ms);
        // The tabs are tapped once the main screens show them.
        std::unique_ptr<Prober> taps;
        bool began = false, done = false;
        std::string last;
        while (!done && secondsSince(t0) < 1800) {
            player.drain();
            if (auto s = ask(home.socket(), "state --compact")) {
                last = *s;
                if (holds(last, "\"harvestProblem\":\"")) break;
                if (holds(last, "\"harvesting\":true")) began = true;
                const bool main = holds(last, "\"screen\":\"main\"");
                if (main && !taps) taps = std::make_unique<Prober>(home.socket(), std::vector<std::string>{"ui tap Albums", "ui tap Artists"}, 1000ms);
                done = began && main && holds(last, "\"harvesting\":false");
            }
            if (!done) std::this_thread::sleep_for(50ms);
        }
        f.harvestS = secondsSince(t0);
        const double cpu1 = threadCpuSeconds(player.pid, player.pid);
        f.mainCpuShare = cpu0 >= 0 && cpu1 >= 0 ? (cpu1 - cpu0) / f.harvestS : -1;
        states.finish();
        if (!taps) {
            f.problem = "the main screens never showed; the last state: " + last;
            return f;
        }
        taps->finish();
        f.peakMB = statusMiB(player.pid, "VmHWM");
        f.longestStateS = states.longestS();
        f.longestTapS = taps->longestS();
        f.states = states.count();
        f.taps = taps->count();
        if (!done) {
            f.problem = "the harvest did not end well; the last state: " + last;
            return f;
        }
        if (!states.problem().empty() || !taps->problem().empty()) {
            f.problem = states.problem().empty() ? taps->problem() : states.problem();
            return f;
        }
        const auto quitAt = Clock::now();
        if (!ask(home.socket(), "quit") || player.wait(60s) != 0) {
            f.problem = "the player did not quit cleanly: " + player.seen.substr(player.seen.size() > 2000 ? player.seen.size() - 2000 : 0);
            return f;
        }
        f.quitS = secondsSince(quitAt);
    }
    {
        // Again, with the library stored: from the start to the first answer.
        Process player;
        const auto t0 = Clock::now();
        if (!player.start({g_program, "--ui", "--output", "none"}, home.env())) {
            f.problem = "the player did not start again";
            return f;
        }
        std::optional<std::string> answer;
        while (!answer && secondsSince(t0) < 300) {
            player.drain();
            answer = ask(home.socket(), "state --compact");
            if (!answer) std::this_thread::sleep_for(5ms);
        }
        f.startToAnswerS = secondsSince(t0);
        if (!answer) f.problem = "the restarted player never answered";
        // It may harvest again at its start: that is not measured here.
        if (!ask(home.socket(), "quit") || player.wait(60s) != 0) f.problem = "the restarted player did not quit cleanly";
    }
    f.loadEnd = loadAverage();
    return f;
}

void BM_ProgramHarvestsALargeLibrary(benchmark::State& state) {
    const bool oneReply = state.range(0) == 1;
    for (auto _ : state) {
        const Figures f = harvestThenRestart(oneReply);
        if (!f.problem.empty()) {
            state.SkipWithError(f.problem.c_str());
            return;
        }
        state.SetIterationTime(f.harvestS);
        state.counters["albums"] = g_albums;
        state.counters["harvest_s"] = f.harvestS;
        state.counters["peak_rss_MB"] = f.peakMB;
        state.counters["longest_state_s"] = f.longestStateS;
        state.counters["longest_tap_s"] = f.longestTapS;
        state.counters["states_asked"] = f.states;
        state.counters["taps"] = f.taps;
        state.counters["main_thread_cpu"] = f.mainCpuShare;
        state.counters["start_to_answer_s"] = f.startToAnswerS;
        state.counters["quit_s"] = f.quitS;
        state.counters["load_start"] = f.loadStart;
        state.counters["load_end"] = f.loadEnd;
    }
    state.SetLabel(oneReply ? "one reply" : "pages of 500");
}
BENCHMARK(BM_ProgramHarvestsALargeLibrary)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest = benchsupport::takeCountOption(argc, argv, "--albums=", 1, g_albums);
    std::vector<char*> others;
    for (char* arg : rest) {
        const std::string a = arg;
        if (a.rfind("--program=", 0) == 0)
            g_program = a.substr(10);
        else
            others.push_back(arg);
    }
    // The program of the same build tree unless named.
    if (g_program.empty()) g_program = (fs::path(benchsupport::selfPath()).parent_path().parent_path() / "app" / "tonaric").string();
    if (::access(g_program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "bench_ProgramLargeLibrary: no program at %s (--program=PATH)\n", g_program.c_str());
        return 1;
    }
    ::signal(SIGPIPE, SIG_IGN);
    return benchsupport::runBenchmarks(others);
}
