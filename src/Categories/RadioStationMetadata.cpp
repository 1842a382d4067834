/*
 * Keeps a station as one dictionary and reads it on demand. A directory station and one built from
 * addresses use the same keys, so the accessors and details serve both through text.
 */
#include "Categories/RadioStationMetadata.h"

#include "Categories/ValueCoercion.h"
#include "platform/foundation/Text.h"

namespace tonaric {

RadioStationMetadata RadioStationMetadata::newRadioStationMetadataWithDict(const platform::Value& station) {
    RadioStationMetadata m;
    m.station_ = station;
    return m;
}

RadioStationMetadata::RadioStationMetadata(std::string name, std::string streamUrl, std::string homePageUrl,
                                           std::string iconUrl) {
    station_.set("name", platform::Value(std::move(name)));
    station_.set("url", platform::Value(std::move(streamUrl)));
    // An empty address is left out of the dictionary, so its accessor returns nothing instead of
    // an empty string.
    if (!homePageUrl.empty()) station_.set("homepage", platform::Value(std::move(homePageUrl)));
    if (!iconUrl.empty()) station_.set("favicon", platform::Value(std::move(iconUrl)));
}

std::optional<std::string> RadioStationMetadata::text(const char* key) const {
    const platform::Value& v = station_[key];
    // JSON null counts as absent, while an empty string still counts as a value.
    if (v.isNone() || v.isNull()) return std::nullopt;
    return stringify(v);
}

std::string RadioStationMetadata::details() const {
    std::string out;
    auto addLine = [&](const std::string& line) {
        if (!out.empty()) out += "\n";
        out += line;
    };
    // Tags made of blanks add no line. Tags "jazz", country "Norway" and language "Norwegian" give
    // "jazz" with "Norway (Norwegian)" below it.
    const std::string tags = platform::text::trimmed(text("tags").value_or(""));
    if (!tags.empty()) addLine(tags);
    const std::string country = text("country").value_or("");
    const std::string language = text("language").value_or("");
    if (!country.empty() && !language.empty())
        addLine(country + " (" + language + ")");
    else if (!country.empty())
        addLine(country);
    else if (!language.empty())
        addLine(language);
    return out;
}

}  // namespace tonaric
