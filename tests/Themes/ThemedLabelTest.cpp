/*
 * Checks the text and attributes that the themed helpers write into a label: duration and cover
 * summaries, the multi-part title layouts, and bold tags. Each helper is given a label and
 * replaces or restyles its contents, so one label can serve many calls in a row. Colours come from
 * the active theme and fonts from the app's text sizes, both of which are set up before the
 * layouts are checked. Attribute positions are UTF-16 units, which is why the expected indexes are
 * counted by hand.
 */
#include <gtest/gtest.h>

#include "Themes/BuiltInThemes.h"
#include "Themes/TextSizes.h"
#include "Themes/ThemedLabel.h"
#include "platform/ui/Label.h"

using namespace tonaric;
using platform::graphics::TextRange;
using platform::ui::Label;

namespace {

// The font and colour at a UTF-16 index of the label's text.
platform::graphics::TextAttributes labelAttributesAt(const Label& label, std::size_t index) {
    return label.attributedText().attributesAt(index);
}

}  // namespace

TEST(ThemedLabelTest, DurationsAndCoverSummaries) {
    struct DurationCase {
        std::uint64_t seconds;
        const char* text;
    };
    // Hours appear from 3600 seconds on, and minutes are padded only behind hours. 45296 is 12 *
    // 3600 + 34 * 60 + 56, hence 12:34:56. Zero means the length is unknown or absent and gives an
    // empty text, not 0:00.
    for (auto c : {DurationCase{59, "0:59"}, DurationCase{3599, "59:59"}, DurationCase{3600, "1:00:00"},
                   DurationCase{0, ""}, DurationCase{45296, "12:34:56"}})
        EXPECT_EQ(themed::durationText(c.seconds), c.text) << c.seconds;

    Label label;
    // A missing artist drops its whole line, and a zero year, a zero duration and a missing genre
    // drop out together with their commas.
    themed::setAlbumCoverTextDescription(label, "Album", std::nullopt, 0, 1, 0, std::nullopt);
    EXPECT_EQ(label.text(), "Album\n1 track");
    // 2710 seconds are 45 * 60 + 10, shown as 45:10.
    themed::setAlbumCoverTextDescription(label, "Album", "Artist", 1999, 12, 2710, "Jazz");
    EXPECT_EQ(label.text(), "Album\nArtist\n1999, 12 tracks, 45:10, Jazz");
    themed::setArtistCoverTextDescription(label, "Artist", 0, 0, std::nullopt);
    EXPECT_EQ(label.text(), "Artist\n0 albums") << "every count but 1 takes the plural";
    themed::setPodcastCoverTextDescription(label, "Show", 1, 61);
    EXPECT_EQ(label.text(), "Show\n1 episode, 1:01");
}

