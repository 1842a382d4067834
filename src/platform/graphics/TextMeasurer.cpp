/*
 * Lays out attributed text in lines, using only the advances and line metrics that a measurer
 * supplies. A layout pass cuts the text at line feeds, fills each paragraph's lines greedily from
 * ICU's break opportunities, and splits a segment wider than the line between characters. Lines
 * are first collected as UTF-16 offset pairs; a final step turns them into positioned runs,
 * because only then is it known whether the line limit cuts the text. The process-wide measurer
 * also lives here, built on first use and guarded by a mutex.
 */
#include "platform/graphics/TextMeasurer.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>

#include "platform/graphics/CharacterBreaks.h"
#include "platform/graphics/KitLog.h"

namespace platform::graphics {

namespace {

// A local static is built on first call, so static initializers elsewhere can already use it. Hold
// this mutex whenever the slot below is touched.
std::mutex& sharedMeasurerMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<TextMeasurer>& sharedMeasurerSlot() {
    static std::shared_ptr<TextMeasurer> slot;
    return slot;
}

bool isLineFeedUnit(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }
// Spaces that may hang past the line's end. The no-break space is not among them, so it keeps its
// width there.
bool isTrailingSpaceUnit(char16_t c) { return c == u' ' || c == u'\t' || c == 0x3000; }

// One ICU line-break iterator per thread: making one costs far more than using it.
icu::BreakIterator* lineBreakIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
        // A failed creation leaves null for the life of the thread; breakOffsets accepts that.
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

// Break opportunities of text[from, to), as offsets into text (to included, from not).
std::vector<std::size_t> breakOffsets(icu::BreakIterator* it, const std::u16string& text, std::size_t from,
                                      std::size_t to) {
    std::vector<std::size_t> out;
    // Without an iterator, every UTF-16 unit ends a segment.
    if (!it) {
        for (std::size_t i = from + 1; i <= to; ++i) out.push_back(i);
        return out;
    }
    // A read-only alias of the text, so the iteration must end before this function returns.
    icu::UnicodeString piece(false, reinterpret_cast<const UChar*>(text.data() + from),
                              static_cast<int32_t>(to - from));
    it->setText(piece);
    // ICU counts from the start of the piece: with `from` 10, a boundary at 4 becomes 14. The
    // offsets are gathered in full first, because measuring text may set another text on this
    // thread's iterator.
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) out.push_back(from + p);
    // Callers rely on the last offset being the end of the range.
    if (out.empty() || out.back() != to) out.push_back(to);
    return out;
}

// Lays out one attributed text against one measurer.
class LineLayoutPass {
public:
    LineLayoutPass(const TextMeasurer& m, const AttributedString& s, const Font& base, double maxWidth, int maxLines)
        : m_(m), s_(s), text_(s.utf16()), base_(base), maxWidth_(maxWidth), maxLines_(maxLines) {}

    // Good for one call: lines pile up in `pending_`, and the finished layout is moved out.
    TextLayout run() {
        std::size_t start = 0;
        while (start <= text_.size()) {
            std::size_t end = start;
            while (end < text_.size() && !isLineFeedUnit(text_[end])) ++end;
            layoutParagraph(start, end);
            if (end >= text_.size()) break;
            std::size_t next = end + 1;
            // A carriage return and line feed count as one break: in "a\r\nb" the next paragraph
            // starts at 3, not 2.
            if (text_[end] == u'\r' && next < text_.size() && text_[next] == u'\n') ++next;
            start = next;
            if (start == text_.size()) {  // a final line feed opens an empty last line
                layoutParagraph(start, start);
                break;
            }
        }
        finish();
        return std::move(layout_);
    }

private:
    Font fontAt(std::size_t i) const {
        auto a = s_.attributesAt(i);
        return a.font ? *a.font : base_;
    }

    // Measures run by run, since each run may have its own font. A run may begin before `i`, so
    // only its end is used, clipped to `to`.
    double width(std::size_t from, std::size_t to) const {
        double w = 0;
        std::size_t i = from;
        while (i < to) {
            TextRange run;
            auto a = s_.attributesAt(i, &run);
            // A run of length zero would never advance the loop; the rest of the range is then
            // taken at once.
            std::size_t runEnd = run.length ? std::min(to, run.end()) : to;
            w += m_.advance(std::u16string_view(text_).substr(i, runEnd - i), a.font ? *a.font : base_);
            i = runEnd;
        }
        return w;
    }

    std::size_t trimmedEnd(std::size_t from, std::size_t to) const {
        while (to > from && isTrailingSpaceUnit(text_[to - 1])) --to;
        return to;
    }

    // A width of zero or less means no limit. The small tolerance absorbs rounding, so text laid
    // out at exactly its own measured width does not wrap.
    bool fits(double w) const { return maxWidth_ <= 0 || w <= maxWidth_ + 1e-6; }

    void addLine(std::size_t from, std::size_t to) { pending_.push_back({from, to}); }

