#pragma once
// String helpers the app shares: digests and base64 of text, hex, query-value encoding,
// audio-book genres, placeholder cover-art addresses and index letters.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tonaric {

// Of the text's UTF-8 bytes: base64 (with padding, no line breaks), MD5 and SHA-1 as
// lower-case hex.
std::string asBase64EncodedString(std::string_view text);
std::string MD5(std::string_view text);
std::string SHA1(std::string_view text);

// Two lower-case hex digits per byte, in order; every byte is set to 0 right after it has
// been written out, so digests of secrets do not linger in memory.
std::string toHexString(std::uint8_t* buffer, std::size_t length);

// Every byte outside letters, digits and - . _ ~ ! ' ( ) * written as %XX (POST bodies).
std::string stringByURLEncodingString(std::string_view text);

const std::vector<std::string>& audioBookGenresArray();
const std::set<std::string>& audioBookGenresSet();
// The genre in lower case is exactly one of the audio-book genre names.
bool isAudioBookGenre(std::string_view genre);

// A placeholder image that a metadata service reports instead of an artist picture.
bool tn_isBlacklistCoverArtUrl(std::string_view url);

// The section-index letter of a sort key: its first composed character in upper case
// ("ß" gives "SS"), or "#" when that does not begin with a letter or mark, or the key is empty.
std::string indexLetter(std::string_view sortKey);

}  // namespace tonaric
