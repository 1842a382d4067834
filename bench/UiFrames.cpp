// What the browser renderer costs: a frame after one label changes on a 500-view screen
// against a full frame of the same screen (the page gets only what changed), and the CPU the
// program spends with a page open on a 108-view table screen while nothing changes (the goal:
// under 0.5 % of a core). The ratio and the idle share are printed after the runs.
//
//   bench_UiFrames [--idle-seconds=N]   (default 5)

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "platform/ui/web/FrameBuilder.h"
#include "platform/ui/web/WebRenderer.h"

namespace {

using namespace platform::ui;

// Two benchmarks time a FrameBuilder over the same rows from addRows, one for full frames and one
// for frames of changes, while a third connects to a running WebRenderer over a loopback socket
// and samples the process clock around a run of the main loop. RatioReporter keeps the time and
// counters of successful runs under the benchmark's full name. After the runs main looks those
// names up to print its summary lines, so the registrations and the lookup strings have to agree.
// The idle duration is set from the command line before the benchmarks start.
double idleSeconds = 5;

// Rows of ten views each (a row, two labels, an image view and six small decorations).
std::vector<std::shared_ptr<Label>> addRows(View& content, int views) {
    std::vector<std::shared_ptr<Label>> titles;
    auto image = Image::filled(Color::grayColor(), {40, 40}, 3);
    // Integer division: 500 views give 50 rows, and so would 505. The content view itself is not
    // counted.
    for (int i = 0; i < views / 10; ++i) {
        auto row = std::make_shared<View>(Rect(0, 44.0 * i, 375, 44));
        auto title = std::make_shared<Label>(Rect(56, 2, 250, 22));
        title->setText("Track number " + std::to_string(i) + " of the album");
        auto subtitle = std::make_shared<Label>(Rect(56, 24, 250, 18));
        subtitle->setText("The Artist " + std::to_string(i / 12));
        auto cover = std::make_shared<ImageView>(image);
        cover->setFrame({8, 2, 40, 40});
        for (auto& v : std::vector<ViewPtr>{title, subtitle, cover}) row->addSubview(v);
        // The row, title, subtitle and cover make four views; these six complete the ten that the
        // loop's division assumes.
        for (int d = 0; d < 6; ++d) row->addSubview(std::make_shared<View>(Rect(300 + d, 43, 1, 1)));
        content.addSubview(row);
        titles.push_back(title);
    }
    return titles;
}

void BM_FullFrame(benchmark::State& state) {
    KitHarness kit;
    addRows(*kit.root()->view(), static_cast<int>(state.range(0)));
    kit.driver().settle();
    web::FrameBuilder frames;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto frame = frames.full(1, platform::Value());
        // Overwritten on each pass, so the counter shows the size of the last frame, not a sum.
        bytes = frame.size();
        benchmark::DoNotOptimize(frame);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// One label's text changes, then the frame of the changes is made (the label alone).
void BM_FrameAfterOneLabelChange(benchmark::State& state) {
    KitHarness kit;
    auto titles = addRows(*kit.root()->view(), static_cast<int>(state.range(0)));
    kit.driver().settle();
    web::FrameBuilder frames;
    // Takes the changes left over from building the screen before timing starts, so the timed
    // frames carry the label's change alone.
    frames.changes(1, platform::Value());
    std::size_t bytes = 0;
    int n = 0;
    for (auto _ : state) {
        // The rising number gives the label a new text on each pass, so there is a change to send.
        // With 500 views this is title 25 of 50; below ten views the list would be empty and the
        // index invalid.
        titles[titles.size() / 2]->setText("Changed " + std::to_string(++n));
        auto frame = frames.changes(2, platform::Value());
        bytes = frame.size();
        benchmark::DoNotOptimize(frame);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Supplies one section of 200 rows for the idle screen. The texts are set on reused cells as well
// as new ones, since a reused cell still shows its former row.
class Rows : public TableViewDataSource {
public:
    int numberOfSections(TableView&) override { return 1; }
    int numberOfRows(TableView&, int) override { return 200; }
    TableViewCellPtr cellForRow(TableView& table, const IndexPath& ip) override {
        auto cell = table.dequeueReusableCell("row");
        // No factory is registered for "row" on this table, so a cell is made here when there is
        // none to reuse.
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "row");
        cell->textLabel()->setText("Song " + std::to_string(ip.row));
        cell->detailTextLabel()->setText("Artist · Album");
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
};

// Counts the view itself and then its subviews recursively: a leaf gives 1, and a view with nine
// leaves gives 10.
int countViews(const View& v) {
    int n = 1;
    for (auto& s : v.subviews()) n += countViews(*s);
    return n;
}

// The clock sums the CPU time of all threads in the process, so the renderer's work and the reader
// thread here count as well as the main loop. Dividing by 1e9 keeps the fraction: 2 s and
// 500,000,000 ns give 2.5.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// A table screen on the real clock with a page's event stream open (a reader thread takes
// what comes): the process's CPU time over the idle seconds, as a share of one core.
void BM_IdleWithPageOpen(benchmark::State& state) {
    auto window = std::make_shared<Window>();
    auto controller = std::make_shared<ViewController>();
    auto rows = std::make_shared<Rows>();
    auto table = std::make_shared<TableView>(TableViewStyle::Plain);
    table->setFrame(Screen::main().bounds());
    table->setDataSource(rows);
    controller->view()->addSubview(table);
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    table->reloadData();
    Application::shared().layoutAllWindows();
    std::string problem;
    auto renderer = web::WebRenderer::start({}, &problem);
    if (!renderer) {
        state.SkipWithError(("the renderer did not start: " + problem).c_str());
        return;
    }
    // The page's stream, as a browser holds it open.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(renderer->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("cannot connect to the renderer");
        return;
    }
    const auto& keys = renderer->keys();
    // The request carries the renderer's session cookie, and the empty line at its end closes the
    // HTTP headers.
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(renderer->port()) +
                                "\r\nCookie: " + keys.cookieName() + "=" + keys.session + "\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Both values are shared between this thread and the reader, hence atomics.
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> received{0};
    // The thread uses the locals above by reference, so it has to be joined before they go out of
    // scope. It blocks in recv and cannot notice the stop flag there; a result of zero (stream
    // closed) or below (error) also ends it.
    std::thread reader([&] {
        char buffer[65536];
        while (!stop) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received += static_cast<std::size_t>(n);
        }
    });
    // Until the full frame has come and the screen has settled.
    platform::RunLoop::main().runUntil([&] { return renderer->streamCount() == 1 && received > 1000; }, std::chrono::seconds(10));
    // The condition is never true, so the loop runs for the whole half second and late work
    // finishes before the measurement.
    platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(500));
    const int views = countViews(*window);
    double share = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        const std::uint64_t before = renderer->frameNumber();
        const double cpu0 = processCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        // As the program runs its main loop: waiting for work, woken by timers and posts only.
        auto stopper = platform::Timer::scheduled(platform::seconds(idleSeconds), false,
                                                  [](platform::Timer&) { platform::RunLoop::main().stop(); });
        platform::RunLoop::main().run();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        // Divides by the measured wall time, since the loop may stop later than asked: 0.02 s of
        // CPU over 5 s gives 0.004, reported as 0.4 %.
        share = (processCpuSeconds() - cpu0) / wall;
        // Zero when the frame number stood still; a higher value means that frames were made
        // although the screen should be idle.
        frames = renderer->frameNumber() - before;
    }
    state.counters["views"] = views;
    state.counters["cpu_percent_of_a_core"] = share * 100;
    state.counters["frames_while_idle"] = static_cast<double>(frames);
    // Order matters: the flag is set, the shutdown wakes the reader from recv, and the descriptor
    // is closed only after the join, so the reader never uses a closed or reused number.
    stop = true;
    ::shutdown(fd, SHUT_RDWR);
    reader.join();
    ::close(fd);
    renderer.reset();
    window->setHidden(true);
}

