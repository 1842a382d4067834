/*
 * Text operations on UTF-8 strings, done by ICU in UTF-16, on arrays of code points or directly on
 * bytes. Case mapping and folding handle pure ASCII input without ICU, and both routes have to
 * agree. compare, equals, contains and like pass both operands through folded, so a change there
 * affects all four, while collate leaves such differences to a collator. Percent encoding and
 * decoding work byte by byte.
 */
#include "platform/foundation/Text.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

#include "platform/foundation/Utf8.h"

namespace platform::text {

namespace {

// ICU lengths are int32_t, so the text must stay below 2 GiB. Malformed UTF-8 turns into U+FFFD.
icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::u32string codePoints(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    char32_t cp;
    while (i < s.size()) {
        if (utf8::next(s, i, cp)) {
            out.push_back(cp);
        } else {
            // A byte that does not decode becomes one replacement character, and the step by hand
            // keeps the loop moving.
            out.push_back(0xFFFD);
            ++i;
        }
    }
    return out;
}

bool isSpaceOrNewline(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

}  // namespace

std::string lowercased(std::string_view s) {
    if (isAscii(s)) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // The root locale makes the result independent of the user's language: Turkish rules would
    // turn "I" into a dotless i, unlike the ASCII path above.
    return toUtf8(toUnicode(s).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view s) {
    if (isAscii(s)) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    // The result can be longer than the input: "ß" becomes "SS".
    return toUtf8(toUnicode(s).toUpper(icu::Locale::getRoot()));
}

std::string firstComposedCharacter(std::string_view s) {
    if (s.empty()) return {};
    auto c0 = static_cast<unsigned char>(s[0]);
    // An ASCII character followed by another is complete, since combining marks lie outside ASCII.
    // "e" followed by U+0301 has a second byte of 0xCC and goes to the iterator, as does a
    // carriage return, which forms one character with a following line feed.
    if (c0 < 0x80 && c0 != '\r' && (s.size() == 1 || static_cast<unsigned char>(s[1]) < 0x80))
        return std::string(1, s[0]);
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::BreakIterator>(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    }();
    icu::UnicodeString u = toUnicode(s);
    // Without an iterator the first code point is taken; moveIndex32 keeps a surrogate pair
    // together.
    if (!it) return toUtf8(u.tempSubString(0, u.moveIndex32(0, 1)));
    // The iterator outlives `u`, so each call must set its own text before asking for a boundary.
    it->setText(u);
    int32_t end = it->following(0);
    if (end == icu::BreakIterator::DONE) end = u.length();
    return toUtf8(u.tempSubString(0, end));
}

// Only empty text gives nullopt; a malformed start gives U+FFFD, as in codePoints.
std::optional<char32_t> firstCodePoint(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::size_t i = 0;
    char32_t cp;
    return utf8::next(s, i, cp) ? cp : U'\uFFFD';
}

bool isLetter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }
bool isLetterOrMark(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}
// Decimal digits of other scripts count too, such as U+0663, so subtracting '0' does not give the
// value in general.
bool isDigit(char32_t c) { return u_isdigit(static_cast<UChar32>(c)) != 0; }

std::string folded(std::string_view s, Insensitivity options) {
    if (isAscii(s)) {
        std::string out(s);
        if (options.caseInsensitive)
            for (char& c : out)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString u = toUnicode(s);
    // Decomposing first splits "É" into "E" and U+0301; dropping the mark leaves "E", which case
    // folding below turns into "e".
    if (options.diacriticInsensitive) {
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_SUCCESS(status)) u = nfd->normalize(u, status);
        icu::UnicodeString stripped;
        for (int32_t i = 0; i < u.length();) {
            UChar32 c = u.char32At(i);
            if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
            i += U16_LENGTH(c);
        }
        u = std::move(stripped);
    }
    if (options.caseInsensitive) u.foldCase(U_FOLD_CASE_DEFAULT);
    // Composing at the end makes "é" as one code point equal to "e" with U+0301, even when neither
    // option is set.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString n = nfc->normalize(u, status);
        if (U_SUCCESS(status)) u = std::move(n);
    }
    return toUtf8(u);
}

// Orders by the bytes of the folded texts, which for UTF-8 is code point order and not dictionary
// order: "é" comes after "z". For sorting by language rules there is collate.
int compare(std::string_view a, std::string_view b, Insensitivity options) {
    int c = folded(a, options).compare(folded(b, options));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool equals(std::string_view a, std::string_view b, Insensitivity options) {
    return folded(a, options) == folded(b, options);
}

// An empty `part` is found in any text.
bool contains(std::string_view text, std::string_view part, Insensitivity options) {
    return folded(text, options).find(folded(part, options)) != std::string::npos;
}

// The pattern must cover the whole text: "?" stands for one code point, "*" for any run including
// none, and a backslash makes the next character literal.
bool like(std::string_view text, std::string_view pattern, Insensitivity options) {
    std::u32string t = codePoints(folded(text, options));
    std::u32string p = codePoints(folded(pattern, options));
    // Greedy matching with one backtrack point per "*": O(n*m) worst case, no recursion.
    std::size_t ti = 0, pi = 0;
    std::size_t starP = std::u32string::npos, starT = 0;
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] == U'*') {
            starP = pi++;
            starT = ti;
            continue;
        }
        if (pi < p.size()) {
            // A backslash at the very end has nothing to escape and stands for itself.
            bool escaped = p[pi] == U'\\' && pi + 1 < p.size();
            char32_t want = escaped ? p[pi + 1] : p[pi];
            if ((!escaped && want == U'?') || want == t[ti]) {
                pi += escaped ? 2 : 1;
                ++ti;
                continue;
            }
        }
        // On a mismatch the last "*" takes in one more character and matching resumes behind it.
        // With "abcbd" and "a*bd", the "b" at index 1 fits but "c" is not "d"; the star grows to
        // "b", then to "bc", and "bd" matches.
        if (starP == std::u32string::npos) return false;
        pi = starP + 1;
        ti = ++starT;
    }
    while (pi < p.size() && p[pi] == U'*') ++pi;
    return pi == p.size();
}

