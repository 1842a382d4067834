// The tonaric program itself, started as a user starts it (with everything it starts), plays an
// album whose songs lie in --folders=K folders (1 by default) of --children=N songs each
// (300 000 by default: one getMusicDirectory reply of about 58 MiB each, under the 64 MiB cap
// of a reply). The player is given a loopback fake server, harvests it, and is left idle; then
// the album is played through its link and the player takes in the folders it names.
//
// Reports, of the player's process: its resident memory when idle before the play, the peak
// over that (the kernel's high-water mark, VmHWM, reset before the play) as a multiple of the
// largest reply, the peaks of its anonymous and of its file-backed memory (sampled) over their
// idle sizes, what stays resident once the folders are stored, the time from the play to the
// folders stored, the time from `quit` to the end of the process, and the machine's load.
//
//   bench_ProgramLargeFolderPlay [--children=N] [--folders=K] [--keep]
//   (--keep: the player's home, with its log, stays in the temporary folder)

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/BenchArgs.h"
#include "support/PeakResident.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/WavFile.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::FakeRequest;

int g_children = 300000;
int g_folders = 1;
bool g_keep = false;
constexpr int kSongsPerFolder = 2;  // of the album, in each folder

std::string songId(int folder, int song) { return "big" + std::to_string(folder) + "-" + std::to_string(song); }

// A folder's reply as a server sends it: the album's songs, then about 200 bytes a song.
std::string folderXml(const testsupport::FakeSubsonicServer& fake, int folder, int children) {
    const std::string id = "big" + std::to_string(folder);
    std::string out;
    out.reserve(static_cast<std::size_t>(children) * 210 + 256);
    out += "<directory id=\"" + id + "\" parent=\"fo0\" name=\"Everything " + id + "\">";
    for (int i = 0; i < children; ++i) {
        const std::string n = std::to_string(i);
        const bool ofTheAlbum = i < kSongsPerFolder;
        out += "<child id=\"" + (ofTheAlbum ? songId(folder, i) : id + "s" + n) + "\" parent=\"" + id +
               "\" isDir=\"false\" title=\"Song number " + n + "\" album=\"" + (ofTheAlbum ? "Album 0" : "Everything " + id) +
               "\" artist=\"Artist 0\" track=\"" + std::to_string(i % 20 + 1) +
               "\" size=\"4000000\" suffix=\"wav\" duration=\"2\" path=\"Artist 0/" + id + "/" + n + ".wav\"/>";
    }
    out += "</directory>";
    return fake.okXml(out);
}

std::string albumJson(int folders) {
    std::string songs;
    for (int f = 0; f < folders; ++f)
        for (int s = 0; s < kSongsPerFolder; ++s)
            songs += std::string(songs.empty() ? "" : ",") + "{\"id\":\"" + songId(f, s) + "\",\"parent\":\"big" +
                     std::to_string(f) + "\",\"isDir\":false,\"title\":\"Song number " + std::to_string(s) +
                     "\",\"album\":\"Album 0\",\"albumId\":\"al0\",\"artist\":\"Artist 0\",\"artistId\":\"ar0\",\"track\":" +
                     std::to_string(f * kSongsPerFolder + s + 1) + ",\"duration\":2,\"suffix\":\"wav\",\"type\":\"music\"}";
    return "\"album\":{\"id\":\"al0\",\"name\":\"Album 0\",\"artist\":\"Artist 0\",\"artistId\":\"ar0\",\"songCount\":" +
           std::to_string(folders * kSongsPerFolder) + ",\"duration\":10,\"song\":[" + songs + "]}";
}

