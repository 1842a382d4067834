// The three widgets as display lists: what each draws for a configuration, where, and which
// links its buttons open. Texts are measured with the fixed-metric measurer, so the numbers
// can be checked by hand (bold: 0.6 of the size a character, regular 0.5, lines 1.2 high).
#include <gtest/gtest.h>

#include <algorithm>

#include "WidgetFiles.h"
#include "WidgetsExtension/MoreLikeThisWidgetView.h"
#include "WidgetsExtension/NowPlayingWidgetView.h"
#include "WidgetsExtension/PlaySomethingForMeWidgetView.h"
#include "WidgetsExtension/TonaricWidgets.h"
#include "WidgetsExtension/WidgetStyle.h"
#include "platform/graphics/TextMeasurer.h"

namespace {

using namespace tonaric::widgets;
using namespace widgettest;
using platform::Date;
using platform::graphics::Color;
using platform::widgetkit::ImageItem;
using platform::widgetkit::LinkItem;
using platform::widgetkit::ShapeItem;
using platform::widgetkit::TextItem;

// Turns hand-made configurations into timeline entries, passes them to the view functions and
// checks the resulting display lists, either as one text table or by picking out shapes, texts,
// images and links. The expected coordinates follow from a 329x155 widget with 12-point margins:
// content ends at x 317 and y 143, and the column beside the 88-point cover starts at 108 and is
// 209 wide. The text measurer is shared state, so it is replaced before each test and put back
// afterwards. The shape and text helpers return pointers into a list, which therefore has to
// outlive them.
class WidgetViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // setShared hands back the measurer it replaces; keeping that one is what lets TearDown
        // restore it for tests outside this fixture.
        previous_ = platform::graphics::TextMeasurer::setShared(std::make_shared<platform::graphics::FixedMetricTextMeasurer>());
    }
    void TearDown() override { platform::graphics::TextMeasurer::setShared(previous_); }

    // Takes the configuration by value and moves it into a shared const object, so a test can go
    // on changing its own copy without affecting entries it has already made.
    static NowPlayingTimelineEntry entryOf(TNWidgetConfiguration config) {
        return {Date(0), std::make_shared<const TNWidgetConfiguration>(std::move(config))};
    }
    static std::vector<LinkItem> linksOf(const DisplayList& list) { return list.links(); }
    // Selects by exact equality on the top edge, which works for whole numbers such as the
    // progress bar's 94. The shapes come back in drawing order, so for the bar index 0 is the
    // track and index 1, when present, the played part.
    static std::vector<const ShapeItem*> shapesAt(const DisplayList& list, double y) {
        std::vector<const ShapeItem*> shapes;
        for (const auto& item : list.items())
            if (auto s = std::get_if<ShapeItem>(&item); s && s->shape.frame.y() == y) shapes.push_back(s);
        return shapes;
    }
    // Keeps the drawing order, so the first and last texts can be told apart by position.
    static std::vector<const TextItem*> textsOf(const DisplayList& list) {
        std::vector<const TextItem*> texts;
        for (const auto& item : list.items())
            if (auto t = std::get_if<TextItem>(&item)) texts.push_back(t);
        return texts;
    }

    WidgetEnvironment environment;

private:
    std::shared_ptr<platform::graphics::TextMeasurer> previous_;
};

