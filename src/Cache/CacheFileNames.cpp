/*
 * Plain text work on names and paths, without touching the disk: one function judges a whole name,
 * the others cut a path up or join a key and an extension. The path functions return views into
 * the text they are given, so that text must outlive the result.
 */
#include "Cache/CacheFileNames.h"

namespace tonaric {

bool isSafeCacheFileName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name.front() == '.') return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string sanitizedCacheFileExtension(std::string_view extension) {
    if (extension.empty() || extension.size() > 8) return {};
    std::string out;
    // One character outside the set empties the whole result instead of being skipped: "MP3" gives
    // "mp3", "m-p3" gives "".
    for (char c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return {};
        out.push_back(c);
    }
    return out;
}

std::string_view lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

std::string_view pathExtension(std::string_view path) {
    std::string_view name = lastPathComponent(path);
    std::size_t dot = name.find_last_of('.');
    // A leading dot starts no extension: ".mp3" gives none, "a.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::string cacheFileName(std::string_view key, std::string_view sanitizedExtension) {
    std::string name(key);
    if (!sanitizedExtension.empty()) {
        name += '.';
        name += sanitizedExtension;
    }
    return name;
}

}  // namespace tonaric
