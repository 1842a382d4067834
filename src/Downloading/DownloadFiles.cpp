#include "Downloading/DownloadFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace tonaric {

namespace fs = std::filesystem;

std::uint64_t fileSizeOrZero(const std::string& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

void removeFileQuietly(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

bool copyFileInto(const std::string& from, const std::string& to, bool truncate) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> in(std::fopen(from.c_str(), "rb"));
    if (!in) return fileSizeOrZero(from) == 0 && !truncate;
    std::unique_ptr<std::FILE, Closer> out(std::fopen(to.c_str(), truncate ? "wb" : "ab"));
    if (!out) return false;
    char buffer[64 * 1024];
    for (;;) {
        size_t n = std::fread(buffer, 1, sizeof buffer, in.get());
        if (n == 0) break;
        if (std::fwrite(buffer, 1, n, out.get()) != n) return false;
    }
    return std::ferror(in.get()) == 0 && std::fflush(out.get()) == 0;
}

bool moveFile(const std::string& from, const std::string& to, std::error_code* error) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::remove(from, ec);
    }
    if (error) *error = ec;
    return !ec;
}

std::optional<std::int64_t> contentRangeStart(const std::string* value) {
    if (!value) return std::nullopt;
    const std::string& v = *value;
    size_t pos = v.find_first_not_of(' ');
    if (pos == std::string::npos || v.compare(pos, 6, "bytes ") != 0) return std::nullopt;
    pos += 6;
    size_t dash = v.find('-', pos);
    if (dash == std::string::npos || dash == pos) return std::nullopt;
    std::int64_t start = 0;
    for (size_t i = pos; i < dash; ++i) {
        if (v[i] < '0' || v[i] > '9') return std::nullopt;
        start = start * 10 + (v[i] - '0');
    }
    return start;
}

}  // namespace tonaric
