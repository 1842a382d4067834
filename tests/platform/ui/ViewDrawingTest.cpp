/*
 * Draws small view trees with drawViewHierarchy and reads the pixels back, mostly as counts and
 * extents of ink, so the checks need not know exact glyph shapes. The last drawing argument is the
 * scale: at 2, a root 80 points wide gives 160 pixels, and pixel ranges are twice the frames.
 * Roots stay without a background where ink is counted, since a background would count as ink too.
 * The last test swaps the shared text measurer for one with fixed metrics and puts the old one
 * back at its end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewDrawing.h"

using namespace platform::ui;
using platform::graphics::Bitmap;

namespace {

struct Ink {
    int count = 0;
    // The starting values are chosen so that the first inked pixel replaces them all. With no ink
    // they stay as they are, so look at count before using the extents.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // pixels with any ink, x1/y1 included
    double centreX = 0;                                 // coverage-weighted
};

// The pixels of `b` that are not transparent, inside or outside a pixel rectangle.
Ink inkOf(const Bitmap& b, int left = 0, int top = 0, int right = -1, int bottom = -1, bool inside = true) {
    // A negative right or bottom stands for the bitmap's own edge, so inkOf(b) takes in the whole
    // bitmap.
    if (right < 0) right = b.width();
    if (bottom < 0) bottom = b.height();
    Ink ink;
    double weight = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            // The rectangle's right and bottom are exclusive, unlike x1 and y1 in the result: a
            // range of 20 to 36 covers rows 20 to 35.
            const bool in = x >= left && x < right && y >= top && y < bottom;
            const double a = b.colorAt(x, y).alpha();
            // Comparing the two flags lets one loop serve both questions: with inside false, the
            // pixels within the rectangle are the ones skipped.
            if (in != inside || a <= 0) continue;
            ++ink.count;
            ink.x0 = std::min(ink.x0, x), ink.y0 = std::min(ink.y0, y);
            ink.x1 = std::max(ink.x1, x), ink.y1 = std::max(ink.y1, y);
            // A pixel counts at its middle, so one inked pixel in column 3 gives a centre of 3.5.
            // Weighting by alpha makes faint edge pixels pull less than solid ones.
            ink.centreX += (x + 0.5) * a, weight += a;
        }
    // Without ink the centre stays 0 instead of becoming a division by zero.
    if (weight > 0) ink.centreX /= weight;
    return ink;
}

std::shared_ptr<Label> makeLabel(Rect frame, const std::string& text, Color color = Color::blackColor()) {
    auto label = std::make_shared<Label>(frame);
    label->setText(text);
    label->setTextColor(color);
    return label;
}

// Rows of ink separated by blank rows: one per drawn line (for text without dotted letters).
int inkBands(const Bitmap& b) {
    int bands = 0;
    bool previous = false;
    for (int y = 0; y < b.height(); ++y) {
        bool any = false;
        for (int x = 0; x < b.width() && !any; ++x) any = b.colorAt(x, y).alpha() > 0;
        // A band is counted on the step from blank to inked, so rows blank, ink, ink, blank, ink
        // give 2, and a band touching the last row still counts.
        if (any && !previous) ++bands;
        previous = any;
    }
    return bands;
}

}  // namespace

TEST(ViewDrawingTextTest, ALabelsTextIsInkedInsideItsFrameInItsColourAndCutAtTheFrame) {
    auto root = std::make_shared<View>(Rect(0, 0, 80, 30));
    const Color red = Color::rgba(1, 0, 0, 1);
    // 17-point text in a frame 8 points tall: the line starts at the frame's top and its
    // glyphs reach below the frame.
    root->addSubview(makeLabel(Rect(10, 10, 60, 8), "Hgjy", red));
    const Bitmap shot = drawViewHierarchy(*root, {80, 30}, 2);
    ASSERT_EQ(shot.width(), 160);
    // The label's frame (10, 10, 60, 8) at scale 2 is columns 20 to 139 and rows 20 to 35.
    const Ink inside = inkOf(shot, 20, 20, 140, 36);
    EXPECT_GT(inside.count, 40) << "the label's words are drawn";
    EXPECT_EQ(inkOf(shot, 20, 20, 140, 36, false).count, 0) << "nothing is drawn outside the label's frame";
    // Every well-covered pixel is the label's colour.
    int solid = 0;
    for (int y = 20; y < 36; ++y)
        for (int x = 20; x < 140; ++x) {
            const auto c = shot.colorAt(x, y);
            if (c.alpha() < 0.5) continue;
            ++solid;
            EXPECT_NEAR(c.red(), 1, 0.02);
            EXPECT_NEAR(c.green(), 0, 0.02);
            EXPECT_NEAR(c.blue(), 0, 0.02);
        }
    // Guards the colour checks above, which would pass without testing anything if no pixel
    // reached half coverage.
    EXPECT_GT(solid, 10);

    // In a frame tall enough, the same text reaches below where the short frame cut it.
    auto open = std::make_shared<View>(Rect(0, 0, 80, 30));
    open->addSubview(makeLabel(Rect(10, 10, 60, 20), "Hgjy", red));
    const Ink whole = inkOf(drawViewHierarchy(*open, {80, 30}, 2));
    // The short frame ended at row 35. Ink below row 40 shows that the frame did the cutting and
    // that the glyphs really are taller.
    EXPECT_GT(whole.y1, 40);
}

TEST(ViewDrawingTextTest, TextIsBlendedOverWhatIsBelowWithTheLabelsAndItsSuperviewsAlpha) {
    auto root = std::make_shared<View>(Rect(0, 0, 60, 30));
    root->setBackgroundColor(Color::rgba(0, 0, 1, 1));
    auto label = makeLabel(Rect(0, 0, 60, 30), "HH", Color::rgba(1, 0, 0, 1));
    label->setFont(Font::boldSystemFont(20));
    label->setAlpha(0.5);
    root->addSubview(label);
    const Bitmap shot = drawViewHierarchy(*root, {60, 30}, 2);
    double reddest = 0, blueWithIt = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const auto c = shot.colorAt(x, y);
            EXPECT_NEAR(c.alpha(), 1, 1e-9) << "the blue below stays opaque";
            // Both values must come from the same pixel; separate maxima would find untouched
            // background for the blue, which is 1.
            if (c.red() > reddest) reddest = c.red(), blueWithIt = c.blue();
        }
    // A pixel fully inside a stem: half the red over the blue.
    EXPECT_NEAR(reddest, 0.5, 0.01);
    // At alpha 0.5 a fully covered pixel has red 1 * 0.5 and blue 1 * (1 - 0.5).
    EXPECT_NEAR(blueWithIt, 0.5, 0.01);
}

TEST(ViewDrawingTextTest, TheAlignmentPlacesEachLineInTheFrame) {
    struct Case {
        TextAlignment alignment;
        double centreFrom, centreTo;  // points, of a 200-point wide label at x = 0
    };
    // "Hi there" at 17 points is about 65 points wide.
    const Case cases[] = {{TextAlignment::Left, 20, 45},
                          {TextAlignment::Natural, 20, 45},
                          {TextAlignment::Center, 95, 105},
                          {TextAlignment::Right, 155, 180}};
    // Text 65 points wide has its middle about 32 points from its own edge: near 32 when
    // left-aligned, 100 when centred and 200 - 32 = 168 when right-aligned. The ranges leave room
    // for fonts of slightly different width.
    for (const auto& c : cases) {
        auto root = std::make_shared<View>(Rect(0, 0, 200, 30));
        auto label = makeLabel(Rect(0, 0, 200, 30), "Hi there");
        label->setTextAlignment(c.alignment);
        root->addSubview(label);
        // Scale 1 makes pixel columns equal to points, so the centre compares directly with the
        // case's range.
        const Ink ink = inkOf(drawViewHierarchy(*root, {200, 30}, 1));
        ASSERT_GT(ink.count, 0);
        EXPECT_GE(ink.centreX, c.centreFrom) << static_cast<int>(c.alignment);
        EXPECT_LE(ink.centreX, c.centreTo) << static_cast<int>(c.alignment);
    }
}

TEST(ViewDrawingTextTest, AWrappingLabelDrawsEveryLineItLaysOutAndAnEmptyOneDrawsNothing) {
    auto root = std::make_shared<View>(Rect(0, 0, 80, 120));
    auto label = makeLabel(Rect(0, 0, 80, 120), "one two three four seven ten");
    label->setNumberOfLines(0);
    root->addSubview(label);
    // The expected count comes from the label's own layout, so the test does not depend on where
    // the font makes the text wrap. Fewer than three lines would say little about wrapping.
    const auto lines = label->textLayout().lines.size();
    ASSERT_GE(lines, 3u);
    EXPECT_EQ(inkBands(drawViewHierarchy(*root, {80, 120}, 2)), static_cast<int>(lines));
    label->setNumberOfLines(1);
    EXPECT_EQ(inkBands(drawViewHierarchy(*root, {80, 120}, 2)), 1);

    for (const char* blank : {"", "   "}) {
        label->setText(blank);
        EXPECT_EQ(inkOf(drawViewHierarchy(*root, {80, 120}, 2)).count, 0) << '"' << blank << '"';
    }
    label->setText("words");
    // The text is set first, so the hidden flag is the one reason left for drawing nothing.
    label->setHidden(true);
    EXPECT_EQ(inkOf(drawViewHierarchy(*root, {80, 120}, 2)).count, 0) << "a hidden label";
}

TEST(ViewDrawingTextTest, GlyphsSitWhereTheMeasurerPutsThemAndAButtonShowsItsTitle) {
    // The fixed-metric measurer's blocks are hand-checkable: 10-point units advance 5 points,
    // ink from 0.5 to 4.5 points of each, from the baseline (9: line 12 tall, ascender 8,
    // descender 2) up 7 points.
    auto previous = platform::graphics::TextMeasurer::setShared(
        std::make_shared<platform::graphics::FixedMetricTextMeasurer>());
    auto root = std::make_shared<View>(Rect(0, 0, 20, 12));
    auto label = makeLabel(Rect(0, 0, 20, 12), "a b");
    label->setFont(Font::systemFont(10));
    root->addSubview(label);
    const Bitmap shot = drawViewHierarchy(*root, {20, 12}, 1);
    // The first unit's ink runs from 0.5 to 4.5, so it covers half of column 0, which spans 0 to
    // 1.
    EXPECT_NEAR(shot.colorAt(0, 5).alpha(), 0.5, 0.01) << "half of the first pixel";
    // Baseline 9 less 7 points of height gives ink from 2 to 9, that is rows 2 to 8. The checks
    // take both end rows and the blank rows 1 and 9 next to them.
    EXPECT_NEAR(shot.colorAt(2, 2).alpha(), 1, 1e-9);
    EXPECT_NEAR(shot.colorAt(2, 8).alpha(), 1, 1e-9);
    EXPECT_EQ(shot.colorAt(2, 1).alpha(), 0) << "above the ink";
    EXPECT_EQ(shot.colorAt(2, 9).alpha(), 0) << "below the baseline";
    EXPECT_EQ(shot.colorAt(7, 5).alpha(), 0) << "the space";
    // The third unit starts at 2 * 5 = 10 and has ink from 10.5 to 14.5, so column 12 is fully
    // covered and column 15 is past the text.
    EXPECT_NEAR(shot.colorAt(12, 5).alpha(), 1, 1e-9) << "the third unit";
    EXPECT_EQ(shot.colorAt(15, 5).alpha(), 0) << "after the text";

    // A button's title is a label inside it, so it is drawn too.
    auto screen = std::make_shared<View>(Rect(0, 0, 100, 40));
    auto button = std::make_shared<Button>(ButtonType::Custom);
    button->setFrame(Rect(10, 5, 80, 30));
    button->setTitle("Play");
    button->setTitleColor(Color::rgba(0, 1, 0, 1));
    screen->addSubview(button);
    button->layoutIfNeeded();
    const Bitmap shown = drawViewHierarchy(*screen, {100, 40}, 1);
    const Ink ink = inkOf(shown);
    EXPECT_GT(ink.count, 0);
    EXPECT_GE(ink.x0, 10);
    // The button spans 10 to 90 and x1 is inclusive, so 89 is the last column allowed.
    EXPECT_LE(ink.x1, 89);
    int solid = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (const auto c = shown.colorAt(x, y); c.alpha() >= 0.5) {
                ++solid;
                EXPECT_NEAR(c.green(), 1, 0.02);
                EXPECT_NEAR(c.red(), 0, 0.02);
            }
    EXPECT_GT(solid, 0) << "the title's colour";
    // The measurer is shared by the whole process, so later tests would measure with the fixed
    // blocks if it stayed. The checks above are all EXPECT for this reason: a failing ASSERT would
    // return before this line.
    platform::graphics::TextMeasurer::setShared(previous);
}
