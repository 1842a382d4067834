// Tables at scale. Two ratios matter:
//  - a batch inserting 1,000 rows into a 10,000-row table should cost at most twice a full
//    reload of it (BM_InsertThousandRows against BM_ReloadTable);
//  - configuring cells while scrolling should cost the same per row over 1,000 and 10,000
//    rows, within 1.5x (the "per row" counter of BM_ScrollThrough at both sizes).

#include <benchmark/benchmark.h>

#include "platform/ui/KitHarness.h"
#include "platform/ui/TableView.h"

namespace {

using namespace platform::ui;

// The benchmarks drive a table through a data source whose row count they can change between
// calls. BenchTable connects the two inside a test kit and lays the table out once, so the timed
// loops start from a populated table. Each timed operation is followed by layoutIfNeeded, which
// puts the resulting layout work inside the measurement.
class BenchRows : public TableViewDataSource {
public:
    int rows = 0;
    int numberOfRows(TableView&, int) override { return rows; }
    TableViewCellPtr cellForRow(TableView& table, const IndexPath& ip) override {
        // Used without a null test because BenchTable registers a factory for "row"; a table
        // without it would need a fallback.
        auto cell = table.dequeueReusableCell("row");
        cell->textLabel()->setText("Track " + std::to_string(ip.row));
        cell->detailTextLabel()->setText("Artist " + std::to_string(ip.row / 12));
        return cell;
    }
};

struct BenchTable {
    KitHarness kit;
    std::shared_ptr<BenchRows> rows = std::make_shared<BenchRows>();
    std::shared_ptr<TableView> table = std::make_shared<TableView>();
    explicit BenchTable(int n) {
        // The count is set before the table gets its data source, so the first layout already sees
        // n rows.
        rows->rows = n;
        table->setFrame(kit.root()->view()->bounds());
        table->registerCell("row", [](const std::string& id) {
            return std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, id);
        });
        table->setDataSource(rows);
        kit.root()->view()->addSubview(table);
        table->layoutIfNeeded();
    }
};

void BM_ReloadTable(benchmark::State& state) {
    BenchTable t(10000);
    for (auto _ : state) {
        t.table->reloadData();
        t.table->layoutIfNeeded();
    }
}

void BM_InsertThousandRows(benchmark::State& state) {
    BenchTable t(10000);
    std::vector<IndexPath> inserted;
    // Paths 0, 10, 20 up to 9,990: ascending, without duplicates and spread over the table instead
    // of one block.
    for (int i = 0; i < 1000; ++i) inserted.push_back({0, i * 10});
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass starts again from 10,000 rows, with the reset untimed. The count then rises to
        // 11,000 before insertRows, so the data source agrees with the 1,000 inserted paths.
        t.rows->rows = 10000;
        t.table->reloadData();
        t.table->layoutIfNeeded();
        t.rows->rows = 11000;
        state.ResumeTiming();
        t.table->insertRows(inserted, TableRowAnimation::Automatic);
        t.table->layoutIfNeeded();
    }
}

void BM_ScrollThrough(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    BenchTable t(n);
    // The last offset that still fills the table: 44,000 points of content in a 667-point table
    // give 43,333, which the loop covers in 985 steps.
    double end = t.table->contentSize().height - t.table->bounds().height();
    for (auto _ : state) {
        for (double y = 0; y <= end; y += 44) {
            t.table->setContentOffset({0, y});
            t.table->layoutIfNeeded();
        }
        t.table->setContentOffset({0, 0});
        t.table->layoutIfNeeded();
    }
    // Rows per second, inverted into seconds per row: 10 passes over 1,000 rows in 0.05 s show as
    // 5 microseconds.
    state.counters["per row"] = benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_ReloadTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertThousandRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollThrough)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