TEST_F(WidgetViewsTest, TheNowPlayingWidgetDrawsCoverTextsBarAndButtons) {
    saveImage("now_playing_image", 100, Color::rgb255(180, 60, 40));
    const auto list = nowPlayingWidgetView(entryOf(playingConfiguration(200, 0.25, Date(100))), environment);
    // The column's middle is 108 + 209 / 2 = 212.5. "Dawn" is 4 x 17 x 0.6 = 40.8 wide and so
    // starts at 212.5 - 20.4 = 192.1. The two lines with an 8-point gap are 20.4 + 8 + 18 = 46.4
    // high; centred on y 49 they start at 25.8. The three 32-point links with 16-point gaps span
    // 128, from 148.5. The 36-point toggle symbol is larger than its link and sticks out by 2 on
    // each side.
    EXPECT_EQ(list.table(),
              "shape container(r=22) 0,0 329x155 fill rgba(30,31,36,1)\n"
              "shape container(r=22) 0,0 329x155 stroke rgba(255,255,255,0.14)/1 clip container(r=22)\n"
              "image now_playing_image 12,12 88x88 clip container(r=10)\n"
              "shape container(r=10) 12,12 88x88 stroke rgba(255,255,255,0.14)/1 clip container(r=10)\n"
              "text headline 17 rgba(255,255,255,1) center 192.1,25.8 40.8x20.4 \"Dawn\"@192.1,41.1\n"
              "text subheadline 15 rgba(235,235,245,0.6) center 171.25,54.2 82.5x18 \"Aurora Lane\"@171.25,67.7\n"
              "shape rect 172.5,94 80x1 fill rgba(235,235,245,0.3) clip rounded(r=0.5)\n"
              "shape rect 172.5,94 20x1 fill rgba(255,128,0,1) clip rounded(r=0.5)\n"
              "image backward.fill 152.5,111 24x24 tint rgba(10,132,255,1)\n"
              "link 148.5,107 32x32 tonaricapp://prev?sender=widget\n"
              "image pause.circle.fill 194.5,105 36x36 tint rgba(10,132,255,1)\n"
              "link 196.5,107 32x32 tonaricapp://toggleplaying?sender=widget\n"
              "image forward.fill 248.5,111 24x24 tint rgba(10,132,255,1)\n"
              "link 244.5,107 32x32 tonaricapp://next?sender=widget\n");
}

TEST_F(WidgetViewsTest, TheToggleShowsPauseWhilePlayingAndTheBarFillsWithTheProgressUpToItsWidth) {
    // Progress outside 0 to 1 is limited to the bar: 1.3 would give 104 points but draws 80, and
    // -0.5 draws nothing.
    const struct {
        bool playing;
        double progress;
        const char* symbol;
        double played;  // points of the 80-point bar in the tint
    } cases[] = {
        {true, 0.25, "pause.circle.fill", 20},
        {false, 0.25, "play.circle.fill", 20},
        {true, 0, "pause.circle.fill", 0},
        {true, 1.3, "pause.circle.fill", 80},
        {false, 1.0, "play.circle.fill", 80},  // the stopped entry at the end of a timeline
        {true, -0.5, "pause.circle.fill", 0},
    };
    for (const auto& c : cases) {
        auto config = playingConfiguration(200, c.progress, Date(100));
        config.setIsPlaying(c.playing);
        const auto list = nowPlayingWidgetView(entryOf(config), environment);
        EXPECT_TRUE(list.findImage(c.symbol)) << c.symbol << "\n" << list.table();
        const auto bar = shapesAt(list, 94);
        // With nothing played the second shape is left out altogether rather than drawn with zero
        // width, so the count has to be settled before bar[1] is touched.
        ASSERT_EQ(bar.size(), c.played > 0 ? 2u : 1u) << c.progress;
        EXPECT_EQ(bar[0]->shape.frame.width(), 80);
        if (c.played > 0) {
            EXPECT_DOUBLE_EQ(bar[1]->shape.frame.width(), c.played) << c.progress;
            EXPECT_EQ(*bar[1]->fill, Color::rgb255(255, 128, 0));
        }
    }
}

TEST_F(WidgetViewsTest, TheBarTakesTheAppsTintOrDarkGreyForAnUnreadableOneOrWhiteWithoutAConfiguration) {
    auto dictionary = playingConfiguration(200, 0.5, Date::distantFuture()).asDictionary();
    // A string stands where the colour belongs. Going through the saved dictionary and the
    // provider tests the reading of such a value, which the typed setter used further down could
    // not produce.
    dictionary.set("backgroundColor", "orange");
    saveConfigurationDictionary(dictionary);
    const NowPlayingTimelineProvider provider;
    std::optional<NowPlayingTimelineEntry> read;
    provider.getSnapshot({}, [&](NowPlayingTimelineEntry e) { read = std::move(e); });
    // The entry is checked straight after the call, so this relies on getSnapshot running its
    // completion before it returns.
    ASSERT_TRUE(read && read->widgetConfig);
    // The progress of 0.5 guarantees that index 1 exists. The unnamed list lives until the end of
    // the full expression, long enough for the pointer into it to be read here.
    EXPECT_EQ(*shapesAt(nowPlayingWidgetView(*read, environment), 94)[1]->fill, Color::darkGrayColor());

    // No configuration: no texts, an empty bar, the play symbol, the default cover's name.
    const auto empty = nowPlayingWidgetView({Date(0), nullptr}, environment);  // kept: the items point into it
    EXPECT_TRUE(textsOf(empty).empty());
    EXPECT_EQ(shapesAt(empty, 94).size(), 1u);
    EXPECT_TRUE(empty.findImage("play.circle.fill"));
    const ImageItem* cover = empty.findImage(kDefaultCoverName);
    ASSERT_TRUE(cover);
    // Nothing under that name: the frame keeps its clip and its outline.
    EXPECT_FALSE(cover->image);
    EXPECT_TRUE(cover->clip);
    EXPECT_NE(empty.table().find("shape container(r=10) 12,12 88x88 stroke"), std::string::npos);
    auto withColour = playingConfiguration(200, 0.5, Date(100));
    // The configuration is present and only its colour is missing, which gives white; the
    // unreadable colour above gave dark grey. The two cases must stay distinct.
    withColour.setBackgroundColor(std::nullopt);
    EXPECT_EQ(*shapesAt(nowPlayingWidgetView(entryOf(withColour), environment), 94)[1]->fill, Color::whiteColor());
}

