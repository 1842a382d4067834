#pragma once
// A benchmark's own count option ("--albums=N") taken from its command line before Google
// Benchmark reads the rest, which would reject it.
//
// Threads: main thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace benchsupport {

// Sets `count` from `prefix`<N> (at least `atLeast`) and returns the other arguments.
inline std::vector<char*> takeCountOption(int argc, char** argv, const std::string& prefix, int atLeast, int& count) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(prefix, 0) == 0)
            count = std::max(atLeast, std::atoi(arg.c_str() + prefix.size()));
        else
            rest.push_back(argv[i]);
    }
    return rest;
}

// Runs the benchmarks with these arguments (the program's name first).
inline int runBenchmarks(std::vector<char*> args) {
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Runs the benchmarks with the arguments `own` does not take (it answers true for one of the
// benchmark's own options, which Google Benchmark would reject).
inline int runWithOwnOptions(int argc, char** argv, const std::function<bool(const char* arg)>& own) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i)
        if (i == 0 || !own(argv[i])) rest.push_back(argv[i]);
    return runBenchmarks(std::move(rest));
}

}  // namespace benchsupport
