/*
 * Turns library records into the short second line of a car row. carPlayItemSubtitle gathers text
 * parts by record kind, passing names through carplayStringOrNil so that blank ones leave no stray
 * comma, and formats durations with carPlayDurationText. The parts are joined last, in the order
 * they were added.
 */
#include "CarPlaySupport/AudioEntityCarPlay.h"

#include <cstdio>
#include <vector>

namespace tonaric {

std::optional<std::string> carplayStringOrNil(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto first = text->find_first_not_of(" \t");
    // An empty or all-blank text stops here, so a last character surely exists below. For "  Jazz
    // " first is 2 and last is 5, which keeps four characters.
    if (first == std::string::npos) return std::nullopt;
    const auto last = text->find_last_not_of(" \t");
    return text->substr(first, last - first + 1);
}

std::string carPlayDurationText(std::uint64_t seconds) {
    char buf[64];
    // 3599 gives "59:59", 3600 gives "1:00:00" and 3725 gives "1:02:05"; the leading number is not
    // padded.
    if (seconds < 3600)
        std::snprintf(buf, sizeof buf, "%lu:%02lu", static_cast<unsigned long>(seconds / 60), static_cast<unsigned long>(seconds % 60));
    else
        std::snprintf(buf, sizeof buf, "%lu:%02lu:%02lu", static_cast<unsigned long>(seconds / 3600),
                      static_cast<unsigned long>(seconds / 60 % 60), static_cast<unsigned long>(seconds % 60));
    return buf;
}

std::optional<std::string> carPlayItemSubtitle(const AudioEntity& entity) {
    std::vector<std::string> parts;
    auto add = [&parts](const std::optional<std::string>& s) {
        if (s) parts.push_back(*s);
    };
    auto addDuration = [&] {
        const auto d = entity.durationValue();
        // A zero or negative duration adds no part, and the test also keeps a negative from
        // wrapping in the unsigned cast.
        if (d > 0) parts.push_back(carPlayDurationText(static_cast<std::uint64_t>(d)));
    };
    switch (entity.type()) {
        case AudioEntityTypeArtist:
            add(carplayStringOrNil(entity.genre()));
            // Added even for a count of zero, so an artist always gets a subtitle.
            parts.push_back(std::to_string(entity.childCountValue()) + " Albums");
            break;
        case AudioEntityTypeAlbum:
            add(carplayStringOrNil(entity.artistName()));
            add(carplayStringOrNil(entity.genre()));
            addDuration();
            break;
        case AudioEntityTypeTrack:
        case AudioEntityTypeFolder:
        case AudioEntityTypePlaylist:
        case AudioEntityTypePodcastEpisode: addDuration(); break;
        case AudioEntityTypeBookmark:
            add(carplayStringOrNil(entity.albumName()));
            add(carplayStringOrNil(entity.artistName()));
            break;
        default: break;
    }
    if (parts.empty()) return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? ", " : "") + parts[i];
    return joined;
}

}  // namespace tonaric
