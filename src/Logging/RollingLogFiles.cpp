/*
 * Appends text to one open log file and replaces that file when it grows too big or too old. The
 * folder itself is the record: start time and sequence number are parsed back from the file names,
 * so order, pruning and continuing after a restart need no separate index. The first write tries
 * to resume the newest file; otherwise, or once a limit is hit, a new file is created and the
 * oldest surplus ones are removed. Nothing here locks, so callers must keep writes and listings
 * apart.
 */
#include "Logging/RollingLogFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "platform/foundation/DateFormat.h"

namespace tonaric {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "tonaric ";
constexpr std::string_view kSuffix = ".log";

std::string stampFor(platform::Date d) {
    platform::CivilTime c = platform::civilFromDate(d);
    int ms = static_cast<int>(c.fraction * 1000.0);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d--%02d-%02d-%02d-%03d", c.year, c.month, c.day, c.hour,
                  c.minute, c.second, ms > 999 ? 999 : ms);
    return buf;
}

struct Named {
    fs::path path;
    platform::Date created;
    int sequence;
};

std::vector<Named> listFiles(const fs::path& folder) {
    std::vector<Named> out;
    std::error_code ec;
    // With the error code overload a missing or unreadable folder gives an empty list instead of
    // an exception.
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (!e.is_regular_file(ec)) continue;
        if (auto parsed = parseLogFileName(e.path().filename().string()))
            out.push_back({e.path(), parsed->first, parsed->second});
    }
    std::sort(out.begin(), out.end(), [](const Named& a, const Named& b) {
        if (a.created != b.created) return a.created > b.created;
        // Files started in the same millisecond share a stamp, so the higher sequence number
        // counts as newer.
        return a.sequence > b.sequence;
    });
    return out;
}

}  // namespace

std::optional<std::pair<platform::Date, int>> parseLogFileName(std::string_view name) {
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    name.remove_suffix(kSuffix.size());
    int sequence = 0;
    if (auto space = name.find(' '); space != std::string_view::npos) {
        std::string_view seq = name.substr(space + 1);
        // At most six digits, so the sum below cannot overflow an int.
        if (seq.empty() || seq.size() > 6) return std::nullopt;
        for (char c : seq) {
            if (c < '0' || c > '9') return std::nullopt;
            sequence = sequence * 10 + (c - '0');
        }
        name = name.substr(0, space);
    }
    int y, mo, d, h, mi, s, ms;
    char tail;
    std::string stamp(name);
    // Exactly seven conversions must succeed. Fewer means a damaged stamp, and an eighth means
    // that %c found text after the milliseconds. For example, "2026-01-01--12-00-00-250" passes,
    // while the same stamp followed by "x" is refused.
    if (std::sscanf(stamp.c_str(), "%4d-%2d-%2d--%2d-%2d-%2d-%3d%c", &y, &mo, &d, &h, &mi, &s, &ms, &tail) != 7)
        return std::nullopt;
    platform::CivilTime c{y, mo, d, h, mi, s, ms / 1000.0};
    return std::make_pair(platform::dateFromCivil(c), sequence);
}

RollingLogFiles::RollingLogFiles(fs::path folder, TimeSource now) : folder_(std::move(folder)), now_(std::move(now)) {}

RollingLogFiles::~RollingLogFiles() { closeCurrent(); }

void RollingLogFiles::closeCurrent() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void RollingLogFiles::rollNow() {
    closeCurrent();
    // Marks the resume attempt as used up; otherwise the next write could reopen the very file
    // just closed.
    triedReopen_ = true;
}

bool RollingLogFiles::reopenNewest(platform::Date now) {
    auto files = listFiles(folder_);
    if (files.empty()) return false;
    const Named& newest = files.front();
    std::error_code ec;
    auto size = fs::file_size(newest.path, ec);
    // The same age rule as in write(), so a file that is due to roll is not resumed.
    if (ec || size >= maximumFileSize || now.timeIntervalSince(newest.created) >= rollingFrequency) return false;
    // Without O_CREAT, a file deleted since the listing makes the open fail, and write() then
    // starts a new one.
    int fd = ::open(newest.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    fd_ = fd;
    currentPath_ = newest.path;
    currentCreated_ = newest.created;
    // Starts from the size on disk, so the limit covers what earlier runs wrote too.
    currentSize_ = size;
    return true;
}

bool RollingLogFiles::openNewFile(platform::Date now) {
    closeCurrent();
    std::error_code ec;
    fs::create_directories(folder_, ec);
    std::string base = std::string(kPrefix) + stampFor(now);
    for (int seq = 0; seq < 1000; ++seq) {
        std::string name = base;
        if (seq) {
            name += ' ';
            name += std::to_string(seq);
        }
        name += kSuffix;
        fs::path p = folder_ / name;
        // O_EXCL makes the name check and the creation one step, so an existing file is never
        // taken over. A taken name leads to the next one, first without a number, then with " 1",
        // " 2" and so on; other errors end the attempt at once.
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        fd_ = fd;
        currentPath_ = p;
        // The name holds milliseconds; keep the same rounding so a restart agrees.
        currentCreated_ = parseLogFileName(name)->first;
        currentSize_ = 0;
        prune();
        return true;
    }
    return false;
}

void RollingLogFiles::prune() {
    auto files = listFiles(folder_);
    std::error_code ec;
    // The list is newest first, so with a maximum of 7 and 9 files, indexes 7 and 8, the two
    // oldest, are removed.
    for (std::size_t i = maximumNumberOfLogFiles; i < files.size(); ++i) fs::remove(files[i].path, ec);
}

bool RollingLogFiles::write(std::string_view text) {
    platform::Date now = now_();
    if (fd_ < 0 && !triedReopen_) {
        triedReopen_ = true;
        reopenNewest(now);
    }
    bool tooOld = fd_ >= 0 && now.timeIntervalSince(currentCreated_) >= rollingFrequency;
    // An empty file takes a text of any size, since rolling would not make it fit. Otherwise, with
    // a limit of 1000 and 900 bytes used, 100 more still fit and 101 start a new file. The text
    // goes whole into one file.
    bool tooBig = fd_ >= 0 && currentSize_ > 0 && currentSize_ + text.size() > maximumFileSize;
    if (fd_ < 0 || tooOld || tooBig) {
        if (!openNewFile(now)) return false;
    }
    while (!text.empty()) {
        // The system may accept only part of the text, so the loop advances by what was written
        // and retries after a signal. On other errors the remainder is dropped, but the file stays
        // open for the next call.
        ssize_t n = ::write(fd_, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        currentSize_ += static_cast<std::uint64_t>(n);
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::vector<LogFileInfo> RollingLogFiles::sortedLogFileInfos() const {
    std::vector<LogFileInfo> out;
    for (const Named& n : listFiles(folder_)) {
        std::error_code ec;
        auto size = fs::file_size(n.path, ec);
        // A file whose size cannot be read, perhaps because it was just deleted, stays in the list
        // with size 0.
        out.push_back({n.path, n.created, ec ? 0 : size});
    }
    return out;
}

}  // namespace tonaric
