// Fuzz target over what the radio features read from the web: the first byte picks the reader.
//   even: the rest as the radio-station directory's answer (or its cache file): parsed as JSON,
//         and when it is a list, grouped as the directory screens group it (countries,
//         languages, tags, codecs, bit rates, icons by stream address) and every station read
//         as the screens read it (name, addresses, details);
//   odd:  the rest as a station's home page: its icon tags, their widths and the image
//         addresses made absolute against a home page address.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "RadioDirectory/RadioBrowser/RadioBrowserRepository.h"
#include "Categories/RadioStationMetadata.h"
#include "RadioDirectory/Stations/StationIconLinks.h"
#include "platform/foundation/Json.h"

namespace {

volatile size_t g_radioSink;

size_t radioFuzzText(const std::optional<std::string>& s) { return s ? s->size() + 1 : 0; }

size_t readStationList(std::string_view text) {
    platform::Value parsed = platform::parseJson(text);
    if (!parsed.isArray()) return parsed.exists();
    auto snapshot = tonaric::RadioBrowserRepository::Snapshot::make(std::move(parsed));
    size_t n = snapshot->countries.count() + snapshot->languages.count() + snapshot->tags.count() +
               snapshot->codecs.count() + snapshot->bitrates.count();
    for (const auto& [url, icon] : snapshot->iconByStreamUrl) n += url.size() + radioFuzzText(icon);
    for (const auto& station : snapshot->stations.arrayItems()) {
        const auto m = tonaric::RadioStationMetadata::newRadioStationMetadataWithDict(station);
        n += radioFuzzText(m.name()) + radioFuzzText(m.streamUrl()) + radioFuzzText(m.iconUrl()) +
             radioFuzzText(m.homePageUrl()) + m.details().size();
    }
    return n;
}

size_t readHomePage(std::string_view html) {
    namespace icons = tonaric::station_icons;
    size_t n = 0;
    for (const std::string& tag : icons::iconTagsInPage(html)) n += tag.size() + icons::widthFromAppleTouchIconLink(tag).has_value();
    for (const char* base : {"https://radio.example:8443/station/home?x=1", "http://radio.example", "not an address"})
        for (const std::string& url : icons::imageUrlsFromHtml(html, base)) n += url.size();
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    g_radioSink = g_radioSink + (data[0] % 2 == 0 ? readStationList(rest) : readHomePage(rest));
    return 0;
}
