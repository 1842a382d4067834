/*
 * Turns text into digests, encodings and index letters, and tests it against fixed genre names and
 * placeholder image addresses. MD5 and SHA1 compute a raw digest and share toHexString for the
 * output, which clears their local buffer as it goes. The genre set is filled from the genre
 * array, so the lookup and the list cannot drift apart.
 */
#include "Categories/StringHelpers.h"

#include "platform/foundation/Digest.h"
#include "platform/foundation/Text.h"

namespace tonaric {

namespace {

constexpr std::string_view kPlaceholderSuffix = "/2a96cbd8b46e442fc41c2b86b821562f.png";
// The image hosts of the metadata service ("lastfm.freetls.fastly.net", "lastfm-img2...")
// only serve the placeholder for artists.
constexpr std::string_view kPlaceholderPrefix = "https://lastfm";

}  // namespace

std::string asBase64EncodedString(std::string_view text) { return platform::base64Encode(text); }

std::string MD5(std::string_view text) {
    auto digest = platform::md5(text);
    return toHexString(digest.data(), digest.size());
}

std::string SHA1(std::string_view text) {
    auto digest = platform::sha1(text);
    return toHexString(digest.data(), digest.size());
}

std::string toHexString(std::uint8_t* buffer, std::size_t length) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // High half first, so byte 0xAF becomes "af". Both halves must be read before the byte is
        // cleared below, and the caller's buffer is unusable afterwards.
        out += digits[buffer[i] >> 4];
        out += digits[buffer[i] & 15];
        // volatile so the clearing is not optimised away as a dead store
        static_cast<volatile std::uint8_t*>(buffer)[i] = 0;
    }
    return out;
}

std::string stringByURLEncodingString(std::string_view text) {
    return platform::text::percentEncoded(text, platform::text::PercentEncoding::FormValue);
}

const std::vector<std::string>& audioBookGenresArray() {
    // Entries must be in lower case, because isAudioBookGenre lowers the genre before an exact
    // lookup: "Audio Book" matches, but "audio books" does not.
    static const std::vector<std::string> genres = {
        "audio book", "speech", "spoken word", "audiobook", "speech & spoken",
        "talbok", "cd-bok", "comedy", "books & spoken", "humour",
        "general books", "drama", "lydbog", "audio theatre", "audiotheatre",
    };
    return genres;
}

const std::set<std::string>& audioBookGenresSet() {
    static const std::set<std::string> genres(audioBookGenresArray().begin(), audioBookGenresArray().end());
    return genres;
}

bool isAudioBookGenre(std::string_view genre) {
    return audioBookGenresSet().count(platform::text::lowercased(genre)) > 0;
}

bool tn_isBlacklistCoverArtUrl(std::string_view url) {
    // Either test is enough: the suffix catches the placeholder file on any host, the prefix
    // catches any image on the matching hosts.
    return url.ends_with(kPlaceholderSuffix) || url.starts_with(kPlaceholderPrefix);
}

std::string indexLetter(std::string_view sortKey) {
    if (sortKey.empty()) return "#";
    std::string letter = platform::text::uppercased(platform::text::firstComposedCharacter(sortKey));
    // Upper-casing can yield more than one character, so the test looks at the first code point
    // while the whole result is returned. A key such as "7 days" starts with a digit and goes
    // under "#".
    auto first = platform::text::firstCodePoint(letter);
    if (!first || !platform::text::isLetterOrMark(*first)) return "#";
    return letter;
}

}  // namespace tonaric