TEST_F(WidgetViewsTest, ATitleAloneIsOneCentredLineAndALongOneWrapsAndShrinks) {
    auto config = playingConfiguration(200, 0.5, Date(100));
    config.setSubTitle(std::nullopt);
    const auto oneLine = nowPlayingWidgetView(entryOf(config), environment);
    auto texts = textsOf(oneLine);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text(), "Dawn");
    EXPECT_DOUBLE_EQ(texts[0]->lines[0].x + texts[0]->lines[0].width / 2, 108 + 209 / 2.0);  // the column's middle
    // The text area runs from y 12 to 86, so its middle is 49. A lone title is centred there, just
    // as the pair of lines is in the full table.
    EXPECT_DOUBLE_EQ(texts[0]->frame.midY(), 12 + 74 / 2.0);

    // At full size each word is 60 x 17 x 0.6 = 612 wide, far beyond the column's 209, while at
    // the smallest scale of 0.3 it is 183.6 and fits. All 182 characters would need at least nine
    // lines of 20.4 at full size, too many for the 74-point height, so neither wrapping nor
    // shrinking is enough alone.
    config.setTitle(std::string(60, 'w') + " " + std::string(60, 'w') + " " + std::string(60, 'w'));
    const auto wrapped = nowPlayingWidgetView(entryOf(config), environment);
    // The old pointers into oneLine are replaced here; wrapped is a named list so that the new
    // ones stay valid through the checks below.
    texts = textsOf(wrapped);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_LT(texts[0]->scale, 1);
    EXPECT_GE(texts[0]->scale, 0.3);
    EXPECT_GT(texts[0]->lines.size(), 1u);
    // The hundredth of a point here and in the width check absorbs floating-point rounding in the
    // scaled sizes.
    EXPECT_LE(texts[0]->frame.height(), 74.01);
    for (const auto& line : texts[0]->lines) EXPECT_LE(line.width, 209.01);
}