// A process of the program, its output into a file.
struct Program {
    pid_t pid = -1;
    ~Program() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

class Player {
public:
    explicit Player(const fs::path& home) : home_(home) {
        fs::create_directories(home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            if (kv.rfind("TONARIC_HOME=", 0) != 0 && kv.rfind("XDG_RUNTIME_DIR=", 0) != 0 && kv.rfind("DBUS_", 0) != 0)
                env_.push_back(kv);
        }
        env_.push_back("TONARIC_HOME=" + home.string());
        env_.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
        // No session bus, nor a system one: the user's own are never touched.
        env_.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "runtime" / "no-bus").string());
        env_.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (home / "runtime" / "no-system-bus").string());
    }

    bool start() {
        player_.pid = spawn({"--output", "none"}, (home_ / "player.out").string(), -1);
        if (player_.pid < 0) return false;
        const auto deadline = Clock::now() + 60s;
        while (Clock::now() < deadline) {
            if (command({"state", "--compact"}).first == 0) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    pid_t pid() const { return player_.pid; }

    // Runs one command of the program to its end: its exit code and output.
    std::pair<int, std::string> command(const std::vector<std::string>& args, const std::string& input = "") {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return {-1, ""};
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return {-1, ""};
        }
        Program p;
        p.pid = spawn(args, "", in[0], out[1]);
        ::close(in[0]);
        ::close(out[1]);
        if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {}
        ::close(in[1]);
        std::string all;
        char chunk[4096];
        for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) all.append(chunk, static_cast<std::size_t>(n));
        ::close(out[0]);
        int status = 0;
        if (p.pid < 0 || ::waitpid(p.pid, &status, 0) != p.pid) return {-1, all};
        p.pid = -1;
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), all};
    }

    // Asks for the state until `holds` is true of it.
    bool waitForState(const std::function<bool(const std::string&)>& holds, std::chrono::seconds patience) {
        const auto deadline = Clock::now() + patience;
        while (Clock::now() < deadline) {
            if (holds(command({"state", "--compact"}).second)) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // From `quit` to the end of the process, in milliseconds; -1 when it did not end in 30 s.
    double quit() {
        const auto t0 = Clock::now();
        command({"quit"});
        while (Clock::now() - t0 < 30s) {
            int status = 0;
            if (::waitpid(player_.pid, &status, WNOHANG) == player_.pid) {
                player_.pid = -1;
                return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            }
            std::this_thread::sleep_for(1ms);
        }
        return -1;
    }

    // The player's memory figures from /proc/PID/status, in bytes ("VmRSS:", "VmHWM:").
    long status(const std::string& key) const {
        std::ifstream in("/proc/" + std::to_string(player_.pid) + "/status");
        std::string k;
        while (in >> k) {
            long kb = 0;
            if (k == key && in >> kb) return kb * 1024;
            in.ignore(1 << 20, '\n');
        }
        return -1;
    }
    // Starts the kernel's high-water mark of the resident memory afresh.
    bool resetPeak() const {
        std::ofstream out("/proc/" + std::to_string(player_.pid) + "/clear_refs");
        out << "5";
        return static_cast<bool>(out.flush());
    }
    // User and system CPU time of the whole process so far, in clock ticks.
    long cpuTicks() const {
        std::ifstream in("/proc/" + std::to_string(player_.pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) return -1;
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) stime = std::stol(field);
        }
        return utime + stime;
    }

private:
    static std::string program() {
        return TONARIC_PROGRAM_PATH;
    }
    pid_t spawn(const std::vector<std::string>& args, const std::string& outputFile, int in, int out = -1) {
        std::vector<std::string> all{program()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env_) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (in >= 0)
            posix_spawn_file_actions_adddup2(&actions, in, 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (out >= 0)
            posix_spawn_file_actions_adddup2(&actions, out, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (home_ / "errors.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

    fs::path home_;
    std::vector<std::string> env_;
    Program player_;
};

void BM_ProgramLargeFolderPlay(benchmark::State& state) {
    for (auto _ : state) {
        const fs::path home = fs::temp_directory_path() / ("tonaric-bench-large-folder-play-" + std::to_string(::getpid()));
        fs::remove_all(home);
        double idleMB = 0, peakMB = 0, keptMB = 0, largestMB = 0, playS = 0, quitMs = -1;
        double peakAnonMB = 0, peakFileMB = 0;
        {
            testsupport::FakeSubsonicServer fake;
            testsupport::FakeSubsonicLibrary library(
                fake, {.musicFolders = 1, .artists = 1, .albums = 1, .songsPerAlbum = 0, .songSeconds = 2});
            fake.setView("getUser", "\"user\":{\"username\":\"admin\",\"adminRole\":true,\"streamRole\":true,"
                                    "\"jukeboxRole\":false,\"downloadRole\":true,\"scrobblingEnabled\":false}");
            fake.setView("getLicense", "\"license\":{\"valid\":true}");
            fake.setView("getRandomSongs", "\"randomSongs\":{\"song\":[]}");
            auto replies = std::make_shared<std::map<std::string, std::string>>();
            std::size_t largest = 0;
            for (int f = 0; f < g_folders; ++f) {
                auto text = folderXml(fake, f, g_children);
                largest = std::max(largest, text.size());
                (*replies)["big" + std::to_string(f)] = std::move(text);
            }
            std::string artistFolder = "<directory id=\"fo0\" name=\"Artist 0\">";
            for (int f = 0; f < g_folders; ++f)
                artistFolder += "<child id=\"big" + std::to_string(f) + "\" parent=\"fo0\" isDir=\"true\" title=\"Everything big" +
                                std::to_string(f) + "\"/>";
            (*replies)["fo0"] = fake.okXml(artistFolder + "</directory>");
            largestMB = static_cast<double>(largest) / (1 << 20);
            auto served = std::make_shared<std::atomic<int>>(0);
            fake.setViewHandler("getMusicDirectory", [replies, served](const FakeRequest& r) {
                auto it = replies->find(r.param("id").value_or(""));
                if (it == replies->end()) return FakeReply::text(404, "no such folder", "text/plain");
                if (it->first != "fo0") ++*served;
                return FakeReply::text(200, it->second, "text/xml");
            });
            const std::string album = fake.okJson(albumJson(g_folders));
            fake.setViewHandler("getAlbum", [album](const FakeRequest&) { return FakeReply::json(album); });
            std::vector<std::int16_t> tone(2 * 8000 * 2, 1000);
            for (int f = 0; f < g_folders; ++f)
                for (int s = 0; s < kSongsPerFolder; ++s) fake.setMedia(songId(f, s), testsupport::pcm16Wav(tone, 2, 8000), "audio/x-wav");

            Player player(home);
            if (!player.start()) {
                state.SkipWithError("the player did not start");
                return;
            }
            if (auto added = player.command({"server", "add", fake.address(), "admin"}, "sesame\n"); added.first != 0) {
                state.SkipWithError(("the server was not added: " + added.second).c_str());
                return;
            }
            if (!player.waitForState([](const std::string& s) { return s.find("\"harvesting\":false") != std::string::npos; }, 300s)) {
                state.SkipWithError("the harvest did not end");
                return;
            }
            std::this_thread::sleep_for(2s);  // the harvest's last saves and trims
            const long idle = player.status("VmRSS:");
            idleMB = static_cast<double>(idle) / (1 << 20);
            // The high-water mark counts file-backed pages as well (a mapped file's, which the
            // kernel can drop at will): the anonymous and the file-backed parts are sampled
            // apart, every tenth of a second.
            const long idleAnon = player.status("RssAnon:"), idleFile = player.status("RssFile:");
            long maxAnon = idleAnon, maxFile = idleFile;
            if (!player.resetPeak()) {
                state.SkipWithError("the player's peak memory cannot be reset");
                return;
            }
            const auto t0 = Clock::now();
            player.command({"open", "tonaricapp://play?album=Album%200"});
            // Stored once every folder was served and the player has been idle for two seconds.
            long ticks = player.cpuTicks();
            auto stillSince = Clock::now();
            while (Clock::now() - t0 < 600s) {
                std::this_thread::sleep_for(100ms);
                maxAnon = std::max(maxAnon, player.status("RssAnon:"));
                maxFile = std::max(maxFile, player.status("RssFile:"));
                const long now = player.cpuTicks();
                if (now != ticks || *served < g_folders) {
                    ticks = now;
                    stillSince = Clock::now();
                } else if (Clock::now() - stillSince >= 2s) {
                    break;
                }
            }
            playS = std::chrono::duration<double>(stillSince - t0).count();
            peakMB = static_cast<double>(player.status("VmHWM:") - idle) / (1 << 20);
            keptMB = static_cast<double>(player.status("VmRSS:") - idle) / (1 << 20);
            peakAnonMB = static_cast<double>(maxAnon - idleAnon) / (1 << 20);
            peakFileMB = static_cast<double>(maxFile - idleFile) / (1 << 20);
            quitMs = player.quit();
        }
        if (g_keep)
            std::fprintf(stderr, "the player's home: %s\n", home.c_str());
        else
            fs::remove_all(home);
        state.SetIterationTime(playS);
        state.counters["largest_reply_MB"] = largestMB;
        state.counters["folders"] = g_folders;
        state.counters["idle_MB"] = idleMB;
        state.counters["peak_growth_MB"] = peakMB;
        state.counters["peak_per_largest"] = largestMB > 0 ? peakMB / largestMB : 0;
        state.counters["peak_anon_growth_MB"] = peakAnonMB;
        state.counters["anon_per_largest"] = largestMB > 0 ? peakAnonMB / largestMB : 0;
        state.counters["peak_file_growth_MB"] = peakFileMB;
        state.counters["kept_MB"] = keptMB;
        state.counters["play_to_stored_s"] = playS;
        state.counters["quit_ms"] = quitMs;
        state.counters["load_avg"] = benchsupport::loadAverage();
    }
}
BENCHMARK(BM_ProgramLargeFolderPlay)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest = benchsupport::takeCountOption(argc, argv, "--children=", 1, g_children);
    rest = benchsupport::takeCountOption(static_cast<int>(rest.size()), rest.data(), "--folders=", 1, g_folders);
    std::erase_if(rest, [](const char* a) { return std::string(a) == "--keep" && (g_keep = true); });
    return benchsupport::runBenchmarks(std::move(rest));
}
