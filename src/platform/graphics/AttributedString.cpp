/*
 * Keeps text as UTF-16 beside a sorted list of attribute runs, converting from and to UTF-8 at the
 * edges. Attribute changes cut the runs at both ends of the range, rewrite those in between and
 * merge equal neighbours. Text edits cut the same way but build a new run list, and inserting,
 * deleting and appending all end in the one replaceCharacters that takes an attributed string.
 * Text and runs must change together, because lookups and comparison rely on the runs matching the
 * text.
 */
#include "platform/graphics/AttributedString.h"

#include <algorithm>

#include "platform/foundation/Utf8.h"

namespace platform::graphics {

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp;
        if (!utf8::next(utf8, i, cp)) {
            cp = 0xFFFD;
            ++i;
        }
        if (cp >= 0x10000) {
            // Splits the 20 bits left after the subtraction into two surrogates: U+1F600 leaves
            // 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give
            // 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // The bounds test precedes the look at the next unit, so a high surrogate at the very end
        // falls to the branch below. A proper pair uses up two units, hence the extra step.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        utf8::append(out, c);
    }
    return out;
}

// An attribute unset in `over` leaves ours standing, so merging can add or change an attribute but
// not remove one.
TextAttributes TextAttributes::mergedWith(const TextAttributes& over) const {
    TextAttributes merged = *this;
    if (over.font) merged.font = over.font;
    if (over.foregroundColor) merged.foregroundColor = over.foregroundColor;
    if (over.link) merged.link = over.link;
    return merged;
}

AttributedString::AttributedString(std::string_view utf8, TextAttributes attributes)
    : AttributedString(fromUtf16(toUtf16(utf8), std::move(attributes))) {}

AttributedString AttributedString::fromUtf16(std::u16string text, TextAttributes attributes) {
    AttributedString s;
    s.text_ = std::move(text);
    // Empty text gets no run at all. The size comes from s.text_ because `text` has been moved
    // from.
    if (!s.text_.empty()) s.runs_.push_back({{0, s.text_.size()}, std::move(attributes)});
    return s;
}

std::string AttributedString::string() const { return toUtf8(text_); }

std::string AttributedString::substringUtf8(TextRange range) const {
    std::size_t from = std::min(range.location, text_.size());
    // Limiting the length by what is left after `from` avoids the overflow that adding a huge
    // length to the location could cause.
    std::size_t len = std::min(range.length, text_.size() - from);
    return toUtf8(std::u16string_view(text_).substr(from, len));
}

AttributedString AttributedString::attributedSubstring(TextRange range) const {
    AttributedString out;
    std::size_t from = std::min(range.location, text_.size());
    std::size_t to = from + std::min(range.length, text_.size() - from);
    out.text_ = text_.substr(from, to - from);
    for (const auto& run : runs_) {
        // Cuts each run to the range and shifts it to the new start: {3, 4} over runs {0, 5} and
        // {5, 5} gives {0, 2} and {2, 2}.
        std::size_t a = std::max(run.range.location, from), b = std::min(run.range.end(), to);
        if (a < b) out.runs_.push_back({{a - from, b - a}, run.attributes});
    }
    return out;
}

void AttributedString::splitAt(std::size_t index) {
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        auto& run = runs_[i];
        if (index > run.range.location && index < run.range.end()) {
            // The tail is made before the run is shortened, as its length needs the old end:
            // cutting {0, 10} at 4 gives {0, 4} and {4, 6}. The insertion can move the vector's
            // storage, so `run` must not be used after it.
            AttributeRun tail{{index, run.range.end() - index}, run.attributes};
            run.range.length = index - run.range.location;
            runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return;
        }
    }
}

// Drops empty runs and joins touching ones with equal attributes. Edits end here because runsEqual
// compares run by run, and would otherwise tell apart equal formatting that was merely cut
// differently.
void AttributedString::normalize() {
    std::vector<AttributeRun> merged;
    for (auto& run : runs_) {
        if (run.range.length == 0) continue;
        if (!merged.empty() && merged.back().attributes == run.attributes &&
            merged.back().range.end() == run.range.location) {
            merged.back().range.length += run.range.length;
        } else {
            merged.push_back(std::move(run));
        }
    }
    runs_ = std::move(merged);
}

