#include "ViewControllers/Radio/RadioDirectorySections.h"

#include <algorithm>
#include <unordered_map>

#include "platform/foundation/Text.h"

namespace tonaric {

namespace text = platform::text;

namespace {

constexpr const char* kSearchKeys[] = {"name", "tags", "country", "language"};
const std::string kFallbackTitle = "#";

std::string textOf(const platform::Value& station, const char* key) {
    const auto* s = station[key].getString();
    return s ? *s : std::string();
}

// The first n characters (code points with their marks) of the text, or empty when shorter.
std::string leadingCharacters(const std::string& value, std::size_t n) {
    std::string out;
    std::string_view rest(value);
    for (std::size_t i = 0; i < n; ++i) {
        auto c = text::firstComposedCharacter(rest);
        if (c.empty()) return {};
        out += c;
        rest.remove_prefix(c.size());
    }
    return out;
}

bool matches(const platform::Value& station, const std::string& needle) {
    return std::any_of(std::begin(kSearchKeys), std::end(kSearchKeys), [&](const char* key) {
        return text::lowercased(textOf(station, key)).find(needle) != std::string::npos;
    });
}

}  // namespace

RadioDirectorySections computeRadioSections(const platform::Value& stations, const char* key,
                                            const std::vector<std::string>& titles, std::size_t charLimit,
                                            const std::optional<std::string>& search) {
    std::unordered_map<std::string, std::size_t> bucketOf;
    bucketOf.reserve(titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) bucketOf.emplace(titles[i], i);
    const auto fallback = bucketOf.find(kFallbackTitle);
    std::vector<std::vector<std::size_t>> buckets(titles.size());
    const std::string needle = search ? text::lowercased(*search) : std::string();
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const auto& station = stations[i];
        if (!needle.empty() && !matches(station, needle)) continue;
        const auto value = textOf(station, key);
        const auto bucketKey = charLimit == 0 ? value : text::uppercased(leadingCharacters(value, charLimit));
        auto found = bucketOf.find(bucketKey);
        if (found == bucketOf.end()) found = fallback;
        if (found != bucketOf.end()) buckets[found->second].push_back(i);
    }
    RadioDirectorySections out;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (buckets[i].empty()) continue;
        out.sectionIndex.push_back(titles[i]);
        out.stations.push_back(std::move(buckets[i]));
    }
    out.indexTitles = out.sectionIndex;
    return out;
}

std::vector<std::string> radioAlphaSectionTitles(const std::vector<std::string>& collationTitles) {
    std::vector<std::string> titles;
    auto append = [&titles](const std::string& t) {
        if (std::find(titles.begin(), titles.end(), t) == titles.end()) titles.push_back(t);
    };
    for (const auto& t : collationTitles)
        if (t != kFallbackTitle) append(t);
    for (char digit = '1'; digit <= '9'; ++digit) append(std::string(1, digit));
    append(kFallbackTitle);
    return titles;
}

std::vector<std::string> radioCountrySectionTitles(std::vector<std::string> countries) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(countries.size());
    for (auto& c : countries) keyed.emplace_back(text::lowercased(c), std::move(c));
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.second));
    if (!out.empty() && out.front().empty()) std::rotate(out.begin(), out.begin() + 1, out.end());
    return out;
}

void setupRadioAlphaIndex(RadioDirectorySections& sections, const std::vector<std::string>& collationTitles) {
    std::vector<std::string> titles;
    std::vector<int> jumps;
    std::string previous;
    for (std::size_t i = 0; i < sections.sectionIndex.size(); ++i) {
        const auto& title = sections.sectionIndex[i];
        if (title.empty()) continue;
        const auto first = text::uppercased(text::firstComposedCharacter(title));
        if (first == previous) continue;
        previous = first;
        const bool letter = first != kFallbackTitle &&
                            std::find(collationTitles.begin(), collationTitles.end(), first) != collationTitles.end();
        titles.push_back(letter ? first : kFallbackTitle);
        jumps.push_back(static_cast<int>(i));
        if (!letter) break;
    }
    sections.indexTitles = std::move(titles);
    sections.indexToSectionIndex = std::move(jumps);
}

}  // namespace tonaric
