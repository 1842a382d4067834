/*
 * Converts between code points and UTF-8 bytes, and turns Latin-1 and UTF-16 bytes into UTF-8. The
 * strict decoder next() carries both the validity check and the repair, which rely on it leaving
 * the index alone when it fails. append() is the encoder shared by the repair and the two
 * conversions. Nothing here keeps state between calls.
 */
#include "platform/foundation/Utf8.h"

namespace platform::utf8 {

// The lead byte gives the length and the first bits, and each following byte adds six more: C3 A9
// gives 3, then 3 * 64 + 0x29 = 0xE9. On failure cp may already hold a partial value, so use it
// only after true.
bool next(std::string_view text, std::size_t& i, char32_t& cp) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    if (i >= n) return false;
    unsigned char c = s[i];
    if (c < 0x80) {
        cp = c;
        ++i;
        return true;
    }
    int len;
    // The smallest code point that needs this length. C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return false;
    }
    // Checked before the loop so that a sequence cut off at the end is not read past the text.
    if (i + static_cast<std::size_t>(len) > n) return false;
    for (int k = 1; k < len; ++k) {
        unsigned char cc = s[i + static_cast<std::size_t>(k)];
        if ((cc & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Four bytes can express values above the Unicode limit: F4 90 80 80 would be 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(len);
    return true;
}

// Does not check cp, so the caller must rule out surrogates and values above 0x10FFFF. 0x20AC
// takes the three-byte branch and gives E2 82 AC.
void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isValid(std::string_view text) {
    std::size_t i = 0;
    char32_t cp;
    while (i < text.size()) {
        // A shortcut that spares plain ASCII the call to next().
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        if (!next(text, i, cp)) return false;
    }
    return true;
}

std::string repaired(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    char32_t cp;
    while (i < text.size()) {
        std::size_t start = i;
        if (next(text, i, cp)) {
            out.append(text.substr(start, i - start));
        } else {
            append(out, 0xFFFD);
            // next() left i where it was, so this step is what keeps the loop moving. The cut-off
            // pair E2 82 gives two U+FFFD, and as each takes three bytes the result can outgrow
            // the reserved size.
            ++i;
        }
    }
    return out;
}

std::string fromLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Latin-1 bytes equal their code points, so E9 becomes C3 A9. Without the cast, a signed char
    // would turn into a huge code point.
    for (char c : bytes) append(out, static_cast<unsigned char>(c));
    return out;
}

std::string fromUtf16(std::string_view bytes, std::optional<bool> bigEndian) {
    std::size_t i = 0;
    bool be = bigEndian.value_or(false);
    // With a byte order given, a leading mark is not looked for and comes out as U+FEFF.
    if (!bigEndian && bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFE && b1 == 0xFF) be = true, i = 2;
        else if (b0 == 0xFF && b1 == 0xFE) be = false, i = 2;
    }
    // Reads two bytes, so callers first make sure that at + 1 is inside the input.
    auto unit = [&](std::size_t at) {
        const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<char32_t>(be ? (a << 8) | b : (b << 8) | a);
    };
    std::string out;
    while (i + 1 < bytes.size()) {
        char32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
            const char32_t lo = unit(i);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                i += 2;
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                append(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                continue;
            }
        }
        // Reached by a high surrogate without its partner or a lone low one. The unit after a high
        // surrogate has not been consumed, so it is decoded on its own in the next round.
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        append(out, u);
    }
    return out;
}

}  // namespace platform::utf8