// Stores results before passing the runs on, so the normal console table still appears. Failed
// runs and aggregates are left out, and a later run of the same name replaces the earlier one.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                // Time per iteration in the benchmark's own unit, so two entries can be divided
                // only if their units match.
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
                // Keys join both names with a colon, as in "BM_FullFrame/500:bytes".
                for (auto& [name, counter] : run.counters) counters[run.benchmark_name() + ":" + name] = counter.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times, counters;
};

}  // namespace

// The argument becomes part of the name, "BM_FullFrame/500", which main searches for. The unit
// must stay microseconds here and on the next benchmark, because the summary prints "us".
BENCHMARK(BM_FullFrame)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAfterOneLabelChange)->Arg(500)->Unit(benchmark::kMicrosecond);
// Both settings extend the reported name with "/iterations:1/real_time", so changing either means
// changing the keys in main. One iteration is enough, as it already lasts the whole idle time.
BENCHMARK(BM_IdleWithPageOpen)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    // Read before the library parses its own flags. The prefix is 15 characters long, so
    // "--idle-seconds=20" leaves "20" to convert.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--idle-seconds=", 15) == 0) idleSeconds = std::atof(argv[i] + 15);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark that was filtered out or failed has no entry, and then the summary line is
    // skipped; the test for a positive time guards the division.
    auto full = reporter.times.find("BM_FullFrame/500"), one = reporter.times.find("BM_FrameAfterOneLabelChange/500");
    if (full != reporter.times.end() && one != reporter.times.end() && full->second > 0)
        std::printf("a frame after one label change on 500 views costs %.3f of a full frame (%.1f us against %.1f us)\n",
                    one->second / full->second, one->second, full->second);
    auto idle = reporter.counters.find("BM_IdleWithPageOpen/iterations:1/real_time:cpu_percent_of_a_core");
    auto views = reporter.counters.find("BM_IdleWithPageOpen/iterations:1/real_time:views");
    if (idle != reporter.counters.end() && views != reporter.counters.end())
        std::printf("with a page open and nothing changing, %d views: %.3f %% of a core (goal: under 0.5 %%)\n",
                    static_cast<int>(views->second), idle->second);
    benchmark::Shutdown();
    return 0;
}
