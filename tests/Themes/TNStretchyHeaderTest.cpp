// The dressed list header: the recognisers follow the delegate, the three button groups, the
// enabled look and the parts made on first use.
#include <gtest/gtest.h>

#include <cmath>

#include "Themes/Views/TNStretchyHeaderView.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;

// Notes the header's calls in order. The header asks the two flags whether the picture needs a
// recogniser, so a test sets a flag before it passes the recorder to setDelegate. The button
// members have no such flag.
struct Recorder : TNStretchyHeaderViewDelegate {
    bool tapImage = false, pressImage = false;
    std::vector<std::string> calls;
    bool implementsHeaderDidTapImage() const override { return tapImage; }
    void headerDidTapImage(TNStretchyHeaderView&) override { calls.push_back("image"); }
    bool implementsHeaderDidLongPressImage() const override { return pressImage; }
    void headerDidLongPressImage(TNStretchyHeaderView&) override { calls.push_back("press"); }
    void headerDidTapPlayButton(TNStretchyHeaderView&) override { calls.push_back("play"); }
    void headerDidTapSortOrderButton(TNStretchyHeaderView&) override { calls.push_back("sort"); }
};

// Installs the dressed header below the bar and lays it out once, so that frames can be read
// straight after construction. The first three fields are each built from the one before, so their
// order must stay.
struct HeaderScreen {
    std::shared_ptr<ui::ViewController> screen = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::NavigationController> nav = std::make_shared<ui::NavigationController>(screen);
    ui::KitHarness harness{nav};
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>();
    std::shared_ptr<TNStretchyHeaderView> header;

    HeaderScreen() {
        table->setFrame({0, 0, 375, 812});
        screen->view()->addSubview(table);
        // The factory makes setup build the derived class. The static cast below relies on this,
        // since nothing checks that cast at run time.
        setupStretchyHeaderView(
            *table,
            [](auto size, double d, const auto& vc, unsigned p) {
                return StretchyHeaderView::newWithSize<TNStretchyHeaderView>(size, d, vc, p);
            },
            {0, 0}, 0, screen, StretchyHeaderView::kHeaderPositionBelowBar, std::string());
        header = std::static_pointer_cast<TNStretchyHeaderView>(stretchyHeaderView(*table));
        header->layoutIfNeeded();
    }
    // A button's centre and right edge, from the strip's centre and right edge.
    double fromCentre(const TNStretchyHeaderView::ButtonPtr& b) {
        // Both terms are in the strip's coordinates, since a button's frame is measured in its
        // superview. A negative result lies left of the centre.
        return b->frame().midX() - header->commandStripView()->bounds().midX();
    }
    double fromRight(const TNStretchyHeaderView::ButtonPtr& b) {
        return header->commandStripView()->bounds().maxX() - b->frame().maxX();
    }
};

TEST(TNStretchyHeaderTest, ThePictureTakesTouchesOnlyForTheMembersTheDelegateImplements) {
    HeaderScreen s;
    auto plain = std::make_shared<Recorder>();
    s.header->setDelegate(plain);
    auto image = s.header->headerImageView();
    EXPECT_FALSE(s.header->tapGestureRecognizer());
    EXPECT_FALSE(image->isUserInteractionEnabled()) << "no member, no touches";

    auto tapper = std::make_shared<Recorder>();
    tapper->tapImage = true;
    s.header->setDelegate(tapper);
    ASSERT_TRUE(s.header->tapGestureRecognizer());
    EXPECT_EQ(image->gestureRecognizers().size(), 1u);
    EXPECT_TRUE(image->isUserInteractionEnabled());
    EXPECT_TRUE(s.harness.driver().tap(image).ok) << "driver";
    EXPECT_EQ(tapper->calls, std::vector<std::string>{"image"});

    s.header->setDelegate(plain);
    EXPECT_FALSE(s.header->tapGestureRecognizer());
    EXPECT_TRUE(image->gestureRecognizers().empty()) << "changing back removes the recogniser";
    EXPECT_FALSE(image->isUserInteractionEnabled());
}

