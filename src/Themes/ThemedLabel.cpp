/*
 * Builds the text of a label from its parts and gives each part its font and colour. A layout with
 * several parts first calls setWhole, which replaces the text and puts it in one style, and then
 * styleRange, which restyles stretches of it; the other order would lose the styling. The cover
 * summaries join counts, times and genre into one detail line and pass it to
 * setImageTextDescription. Fonts and colours are looked up on each call and nothing is kept here
 * between calls, so a label takes new theme values only when it is set again. boldify and
 * titleWithinLines work on text that is already laid out.
 */
#include "Themes/ThemedLabel.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "Themes/TNTheme.h"
#include "Themes/TextSizes.h"
#include "platform/ui/Label.h"

namespace tonaric::themed {

namespace {

using platform::graphics::AttributedString;
using platform::graphics::TextAttributes;

// Ranges on a label count UTF-16 units, so s.size() would put them in the wrong place: "é" is two
// bytes in UTF-8 but one unit here.
std::size_t utf16Length(const std::string& s) { return platform::graphics::toUtf16(s).size(); }

// The fallback serves two cases: no theme is active, or the active theme has no colour for this
// slot.
Color activeSlotOr(ThemeColor slot, const Color& fallback) {
    auto theme = TNTheme::activeTheme();
    if (!theme) return fallback;
    return theme->color(slot).value_or(fallback);
}

// Asked for at each use instead of being held in a static, so a layout never works with a font set
// remembered from an earlier call.
std::shared_ptr<TNThemeAppFonts> labelFonts() { return TNThemeAppFonts::sharedInstance(); }

// The label's text in one font and colour, as the base of every layout.
void setWhole(Label& label, const std::string& text, const Font& font, const Color& color) {
    // The label's own font and colour are set along with the attributed text; boldify later takes
    // its point size from the label's font.
    label.setFont(font);
    label.setTextColor(color);
    label.setAttributedText(AttributedString(text, TextAttributes{font, color}));
}

// Reads the label's attributed text, changes the given range and writes the whole text back. An
// absent font or colour leaves that attribute as it was, which lets a caller change the font of a
// range and keep its colour.
void styleRange(Label& label, TextRange range, const std::optional<Font>& font, const std::optional<Color>& color) {
    AttributedString text = label.attributedText();
    if (font) text.addFont(*font, range);
    if (color) text.addForegroundColor(*color, range);
    label.setAttributedText(std::move(text));
}

// Only 1 takes the singular, so 0 gives "0 tracks". The format must hold exactly one %lu, to match
// the cast below, and the result is cut at 63 characters.
std::string countText(std::uint64_t count, const char* singular, const char* pluralFormat) {
    if (count == 1) return singular;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pluralFormat, static_cast<unsigned long>(count));
    return buffer;
}

// The separator is added only when something is already in the result, so empty parts leave no
// stray commas: {"", "12 tracks", "", "Rock"} with ", " gives "12 tracks, Rock".
std::string joinNonEmpty(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

// Year 0 stands for an unknown year and becomes the empty text, which joinNonEmpty then leaves
// out.
std::string yearText(std::uint64_t year) { return year == 0 ? std::string() : std::to_string(year); }

}  // namespace

Font titleFont() { return labelFonts()->titleFont; }
Font detailFont() { return labelFonts()->detailFont; }
Font nowPlayingTrackFont() { return labelFonts()->nowPlayingTrackFont; }
Font nowPlayingArtistAlbumFont() { return labelFonts()->nowPlayingArtistAlbumFont; }
Font emphasizedTitleFont() { return labelFonts()->emphasizedTitleFont; }
Font emphasizedDetailFont() { return labelFonts()->emphasizedDetailFont; }
Font smallTitleFont() { return labelFonts()->smallTitleFont; }
Font smallDetailFont() { return labelFonts()->smallDetailFont; }
Font emphasizedTrackNumberFont() { return labelFonts()->emphasizedTrackNumberFont; }
Font trackNumberFont() { return labelFonts()->trackNumberFont; }
Color titleColor() { return activeSlotOr(ThemeColor::titleColor, Color::blackColor()); }
Color emphasizedTitleColor() { return activeSlotOr(ThemeColor::emphasizedTitleColor, Color::blackColor()); }
Color emphasizedDetailColor() { return activeSlotOr(ThemeColor::emphasizedDetailColor, Color::blackColor()); }
Color emphasizedTrackNumberColor() { return activeSlotOr(ThemeColor::emphasizedTrackNumberColor, Color::blackColor()); }
Color detailColor() { return activeSlotOr(ThemeColor::detailColor, Color::lightGrayColor()); }
Color disabledTitleColor() { return activeSlotOr(ThemeColor::disabledTitleColor, Color::lightGrayColor()); }
Color trackNumberColor() { return activeSlotOr(ThemeColor::trackNumberColor, Color::lightGrayColor()); }

// The largest unit is not padded, the ones after it have two digits. 3725 seconds give 3725 / 3600
// = 1, (3725 / 60) % 60 = 2 and 3725 % 60 = 5, so "1:02:05". The empty text for 0 lets
// joinNonEmpty drop an unknown duration from a summary.
std::string durationText(std::uint64_t seconds) {
    if (seconds == 0) return {};
    char buffer[48];
    auto s = static_cast<unsigned long>(seconds);
    if (seconds < 3600)
        std::snprintf(buffer, sizeof buffer, "%lu:%02lu", s / 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lu:%02lu:%02lu", s / 3600, (s / 60) % 60, s % 60);
    return buffer;
}

void setTextColor(Label& label, const Color& color, TextRange range) { styleRange(label, range, std::nullopt, color); }
void setFont(Label& label, const Font& font, TextRange range) { styleRange(label, range, font, std::nullopt); }

// An absent title clears the label's text instead of leaving the previous one, which matters when
// a label is used again for another item.
void setTitleString(Label& label, const std::optional<std::string>& title, const Font& font, const Color& color) {
    setWhole(label, title.value_or(""), font, color);
}
void setTitleString(Label& label, const std::optional<std::string>& title, const Color& color) {
    setTitleString(label, title, titleFont(), color);
}
void setTitleString(Label& label, const std::optional<std::string>& title) { setTitleString(label, title, titleColor()); }
void setDetailString(Label& label, const std::optional<std::string>& detail, const Color& color) {
    setWhole(label, detail.value_or(""), detailFont(), color);
}
void setDetailString(Label& label, const std::optional<std::string>& detail) { setDetailString(label, detail, detailColor()); }

// Both parts are set in the title style first, then everything from the end of the title is
// restyled as detail.
void setTitleDetailString(Label& label, const std::optional<std::string>& title, const std::optional<std::string>& detail,
                          const Color& tColor, const Color& dColor, const Font& tFont, const Font& dFont) {
    // Without a detail no line break is added, so the label does not grow by an empty second line.
    if (!detail || detail->empty()) {
        setTitleString(label, title, tFont, tColor);
        return;
    }
    // An absent title still leaves its line break, so the detail stays on the second line.
    const std::string t = title.value_or("");
    setWhole(label, t + "\n" + *detail, tFont, tColor);
    const std::size_t from = utf16Length(t);
    // The range begins at the line break, which therefore takes the detail font too. For "Abc" and
    // "de" the text has 6 units, from is 3 and the range is {3, 3}.
    styleRange(label, {from, label.attributedText().length() - from}, dFont, dColor);
}

void setTitleDetailString(Label& label, const std::optional<std::string>& title, const std::optional<std::string>& detail,
                          const Color& tColor, const Color& dColor) {
    setTitleDetailString(label, title, detail, tColor, dColor, titleFont(), detailFont());
}

void setTitleDetailString(Label& label, const std::optional<std::string>& title, const std::optional<std::string>& detail,
                          bool emphasis) {
    if (emphasis)
        setTitleDetailString(label, title, detail, emphasizedTitleColor(), emphasizedDetailColor(), emphasizedTitleFont(),
                             emphasizedDetailFont());
    else
        setTitleDetailString(label, title, detail, titleColor(), detailColor(), titleFont(), detailFont());
}

// Title and detail share the one disabled colour; only their fonts tell them apart.
void setDisabledTitleDetailString(Label& label, const std::optional<std::string>& title,
                                  const std::optional<std::string>& detail) {
    setTitleDetailString(label, title, detail, disabledTitleColor(), disabledTitleColor());
}

// Both lines are always present, even when the status is empty. An error changes the colour of the
// status only, and its red does not come from the theme.
void setStringForActiveServerCell(Label& label, const std::string& server, const std::string& status, bool errorState) {
    setWhole(label, server + "\n" + status, titleFont(), titleColor());
    // The 1 steps over the line break, which keeps the title font here.
    const std::size_t from = utf16Length(server) + 1;
    styleRange(label, {from, utf16Length(status)}, detailFont(), errorState ? Color::redColor() : detailColor());
}

void setTrackNumberString(Label& label, const std::string& number, bool emphasis) {
    setWhole(label, number, emphasis ? emphasizedTrackNumberFont() : trackNumberFont(),
             emphasis ? emphasizedTrackNumberColor() : trackNumberColor());
}

// Three lines when there is a subtitle; otherwise the two-part layout takes over, so that no blank
// line stands between title and detail.
void setTitleSubtitleDetailString(Label& label, const std::optional<std::string>& title,
                                  const std::optional<std::string>& subtitle, const std::optional<std::string>& detail,
                                  bool emphasis) {
    if (!subtitle || subtitle->empty()) {
        setTitleDetailString(label, title, detail, emphasis);
        return;
    }
    const std::string t = title.value_or(""), d = detail.value_or("");
    // With a subtitle the second line break is written even when the detail is empty; the detail's
    // range below then has length 0.
    setWhole(label, t + "\n" + *subtitle + "\n" + d, emphasis ? emphasizedTitleFont() : titleFont(), titleColor());
    const Font partFont = emphasis ? emphasizedDetailFont() : detailFont();
    const std::size_t tl = utf16Length(t), sl = utf16Length(*subtitle);
    styleRange(label, {tl + 1, sl}, partFont, detailColor());
    // The 2 counts both line breaks. With a title of 3 units and a subtitle of 2, the subtitle
    // starts at 4 and the detail at 3 + 2 + 2 = 7.
    styleRange(label, {tl + sl + 2, utf16Length(d)}, partFont, detailColor());
}

// Title and detail follow each other with the caller's separator between them. The separator is
// written only when there is a detail, and it takes the detail's style, because the restyled range
// starts right at the end of the title.
void setSmallTitleDetailString(Label& label, const std::optional<std::string>& title,
                               const std::optional<std::string>& detail, const std::string& separator) {
    const std::string t = title.value_or("");
    if (!detail || detail->empty()) {
        setWhole(label, t, smallTitleFont(), titleColor());
        return;
    }
    setWhole(label, t + separator + *detail, smallTitleFont(), titleColor());
    const std::size_t from = utf16Length(t);
    styleRange(label, {from, label.attributedText().length() - from}, smallDetailFont(), detailColor());
}

// Sets plain text, not attributed text, as there is only one part. 0 seconds empty the label.
void setDuration(Label& label, std::uint64_t seconds, bool emphasis) {
    label.setText(durationText(seconds));
    label.setTextColor(emphasis ? emphasizedDetailColor() : detailColor());
}

// A category without hits is dimmed as a whole and ignores formattedCount. Otherwise only the
// count is dimmed: for "Albums (12)" the range starts at 6 and covers the blank, the brackets and
// the number.
void setSearchCategory(Label& label, const std::string& category, std::uint64_t count,
                       const std::optional<std::string>& formattedCount) {
    if (count == 0) {
        setWhole(label, category + " (0)", titleFont(), disabledTitleColor());
        return;
    }
    // The caller's formatted number is shown as given; count itself only decides whether there are
    // hits.
    const std::string shown = formattedCount.value_or(std::to_string(count));
    setWhole(label, category + " (" + shown + ")", titleFont(), titleColor());
    const std::size_t from = utf16Length(category);
    setTextColor(label, disabledTitleColor(), {from, label.attributedText().length() - from});
}

// The title stands on the first line, artist and album on the second, the genre on the third:
// "Song", then "Ann  —  Blue", then "Jazz". The text is white whatever the theme; the lines under
// the title differ in font alone.
void setPlayingTrackString(Label& label, const std::optional<std::string>& track,
                           const std::optional<std::string>& album, const std::optional<std::string>& artist,
                           const std::optional<std::string>& genre) {
    const std::string title = track.value_or("");
    const std::string ar = artist.value_or(""), al = album.value_or(""), ge = genre.value_or("");
    std::string text = title;
    // A track with no other details gets no line break, so its title stays a single line.
    if (!ar.empty() || !al.empty() || !ge.empty()) {
        // The dash appears only between two names; an artist or album alone stands without it.
        text += "\n" + ar + (!ar.empty() && !al.empty() ? "  \u2014  " : "") + al + (!ge.empty() ? "\n" : "") + ge;
    }
    setWhole(label, text, nowPlayingTrackFont(), Color::whiteColor());
    const std::size_t from = utf16Length(title);
    const std::size_t length = label.attributedText().length();
    // With the title alone length equals from, and there is nothing left to restyle.
    if (length > from) styleRange(label, {from, length - from}, nowPlayingArtistAlbumFont(), std::nullopt);
}

// The album is accepted but not used in the text. A tall layout puts the artist on a line of its
// own, a low one puts it after the title, separated by a blank.
void setNextTrackString(Label& label, const std::optional<std::string>& track, const std::optional<std::string>&,
                        const std::optional<std::string>& artist, bool tallLayout) {
    const std::string prefix = "NEXT UP:\n", t = track.value_or("");
    setWhole(label, prefix + t + (tallLayout ? "\n" : " ") + artist.value_or(""), detailFont(), detailColor());
    // The whole text starts in the detail style and only the title is raised out of it. The prefix
    // has 9 units with its line break, so the title starts at 9.
    styleRange(label, {utf16Length(prefix), utf16Length(t)}, titleFont(), titleColor());
}

// Stacks the parts that have text, one to a line, in white. The cover summaries below all end
// here, with their joined counts as the detail.
void setImageTextDescription(Label& label, const std::optional<std::string>& title,
                             const std::optional<std::string>& subtitle, const std::optional<std::string>& detail) {
    std::vector<std::string> parts;
    for (const auto* p : {&title, &subtitle, &detail})
        if (*p && !(*p)->empty()) parts.push_back(**p);
    setWhole(label, joinNonEmpty(parts, "\n"), nowPlayingTrackFont(), Color::whiteColor());
    // A single part keeps the large font, whichever of the three it is.
    if (parts.size() > 1) {
        // Measured on the title itself, not on the first part. When the title is empty, from is 0
        // and the remaining lines all take the smaller font.
        const std::size_t from = utf16Length(title.value_or(""));
        styleRange(label, {from, label.attributedText().length() - from}, nowPlayingArtistAlbumFont(), std::nullopt);
    }
}

// The detail line reads like "1999, 12 tracks, 45:10, Rock". A year or duration of 0 and an absent
// genre drop out together with their commas; the count is always there.
void setAlbumCoverTextDescription(Label& label, const std::string& album, const std::optional<std::string>& artist,
                                  std::uint64_t year, std::uint64_t numTracks, std::uint64_t duration,
                                  const std::optional<std::string>& genre) {
    setImageTextDescription(label, album, artist,
                            joinNonEmpty({yearText(year), countText(numTracks, "1 track", "%lu tracks"),
                                          durationText(duration), genre.value_or("")},
                                         ", "));
}

// Has no count, so a track with duration 0 and no genre gets an empty detail, and only its name is
// shown, in the large font.
void setTrackCoverTextDescription(Label& label, const std::string& track, std::uint64_t duration,
                                  const std::optional<std::string>& genre) {
    setImageTextDescription(label, track, std::nullopt, joinNonEmpty({durationText(duration), genre.value_or("")}, ", "));
}

// No subtitle is passed, so the summary comes directly under the artist's name.
void setArtistCoverTextDescription(Label& label, const std::string& artist, std::uint64_t numAlbums,
                                   std::uint64_t duration, const std::optional<std::string>& genre) {
    setImageTextDescription(
        label, artist, std::nullopt,
        joinNonEmpty({countText(numAlbums, "1 album", "%lu albums"), durationText(duration), genre.value_or("")}, ", "));
}

void setFolderCoverTextDescription(Label& label, const std::string& folder, std::uint64_t numItems,
                                   std::uint64_t duration) {
    setImageTextDescription(label, folder, std::nullopt,
                            joinNonEmpty({countText(numItems, "1 item", "%lu items"), durationText(duration)}, ", "));
}

// The items are worded as tracks, and the playlist's own subtitle, when it has text, stands
// between name and summary.
void setPlaylistCoverTextDescription(Label& label, const std::string& playlist,
                                     const std::optional<std::string>& subtitle, std::uint64_t numItems,
                                     std::uint64_t duration) {
    setImageTextDescription(label, playlist, subtitle,
                            joinNonEmpty({countText(numItems, "1 track", "%lu tracks"), durationText(duration)}, ", "));
}

void setPodcastCoverTextDescription(Label& label, const std::string& podcast, std::uint64_t numItems,
                                    std::uint64_t duration) {
    setImageTextDescription(
        label, podcast, std::nullopt,
        joinNonEmpty({countText(numItems, "1 episode", "%lu episodes"), durationText(duration)}, ", "));
}

// The same order as for an album, with chapters counted in place of tracks.
void setAudioBookCoverTextDescription(Label& label, const std::string& book, const std::optional<std::string>& artist,
                                      std::uint64_t year, std::uint64_t numChapters, std::uint64_t duration,
                                      const std::optional<std::string>& genre) {
    setImageTextDescription(label, book, artist,
                            joinNonEmpty({yearText(year), countText(numChapters, "1 chapter", "%lu chapters"),
                                          durationText(duration), genre.value_or("")},
                                         ", "));
}

void setAudioBookArtistCoverTextDescription(Label& label, const std::string& artist, std::uint64_t numAudioBooks,
                                            std::uint64_t duration) {
    setImageTextDescription(
        label, artist, std::nullopt,
        joinNonEmpty({countText(numAudioBooks, "1 audio book", "%lu audio books"), durationText(duration)}, ", "));
}

// Finds the tagged runs, makes them bold while the tags are still in the text, and removes the
// tags last. The ranges were measured with the tags in place, so deleting earlier would shift
// them. In "a <b>x</b>" the match starts at 2 and has length 8, and "a x" remains.
void boldify(Label& label, double fontScale) {
    const std::u16string plain = platform::graphics::toUtf16(label.text());
    UErrorCode status = U_ZERO_ERROR;
    // The lazy .*? ends a run at the nearest closing tag, so two runs on a line do not merge into
    // one. The dot does not match a line break, so a run has to open and close on the same line.
    icu::UnicodeString pattern(u"<b>.*?(</b>)");
    // This constructor refers to the characters of plain without copying them, and the matcher
    // refers to subject in turn. Both must outlive the matcher and stay unchanged while it
    // searches.
    icu::UnicodeString subject(false, plain.data(), static_cast<int32_t>(plain.size()));
    icu::RegexMatcher matcher(pattern, subject, 0, status);
    if (U_FAILURE(status)) return;
    std::vector<TextRange> matches;
    while (matcher.find(status) && U_SUCCESS(status)) {
        auto start = static_cast<std::size_t>(matcher.start(status));
        auto end = static_cast<std::size_t>(matcher.end(status));
        matches.push_back({start, end - start});
    }
    // Without a complete pair the label is left exactly as it was.
    if (matches.empty()) return;
    // The matches were found in the plain text. The styled text is used only if it has the same
    // length, so that the ranges fit it; otherwise the work starts over from the plain text.
    AttributedString text = label.attributedText().length() == plain.size() ? label.attributedText()
                                                                           : AttributedString(label.text());
    const Font bold = Font::boldSystemFont(label.font().pointSize() * fontScale);
    for (const auto& range : matches) text.setAttributes(TextAttributes{bold, std::nullopt}, range);
    for (const char* tag : {"<b>", "</b>"}) {
        // The search runs again after each deletion, because the positions behind a removed tag
        // have moved.
        const std::size_t tagLength = utf16Length(tag);
        while (auto at = text.find(tag)) text.deleteCharacters({*at, tagLength});
    }
    label.setAttributedText(std::move(text));
}

// Compares the height of the wrapped title with that of the allowed lines and, if it is too tall,
// searches by halves for the longest cut that fits. The text passed in is not changed; the result
// is a copy.
AttributedString titleWithinLines(const AttributedString& text, double width, int lines) {
    const std::u16string& units = text.utf16();
    // Without a line break find gives npos, and the minimum makes the whole text the title.
    const std::size_t titleEnd = std::min(units.find(u'\n'), units.size());
    // A title of fewer than two units has nothing to cut, and without a width or a line there is
    // nothing to measure against.
    if (titleEnd < 2 || width <= 0 || lines < 1) return text;
    // A separate label does the measuring, so the one on screen is not touched.
    platform::ui::Label probe;
    probe.setNumberOfLines(0);
    auto height = [&](const AttributedString& s) {
        probe.setAttributedText(s);
        return probe.sizeThatFits({width, std::numeric_limits<double>::max()}).height;
    };
    const AttributedString title = text.attributedSubstring({0, titleEnd});
    // The height of the first character stands for one line. The extra 0.5 absorbs rounding: with
    // a line height of 20 and two lines, 40.5 is allowed.
    const double allowed = lines * height(title.attributedSubstring({0, 1})) + 0.5;
    if (height(title) <= allowed) return text;
    // The longest start of the title, cut between characters (never inside a surrogate pair)
    // and without the spaces before the cut, that fits with the ellipsis.
    auto cutAt = [&](std::size_t n) {
        while (n > 0 && n < titleEnd && units[n] >= 0xDC00 && units[n] <= 0xDFFF) --n;
        std::size_t end = n;
        while (end > 0 && (units[end - 1] == u' ' || units[end - 1] == u'\t')) --end;
        AttributedString cut = title.attributedSubstring({0, end});
        // The ellipsis takes the style of the last character kept. If none is kept it takes that
        // of the first, which exists because the title has at least two units.
        cut.append(AttributedString("\u2026", title.attributesAt(end > 0 ? end - 1 : 0)));
        return cut;
    };
    // Each step keeps this true and halves the gap. With 10 units of which 6 fit, mid is 5 (fits),
    // 7 (does not), then 6 (fits), and the loop stops at low 6 and high 7.
    std::size_t low = 0, high = titleEnd;  // cutAt(low) fits; cutAt(high) does not
    while (high - low > 1) {
        const std::size_t mid = (low + high) / 2;
        if (height(cutAt(mid)) <= allowed) low = mid;
        else high = mid;
    }
    AttributedString out = text;
    // Only the title's range is replaced, so the line break and the lines after it keep their text
    // and style.
    out.replaceCharacters({0, titleEnd}, cutAt(low));
    return out;
}

}  // namespace tonaric::themed
