// Dumping a window's view tree as the browser renderer reads it, and encoding the frame the
// page receives (the dump, the device panel's state, the JSON text): a list-like screen of
// rows (each a row view with a title and a subtitle label, an image view and a button, and
// five small decoration views), 500 and 5,000 views in all. Both should grow with the number
// of views, not faster: 5,000 views should cost at most 11 times 500. The ratios (of the
// medians of five repetitions) are printed after the runs.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/foundation/Allocator.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/web/WebRenderer.h"
#include "support/CpuTimeReporter.h"

namespace {

using namespace platform::ui;

constexpr int kViewsPerRow = 10;  // the row, 2 labels, an image view, a button (with its label), 4 decorations

void addRows(View& content, int views) {
    auto image = Image::filled(Color::grayColor(), {40, 40}, 3);
    for (int i = 0; i < views / kViewsPerRow; ++i) {
        auto row = std::make_shared<View>(Rect(0, 44.0 * i, 375, 44));
        auto title = std::make_shared<Label>(Rect(56, 2, 250, 22));
        title->setText("Track number " + std::to_string(i) + " of the album");
        auto subtitle = std::make_shared<Label>(Rect(56, 24, 250, 18));
        subtitle->setText("The Artist " + std::to_string(i / 12));
        subtitle->setFont(Font::systemFont(12));
        auto cover = std::make_shared<ImageView>(image);
        cover->setFrame({8, 2, 40, 40});
        auto more = Button::make(ButtonType::System);
        more->setTitle("More");
        more->setFrame({320, 0, 50, 44});
        for (auto& v : std::vector<ViewPtr>{title, subtitle, cover, more}) row->addSubview(v);
        for (int d = 0; d < 4; ++d) row->addSubview(std::make_shared<View>(Rect(310 + d, 43, 1, 1)));
        content.addSubview(row);
    }
}

void BM_DumpWindow(benchmark::State& state) {
    KitHarness kit;
    addRows(*kit.root()->view(), static_cast<int>(state.range(0)));
    kit.driver().settle();
    // The first dump lays every label's text out for the first time; a page asks again and again.
    benchmark::DoNotOptimize(TreeDump::screenJson(false));
    for (auto _ : state) benchmark::DoNotOptimize(TreeDump::screenJson(false));
    state.counters["views"] = static_cast<double>(state.range(0));
}

// The frame a page gets: each call encodes the whole tree (an unchanged tree keeps its number).
void BM_EncodeFrame(benchmark::State& state) {
    KitHarness kit;
    addRows(*kit.root()->view(), static_cast<int>(state.range(0)));
    kit.driver().settle();
    std::string problem;
    auto renderer = web::WebRenderer::start({}, &problem);
    if (!renderer) {
        state.SkipWithError(("the renderer did not start: " + problem).c_str());
        return;
    }
    std::size_t bytes = 0;
    benchmark::DoNotOptimize(renderer->currentFrame());
    for (auto _ : state) {
        auto frame = renderer->currentFrame();
        bytes = frame.size();
        benchmark::DoNotOptimize(frame);
    }
    state.counters["views"] = static_cast<double>(state.range(0));
    state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

// Five repetitions each: the ratios are of the medians.
BENCHMARK(BM_DumpWindow)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_EncodeFrame)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

int main(int argc, char** argv) {
    // The allocator as the program sets it up: what it does with the many small blocks of a
    // large tree is part of the cost.
    platform::configureProcessAllocator();
    benchsupport::runBenchmarks(&argc, argv).printGrowth({"BM_DumpWindow", "BM_EncodeFrame"}, "500", "5000",
                                                         "%s: 5,000 views cost %.1fx the CPU time of 500 views (target: at most 11x)\n");
    return 0;
}
