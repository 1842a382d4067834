#pragma once
// The sections of the public radio-station directory: all stations by the first letter of
// their name, or by country with a side index of letters that jumps to each letter's first
// country. A search text keeps only the stations whose name, tags, country or language
// contain it. Stations are referred to by their place in the directory's array, so a section
// of a large directory costs no copies.
//
// Threads: any (pure functions over their arguments).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace tonaric {

struct RadioDirectorySections {
    std::vector<std::string> sectionIndex;          // the non-empty sections' titles, in order
    std::vector<std::vector<std::size_t>> stations;  // each section's stations (places in the array)
    std::vector<std::string> indexTitles;           // the side index
    std::optional<std::vector<int>> indexToSectionIndex;  // none: index entry i is section i
};

// Groups `stations` (an array of station dictionaries) by `key`: with `charLimit` 0 by the whole
// value, else by its first `charLimit` characters in upper case (empty when shorter). A key
// without a title of its own goes to "#" when the titles have one; titles left empty drop out.
RadioDirectorySections computeRadioSections(const platform::Value& stations, const char* key,
                                            const std::vector<std::string>& titles, std::size_t charLimit,
                                            const std::optional<std::string>& search);
// The collation letters (without "#"), then "1" .. "9" and "#".
std::vector<std::string> radioAlphaSectionTitles(const std::vector<std::string>& collationTitles);
// The countries sorted without regard to case, an empty one last.
std::vector<std::string> radioCountrySectionTitles(std::vector<std::string> countries);
// The side index of the country sections: each collation letter's first country, then "#" for
// the first country that begins with no collation letter.
void setupRadioAlphaIndex(RadioDirectorySections& sections, const std::vector<std::string>& collationTitles);

}  // namespace tonaric
