/*
 * Folds, matches and orders UTF-8 text. A Matcher folds its pattern once and then tests values
 * under the same flags: plain ASCII is compared in place, other text is folded through ICU first.
 * Globs on such text run over code points, the other operations over folded bytes. The caseless
 * comparison orders folded bytes, while the localized ones ask ICU collators held per thread. ICU
 * errors are not reported: folding skips the failed step, and a missing collator gives way to byte
 * order.
 */
#include "platform/store/TextMatch.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <type_traits>
#include <vector>

namespace platform::textmatch {
namespace {

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

std::string foldUnicode(std::string_view s, unsigned flags) {
    UErrorCode err = U_ZERO_ERROR;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    // Decomposition splits "é" into "e" and a combining accent, and dropping the non-spacing marks
    // leaves "e". If ICU fails, the text keeps its marks and is still case folded.
    if (flags & DiacriticInsensitive) {
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
        if (U_SUCCESS(err)) {
            icu::UnicodeString d = nfd->normalize(u, err);
            if (U_SUCCESS(err)) {
                icu::UnicodeString out;
                for (int32_t i = 0; i < d.length();) {
                    UChar32 c = d.char32At(i);
                    if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
                    // A character above U+FFFF takes two UTF-16 units, so the step depends on the
                    // character.
                    i += U16_LENGTH(c);
                }
                u = out;
            }
        }
    }
    if (flags & CaseInsensitive) u.foldCase();
    std::string r;
    u.toUTF8String(r);
    return r;
}

// One element per character lets `?` stand for a whole one: "é" is two bytes in UTF-8 and would
// otherwise need two.
std::u32string toCodePoints(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        i += U16_LENGTH(c);
    }
    return out;
}

// Glob match with `*` and `?`, iterative with one backtrack point. `at(v, i)` reads the
// value's i-th unit (folding it, for ASCII read in place).
template <class Value, class Pattern, class At>
bool likeMatch(const Value& v, const Pattern& p, At at) {
    using Unit = std::decay_t<decltype(p[0])>;
    const Unit any = static_cast<Unit>('*'), one = static_cast<Unit>('?');
    size_t vi = 0, pi = 0, starP = static_cast<size_t>(-1), starV = 0;
    while (vi < v.size()) {
        // A `*` in the pattern is kept out of the literal comparison. Otherwise a `*` in the value
        // would use it up as a single character.
        if (pi < p.size() && (p[pi] == one || (p[pi] != any && p[pi] == at(v, vi)))) {
            ++vi;
            ++pi;
        } else if (pi < p.size() && p[pi] == any) {
            starP = pi++;
            starV = vi;
        } else if (starP != static_cast<size_t>(-1)) {
            // The last star takes one more unit and the rest of the pattern is tried again. With
            // "aab" and "*ab", the star first takes nothing and "ab" fails at the second "a"; it
            // then takes one "a" and "ab" fits. Earlier stars need no second try, as the latest
            // one can take up whatever they would.
            pi = starP + 1;
            vi = ++starV;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == any) ++pi;
    // With the value used up, what is left of the pattern may be stars only, so an empty value
    // matches "*" but not "?".
    return pi == p.size();
}

bool likeMatch(const std::u32string& v, const std::u32string& p) {
    return likeMatch(v, p, [](const std::u32string& s, size_t i) { return s[i]; });
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `value` (ASCII) against a folded ASCII pattern, folding the value's case as it is read.
bool matchAscii(Op op, std::string_view value, std::string_view p, bool caseless) {
    auto at = [caseless](std::string_view s, size_t i) { return caseless ? lowerAscii(s[i]) : s[i]; };
    // Reads without a bounds check: from + p.size() must not exceed the value's size, which the
    // cases below ensure first.
    auto equalAt = [&](size_t from) {
        for (size_t i = 0; i < p.size(); ++i)
            if (at(value, from + i) != p[i]) return false;
        return true;
    };
    switch (op) {
        case Op::Equal: return value.size() == p.size() && equalAt(0);
        case Op::BeginsWith: return value.size() >= p.size() && equalAt(0);
        case Op::EndsWith: return value.size() >= p.size() && equalAt(value.size() - p.size());
        case Op::Contains:
            // An empty pattern is contained in any value, and p[0] below needs at least one
            // character.
            if (p.empty()) return true;
            // The sum avoids an unsigned subtraction that would wrap when the pattern is longer
            // than the value.
            for (size_t i = 0; i + p.size() <= value.size(); ++i)
                if (at(value, i) == p[0] && equalAt(i)) return true;
            return false;
        case Op::Like: return likeMatch(value, p, at);
    }
    return false;
}

struct Collators {
    std::unique_ptr<icu::Collator> plain, caseless, standard;
};

// The user's locale; the POSIX locale (LANG=C) orders like ASCII, which no reader expects
// of a list of names, so it falls back to the root collation.
icu::Locale collationLocale() {
    icu::Locale l = icu::Locale::getDefault();
    if (std::string(l.getName()) == "en_US_POSIX" || std::string(l.getLanguage()).empty()) return icu::Locale::getRoot();
    return l;
}

Collators& collators() {
    // ICU collators are not safe for concurrent use: one set per thread.
    thread_local Collators c = [] {
        Collators k;
        UErrorCode err = U_ZERO_ERROR;
        k.plain.reset(icu::Collator::createInstance(collationLocale(), err));
        // ICU calls do nothing when handed an error already set, so it is cleared before each
        // collator or one failure would spoil the next.
        err = U_ZERO_ERROR;
        k.caseless.reset(icu::Collator::createInstance(collationLocale(), err));
        // Secondary strength ignores case but keeps accents: "a" ties with "A" and differs from
        // "á".
        if (k.caseless) k.caseless->setStrength(icu::Collator::SECONDARY);
        err = U_ZERO_ERROR;
        k.standard.reset(icu::Collator::createInstance(collationLocale(), err));
        if (k.standard) {
            k.standard->setStrength(icu::Collator::SECONDARY);
            // Digits compare by their number, so "file2" comes before "file10".
            k.standard->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, err);
        }
        return k;
    }();
    return c;
}

int collate(icu::Collator* c, std::string_view a, std::string_view b) {
    if (!c) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    UErrorCode err = U_ZERO_ERROR;
    UCollationResult r = c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), err);
    return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

// ASCII text skips ICU with the same result, since it has no marks to drop and its case folding
// touches only A to Z.
std::string fold(std::string_view s, unsigned flags) {
    if (flags == None) return std::string(s);
    if (isAscii(s)) {
        std::string r(s);
        if (flags & CaseInsensitive)
            for (char& c : r)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return r;
    }
    return foldUnicode(s, flags);
}

// asciiPattern_ is worked out from folded_, so the class must declare folded_ first. It tests the
// folded text: "é" without its diacritic is "e" and takes the ASCII path.
Matcher::Matcher(Op op, std::string_view pattern, unsigned flags)
    : op_(op), flags_(flags), pattern_(pattern), folded_(fold(pattern, flags)), asciiPattern_(isAscii(folded_)) {
    if (op == Op::Like && !asciiPattern_) points_ = toCodePoints(folded_);
}

bool Matcher::operator()(std::string_view value) const {
    // ASCII text folds to ASCII (case only: it has no diacritics), so it is compared as read.
    if (asciiPattern_ && isAscii(value)) return matchAscii(op_, value, folded_, (flags_ & CaseInsensitive) != 0);
    const std::string v = fold(value, flags_);
    const std::string& p = folded_;
    switch (op_) {
        case Op::Equal: return v == p;
        case Op::Contains: return v.find(p) != std::string::npos;
        case Op::BeginsWith: return v.compare(0, p.size(), p) == 0 && v.size() >= p.size();
        case Op::EndsWith: return v.size() >= p.size() && v.compare(v.size() - p.size(), p.size(), p) == 0;
        case Op::Like:
            // A value may become ASCII through folding, as "Café" does when it turns into "cafe".
            // Case is already settled on both sides, hence the false.
            if (asciiPattern_ && isAscii(v)) return matchAscii(Op::Like, v, p, false);
            // The constructor fills points_ for a non-ASCII pattern only, so an ASCII one is
            // converted here.
            return likeMatch(toCodePoints(v), asciiPattern_ ? toCodePoints(p) : points_);
    }
    return false;
}

// Folds the pattern on each call; for many values against one pattern, keep a Matcher.
bool match(Op op, std::string_view value, std::string_view pattern, unsigned flags) {
    return Matcher(op, pattern, flags)(value);
}

// Orders by folded bytes without regard to locale: "apple" comes before "Zebra", but "é" comes
// after "z".
int compareCaseInsensitive(std::string_view a, std::string_view b) {
    return sign(fold(a, CaseInsensitive).compare(fold(b, CaseInsensitive)));
}
int compareLocalized(std::string_view a, std::string_view b) { return collate(collators().plain.get(), a, b); }
int compareLocalizedCaseInsensitive(std::string_view a, std::string_view b) {
    return collate(collators().caseless.get(), a, b);
}
int compareLocalizedStandard(std::string_view a, std::string_view b) {
    return collate(collators().standard.get(), a, b);
}

}  // namespace platform::textmatch
