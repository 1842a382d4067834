#pragma once
// The sections of the public radio-station directory: all stations by the first letter of
// their name, or by country with a side index of letters that jumps to each letter's first
// country. A search text keeps only the stations whose name, tags, country or language
// contain it. Stations are referred to by their place in the directory's array, so a section
// of a large directory costs no copies.
//
// Threads: any (pure functions over their arguments).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// What grouping and searching read of each station, worked out once for a directory: the case
// mapping and the character breaks are the costly part, so a fetch (a search keystroke, a
// change of sub type) only groups. Holds the directory it was made from.
struct RadioDirectoryIndex {
    struct Station {
        std::uint32_t initial = 0;  // in `initials`
        std::uint32_t country = 0;  // in `countries`
        std::string searchText;     // name, tags, country and language in lower case, one after another
        std::array<std::uint32_t, 4> searchEnds{};  // where each of the four ends in searchText
    };
    platform::Value stations;  // an array of station dictionaries
    std::vector<Station> keys;  // one for each station, in the array's order
    // The distinct first characters of the names in upper case ("" without a name) and the
    // distinct countries, so grouping looks up each once rather than once a station.
    std::vector<std::string> initials, countries;
    std::vector<std::string> countryTitles;  // radioCountrySectionTitles of the countries given
};
std::shared_ptr<const RadioDirectoryIndex> makeRadioDirectoryIndex(platform::Value stations,
                                                                   std::vector<std::string> countries = {});

enum class RadioGrouping {
    ByNameInitial,  // by the upper-cased first character of the name
    ByCountry,      // by the whole country value
};
// Groups the index's stations in directory order. A key without a title of its own goes to "#"
// when the titles have one; titles left empty drop out. A search text keeps only the stations
// whose name, tags, country or language contain it, without regard to case.
RadioDirectorySections computeRadioSections(const RadioDirectoryIndex& index, RadioGrouping grouping,
                                            const std::vector<std::string>& titles,
                                            const std::optional<std::string>& search);
// The collation letters (without "#"), then "1" .. "9" and "#".
std::vector<std::string> radioAlphaSectionTitles(const std::vector<std::string>& collationTitles);
// The countries sorted without regard to case, an empty one last.
std::vector<std::string> radioCountrySectionTitles(std::vector<std::string> countries);
// The side index of the country sections: each collation letter's first country, then "#" for
// the first country that begins with no collation letter.
void setupRadioAlphaIndex(RadioDirectorySections& sections, const std::vector<std::string>& collationTitles);

}  // namespace tonaric
