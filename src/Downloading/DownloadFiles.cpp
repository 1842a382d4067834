/*
 * Wraps std::filesystem calls in their error_code forms, so failures come back as values and not
 * as exceptions.
 */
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

bool moveFile(const std::string& from, const std::string& to, std::error_code* error) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
        // A rename cannot cross file systems; the copy replaces an existing target, and the source
        // is deleted only after it succeeded.
        ec.clear();
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::remove(from, ec);
    }
    if (error) *error = ec;
    return !ec;
}

}  // namespace tonaric
