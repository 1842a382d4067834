#include "platform/store/TextMatch.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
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
    if (flags & DiacriticInsensitive) {
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
        if (U_SUCCESS(err)) {
            icu::UnicodeString d = nfd->normalize(u, err);
            if (U_SUCCESS(err)) {
                icu::UnicodeString out;
                for (int32_t i = 0; i < d.length();) {
                    UChar32 c = d.char32At(i);
                    if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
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

// Glob match with `*` and `?`, iterative with one backtrack point.
bool likeMatch(const std::u32string& v, const std::u32string& p) {
    size_t vi = 0, pi = 0, starP = std::u32string::npos, starV = 0;
    while (vi < v.size()) {
        if (pi < p.size() && (p[pi] == U'?' || (p[pi] != U'*' && p[pi] == v[vi]))) {
            ++vi;
            ++pi;
        } else if (pi < p.size() && p[pi] == U'*') {
            starP = pi++;
            starV = vi;
        } else if (starP != std::u32string::npos) {
            pi = starP + 1;
            vi = ++starV;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'*') ++pi;
    return pi == p.size();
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
        err = U_ZERO_ERROR;
        k.caseless.reset(icu::Collator::createInstance(collationLocale(), err));
        if (k.caseless) k.caseless->setStrength(icu::Collator::SECONDARY);
        err = U_ZERO_ERROR;
        k.standard.reset(icu::Collator::createInstance(collationLocale(), err));
        if (k.standard) {
            k.standard->setStrength(icu::Collator::SECONDARY);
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

bool match(Op op, std::string_view value, std::string_view pattern, unsigned flags) {
    std::string v = fold(value, flags), p = fold(pattern, flags);
    switch (op) {
        case Op::Equal: return v == p;
        case Op::Contains: return v.find(p) != std::string::npos;
        case Op::BeginsWith: return v.compare(0, p.size(), p) == 0 && v.size() >= p.size();
        case Op::EndsWith: return v.size() >= p.size() && v.compare(v.size() - p.size(), p.size(), p) == 0;
        case Op::Like:
            if (isAscii(v) && isAscii(p)) return likeMatch(std::u32string(v.begin(), v.end()), std::u32string(p.begin(), p.end()));
            return likeMatch(toCodePoints(v), toCodePoints(p));
    }
    return false;
}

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