TEST_F(WidgetViewsTest, TheMoreLikeThisLineIsTheArtistElseTheTrackAndItsButtonsNeedSupport) {
    const struct {
        std::optional<std::string> title, subTitle;
        std::optional<std::string> firstLine;
    } lines[] = {
        {"Dawn", "Aurora Lane", "Aurora Lane"},
        {"Dawn", std::nullopt, "Dawn"},
        {"Dawn", "", std::nullopt},  // an empty artist: no line, and the title does not stand in
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : lines) {
        auto config = playingConfiguration(200, 0.5, Date(100));
        config.setTitle(c.title);
        config.setSubTitle(c.subTitle);
        const auto list = moreLikeThisWidgetView(entryOf(config), environment);
        const auto texts = textsOf(list);
        // The fixed subtitle is drawn in every case, so an absent first line leaves one text, not
        // none. The count also shows that the "Not supported" note is not there.
        ASSERT_EQ(texts.size(), c.firstLine ? 2u : 1u);
        if (c.firstLine) {
            EXPECT_EQ(texts[0]->text(), *c.firstLine);
            EXPECT_EQ(texts[0]->role, FontRole::Title);
        }
        EXPECT_EQ(texts.back()->text(), kMoreLikeThisSubtitle);
        EXPECT_EQ(texts.back()->role, FontRole::Footnote);
        EXPECT_EQ(texts.back()->frame.x(), 108);  // leading
    }

    auto config = playingConfiguration(200, 0.5, Date(100));
    const auto supported = moreLikeThisWidgetView(entryOf(config), environment);
    const auto links = linksOf(supported);
    ASSERT_EQ(links.size(), 4u);
    // Three 8-point gaps leave 185 points for four cells of 46.25. They start at 108, 162.25,
    // 216.5 and 270.75, and the last ends exactly at 317.
    const double cell = (209 - 3 * 8) / 4.0;
    for (std::size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i].url, kMoreLikeThisItems[i].link);
        EXPECT_EQ(links[i].label, kMoreLikeThisItems[i].title);
        EXPECT_DOUBLE_EQ(links[i].frame.x(), 108 + i * (cell + 8));
        EXPECT_DOUBLE_EQ(links[i].frame.width(), cell);
        EXPECT_EQ(links[i].frame.y(), 108);
        EXPECT_TRUE(supported.findImage(kMoreLikeThisItems[i].imageName));
    }
    for (const auto& link : links) {
        // find looks for literal text, so the dot is a real dot in the link and not a wildcard.
        // Links with that artist value must also state a shuffle mode.
        if (link.url.find("artist=.") != std::string::npos) {
            EXPECT_NE(link.url.find("&shuffle="), std::string::npos);
        }
    }

    // The same configuration with one flag changed, so the missing links can be put down to that
    // flag.
    config.setSupportsMoreLikeThis(false);
    const auto unsupported = moreLikeThisWidgetView(entryOf(config), environment);
    EXPECT_TRUE(linksOf(unsupported).empty());
    // findText accepts part of a text: the item found also holds the second line after the line
    // break.
    const TextItem* note = unsupported.findText("Not supported");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), "Not supported\nwith current media");
    EXPECT_TRUE(note->italic);
    EXPECT_EQ(note->color, secondaryColor());
    EXPECT_DOUBLE_EQ(note->frame.maxX(), 317);  // the trailing edge of the row
}

TEST_F(WidgetViewsTest, APlaySomethingButtonPutsItsPictureTopLeftAndItsBadgeInTheCorner) {
    // An empty list draws nothing by itself, so the table below holds just what the button adds.
    DisplayList list({100, 100}, 22);
    addPlaySomethingForMeItem(list, kPlaySomethingForMeItems[0], Rect(0, 0, 60, 60));
    // For a side of 60 the picture is 54 and the badge 20, placed at 60 - 20 = 40 to touch the
    // bottom right corner. The 10-point symbol sits 5 points inside the badge. The link covers the
    // full 60x60, including the strip the picture leaves free.
    EXPECT_EQ(list.table(),
              "image artist-icon 0,0 54x54 tint rgba(255,255,255,1) clip rounded(r=8)\n"
              "shape rounded(r=8) 0,0 54x54 stroke rgba(255,255,255,0.14)/1 clip rounded(r=8)\n"
              "shape capsule 40,40 20x20 fill rgba(191,90,242,1)\n"
              "image shuffle 45,45 10x10 tint rgba(255,255,255,1)\n"
              "link 0,0 60x60 tonaricapp://play?random=artists,1&shuffle=on&sender=widget\n");
}

TEST_F(WidgetViewsTest, ThePlaySomethingWidgetHasEightLinksAndLooksTheSameForEveryEntry) {
    // An empty configuration, a playing one and none at all must give identical tables: this view
    // may not depend on the entry, and has to cope with a null configuration.
    const auto placeholderLook = playSomethingForMeWidgetView({Date(0), std::make_shared<TNWidgetConfiguration>()}, environment);
    const auto playingLook = playSomethingForMeWidgetView(entryOf(playingConfiguration(200, 0.5, Date(100))), environment);
    EXPECT_EQ(placeholderLook.table(), playingLook.table());
    EXPECT_EQ(placeholderLook.table(), playSomethingForMeWidgetView({Date(50), nullptr}, environment).table());
    const auto links = linksOf(playingLook);
    ASSERT_EQ(links.size(), 8u);
    for (std::size_t i = 0; i < links.size(); ++i) {
        // Links come out in the order of the item table, which the positional checks after the
        // loop depend on.
        EXPECT_EQ(links[i].url, kPlaySomethingForMeItems[i].link);
        EXPECT_NE(links[i].url.find("&sender=widget"), std::string::npos) << links[i].url;
        const bool radio = links[i].url == "tonaricapp://play?random=radios&sender=widget";
        // Compares two booleans, so it works in both directions: the radio link must have no
        // shuffle parameter and each other link must have one.
        EXPECT_EQ(links[i].url.find("shuffle=") == std::string::npos, radio) << links[i].url;
        // Square buttons pushed to the trailing edge, in two rows at the bottom.
        EXPECT_EQ(links[i].frame.width(), links[i].frame.height());
        EXPECT_LE(links[i].frame.maxX(), 317);
        EXPECT_LE(links[i].frame.maxY(), 143);
    }
    // Index 3 ends the first row and index 7 the second; index 4 starts the second row, 8 points
    // below the first.
    EXPECT_DOUBLE_EQ(links[3].frame.maxX(), 317);
    EXPECT_DOUBLE_EQ(links[7].frame.maxY(), 143);
    EXPECT_DOUBLE_EQ(links[4].frame.y() - links[0].frame.maxY(), 8);
    EXPECT_EQ(playingLook.findText("Play Something")->color, secondaryColor());
}

