#pragma once
// The font files text is set in: DejaVu Sans first, then the fallback faces a character goes
// to when DejaVu Sans has no glyph for it, as a phone falls back per character: WenQuanYi
// Micro Hei for Chinese, Japanese and Korean, and Noto Color Emoji for emoji. The kit measures
// and draws with these files and the browser page is served the same ones, so both set every
// script alike.
//
// Which face a character takes: a character shown as an emoji (one whose default look is an
// emoji, or one followed by the emoji variation selector U+FE0F) takes the colour emoji face
// when it has the glyph; every other character the first face in order that has it.
//
// Threads: any.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::graphics {

struct FontFile {
    std::string path;
    int faceIndex = 0;    // the face within a font collection (.ttc)
    std::string package;  // the Debian package that installs it, for messages
    bool color = false;   // colour emoji: taken first by characters shown as emoji
};

// The fallback faces after DejaVu Sans, in the order they are tried (Debian's paths).
const std::vector<FontFile>& defaultFallbackFonts();

// The code points whose default look is an emoji (Unicode's Emoji_Presentation), as ranges
// of first and last code point, ascending.
const std::vector<std::pair<char32_t, char32_t>>& emojiPresentationRanges();
bool hasEmojiPresentation(char32_t c);

// One face of a font collection as a font file of its own (browsers load no collections).
// A plain font file comes back unchanged for index 0. Nothing, with `problem` naming the
// cause, when the data is neither or has no such face.
std::optional<std::string> singleFontFile(std::string_view data, int faceIndex, std::string* problem);

}  // namespace platform::graphics
