#pragma once
// Text operations over UTF-8 strings (ICU underneath): case mapping, characters, comparison
// that ignores case and accents, LIKE patterns, HTML entities and percent-encoding.
// Case mapping uses the root locale so results do not depend on the machine's language.

#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);

// The first user-perceived character: a base letter with its combining marks, or a whole
// emoji sequence. Empty for empty text.
std::string firstComposedCharacter(std::string_view s);
// The code point at the start of the text (U+FFFD when the text does not start with valid
// UTF-8), or nothing for empty text.
std::optional<char32_t> firstCodePoint(std::string_view s);

// Unicode general categories L* (letters) and L*/M* (letters and marks).
bool isLetter(char32_t c);
bool isLetterOrMark(char32_t c);
bool isDigit(char32_t c);

struct Insensitivity {
    bool caseInsensitive = true;
    bool diacriticInsensitive = true;
};

// The text folded so that two texts equal under the options fold to the same bytes:
// canonical decomposition, marks removed (diacritics), full case folding ("ß" ~ "ss").
std::string folded(std::string_view s, Insensitivity options = {});
// Literal (not locale-aware) comparison of the folded forms: -1, 0 or 1.
int compare(std::string_view a, std::string_view b, Insensitivity options = {});
bool equals(std::string_view a, std::string_view b, Insensitivity options = {});
bool contains(std::string_view text, std::string_view part, Insensitivity options = {});

// "LIKE" of the phone's predicates: "*" matches any run of characters (also none), "?"
// exactly one; a backslash makes the next character literal; the whole text must match.
bool like(std::string_view text, std::string_view pattern, Insensitivity options = {});

// Locale-aware ordering for lists shown to people (ICU root collation): -1, 0 or 1.
// `numeric` orders digit runs by value ("Track 2" before "Track 10").
int collate(std::string_view a, std::string_view b, bool caseInsensitive = true, bool numeric = false);

// Named ("&amp;", "&eacute;", the HTML 4 set and "&apos;") and numeric ("&#233;", "&#xE9;")
// character references decoded; unknown or malformed references are left as they are;
// references to invalid code points give U+FFFD.
std::string decodeHtmlEntities(std::string_view s);

// Percent-encoding of UTF-8 bytes with upper-case hex digits. The character sets kept:
enum class PercentEncoding {
    // Form bodies and query values of POST requests: letters, digits and - . _ ~ ! ' ( ) *
    FormValue,
    // Query items of GET addresses: the above plus $ + , ; : @ /
    QueryItem,
};
std::string percentEncoded(std::string_view s, PercentEncoding set);
// Nothing when a "%" is not followed by two hex digits; "+" is not treated as a space.
std::optional<std::string> percentDecoded(std::string_view s);

// Leading and trailing white space and line breaks (Unicode) removed.
std::string trimmed(std::string_view s);

}  // namespace platform::text