TEST(ThemedLabelTest, LayoutsSetTheirFontsAndColoursOverTheRightRanges) {
    // A second theme of the same class as the active one, used to read the expected colours.
    TNDefaultTheme day;
    TNTheme::setActiveTheme(std::make_shared<TNDefaultTheme>());
    // The point sizes expected below belong to this text size, so it has to be set before the
    // helpers run.
    TNThemeAppFonts::newAppFontsForDynamicTypeSize(4);
    Label label;

    themed::setTitleDetailString(label, "Title", std::nullopt);
    EXPECT_EQ(label.text(), "Title") << "no detail: one line";
    themed::setTitleDetailString(label, "Title", "Detail");
    EXPECT_EQ(label.text(), "Title\nDetail");
    // "Title" fills units 0 to 4, the line feed is 5 and "Detail" starts at 6.
    EXPECT_EQ(labelAttributesAt(label, 0).font, Font::systemFont(17));
    EXPECT_EQ(labelAttributesAt(label, 5).font, Font::systemFont(13)) << "the line feed goes with the detail";
    EXPECT_EQ(labelAttributesAt(label, 6).foregroundColor, day.detailColor());

    themed::setSearchCategory(label, "Albums", 0, std::nullopt);
    EXPECT_EQ(label.text(), "Albums (0)");
    // With a count of zero the name itself is greyed; with 1200 below, the name at 0 to 5 gets the
    // title colour and the part from 6 on stays grey.
    EXPECT_EQ(labelAttributesAt(label, 0).foregroundColor, day.disabledTitleColor());
    themed::setSearchCategory(label, "Albums", 1200, "1.2K");
    EXPECT_EQ(label.text(), "Albums (1.2K)");
    EXPECT_EQ(labelAttributesAt(label, 0).foregroundColor, day.titleColor());
    EXPECT_EQ(labelAttributesAt(label, 6).foregroundColor, day.disabledTitleColor());

    // The album is passed before the artist but shown after it. "Song" and its line feed fill
    // units 0 to 4, so index 6 lies inside "Artist".
    themed::setPlayingTrackString(label, "Song", "Album", "Artist", std::nullopt);
    EXPECT_EQ(label.text(), "Song\nArtist  \u2014  Album");
    EXPECT_EQ(labelAttributesAt(label, 0).font, Font::boldSystemFont(24));
    EXPECT_EQ(labelAttributesAt(label, 6).font, Font::systemFont(16));
    themed::setPlayingTrackString(label, "Song", std::nullopt, std::nullopt, "Rock");
    EXPECT_EQ(label.text(), "Song\n\nRock") << "a genre alone leaves the second line empty";

    themed::setNextTrackString(label, "Next", "The Album", "Band", false);
    EXPECT_EQ(label.text(), "NEXT UP:\nNext Band");
    EXPECT_EQ(label.text().find("The Album"), std::string::npos);
    // "NEXT UP:" and its line feed take nine units, so index 9 is the first letter of the title.
    EXPECT_EQ(labelAttributesAt(label, 9).foregroundColor, day.titleColor());
    EXPECT_EQ(labelAttributesAt(label, 0).foregroundColor, day.detailColor());

    // A character outside the basic plane counts two units: the detail still starts after the title.
    themed::setTitleSubtitleDetailString(label, "\U0001F3B5a", "sub", "det", false);
    // The emoji fills units 0 and 1 and "a" is unit 2. With one unit between the parts, "sub"
    // starts at 4 and "det" at 8; counting characters instead of units would put both one too
    // early.
    EXPECT_EQ(labelAttributesAt(label, 2).font, Font::systemFont(17));
    EXPECT_EQ(labelAttributesAt(label, 4).font, Font::systemFont(13));
    EXPECT_EQ(labelAttributesAt(label, 8).foregroundColor, day.detailColor());
}

TEST(ThemedLabelTest, BoldifyRemovesTheTagsAndBoldsWhatTheyHeld) {
    Label label;
    label.setFont(Font::systemFont(15));
    // One matched pair, then a closing tag without an opening one and an opening tag that is never
    // closed. The strays vanish from the text too, but make nothing bold.
    label.setText("\U0001F600 say <b>hello</b> now</b> <b>");
    themed::boldify(label);
    EXPECT_EQ(label.text(), "\U0001F600 say hello now ");
    // The emoji is two units: "hello" covers 7 to 11.
    EXPECT_EQ(labelAttributesAt(label, 7).font, Font::boldSystemFont(15));
    EXPECT_EQ(labelAttributesAt(label, 11).font, Font::boldSystemFont(15));
    // Units 6 and 12 are the spaces on either side of "hello", so an error of one in either
    // direction is caught.
    EXPECT_NE(labelAttributesAt(label, 6).font, Font::boldSystemFont(15));
    EXPECT_NE(labelAttributesAt(label, 12).font, Font::boldSystemFont(15));

    Label plain;
    plain.setText("no tags here");
    // Taken before the call so that the whole attributed text, fonts included, can be compared and
    // not just the characters.
    auto before = plain.attributedText();
    themed::boldify(plain);
    EXPECT_EQ(plain.attributedText(), before);
}

TEST(ThemedLabelTest, WithoutAThemeTitlesAreBlackAndDetailsLightGrey) {
    // The active theme is shared by the whole process and the layout test sets one, so it must be
    // cleared here for the fallback colours to be used.
    TNTheme::setActiveTheme(nullptr);
    EXPECT_EQ(themed::titleColor(), Color::blackColor());
    EXPECT_EQ(themed::detailColor(), Color::lightGrayColor());
}