TEST(TNStretchyHeaderTest, HoldingTheFingerOnThePictureReportsOneLongPress) {
    HeaderScreen s;
    auto presser = std::make_shared<Recorder>();
    presser->pressImage = true;
    s.header->setDelegate(presser);
    ASSERT_TRUE(s.header->longPressGestureRecognizer());
    // One hold passes through Began, Changed and Ended. The four calls together may add a single
    // entry, or a finger that moves slightly would report again and again.
    s.header->imageLongPressed(ui::GestureState::Began);
    s.header->imageLongPressed(ui::GestureState::Changed);
    s.header->imageLongPressed(ui::GestureState::Changed);
    s.header->imageLongPressed(ui::GestureState::Ended);
    EXPECT_EQ(presser->calls, std::vector<std::string>{"press"});
    auto image = s.header->headerImageView();
    // The driver's long press takes a point instead of a view, so the centre is first converted
    // out of the picture's own coordinates.
    const auto centre = image->convertPoint({image->bounds().midX(), image->bounds().midY()}, nullptr);
    EXPECT_TRUE(s.harness.driver().longPressAt(centre, 2.0).ok) << "driver";
    EXPECT_EQ(presser->calls.size(), 2u) << "a real hold through the driver reports once too";
}

TEST(TNStretchyHeaderTest, TheGroupsStandWhereTheyBelong) {
    HeaderScreen s;
    auto h = s.header;
    EXPECT_DOUBLE_EQ(h->commandStripHeight(), 0);
    // Neighbouring centres are 44 apart and the group is centred as a whole, so button i of n,
    // counted from 0, stands at (i - (n - 1) / 2.0) * 44. Three buttons give -44, 0 and 44; the
    // two added later give -22 and 22.
    h->addCenterButtons({h->playButton(), h->shuffleButton(), h->enqueueButton()});
    EXPECT_DOUBLE_EQ(h->commandStripHeight(), 52);
    EXPECT_DOUBLE_EQ(s.fromCentre(h->playButton()), -44);
    EXPECT_DOUBLE_EQ(s.fromCentre(h->shuffleButton()), 0);
    EXPECT_DOUBLE_EQ(s.fromCentre(h->enqueueButton()), 44);
    EXPECT_DOUBLE_EQ(h->playButton()->frame().maxY(), h->commandStripView()->bounds().maxY() - 2);
    ASSERT_TRUE(h->centerCommandSeparatorView()->superview() == h->commandStripView());

    // The right group fills from the edge inwards in the order given: the first button ends 8 from
    // the edge and the second 8 + 44 = 52 from it.
    h->addRightButtons({h->contextMenuButton(), h->starringButton()});
    EXPECT_DOUBLE_EQ(s.fromRight(h->contextMenuButton()), 8);
    EXPECT_DOUBLE_EQ(s.fromRight(h->starringButton()), 52);
    h->addLeftButtons({h->infoButton()});
    EXPECT_DOUBLE_EQ(h->infoButton()->frame().minX(), 8);

    h->removeAllButtons();
    h->addCenterButtons({h->playButton(), h->shuffleButton()});
    EXPECT_DOUBLE_EQ(s.fromCentre(h->playButton()), -22);
    EXPECT_DOUBLE_EQ(s.fromCentre(h->shuffleButton()), 22);

    // The text sits 8 points above the strip, and follows it down when commands go off.
    h->infoLabel()->setText("Granite");
    h->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(h->infoLabel()->frame().maxY(), h->bounds().height() - 52 - 8);
    // Switching touches off takes the strip's height from 52 to 0. In a header 375 high the
    // label's bottom moves from 315 to 367, and the gap of 8 remains.
    h->setUserInteractionEnabled(false);
    h->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(h->commandStripHeight(), 0);
    EXPECT_DOUBLE_EQ(h->infoLabel()->frame().maxY(), h->bounds().height() - 8);
}

TEST(TNStretchyHeaderTest, RemovingAllButtonsKeepsTheSeparatorAndHeightAndMakesButtonsAnew) {
    HeaderScreen s;
    auto h = s.header;
    EXPECT_FALSE(h->haveContextMenuButton()) << "not until it is asked for";
    // Holding the old button keeps its address in use, so the comparison at the end cannot meet a
    // new button allocated in the same place.
    auto options = h->contextMenuButton();
    EXPECT_TRUE(h->haveContextMenuButton());
    h->addCenterButtons({h->playButton()});
    auto separator = h->centerCommandSeparatorView();
    h->removeAllButtons();
    EXPECT_FALSE(h->haveContextMenuButton());
    EXPECT_TRUE(separator->superview() == h->commandStripView()) << "the separator stays";
    EXPECT_DOUBLE_EQ(h->commandStripHeight(), 52);
    EXPECT_EQ(h->commandStripView()->subviews().size(), 1u);
    EXPECT_NE(h->contextMenuButton(), options) << "a removed button is made anew";
}

