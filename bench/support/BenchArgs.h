#pragma once
// A benchmark's own count option ("--albums=N") taken from its command line before Google
// Benchmark reads the rest, which would reject it.
//
// Threads: main thread.

#include <algorithm>
#include <cstdlib>
#include <string>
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

}  // namespace benchsupport