bool AttributedString::runsEqual(const AttributedString& other) const {
    if (runs_.size() != other.runs_.size()) return false;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        if (runs_[i].range != other.runs_[i].range || !(runs_[i].attributes == other.runs_[i].attributes)) return false;
    }
    return true;
}

// After the two cuts a run lies wholly inside or wholly outside the range, so whole runs can be
// overwritten. Making {2, 3} bold in ten plain units leaves {0, 2}, {2, 3} and {5, 5}.
bool AttributedString::setAttributes(const TextAttributes& attributes, TextRange range) {
    if (!validRange(range)) return false;
    if (range.length == 0) return true;
    splitAt(range.location);
    splitAt(range.end());
    for (auto& run : runs_)
        if (run.range.location >= range.location && run.range.end() <= range.end()) run.attributes = attributes;
    normalize();
    return true;
}

bool AttributedString::addAttributes(const TextAttributes& attributes, TextRange range) {
    if (!validRange(range)) return false;
    if (range.length == 0) return true;
    splitAt(range.location);
    splitAt(range.end());
    for (auto& run : runs_)
        if (run.range.location >= range.location && run.range.end() <= range.end())
            run.attributes = run.attributes.mergedWith(attributes);
    normalize();
    return true;
}

bool AttributedString::addFont(const Font& font, TextRange range) {
    TextAttributes a;
    a.font = font;
    return addAttributes(a, range);
}

bool AttributedString::addForegroundColor(const Color& color, TextRange range) {
    TextAttributes a;
    a.foregroundColor = color;
    return addAttributes(a, range);
}

bool AttributedString::clearAttributes(TextRange range) { return setAttributes({}, range); }

TextAttributes AttributedString::attributesAt(std::size_t index, TextRange* effectiveRange) const {
    for (const auto& run : runs_) {
        if (index >= run.range.location && index < run.range.end()) {
            if (effectiveRange) *effectiveRange = run.range;
            return run.attributes;
        }
    }
    if (effectiveRange) *effectiveRange = {index, 0};
    return {};
}

bool AttributedString::replaceCharacters(TextRange range, std::string_view utf8) {
    if (!validRange(range)) return false;
    // Looked up before the text changes. An insertion before the end takes the attributes of the
    // character it lands in front of; only at the end does it take those of the last character.
    TextAttributes inherited;
    if (range.location < text_.size())
        inherited = attributesAt(range.location);
    else if (range.location > 0)
        inherited = attributesAt(range.location - 1);
    return replaceCharacters(range, fromUtf16(toUtf16(utf8), inherited));
}

bool AttributedString::replaceCharacters(TextRange range, const AttributedString& replacement) {
    if (!validRange(range)) return false;
    splitAt(range.location);
    splitAt(range.end());
    std::vector<AttributeRun> runs;
    std::size_t inserted = replacement.length();
    bool placed = false;
    auto place = [&] {
        if (placed) return;
        placed = true;
        for (const auto& r : replacement.runs_)
            runs.push_back({{r.range.location + range.location, r.range.length}, r.attributes});
    };
    // Runs inside the replaced range match neither branch and so disappear.
    for (auto& run : runs_) {
        if (run.range.end() <= range.location) {
            runs.push_back(run);
        } else if (run.range.location >= range.end()) {
            place();
            // The subtraction cannot wrap, since this run starts at or after range.end().
            // Replacing {3, 2} with four units moves a run from 5 to 7.
            runs.push_back({{run.range.location - range.length + inserted, run.range.length}, run.attributes});
        }
    }
    // Needed when no run follows the range, as in append; `placed` keeps the replacement from
    // going in twice.
    place();
    text_.replace(range.location, range.length, replacement.text_);
    runs_ = std::move(runs);
    normalize();
    return true;
}

bool AttributedString::deleteCharacters(TextRange range) { return replaceCharacters(range, AttributedString()); }

void AttributedString::append(const AttributedString& other) { replaceCharacters({text_.size(), 0}, other); }

void AttributedString::append(std::string_view utf8, TextAttributes attributes) {
    append(fromUtf16(toUtf16(utf8), std::move(attributes)));
}

std::optional<std::size_t> AttributedString::find(std::string_view utf8, std::size_t from) const {
    auto needle = toUtf16(utf8);
    if (from > text_.size()) return std::nullopt;
    auto pos = text_.find(needle, from);
    if (pos == std::u16string::npos) return std::nullopt;
    return pos;
}

}  // namespace platform::graphics
