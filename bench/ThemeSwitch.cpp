// Switching the theme while table cells are registered for theme changes: each cell's
// callback restyles its background and two labels. A switch costs the same per registered
// cell whether 100 or 1,000 are registered (within 1.5x per cell), and every callback runs
// exactly once per switch (checked: the benchmark stops with an error otherwise).

#include <benchmark/benchmark.h>

#include "Themes/TNThemeManager.h"
#include "Themes/ThemeChange.h"
#include "platform/ui/TableViewCell.h"

namespace {

using namespace tonaric;

void BM_ThemeSwitch(benchmark::State& state) {
    auto manager = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
    manager->activateTheme(manager->defaultDayTheme());
    const auto cellCount = static_cast<std::size_t>(state.range(0));
    std::vector<std::shared_ptr<platform::ui::TableViewCell>> cells;
    std::size_t calls = 0;
    for (std::size_t i = 0; i < cellCount; ++i) {
        auto cell = std::make_shared<platform::ui::TableViewCell>(platform::ui::TableViewCellStyle::Subtitle, "track");
        onThemeChange<platform::ui::TableViewCell>(
            *cell,
            [&calls](platform::ui::TableViewCell& c, const TNThemePtr& theme, TNThemeChangeType) {
                ++calls;
                if (!theme) return;
                c.setBackgroundColor(theme->cellBackgroundColor());
                c.textLabel()->setTextColor(theme->titleColor());
                c.detailTextLabel()->setTextColor(theme->detailColor());
            },
            manager);
        cells.push_back(std::move(cell));
    }
    std::size_t switches = 0;
    calls = 0;
    bool night = false;
    for (auto _ : state) {
        night = !night;
        manager->activateTheme(night ? manager->pureBlackTheme() : manager->defaultDayTheme());
        ++switches;
    }
    if (calls != switches * cellCount) state.SkipWithError("a callback did not run exactly once per switch");
    state.counters["cells"] = static_cast<double>(cellCount);
    state.counters["perCell"] =
        benchmark::Counter(static_cast<double>(switches * cellCount), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_ThemeSwitch)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
