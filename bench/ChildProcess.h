#pragma once
// Runs a command-line program for the benchmarks that time a reference tool beside our own
// code: its output is thrown away and its CPU time (user + system) returned.

#include <string>
#include <utility>
#include <vector>

#include "support/BenchProcess.h"

namespace benchsupport {

// CPU seconds of one child process; -1 when it could not run or did not exit with 0.
inline double runChildCpuSeconds(std::vector<std::string> args) { return runProcess(std::move(args)).cpu; }

}  // namespace benchsupport
