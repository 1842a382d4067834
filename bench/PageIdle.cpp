// What the program spends with a page open and nothing happening, in each still state a person
// leaves it in: the welcome screen, a list, a song paused (the list with the mini player), the
// full-screen player (paused), the car panel with a car connected, and the home screen's
// widgets shown. The program's screens over a loopback server, served by the browser renderer
// to a page of this benchmark's own that holds the stream of frames open; the share of a core
// the process takes over each still stretch (--idle-seconds=N, default 5), less what the page's
// own threads spend, and the requests the page made. Goal: under 0.5 % of a core in each.
//
// The page asks for nothing while it stands still: the panels beside the phone hear of their
// changes on the stream. With --poll the page also asks for both panels once a second, as the
// page did before, to show what that cost.
//
//   bench_PageIdle [--idle-seconds=N] [--poll]

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "HomeScreenPanel.h"
#include "platform/foundation/Allocator.h"
#include "platform/widgetkit/RenderedWidgets.h"
#include "support/BenchArgs.h"
#include "support/ProgramStage.h"

namespace {

using namespace std::chrono_literals;

double g_idleSeconds = 5;
bool g_poll = false;

double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// The page asking for its panels once a second, as it did before they came on its stream.
class Poller {
public:
    explicit Poller(benchsupport::PageClient& page) {
        if (!g_poll) return;
        thread_ = std::thread([this, &page] {
            pthread_getcpuclockid(pthread_self(), &clock_);
            ready_ = true;
            while (!stop_) {
                page.get("/home-screen/widgets");
                page.get("/car/screen");
                requests_ += 2;
                for (int i = 0; i < 100 && !stop_; ++i) std::this_thread::sleep_for(10ms);
            }
        });
        while (!ready_) std::this_thread::yield();
    }
    ~Poller() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    double cpuSeconds() const { return g_poll ? benchsupport::threadCpuMs(clock_) / 1e3 : 0; }
    std::size_t requests() const { return requests_.load(); }

private:
    std::thread thread_;
    clockid_t clock_{};
    std::atomic<bool> ready_{false}, stop_{false};
    std::atomic<std::size_t> requests_{0};
};

struct Still {
    std::string state;
    double percent = 0;
    std::size_t frames = 0, requests = 0;
};

// The process's share of a core over the idle stretch, less the page's own threads.
Still measure(benchsupport::ProgramStage& stage, const std::string& state) {
    stage.settle(1500ms);  // what the last step set off settles first
    Poller poller(stage.page());
    const double pageCpu0 = stage.page().readerCpuSeconds() + poller.cpuSeconds();
    const double cpu0 = processCpuSeconds();
    const std::size_t frames0 = stage.page().framesReceived();
    const auto t0 = std::chrono::steady_clock::now();
    stage.rest(std::chrono::milliseconds(static_cast<long>(g_idleSeconds * 1000)));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double pageCpu = stage.page().readerCpuSeconds() + poller.cpuSeconds() - pageCpu0;
    Still s;
    s.state = state;
    s.percent = (processCpuSeconds() - cpu0 - pageCpu) / wall * 100;
    s.frames = stage.page().framesReceived() - frames0;
    s.requests = poller.requests();
    return s;
}

void BM_StillPage(benchmark::State& state) {
    benchsupport::ProgramStage stage("page-idle");
    // The home screen's widgets as the host leaves them, followed as the program follows them.
    const auto widgets = stage.home() / "widgets";
    tonaric::program::HomeScreenPanel homeScreen(widgets, [](const std::string&, std::function<void(std::string)> reply) { reply("ok"); });
    std::vector<Still> stills;
    const std::string song = "Song " + testsupport::FakeSubsonicLibrary::songId(0, 1);
    for (auto _ : state) {
        if (!stage.problem().empty()) break;
        std::string why;
        if (!homeScreen.watch([&stage](const std::string& json) { stage.renderer().publish("widgets", json); }, &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        stage.app().car().watch([&stage](std::string json) { stage.renderer().publish("car", json); });
        stills.push_back(measure(stage, "welcome"));
        if (!stage.fillInServer() || !stage.tap({"Done"}) || !stage.tap({"Albums"}) ||
            !stage.tap({testsupport::FakeSubsonicLibrary::albumName(0)}))
            break;
        stills.push_back(measure(stage, "a list"));
        if (!stage.tap({song})) break;
        stage.app().handle("remote pause");
        stills.push_back(measure(stage, "the player, paused"));
        if (!stage.tap({"Dismiss Player Screen"})) break;
        stills.push_back(measure(stage, "a list, paused"));
        bool connected = false;
        stage.app().car().command("connect", [&](std::string) { connected = true; });
        platform::RunLoop::main().runUntil([&] { return connected; }, 30s);
        stills.push_back(measure(stage, "the car connected"));
        platform::widgetkit::RenderedWidgets drawn;
        drawn.generation = 1;
        drawn.widgets.push_back({"org.tonaric.widget.nowplaying", "Now Playing", {329, 155}, {}});
        if (!drawn.write(widgets, &why)) break;
        stills.push_back(measure(stage, "widgets shown"));
    }
    homeScreen.stopWatching();
    stage.app().car().watch(nullptr);
    if (!stage.problem().empty() || stills.size() < 6) {
        state.SkipWithError(stage.problem().empty() ? "not every still state was reached" : stage.problem().c_str());
        return;
    }
    double worst = 0;
    for (const auto& s : stills) {
        std::printf("%-20s %.3f %% of a core, %zu frames, %zu requests by the page\n", s.state.c_str(), s.percent, s.frames, s.requests);
        worst = std::max(worst, s.percent);
        state.counters[s.state] = s.percent;
    }
    std::printf("the most, still: %.3f %% of a core (goal: under 0.5 %%)\n", worst);
}

}  // namespace

BENCHMARK(BM_StillPage)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    platform::configureProcessAllocator();
    ::umask(077);
    return benchsupport::runWithOwnOptions(argc, argv, [](const char* arg) {
        if (std::strncmp(arg, "--idle-seconds=", 15) == 0)
            g_idleSeconds = std::atof(arg + 15);
        else if (std::strcmp(arg, "--poll") == 0)
            g_poll = true;
        else
            return false;
        return true;
    });
}
