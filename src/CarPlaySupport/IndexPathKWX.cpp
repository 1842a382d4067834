/*
 * Takes index paths apart and converts them to text and back, without changing the path passed in.
 */
#include "CarPlaySupport/IndexPathKWX.h"

#include <cstdlib>

namespace tonaric {

std::int64_t firstIndex(const ContentIndexPath& path) { return path.empty() ? kNotFound : path.front(); }

std::int64_t lastIndex(const ContentIndexPath& path) { return path.empty() ? kNotFound : path.back(); }

ContentIndexPath indexPathByRemovingFirstIndex(const ContentIndexPath& path) {
    // The guard also keeps begin() + 1 from stepping past the end of an empty path.
    if (path.size() <= 1) return {};
    return ContentIndexPath(path.begin() + 1, path.end());
}

std::string stringByJoiningIndexPathWithSeparator(const ContentIndexPath& path, const std::string& separator) {
    std::string s;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i) s += separator;
        // Indexes are written as unsigned, so -1 becomes 18446744073709551615.
        s += std::to_string(static_cast<unsigned long long>(path[i]));
    }
    return s;
}

std::string stringValue(const ContentIndexPath& path) { return stringByJoiningIndexPathWithSeparator(path, "."); }

ContentIndexPath indexPathWithString(const std::string& text) {
    ContentIndexPath path;
    std::size_t start = 0;
    // At least one component is added, so the empty text gives the path {0}, not the empty path,
    // and "1." gives 1, 0. The text of an empty path therefore does not convert back to it.
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        path.push_back(std::strtoll(part.c_str(), nullptr, 10));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return path;
}

}  // namespace tonaric
