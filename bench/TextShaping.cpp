// Measuring and drawing a label's line in each script: the measurer's cost for text it has not
// measured before (every iteration a new text, so the width cache never answers), and the ink
// of a line at the phone's 2x scale, plain and with colour emoji.
//
//   build/release/bench/bench_TextShaping
#include <benchmark/benchmark.h>

#include <string>

#include "platform/graphics/TextMeasurer.h"

using namespace platform::graphics;

namespace {

const char* const kLines[] = {
    "Daybreak Sessions - The Lanterns", "夜明けのうた 中文歌曲 한국어", "Привет, мир Καλημέρα",
    "Album مرحبا بالعالم 2021",           "Emoji 😀🎧❤️🇯🇵",
};

const ShapingTextMeasurer& measurer() {
    static const ShapingTextMeasurer m;
    return m;
}

void BM_MeasureNewLine(benchmark::State& state) {
    const auto& m = measurer();
    const std::string base = kLines[state.range(0)];
    const Font font = Font::systemFont(17);
    std::size_t n = 0;
    for (auto _ : state) {
        const auto text = AttributedString(base + " " + std::to_string(n++));
        benchmark::DoNotOptimize(m.layout(text, font, 300, 2));
    }
    state.SetLabel(base);
}
BENCHMARK(BM_MeasureNewLine)->DenseRange(0, 4);

void BM_RasterizeLine(benchmark::State& state) {
    const auto& m = measurer();
    const std::u16string text = toUtf16(kLines[state.range(0)]);
    const Font font = Font::systemFont(17);
    for (auto _ : state) benchmark::DoNotOptimize(m.rasterize(text, font, 2, 10.25, 40));
    state.SetLabel(kLines[state.range(0)]);
}
BENCHMARK(BM_RasterizeLine)->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
