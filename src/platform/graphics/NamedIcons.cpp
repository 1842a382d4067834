/*
 * Builds two indexes, one of icons and one of symbols, from the generated file lists and answers
 * name lists and lookups from them. Each index is made on first use and not changed afterwards, so
 * lookups need no lock. It stores views of the PNG bytes, not copies, so those bytes must stay in
 * place for the whole run.
 */
#include "platform/graphics/NamedIcons.h"

#include <algorithm>
#include <map>

namespace platform::graphics {

namespace {

// name -> scale -> bytes, read from the generated file list once.
using IconIndex = std::map<std::string, std::map<int, std::string_view>, std::less<>>;

IconIndex indexOf(const std::vector<Image::BundledAsset>& files) {
    IconIndex index;
    for (const auto& file : files) {
        const std::string_view name = file.fileName;
        const auto at = name.rfind('@');
        if (at == std::string_view::npos || name.size() < at + 7 || name.substr(at + 2) != "x.png") continue;
        const int scale = name[at + 1] - '0';
        if (scale < 1 || scale > 9) continue;
        // For a repeated name and scale the later file wins.
        index[std::string(name.substr(0, at))][scale] = file.bytes;
    }
    return index;
}

const IconIndex& imageIndex() {
    static const IconIndex index = indexOf(namedIconImageFiles());
    return index;
}

const IconIndex& symbolIndex() {
    static const IconIndex index = indexOf(namedIconSymbolFiles());
    return index;
}

std::vector<std::string> namesOf(const IconIndex& index) {
    std::vector<std::string> names;
    for (const auto& [name, scales] : index) names.push_back(name);
    return names;
}

std::optional<NamedIconFile> fileOf(const IconIndex& index, std::string_view name, double preferredScale) {
    const auto it = index.find(name);
    if (it == index.end() || it->second.empty()) return std::nullopt;
    // The smallest drawing at least as fine as the screen, else the finest there is.
    for (const auto& [scale, bytes] : it->second)
        if (scale >= preferredScale) return NamedIconFile{bytes, static_cast<double>(scale)};
    // Scales are sorted, so the last is the largest: with drawings at 2 and 3, a preferred 4 gets
    // 3.
    const auto& [scale, bytes] = *it->second.rbegin();
    return NamedIconFile{bytes, static_cast<double>(scale)};
}

}  // namespace

const std::vector<std::string>& namedIconNames() {
    static const std::vector<std::string> names = namesOf(imageIndex());
    return names;
}

const std::vector<std::string>& systemSymbolNames() {
    static const std::vector<std::string> names = namesOf(symbolIndex());
    return names;
}

std::optional<NamedIconFile> namedIconFile(std::string_view name, double preferredScale) {
    return fileOf(imageIndex(), name, preferredScale);
}

std::optional<NamedIconFile> systemSymbolFile(std::string_view name, double preferredScale) {
    return fileOf(symbolIndex(), name, preferredScale);
}

}  // namespace platform::graphics