TEST(TNStretchyHeaderTest, DisablingTintsOnceAndEnablingRestoresWhite) {
    HeaderScreen s;
    auto radio = s.header->radioButton();
    // Images are compared by pointer: the first disabling must replace this one, and the second
    // must leave the dimmed one in place, or repeated calls would tint a picture that is already
    // tinted.
    auto white = radio->imageView()->image();
    ASSERT_TRUE(white);
    s.header->setStateForButton(radio, false);
    EXPECT_FALSE(radio->isEnabled());
    auto dimmed = radio->imageView()->image();
    EXPECT_NE(dimmed, white);
    s.header->setStateForButton(radio, false);
    EXPECT_EQ(radio->imageView()->image(), dimmed) << "an already disabled button is not tinted again";
    s.header->setStateForButton(radio, true);
    EXPECT_TRUE(radio->isEnabled());
    const auto& bitmap = radio->imageView()->image()->bitmap();
    ASSERT_FALSE(bitmap.empty());
    // Every visible pixel of the restored image is white again.
    bool sawInk = false;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            auto px = bitmap.colorAt(x, y);
            // Mostly transparent pixels, such as the background and soft edges, carry no
            // dependable colour, so only those at least half opaque are judged.
            if (px.alpha() < 0.5) continue;
            sawInk = true;
            EXPECT_GT(px.whiteLevel(), 0.95) << x << "," << y;
        }
    // Without this an image with no opaque pixel would pass the loop without a single comparison.
    EXPECT_TRUE(sawInk);
    s.header->setStateForButton(nullptr, false);  // no button: nothing
}

TEST(TNStretchyHeaderTest, TheListTypeButtonHasAnImageOnlyOnceConfigured) {
    HeaderScreen s;
    s.header->configureDataSourceSelectorButtonWithImageNamed("Az");
    // Configuring before the button exists has no lasting effect: the button is not made, and when
    // it is made later it starts without an image. The call has to follow the button's creation to
    // take hold.
    EXPECT_FALSE(s.header->existingButton(HeaderCommand::DataSourceSelector)) << "configuring does not make it";
    auto selector = s.header->dataSourceSelectorButton();
    EXPECT_FALSE(selector->currentImage());
    EXPECT_EQ(selector->accessibilityLabel(), "Choose List Type");
    s.header->configureDataSourceSelectorButtonWithImageNamed("Az");
    EXPECT_TRUE(selector->currentImage());
}

TEST(TNStretchyHeaderTest, ButtonsReportTheirOwnMemberAndShowTheSelectedImage) {
    HeaderScreen s;
    auto d = std::make_shared<Recorder>();
    s.header->setDelegate(d);
    s.header->addCenterButtons({s.header->playButton(), s.header->toggleSortOrderButton(), s.header->shuffleButton()});
    s.header->layoutIfNeeded();
    EXPECT_TRUE(s.harness.driver().tap(s.header->playButton()).ok) << "driver";
    EXPECT_TRUE(s.harness.driver().tap(s.header->toggleSortOrderButton()).ok) << "driver";
    // Recorder does not override the shuffle member, so the tap itself succeeds and the list below
    // holds only play and sort.
    EXPECT_TRUE(s.harness.driver().tap(s.header->shuffleButton()).ok) << "a member left at its default does nothing";
    EXPECT_EQ(d->calls, (std::vector<std::string>{"play", "sort"}));
    auto sort = s.header->toggleSortOrderButton();
    auto normal = sort->currentImage();
    sort->setSelected(true);
    EXPECT_NE(sort->currentImage(), normal) << "the selected look is its own picture";
    EXPECT_EQ(sort->accessibilityLabel(), "Toggle sort order");
}

}  // namespace
}  // namespace tonaric

