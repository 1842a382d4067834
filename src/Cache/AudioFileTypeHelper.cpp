/*
 * Translates between MIME types and file extensions by scanning one fixed table from top to
 * bottom, then a small map of additions. Both directions lower-case their input and compare it
 * exactly, so entries in the table and the map must be written in lower case. The first matching
 * row wins, which makes the order of rows part of the behaviour. cacheFileExtensionForMimeType
 * builds on the lookup by type and always yields an extension.
 */
#include "Cache/AudioFileTypeHelper.h"

#include <array>
#include <cctype>

namespace tonaric {

namespace {

// One pairing of a type and an extension, read in both directions. The views point at string
// literals, so rows own no memory.
struct TypeRow {
    std::string_view mime;
    std::string_view extension;  // the type's preferred extension
};

// The stand-in for the platform's type table. A type listed twice keeps its first extension
// as the preferred one; an extension listed twice keeps its first type.
constexpr std::array kTypes{
    TypeRow{"audio/mpeg", "mp3"},
    TypeRow{"audio/mp3", "mp3"},
    TypeRow{"audio/mpeg3", "mp3"},
    TypeRow{"audio/x-mpeg", "mp3"},
    TypeRow{"audio/x-mp3", "mp3"},
    TypeRow{"audio/mpeg", "mpga"},
    TypeRow{"audio/mpeg", "mp2"},
    TypeRow{"audio/mp4", "m4a"},
    TypeRow{"audio/x-m4a", "m4a"},
    TypeRow{"audio/m4a", "m4a"},
    TypeRow{"audio/x-m4b", "m4b"},
    TypeRow{"audio/mp4", "m4b"},
    TypeRow{"audio/mp4", "mp4"},
    TypeRow{"audio/aac", "aac"},
    TypeRow{"audio/aacp", "aac"},
    TypeRow{"audio/x-aac", "aac"},
    TypeRow{"audio/vnd.dlna.adts", "adts"},
    TypeRow{"audio/ogg", "ogg"},
    TypeRow{"audio/vorbis", "ogg"},
    TypeRow{"application/ogg", "ogg"},
    TypeRow{"audio/x-ogg", "ogg"},
    TypeRow{"audio/ogg", "oga"},
    TypeRow{"audio/opus", "opus"},
    TypeRow{"audio/flac", "flac"},
    TypeRow{"audio/x-flac", "flac"},
    TypeRow{"audio/wav", "wav"},
    TypeRow{"audio/x-wav", "wav"},
    TypeRow{"audio/wave", "wav"},
    TypeRow{"audio/vnd.wave", "wav"},
    TypeRow{"audio/aiff", "aiff"},
    TypeRow{"audio/x-aiff", "aiff"},
    TypeRow{"audio/aiff", "aif"},
    TypeRow{"audio/x-aiff", "aifc"},
    TypeRow{"audio/x-caf", "caf"},
    TypeRow{"audio/x-ape", "ape"},
    TypeRow{"audio/ape", "ape"},
    TypeRow{"audio/x-wavpack", "wv"},
    TypeRow{"audio/wavpack", "wv"},
    TypeRow{"audio/x-musepack", "mpc"},
    TypeRow{"audio/musepack", "mpc"},
    TypeRow{"audio/x-dsf", "dsf"},
    TypeRow{"audio/dsf", "dsf"},
    TypeRow{"audio/x-dff", "dff"},
    TypeRow{"audio/webm", "webm"},
    TypeRow{"audio/x-matroska", "mka"},
    TypeRow{"audio/ac3", "ac3"},
    TypeRow{"audio/amr", "amr"},
    TypeRow{"audio/3gpp", "3gp"},
    TypeRow{"audio/basic", "au"},
    TypeRow{"audio/midi", "mid"},
    TypeRow{"audio/x-mpegurl", "m3u"},
    TypeRow{"audio/mpegurl", "m3u"},
    TypeRow{"application/vnd.apple.mpegurl", "m3u8"},
    TypeRow{"application/x-mpegurl", "m3u8"},
    TypeRow{"audio/x-scpls", "pls"},
    TypeRow{"image/jpeg", "jpeg"},
    TypeRow{"image/jpg", "jpeg"},
    TypeRow{"image/jpeg", "jpg"},
    TypeRow{"image/png", "png"},
    TypeRow{"image/gif", "gif"},
    TypeRow{"image/webp", "webp"},
    TypeRow{"image/bmp", "bmp"},
    TypeRow{"image/tiff", "tiff"},
    TypeRow{"image/heic", "heic"},
    TypeRow{"text/plain", "txt"},
    TypeRow{"text/plain", "log"},
    TypeRow{"text/html", "html"},
    TypeRow{"text/xml", "xml"},
    TypeRow{"application/xml", "xml"},
    TypeRow{"application/json", "json"},
    TypeRow{"application/zip", "zip"},
    TypeRow{"application/x-plist", "plist"},
    TypeRow{"application/octet-stream", "bin"},
};

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
    // for bytes above 127.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

const std::map<std::string, std::string>& AudioFileTypeHelper::mimeToExtAdditions() {
    // Built on the first call and shared by later ones, so the returned reference does not dangle
    // between calls.
    static const std::map<std::string, std::string> additions{{"audio/x-ms-wma", "wma"}};
    return additions;
}

std::optional<std::string> AudioFileTypeHelper::fileExtensionForMimeType(std::string_view mimeType) {
    // Parameters are cut before trimming, so a blank in front of the semicolon goes too: "
    // Audio/MPEG ; charset=x" becomes "audio/mpeg". Without a semicolon find gives npos and the
    // whole text is kept.
    std::string type = lowerAscii(trim(mimeType.substr(0, mimeType.find(';'))));
    if (type.empty()) return std::nullopt;
    // "audio/mp4" is listed with m4a, m4b and mp4; m4a stands first and is the answer. Putting a
    // new row above these would change the names given to cached files.
    for (const auto& row : kTypes)
        if (row.mime == type) return std::string(row.extension);
    // Consulted only after the table, so an addition cannot override a type listed there.
    const auto& additions = mimeToExtAdditions();
    if (auto it = additions.find(type); it != additions.end()) return it->second;
    return std::nullopt;
}

std::optional<std::string> AudioFileTypeHelper::mimeTypeForFileAtPath(std::string_view path) {
    // Looks only at the part after the last slash, so a dot in a folder name is not taken for the
    // start of an extension: "/music.d/song" has none.
    std::string_view name = path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
    std::size_t dot = name.find_last_of('.');
    // Refuses a name without a dot, one whose only dot comes first, such as ".mp3", and one that
    // ends in a dot, such as "song.".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    // Only the text after the last dot counts: "live.2.MP3" gives "mp3".
    std::string extension = lowerAscii(name.substr(dot + 1));
    for (const auto& row : kTypes)
        if (row.extension == extension) return std::string(row.mime);
    // The map is ordered by type, so if two additions shared an extension, the alphabetically
    // first type would be returned.
    for (const auto& [mime, ext] : mimeToExtAdditions())
        if (ext == extension) return mime;
    return std::nullopt;
}

std::string AudioFileTypeHelper::cacheFileExtensionForMimeType(std::string_view mimeType) {
    // The result carries no leading dot, for a known type and for the fallback alike.
    return fileExtensionForMimeType(mimeType).value_or("audio");
}

}  // namespace tonaric