int collate(std::string_view a, std::string_view b, bool caseInsensitive, bool numeric) {
    // Collators are not safe to share for all operations; one set per thread.
    thread_local std::unique_ptr<icu::Collator> collators[4];
    // One bit per option gives slots 0 to 3, so a collator's settings never change after its
    // creation.
    int slot = (caseInsensitive ? 1 : 0) | (numeric ? 2 : 0);
    if (!collators[slot]) {
        UErrorCode status = U_ZERO_ERROR;
        collators[slot].reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (collators[slot]) {
            // Secondary strength ignores case but still tells accents apart; tertiary strength
            // adds case. Numeric collation puts "2" before "10".
            collators[slot]->setStrength(caseInsensitive ? icu::Collator::SECONDARY : icu::Collator::TERTIARY);
            collators[slot]->setAttribute(UCOL_NUMERIC_COLLATION, numeric ? UCOL_ON : UCOL_OFF, status);
        }
    }
    if (!collators[slot]) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = collators[slot]->compareUTF8(
        icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

std::string percentEncoded(std::string_view s, PercentEncoding set) {
    static const char* hex = "0123456789ABCDEF";
    auto keep = [set](unsigned char c) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
        switch (c) {
        case '-': case '.': case '_': case '~': case '!': case '\'': case '(': case ')': case '*':
            return true;
        // These stay readable in a query item only; the other set encodes them.
        case '$': case '+': case ',': case ';': case ':': case '@': case '/':
            return set == PercentEncoding::QueryItem;
        default: return false;
        }
    };
    std::string out;
    out.reserve(s.size() + s.size() / 2);
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out += ch;
        } else {
            out += '%';
            // Each byte is written by itself, high half first, so "é" becomes %C3%A9.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> percentDecoded(std::string_view s) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must exist: "%4" has size 2, and 0 + 2 >= 2 rejects it, while "%41" passes
        // and gives 4 * 16 + 1 = 65, "A".
        if (i + 2 >= s.size()) return std::nullopt;
        int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string trimmed(std::string_view s) {
    std::u32string cps = codePoints(s);
    std::size_t b = 0, e = cps.size();
    while (b < e && isSpaceOrNewline(cps[b])) ++b;
    while (e > b && isSpaceOrNewline(cps[e - 1])) --e;
    // Untouched valid text is copied as it is. Otherwise the text is rebuilt from code points,
    // which replaces malformed bytes with U+FFFD; text of white space alone comes out empty.
    if (b == 0 && e == cps.size() && utf8::isValid(s)) return std::string(s);
    std::string out;
    for (std::size_t i = b; i < e; ++i) utf8::append(out, cps[i]);
    return out;
}

}  // namespace platform::text
