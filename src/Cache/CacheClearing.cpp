/*
 * Clears a cache folder in two steps: moveAside renames it, which frees its name at once, and
 * deleteInBackground removes the renamed folder on a serial queue. Progress goes from that queue
 * to the handler on the main run loop. Folders whose deletion was cut short keep their marked
 * name, by which deleteLeftovers finds and queues them again.
 */
#include "Cache/CacheClearing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "Logging/Log.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric::cacheclearing {

namespace fs = std::filesystem;

namespace {

// Shared by moveAside, which writes it, and deleteLeftovers, which searches for it; folders
// already renamed are found only while it stays the same.
constexpr const char* kAsideMark = ".cleared-";

const platform::DispatchQueue& clearingQueue() {
    static const platform::DispatchQueue queue = platform::DispatchQueue::serial("cache clearing", platform::QualityOfService::Utility);
    return queue;
}

void post(const ClearProgressHandler& report, const ClearProgress& progress) {
    // The handler and a copy of the numbers travel with the task, so the deletion can go on
    // changing its own progress meanwhile.
    if (report) platform::RunLoop::main().post([report, progress] { report(progress); });
}

// One of the cache's own files, or the temporary file of one being written when the folder was
// moved aside (the writer's write is not waited for).
bool isBookkeeping(const std::string& name, const std::set<std::string>& uncounted) {
    if (uncounted.count(name)) return true;
    const auto temporary = name.find(".tmp-");
    // With "index" in the set, "index.tmp-12" is bookkeeping too.
    return temporary != std::string::npos && uncounted.count(name.substr(0, temporary));
}

// Runs on the clearing queue: the files first (counted and reported), then the emptied folders.
void deleteNow(const fs::path& aside, const ClearProgressHandler& report, const std::set<std::string>& uncounted) {
    ClearProgress progress;
    struct Doomed {
        fs::path path;
        std::uint64_t bytes;
        bool counted;
    };
    // The whole list is gathered before the first deletion, so that the first report already
    // carries the total.
    std::vector<Doomed> files;
    std::error_code ec;
    // Links are deleted as links: nothing outside the folder is followed into.
    for (fs::recursive_directory_iterator it(aside, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        struct stat st {};
        // Folders are left to remove_all below; an entry that cannot be examined is skipped as
        // well.
        if (::lstat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        // Bookkeeping names apply only directly inside the folder: a file of the same name deeper
        // down is counted.
        const bool counted = it.depth() > 0 || !isBookkeeping(it->path().filename().string(), uncounted);
        files.push_back({it->path(), S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0, counted});
        if (counted) ++progress.totalFiles;
    }
    // A failed scan does not stop the work; the files found so far are still deleted.
    if (ec) progress.problem = aside.string() + " could not be read through: " + ec.message();
    auto lastReport = std::chrono::steady_clock::now();
    post(report, progress);
    for (const auto& file : files) {
        // A file that is already gone counts as deleted, since the goal is reached.
        if (::unlink(file.path.c_str()) == 0 || errno == ENOENT) {
            if (file.counted) {
                ++progress.deletedFiles;
                progress.deletedBytes += file.bytes;
            }
        } else {
            // Only the first problem is kept as text; later failures just raise the number.
            if (progress.failedFiles++ == 0 && progress.problem.empty())
                progress.problem = file.path.string() + ": " + std::strerror(errno);
        }
        if (const auto now = std::chrono::steady_clock::now(); now - lastReport >= kReportInterval) {
            lastReport = now;
            post(report, progress);
        }
    }
    // Removes the emptied folders and whatever the scan missed.
    fs::remove_all(aside, ec);
    if (ec && progress.problem.empty()) progress.problem = aside.string() + " could not be removed: " + ec.message();
    // Set before the last report, which is sent regardless of the interval, so a handler can rely
    // on it to see the end.
    progress.done = true;
    if (progress.problem.empty())
        TN_LOG("cache", kLogInfo, "the cleared cache's %llu files (%llu bytes) are deleted", static_cast<unsigned long long>(progress.deletedFiles),
               static_cast<unsigned long long>(progress.deletedBytes));
    else
        TN_LOG("cache", kLogError, "[E] clearCache failed with error %s (%llu files deleted, %llu not)", progress.problem.c_str(),
               static_cast<unsigned long long>(progress.deletedFiles), static_cast<unsigned long long>(progress.failedFiles));
    post(report, progress);
}

}  // namespace

std::optional<fs::path> moveAside(const fs::path& folder, std::error_code& error) {
    std::uint8_t bytes[8];
    platform::randomBytes(bytes, sizeof bytes);
    fs::path aside = folder;
    // Eight random bytes become sixteen hex digits, so repeated clearings get different names. The
    // new name stays in the same parent folder, which lets a plain rename do without copying.
    aside += kAsideMark + platform::hexLower(bytes, sizeof bytes);
    if (::rename(folder.c_str(), aside.c_str()) != 0) {
        error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    return aside;
}

void deleteInBackground(fs::path aside, ClearProgressHandler report, std::set<std::string> uncounted) {
    // Everything is moved into the task because it runs after this call has returned.
    clearingQueue().async([aside = std::move(aside), report = std::move(report), uncounted = std::move(uncounted)] {
        deleteNow(aside, report, uncounted);
    });
}

void deleteLeftovers(const fs::path& folder) {
    const std::string prefix = folder.filename().string() + kAsideMark;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder.parent_path(), ec)) {
        // is_directory follows links, so links need their own test to be left alone.
        if (entry.path().filename().string().rfind(prefix, 0) != 0 || !entry.is_directory(ec) || entry.is_symlink(ec)) continue;
        TN_LOG("cache", kLogInfo, "deleting %s, left over from a clearing that did not end", entry.path().c_str());
        // Without a handler nothing is reported; the result only reaches the log.
        deleteInBackground(entry.path(), nullptr);
    }
}

platform::DispatchQueue queue() { return clearingQueue(); }

// The queue is serial, so the empty task runs after the deletions queued before it. Reports they
// posted to the main run loop may still be waiting.
void flush() { clearingQueue().sync([] {}); }

}  // namespace tonaric::cacheclearing
