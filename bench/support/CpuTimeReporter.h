#pragma once
// Runs the benchmarks the command line picks and keeps each run's CPU time per iteration by
// the benchmark's name, for the ratios a benchmark prints after its runs (CPU time, since the
// machine may be shared). With repetitions, the median of a benchmark's repetitions stands for
// it: one run slowed by the machine's other work does not make the ratio.
//
// Threads: main thread.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace benchsupport {

class CpuTimes {
public:
    // The CPU time of `over` divided by that of `under`, when both ran.
    std::optional<double> ratio(const std::string& over, const std::string& under) const {
        auto a = times_.find(over);
        auto b = times_.find(under);
        if (a == times_.end() || b == times_.end() || b->second <= 0) return std::nullopt;
        return a->second / b->second;
    }
    // For each of `names`, prints `format` (a %s for the name, then a %f) with the CPU time of
    // name/<large> over that of name/<small>.
    void printGrowth(std::initializer_list<const char*> names, const std::string& small, const std::string& large,
                     const char* format) const {
        for (const char* name : names)
            if (auto r = ratio(std::string(name) + "/" + large, std::string(name) + "/" + small)) std::printf(format, name, *r);
    }

private:
    friend class CpuTimeReporter;
    std::map<std::string, double> times_;
};

class CpuTimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            // Named as without repetitions ("BM_X/500", not "BM_X/500/repeats:5").
            std::string name = run.run_name.str();
            if (const auto at = name.find("/repeats:"); at != std::string::npos) name.erase(at, name.find('/', at + 1) - at);
            if (run.run_type == Run::RT_Iteration && !medians_.count(name)) times.times_[name] = run.GetAdjustedCPUTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_.insert(name);
                times.times_[name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    CpuTimes times;

private:
    std::set<std::string> medians_;
};

// What BENCHMARK_MAIN does, returning the CPU times of the runs.
inline CpuTimes runBenchmarks(int* argc, char** argv) {
    benchmark::Initialize(argc, argv);
    CpuTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.times;
}

}  // namespace benchsupport
