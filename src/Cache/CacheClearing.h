#pragma once
// Emptying a cache folder without holding up the caller: the folder is moved aside under a
// name of its own in the same parent folder (one rename, however many files it holds), and
// what it held is deleted on a queue of its own, file by file, with what has been done so far
// reported now and then and at the end. A folder moved aside by a run that ended before its
// files were gone is deleted when the cache is next opened.
//
// Threads: `moveAside` and `deleteLeftovers` on any thread; the deletion runs on the clearing
// queue, and `ClearProgress` reports are posted to the main run loop.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/DispatchQueue.h"

namespace tonaric {

// How a clearing goes: the files deleted so far (and their bytes) out of those the old folder
// held, those that could not be deleted, and whether it is over.
struct ClearProgress {
    std::uint64_t deletedFiles = 0;
    std::uint64_t deletedBytes = 0;
    std::uint64_t totalFiles = 0;  // known once the old folder has been walked
    std::uint64_t failedFiles = 0;
    bool done = false;
    std::string problem;  // the first failure ("<file>: <why>"), when any
};
using ClearProgressHandler = std::function<void(const ClearProgress&)>;

namespace cacheclearing {

// Moves `folder` aside next to itself ("<name>.cleared-<random>"); the new path, or nothing
// (with `error` set) when it cannot be moved.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& folder, std::error_code& error);

// Deletes a folder moved aside, on the clearing queue; `report` runs on the main run loop every
// `kReportInterval` or so while files go, and once at the end (`done`). Files directly in the
// folder with one of the `uncounted` names (the cache's own bookkeeping), or the temporary file
// of one that was being written ("<name>.tmp-…"), go uncounted.
inline constexpr auto kReportInterval = std::chrono::milliseconds(100);
void deleteInBackground(std::filesystem::path aside, ClearProgressHandler report, std::set<std::string> uncounted = {});

// Deletes, in the background and without reports, what earlier runs moved aside from `folder`.
void deleteLeftovers(const std::filesystem::path& folder);

// The queue the deletions run on, one after another (tests hold it to see a clearing wait).
platform::DispatchQueue queue();
// Waits until every deletion asked for so far is done (tests, benchmarks).
void flush();

}  // namespace cacheclearing
}  // namespace tonaric
