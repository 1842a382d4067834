// What showing a biography as formatted text costs against showing its plain text: a 20 kB
// biography of paragraphs, bold, italic and links, sanitised and laid out by the web view at
// a phone's width, beside the same words in one multi-line label. Read the two times as a
// ratio.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/HtmlSanitizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/WebView.h"

namespace {

std::string biography() {
    std::string html = "<html><head><style type=\"text/css\">body { font-size: 20px; color: rgb(20,20,20); }"
                       "a { color: rgb(0,122,255); }</style></head><body>";
    int n = 0;
    while (html.size() < 20000) {
        html += "<p>The band formed in <b>1994</b> in a small town, where <i>the first recordings</i> were made on "
                "borrowed equipment. Their second album, <a href=\"https://music.example.org/music/Band/+albums\">"
                "Second Light</a>, brought them a wider audience &amp; a long tour (" +
                std::to_string(++n) + ").<br>Read more on the service.</p>";
    }
    return html + "</body></html>";
}

void BM_SanitiseAndLayOutBiography(benchmark::State& state) {
    const std::string html = biography();
    auto web = std::make_shared<platform::ui::WebView>(platform::ui::Rect(0, 0, 343, 10));
    for (auto _ : state) {
        web->loadHTMLString(html);
        platform::RunLoop::main().runUntilIdle();
        benchmark::DoNotOptimize(web->contentHeight());
    }
    state.counters["height"] = web->contentHeight();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}
BENCHMARK(BM_SanitiseAndLayOutBiography)->Unit(benchmark::kMillisecond);

void BM_LayOutPlainTextInOneLabel(benchmark::State& state) {
    const std::string text = platform::ui::sanitizeHtml(biography()).text();
    for (auto _ : state) {
        platform::ui::Label label;
        label.setNumberOfLines(0);
        label.setFont(platform::graphics::Font::systemFont(20));
        label.setText(text);
        benchmark::DoNotOptimize(label.sizeThatFits({343, 1e9}).height);
    }
}
BENCHMARK(BM_LayOutPlainTextInOneLabel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
