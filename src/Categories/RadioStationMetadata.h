#pragma once
// RadioStationMetadata: one station of the public radio-station directory (its JSON object
// kept as it came), or a station the user names by address, for display and for storing it
// in the library as a radio station.
//
// A plain value; safe to copy between threads.

#include "platform/foundation/Value.h"

#include <optional>
#include <string>

namespace tonaric {

class RadioStationMetadata {
public:
    // A directory station: "name", "url", "favicon", "homepage" and the detail keys.
    static RadioStationMetadata newRadioStationMetadataWithDict(const platform::Value& station);

    RadioStationMetadata() = default;
    // A station known by its stream address (and optional home page and icon).
    RadioStationMetadata(std::string name, std::string streamUrl, std::string homePageUrl = {},
                         std::string iconUrl = {});

    // The directory's values as text (a number as its decimal text); nothing when absent.
    std::optional<std::string> name() const { return text("name"); }
    std::optional<std::string> streamUrl() const { return text("url"); }
    std::optional<std::string> iconUrl() const { return text("favicon"); }
    std::optional<std::string> homePageUrl() const { return text("homepage"); }
    // Tags, then "country (language)" (or whichever of the two is there), one per line.
    std::string details() const;
    const platform::Value& stationDict() const { return station_; }

private:
    std::optional<std::string> text(const char* key) const;
    platform::Value station_;
};

}  // namespace tonaric
