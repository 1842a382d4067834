#pragma once
// Text with runs of attributes (font, foreground colour, link address). Positions and ranges count UTF-16
// code units, as the screens count characters: a character outside the basic plane (an emoji,
// say) is two units long. Text goes in and out as UTF-8.
//
// The runs always cover the whole text without gaps; neighbouring runs with equal attributes
// are merged. An attribute that a run does not set is "unset" (the label's base font or
// colour applies when it is drawn).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"

namespace platform::graphics {

struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    // The address a tap on the text opens (an absolute http or https address).
    std::optional<std::string> link;

    // The attributes of `over` laid on these: every attribute `over` sets replaces ours.
    TextAttributes mergedWith(const TextAttributes& over) const;
    bool empty() const { return !font && !foregroundColor && !link; }
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

struct AttributeRun {
    TextRange range;
    TextAttributes attributes;
};

class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(std::string_view utf8, TextAttributes attributes = {});
    static AttributedString fromUtf16(std::u16string text, TextAttributes attributes = {});

    std::size_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    const std::u16string& utf16() const { return text_; }
    std::string string() const;
    // The UTF-8 of a range (clamped to the text).
    std::string substringUtf8(TextRange range) const;
    AttributedString attributedSubstring(TextRange range) const;

    // Range operations return false, and change nothing, when the range leaves the text.
    bool setAttributes(const TextAttributes& attributes, TextRange range);
    bool addAttributes(const TextAttributes& attributes, TextRange range);
    bool addFont(const Font& font, TextRange range);
    bool addForegroundColor(const Color& color, TextRange range);
    // Drops every attribute of the range.
    bool clearAttributes(TextRange range);

    // The attributes at `index`, and the whole run that has them. Past the end: none.
    TextAttributes attributesAt(std::size_t index, TextRange* effectiveRange = nullptr) const;
    const std::vector<AttributeRun>& runs() const { return runs_; }

    // Replaces a range with text that takes the attributes of the first replaced character
    // (or of the character before when the range is empty; none in an empty string). The
    // runs after the range move with it.
    bool replaceCharacters(TextRange range, std::string_view utf8);
    // Replaces a range with another attributed string, keeping its runs.
    bool replaceCharacters(TextRange range, const AttributedString& replacement);
    bool deleteCharacters(TextRange range);
    void append(const AttributedString& other);
    void append(std::string_view utf8, TextAttributes attributes = {});

    // UTF-16 offset of the first occurrence of `utf8` at or after `from`, if any.
    std::optional<std::size_t> find(std::string_view utf8, std::size_t from = 0) const;

    friend bool operator==(const AttributedString& a, const AttributedString& b) {
        return a.text_ == b.text_ && a.runsEqual(b);
    }

private:
    bool validRange(TextRange r) const { return r.location <= text_.size() && r.length <= text_.size() - r.location; }
    // Splits the run list so that `index` starts a run.
    void splitAt(std::size_t index);
    void normalize();
    bool runsEqual(const AttributedString& other) const;

    std::u16string text_;
    std::vector<AttributeRun> runs_;
};

// UTF-8 <-> UTF-16; invalid UTF-8 bytes become U+FFFD, unpaired surrogates too.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

}  // namespace platform::graphics