namespace tonaric {
namespace {

// Lines of a label's text at its width, by the height each line adds.
int linesOf(const platform::graphics::AttributedString& text, double width) {
    // The first character alone gives the height of one line, and the whole height divided by it
    // gives the count: 58 over 29 would be 2. This holds only for text that is not empty and has a
    // single font, so the test passes just the title.
    ui::Label probe;
    probe.setNumberOfLines(0);
    probe.setAttributedText(text.attributedSubstring({0, 1}));
    const double line = probe.sizeThatFits({width, 1e9}).height;
    probe.setAttributedText(text);
    return static_cast<int>(std::lround(probe.sizeThatFits({width, 1e9}).height / line));
}

// A title of ninety characters ends in an ellipsis after its second line, and the artist and
// the counts under it stay whole; a title that fits stays as it is; the text's height at a
// width is what the header needs to show it above the strip.
TEST(TNStretchyHeaderTest, ALongTitleTakesTwoLinesAndLeavesTheLinesUnderIt) {
    HeaderScreen s;
    auto label = s.header->infoLabel();
    s.header->addCenterButtons({s.header->playButton()});
    const std::string longTitle = "A Very Long Album Title That Goes On And On Past Any Reasonable Length For One Record Sleeve";
    // The title is a paragraph of its own in bold 24, ended by a newline, with two lines in 15
    // under it. The checks find the title's end by that first newline.
    auto text = [](const std::string& title) {
        platform::graphics::AttributedString t(title + "\n", {platform::graphics::Font::boldSystemFont(24), std::nullopt, std::nullopt});
        t.append("The Extraordinarily Long-Named Orchestra\n1999, 3 tracks, 10:00, Rock",
                 {platform::graphics::Font::systemFont(15), std::nullopt, std::nullopt});
        return t;
    };
    for (double width : {375.0, 320.0}) {
        SCOPED_TRACE(width);
        s.table->setFrame({0, 0, width, 812});
        transitionStretchyHeaderViewToSize(*s.table, {width, std::min(width, 375.0)});
        // The text is set afresh for each width, because the pass before leaves a shortened title
        // in the label.
        label->setAttributedText(text(longTitle));
        s.header->layoutStrip();
        const std::string shown = label->attributedText().string();
        const auto firstBreak = shown.find('\n');
        ASSERT_NE(firstBreak, std::string::npos);
        const std::string title = shown.substr(0, firstBreak);
        EXPECT_NE(title, longTitle);
        // The size of a std::string is in bytes, and the ellipsis takes three in UTF-8. The last
        // three bytes must be the ellipsis and the rest the start of the full title.
        EXPECT_EQ(title.substr(title.size() - 3), "\u2026") << title;
        EXPECT_EQ(longTitle.rfind(title.substr(0, title.size() - 3), 0), 0u) << "the title's start: " << title;
        EXPECT_EQ(shown.substr(firstBreak), "\nThe Extraordinarily Long-Named Orchestra\n1999, 3 tracks, 10:00, Rock");
        const double textWidth = label->frame().width();
        // Ranges of the attributed text count characters, where the ellipsis is one and not three.
        // With 40 plain letters before it the title has 43 bytes but 41 characters, hence the
        // minus 2.
        EXPECT_EQ(linesOf(label->attributedText().attributedSubstring({0, title.size() - 2}), textWidth), 2);
        EXPECT_GE(label->frame().y(), 0) << "all of it inside the header";
        // From top to bottom: a margin of 8, the text, a gap of 8 and the strip's 52.
        EXPECT_NEAR(s.header->heightForContentAtWidth(width), 8 + label->frame().height() + 8 + 52, 0.5);
    }
    // Where two lines hold it, the long title stays whole.
    s.table->setFrame({0, 0, 812, 375});
    transitionStretchyHeaderViewToSize(*s.table, {812, 187});
    label->setAttributedText(text(longTitle));
    s.header->layoutStrip();
    // Taking one character more than the title brings in the newline, so a title with anything cut
    // or added fails.
    EXPECT_EQ(label->attributedText().string().substr(0, longTitle.size() + 1), longTitle + "\n");
    // A short title is left whole, also after a long one.
    label->setAttributedText(text("First Light"));
    s.header->layoutStrip();
    EXPECT_EQ(label->attributedText().string(), "First Light\nThe Extraordinarily Long-Named Orchestra\n1999, 3 tracks, 10:00, Rock");
    // Its own side inset keeps the text from a corner's button.
    s.header->setInfoSideInset(48);
    EXPECT_EQ(label->frame().x(), 48);
    EXPECT_EQ(label->frame().maxX(), s.header->bounds().width() - 48);
}

}  // namespace
}  // namespace tonaric