    void layoutParagraph(std::size_t from, std::size_t to) {
        if (from == to) {
            addLine(from, to);
            return;
        }
        if (maxWidth_ <= 0) {
            addLine(from, to);
            return;
        }
        auto breaks = breakOffsets(lineBreakIterator(), text_, from, to);
        std::size_t lineStart = from, lineEnd = from;  // lineEnd: end of the last segment taken
        double lineWidth = 0;                          // width of [lineStart, lineEnd) with its spaces
        std::size_t segStart = from;
        for (std::size_t b : breaks) {
            double full = width(segStart, b);
            // The trimmed width decides whether the segment fits, while the full width is carried
            // on. With a limit of 50, a line at 33 takes a word of 17, though with its space of 3
            // it would reach 53.
            double trimmed = width(segStart, trimmedEnd(segStart, b));
            // Nothing is on the line yet, so a segment that does not fit here cannot fit on a
            // fresh line either and must be split.
            if (lineEnd == lineStart) {
                if (fits(trimmed)) {
                    lineEnd = b;
                    lineWidth = full;
                } else {
                    breakLongSegment(segStart, b, lineStart, lineEnd, lineWidth);
                }
            } else if (fits(lineWidth + trimmed)) {
                lineEnd = b;
                lineWidth += full;
            } else {
                // The segment moves to a new line, where it is tried again from zero width.
                addLine(lineStart, lineEnd);
                lineStart = lineEnd = segStart;
                lineWidth = 0;
                if (fits(trimmed)) {
                    lineEnd = b;
                    lineWidth = full;
                } else {
                    breakLongSegment(segStart, b, lineStart, lineEnd, lineWidth);
                }
            }
            segStart = b;
        }
        // The last line is still open when the breaks run out.
        if (lineEnd > lineStart) addLine(lineStart, lineEnd);
    }

    // A segment wider than the line: lines of as many characters as fit (at least one).
    void breakLongSegment(std::size_t from, std::size_t to, std::size_t& lineStart, std::size_t& lineEnd,
                          double& lineWidth) {
        // Measuring below can reset this thread's character iterator, which is why the offsets
        // come as a finished list.
        auto clusters = breakOffsets(characterBreakIterator(), text_, from, to);
        // The caller has already stored any line before this segment. These references hand back
        // the last, unfilled piece as the open line, so the next segment can continue on it.
        lineStart = lineEnd = from;
        lineWidth = 0;
        std::size_t prev = from;
        for (std::size_t c : clusters) {
            double w = width(prev, c);
            // The first test puts at least one cluster on each line, however narrow. With a limit
            // of 10 and five clusters of 4, two lines of two are stored and the fifth stays open
            // with width 4.
            if (lineEnd > lineStart && !fits(lineWidth + width(prev, trimmedEnd(prev, c)))) {
                addLine(lineStart, lineEnd);
                lineStart = prev;
                lineWidth = 0;
            }
            lineEnd = c;
            lineWidth += w;
            prev = c;
        }
    }

    void appendRuns(TextLine& line, std::size_t from, std::size_t to) {
        std::size_t i = from;
        while (i < to) {
            TextRange run;
            auto a = s_.attributesAt(i, &run);
            std::size_t runEnd = run.length ? std::min(to, run.end()) : to;
            TextLineRun r;
            // Ranges count UTF-16 units, while the run's text is UTF-8, so the two lengths can
            // differ.
            r.range = {i, runEnd - i};
            r.text = s_.substringUtf8(r.range);
            r.font = a.font ? *a.font : base_;
            r.color = a.foregroundColor;
            r.link = a.link;
            r.width = m_.advance(std::u16string_view(text_).substr(i, runEnd - i), r.font);
            line.width += r.width;
            line.runs.push_back(std::move(r));
            i = runEnd;
        }
    }

    // The last allowed line, cut so that its text and an ellipsis fit.
    void truncateInto(TextLine& line, std::size_t from, std::size_t paragraphEnd) {
        static const std::u16string kEllipsis = u"\u2026";
        // Starts from the end of the paragraph rather than of the wrapped line, so the space left
        // by a word that wrapped can be filled before the ellipsis.
        std::size_t cut = trimmedEnd(from, paragraphEnd);
        Font ellipsisFont = fontAt(cut > from ? cut - 1 : from);
        double ellipsisWidth = m_.advance(kEllipsis, ellipsisFont);
        if (maxWidth_ > 0 && !fits(width(from, cut) + ellipsisWidth)) {
            auto clusters = breakOffsets(characterBreakIterator(), text_, from, cut);
            // If not even one cluster fits beside the ellipsis, the line keeps the ellipsis alone.
            std::size_t best = from;
            for (std::size_t c : clusters) {
                std::size_t end = trimmedEnd(from, c);
                // The prefix is measured from the line's start each time. With a limit of 50, an
                // ellipsis of 10 and clusters of 8, five fit (40 + 10) and the sixth does not.
                if (fits(width(from, end) + ellipsisWidth)) best = end;
                else break;
            }
            cut = best;
            // The ellipsis takes the font of the character now before it, which may differ from
            // the one at the first cut.
            ellipsisFont = fontAt(cut > from ? cut - 1 : from);
            ellipsisWidth = m_.advance(kEllipsis, ellipsisFont);
        }
        line.range = {from, cut - from};
        appendRuns(line, from, cut);
        // The ellipsis needs a run to hang on, so an empty line gets one of length zero.
        if (line.runs.empty()) {
            TextLineRun r;
            r.range = {from, 0};
            r.font = ellipsisFont;
            r.color = s_.attributesAt(from).foregroundColor;
            line.runs.push_back(std::move(r));
        }
        // Only the text and widths grow; the ranges still cover just characters of the source.
        line.runs.back().text += "\u2026";
        line.runs.back().width += ellipsisWidth;
        line.width += ellipsisWidth;
        line.truncated = true;
    }