TEST_F(WidgetViewsTest, EveryLinkOfEveryWidgetIsTheAppsAndSaysItComesFromAWidget) {
    const auto entry = entryOf(playingConfiguration(200, 0.5, Date(100)));
    // The clock is passed in as a function, and a fixed one keeps the current time out of the
    // drawings.
    for (const auto& widget : TNTonaricWidgets::body([] { return Date(0); })) {
        SCOPED_TRACE(widget.kind());
        EXPECT_EQ(widget.families(), std::vector<platform::widgetkit::WidgetFamily>{platform::widgetkit::WidgetFamily::SystemMedium});
        const auto drawing = widget.placeholder({}).draw(environment);
        for (const auto& link : drawing.links()) {
            // Searching backwards from position 0 can match only at the very start, which makes
            // this a prefix test.
            EXPECT_EQ(link.url.rfind("tonaricapp://", 0), 0u) << link.url;
            EXPECT_NE(link.url.find("sender=widget"), std::string::npos) << link.url;
        }
    }
    const auto bundle = TNTonaricWidgets::body();
    ASSERT_EQ(bundle.size(), 3u);
    // The widgets are addressed by index, so their order in the bundle is checked along with their
    // identifiers.
    EXPECT_EQ(bundle[0].kind(), "org.tonaric.widget.nowplaying");
    EXPECT_EQ(bundle[1].kind(), "org.tonaric.widget.morelikethis");
    EXPECT_EQ(bundle[2].kind(), "org.tonaric.widget.playsomethingforme");
    EXPECT_EQ(bundle[0].displayName(), "Now Playing");
    EXPECT_EQ(bundle[2].descriptionText(), "Launchpad for playing something when you're in a hurry.");
}

TEST_F(WidgetViewsTest, EveryPictureTheWidgetsAskForIsThereAndAMissingOneIsTheQuestionMark) {
    const auto entry = entryOf(playingConfiguration(200, 0.5, Date(100)));
    for (const auto& list : {nowPlayingWidgetView(entry, environment), moreLikeThisWidgetView(entry, environment),
                             playSomethingForMeWidgetView(entry, environment)})
        for (const auto& item : list.items()) {
            // The cover is exempt because its picture is saved separately under that name, as the
            // first test does with saveImage; this test makes no such call.
            if (auto image = std::get_if<ImageItem>(&item); image && image->name != "now_playing_image") {
                EXPECT_TRUE(image->image) << image->name << " has no picture";
            }
        }

    // Loaded at 24 points, the size passed to addSymbol below, so that the two bitmaps can be
    // compared. The named picture is compared with the symbol at its default size instead.
    const auto questionMark = platform::graphics::Image::systemNamed(kFallbackSymbolName, 24);
    ASSERT_TRUE(questionMark);
    const auto icon = namedPicture("no-such-icon-anywhere");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->bitmap(), platform::graphics::Image::systemNamed(kFallbackSymbolName)->bitmap());
    DisplayList list({100, 100}, 22);
    addSymbol(list, "no-such-symbol", 24, Rect(0, 0, 32, 32), accentColor());
    // The item keeps the name that was asked for even though the fallback picture is drawn, so a
    // lookup by the original name still finds it.
    const ImageItem* drawn = list.findImage("no-such-symbol");
    ASSERT_TRUE(drawn && drawn->image);
    EXPECT_EQ(drawn->image->bitmap(), questionMark->bitmap());
    // The 24-point symbol is centred in the 32-point square: (32 - 24) / 2 = 4 on each side.
    EXPECT_EQ(drawn->frame, Rect(4, 4, 24, 24));
}

}  // namespace
