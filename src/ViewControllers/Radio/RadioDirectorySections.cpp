/*
 * Sorts radio stations into titled sections, with the costly text work kept apart from the
 * grouping. makeRadioDirectoryIndex reduces each station to two small numbers and one search
 * string; computeRadioSections reads only that index, so it can run again for another search text.
 * The order of the titles passed in sets the order of the sections. For country sections
 * setupRadioAlphaIndex has to run after computeRadioSections, which fills the side index with one
 * entry per section.
 */
#include "ViewControllers/Radio/RadioDirectorySections.h"

#include <algorithm>
#include <unordered_map>

#include "platform/foundation/Text.h"

namespace tonaric {

namespace text = platform::text;

namespace {

const std::string kFallbackTitle = "#";

// The reference points into the station's value, or to the shared empty string when the key holds
// no string, so it is good only while the station lives.
const std::string& radioTextOf(const platform::Value& station, const char* key) {
    static const std::string none;
    const auto* s = station[key].getString();
    return s ? *s : none;
}

// Tests one field at a time, so a needle can't match across the join of two. Name "Jazz FM" and
// tags "pop" give "jazz fmpop" with ends 7 and 10: "fmpop" is in the whole text but in neither
// piece. The needle must already be in lower case, as searchText is.
bool radioSearchMatches(const RadioDirectoryIndex::Station& station, const std::string& needle) {
    const std::string_view all(station.searchText);
    std::uint32_t start = 0;
    for (auto end : station.searchEnds) {
        if (all.substr(start, end - start).find(needle) != std::string_view::npos) return true;
        start = end;
    }
    return false;
}

}  // namespace

std::shared_ptr<const RadioDirectoryIndex> makeRadioDirectoryIndex(platform::Value stations,
                                                                   std::vector<std::string> countries) {
    auto index = std::make_shared<RadioDirectoryIndex>();
    index->keys.reserve(stations.size());
    std::unordered_map<std::string, std::uint32_t> initialIds, countryIds;
    // Gives equal values one number, their place in `values`: names "Abba", "Beat" and "Azure" get
    // the initials 0, 1 and 0. The map takes a copy of the value, which leaves the original to be
    // moved into the list. Map and list must grow together, since the list's size is the next
    // number.
    auto idOf = [](std::unordered_map<std::string, std::uint32_t>& ids, std::vector<std::string>& values, std::string value) {
        auto [it, added] = ids.emplace(value, static_cast<std::uint32_t>(values.size()));
        if (added) values.push_back(std::move(value));
        return it->second;
    };
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const auto& station = stations[i];
        RadioDirectoryIndex::Station keys;
        const auto& name = radioTextOf(station, "name");
        keys.initial = idOf(initialIds, index->initials, text::uppercased(text::firstComposedCharacter(name)));
        keys.country = idOf(countryIds, index->countries, radioTextOf(station, "country"));
        std::size_t field = 0;
        for (const char* key : {"name", "tags", "country", "language"}) {
            keys.searchText += text::lowercased(radioTextOf(station, key));
            keys.searchEnds[field++] = static_cast<std::uint32_t>(keys.searchText.size());
        }
        index->keys.push_back(std::move(keys));
    }
    // Moved only after the loop, which reads its texts through references into this array.
    index->stations = std::move(stations);
    index->countryTitles = radioCountrySectionTitles(std::move(countries));
    return index;
}

RadioDirectorySections computeRadioSections(const RadioDirectoryIndex& index, RadioGrouping grouping,
                                            const std::vector<std::string>& titles,
                                            const std::optional<std::string>& search) {
    // The keys are views into `titles`, so the map must not outlive them. If a title occurs twice,
    // emplace keeps the first place and the second one's bucket stays empty.
    std::unordered_map<std::string_view, std::size_t> bucketOfTitle;
    bucketOfTitle.reserve(titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) bucketOfTitle.emplace(titles[i], i);
    const auto fallback = bucketOfTitle.find(kFallbackTitle);
    constexpr std::size_t kLeftOut = static_cast<std::size_t>(-1);
    // Each distinct key's bucket, looked up once.
    const auto& values = grouping == RadioGrouping::ByCountry ? index.countries : index.initials;
    std::vector<std::size_t> bucketOfValue(values.size(), kLeftOut);
    for (std::size_t v = 0; v < values.size(); ++v) {
        auto found = bucketOfTitle.find(values[v]);
        // Without a "#" title `fallback` is end() as well; the value then keeps kLeftOut and its
        // stations appear in no section.
        if (found == bucketOfTitle.end()) found = fallback;
        if (found != bucketOfTitle.end()) bucketOfValue[v] = found->second;
    }
    std::vector<std::vector<std::size_t>> buckets(titles.size());
    const std::string needle = search ? text::lowercased(*search) : std::string();
    for (std::size_t i = 0; i < index.keys.size(); ++i) {
        const auto& station = index.keys[i];
        // No search and an empty search both give an empty needle, which keeps every station.
        if (!needle.empty() && !radioSearchMatches(station, needle)) continue;
        const auto bucket = bucketOfValue[grouping == RadioGrouping::ByCountry ? station.country : station.initial];
        if (bucket != kLeftOut) buckets[bucket].push_back(i);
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

// Drops repeated titles and holds "#" back to the end, wherever the collation has it. "0" gets no
// title, so computeRadioSections puts a name such as "024 Radio" under "#".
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
    // The lower-case copy is finished before the pair's constructor moves the original out.
    // Countries that differ only in case are then ordered by their original spelling.
    for (auto& c : countries) keyed.emplace_back(text::lowercased(c), std::move(c));
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.second));
    // The empty string sorts first, so turning the list by one place puts it last: "", "Austria",
    // "brazil" becomes "Austria", "brazil", "".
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
        // Looks back one title only, so it relies on titles with the same initial standing
        // together. Austria, Belgium, Brazil, Chile give the entries A, B, C with the jumps 0, 1,
        // 3.
        if (first == previous) continue;
        previous = first;
        const bool letter = first != kFallbackTitle &&
                            std::find(collationTitles.begin(), collationTitles.end(), first) != collationTitles.end();
        titles.push_back(letter ? first : kFallbackTitle);
        jumps.push_back(static_cast<int>(i));
        // The first title outside the collation letters becomes "#" and ends the index, so there
        // is at most one "#" and it is the last entry.
        if (!letter) break;
    }
    sections.indexTitles = std::move(titles);
    sections.indexToSectionIndex = std::move(jumps);
}

}  // namespace tonaric