    std::size_t paragraphEndFrom(std::size_t i) const {
        while (i < text_.size() && !isLineFeedUnit(text_[i])) ++i;
        return i;
    }

    void finish() {
        std::size_t count = pending_.size();
        // A limit of zero or less means any number of lines.
        bool cut = maxLines_ > 0 && count > static_cast<std::size_t>(maxLines_);
        if (cut) count = static_cast<std::size_t>(maxLines_);
        double y = 0, widest = 0;
        for (std::size_t n = 0; n < count; ++n) {
            auto [from, to] = pending_[n];
            TextLine line;
            if (cut && n + 1 == count) {
                truncateInto(line, from, paragraphEndFrom(from));
            } else {
                // Trailing spaces leave the line here, so they count neither in its range nor in
                // its width.
                std::size_t end = trimmedEnd(from, to);
                line.range = {from, end - from};
                appendRuns(line, from, end);
            }
            double ascender = 0, descender = 0, height = 0;
            if (line.runs.empty()) {
                // An empty line gets its height from the font of its own line feed or, at the end
                // of the text, of the character before it.
                auto lm = m_.lineMetrics(from < text_.size() ? fontAt(from) : (from > 0 ? fontAt(from - 1) : base_));
                ascender = lm.ascender;
                descender = lm.descender;
                height = lm.lineHeight;
            }
            for (const auto& r : line.runs) {
                auto lm = m_.lineMetrics(r.font);
                ascender = std::max(ascender, lm.ascender);
                descender = std::max(descender, lm.descender);
                height = std::max(height, lm.lineHeight);
            }
            for (const auto& r : line.runs) line.text += r.text;
            line.top = y;
            line.height = height;
            // Height beyond ascender and descender is split evenly above and below: 11 and 3 in a
            // height of 16 leave 2, so the baseline sits at y + 12. The clamp keeps a tight height
            // from pulling it up.
            line.baseline = y + ascender + std::max(0.0, (height - ascender - descender) / 2);
            y += height;
            widest = std::max(widest, line.width);
            layout_.lines.push_back(std::move(line));
        }
        layout_.truncated = cut;
        layout_.size = {widest, y};
    }

    // References: the measurer and the string must outlive the pass.
    const TextMeasurer& m_;
    const AttributedString& s_;
    const std::u16string& text_;
    Font base_;
    double maxWidth_;
    int maxLines_;
    std::vector<std::pair<std::size_t, std::size_t>> pending_;
    TextLayout layout_;
};

}  // namespace

// One iterator per thread, shared by the layout pass and the shaping measurer. Set its text before
// each use and finish iterating before calling code that may use it too.
icu::BreakIterator* characterBreakIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

TextLayout TextMeasurer::layout(const AttributedString& text, const Font& baseFont, double maxWidth,
                                int maxLines) const {
    // Empty text has no lines at all, unlike a lone line feed, which gives two.
    if (text.empty()) return {};
    return LineLayoutPass(*this, text, baseFont, maxWidth, maxLines).run();
}

std::shared_ptr<TextMeasurer> TextMeasurer::shared() {
    // Held during construction, so threads that arrive together wait for one measurer instead of
    // building several.
    std::lock_guard lock(sharedMeasurerMutex());
    auto& slot = sharedMeasurerSlot();
    if (!slot) {
        auto shaping = std::make_shared<ShapingTextMeasurer>();
        if (shaping->ok()) {
            for (const auto& missing : shaping->missingFallbacks())
                kitLog(KitLogLevel::Warning, "characters DejaVu Sans has no glyph for show as boxes: cannot read " + missing);
            slot = shaping;
        } else {
            kitLog(KitLogLevel::Error, "text is measured with fixed metrics: " + shaping->problem() +
                                           " (install fonts-dejavu-core)");
            // The fallback stays in the slot, so later calls do not try the fonts again.
            slot = std::make_shared<FixedMetricTextMeasurer>();
        }
    }
    // The caller's own reference keeps the measurer alive if setShared replaces it.
    return slot;
}

std::shared_ptr<TextMeasurer> TextMeasurer::setShared(std::shared_ptr<TextMeasurer> measurer) {
    std::lock_guard lock(sharedMeasurerMutex());
    // Copied before the slot is overwritten, so a caller can put it back. It is null if nothing
    // was set or built yet, and storing null makes the next shared() build afresh.
    auto previous = sharedMeasurerSlot();
    sharedMeasurerSlot() = std::move(measurer);
    return previous;
}

}  // namespace platform::graphics
