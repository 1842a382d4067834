// How the now-playing screen looks in the day and the dark themes, and how it lays itself out
// on the kit's screens, upright and sideways.
#include "PlayerScreenFixture.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceSettings.h"

namespace tonaric::test {
namespace {

namespace ui = platform::ui;

using NowPlayingAppearance = PlayerScreenFixture;

// Switches one living screen through three themes and reads the views after each, so it covers the
// change of theme and not just the first look.
TEST_F(NowPlayingAppearance, DarkAndLightThemesBlurGradientAndStatusBar) {
    launch();
    if (HasFatalFailure()) return;
    showScreen();
    auto& s = view();
    // Without a cover the theme's full-size placeholder shows, blurred behind everything.
    ASSERT_TRUE(s.backgroundImageView) << "made when the cover's image was first set";
    EXPECT_EQ(s.subviews().front(), s.backgroundImageView) << "behind everything";
    EXPECT_EQ(s.backgroundImageView->image(), screen->coverArtPlaceholderImage());
    ASSERT_TRUE(s.blurEffectView);

    // The order matters: the light theme stands between two dark ones, so blur, end alpha and
    // status bar differ at each step from one case to the next, and a value left over from the
    // previous theme shows up as a failure.
    struct Case {
        std::shared_ptr<TNTheme> theme;
        ui::BlurEffectStyle blur;
        double endAlpha;
        ui::StatusBarStyle statusBar;
    } cases[] = {
        {std::make_shared<TNPureBlackTheme>(), ui::BlurEffectStyle::Dark, 0.9, ui::StatusBarStyle::LightContent},
        {std::make_shared<TNDefaultTheme>(), ui::BlurEffectStyle::ExtraLight, 0.5, ui::StatusBarStyle::Default},
        {std::make_shared<TNDarkTheme>(), ui::BlurEffectStyle::Dark, 0.9, ui::StatusBarStyle::LightContent},
    };
    // Taken before the loop because showing the screen may already have laid the slider out; the
    // check afterwards looks at the difference.
    const int layoutsBefore = s.progressSlider->themeLayouts();
    for (const auto& c : cases) {
        TNThemeManager::shared()->activateTheme(c.theme);
        // The theme's change is given time to reach the views before any of them is read.
        harness.driver().settle();
        const std::string name = c.theme->className();
        // Reads the tint set on the slider itself, which a tint merely inherited from the view
        // above would not satisfy.
        EXPECT_EQ(s.volumeSlider->ownTintColor(), c.theme->tintColor()) << name << ": the volume slider takes the tint";
        EXPECT_EQ(s.blurEffectView->effect(), c.blur) << name;
        ASSERT_TRUE(s.backgroundGradientLayer) << name;
        EXPECT_EQ(s.backgroundGradientLayer->superview(), s.backgroundGradientView) << name;
        // The gradient is replaced at a change of theme. If new ones were stacked on the old, the
        // count would grow with each case and the fades would add up.
        EXPECT_EQ(s.backgroundGradientView->subviews().size(), 1u) << name << ": the old gradient went";
        const auto& gradient = s.backgroundGradientLayer->layer().gradient;
        ASSERT_TRUE(gradient) << name;
        ASSERT_EQ(gradient->colors.size(), 2u);
        // Both ends use the cell background's own colour and differ in alpha alone, so the fade
        // keeps its hue all the way: from nothing to 0.9 in the dark themes and to 0.5 in the
        // light one.
        EXPECT_EQ(gradient->colors[0], c.theme->cellBackgroundColor().withAlpha(0)) << name;
        EXPECT_EQ(gradient->colors[1], c.theme->cellBackgroundColor().withAlpha(c.endAlpha)) << name;
        // Points are in units of the layer's size, so (0.5, 0) to (0.5, 1) runs straight down the
        // middle from top to bottom.
        EXPECT_EQ(gradient->startPoint, (ui::Point{0.5, 0}));
        EXPECT_EQ(gradient->endPoint, (ui::Point{0.5, 1}));
        EXPECT_EQ(screen->preferredStatusBarStyle(), c.statusBar) << name;
        EXPECT_EQ(s.tintColor(), c.theme->tintColor()) << name;
        EXPECT_EQ(s.currentTimeLabel->textColor(), c.theme->nowPlayingSecondaryTintColor()) << name;
        // The normal state carries the pause picture and the selected state the play picture, and
        // the names stay the same in the three themes.
        EXPECT_EQ(s.togglePlayingButton->imageNameForState(ui::kControlStateNormal), "NewPauseButton");
        EXPECT_EQ(s.togglePlayingButton->imageNameForState(ui::kControlStateSelected), "NewPlayButton");
    }

    // One layout for each of the three cases; adding a theme to the table means raising this
    // number.
    EXPECT_EQ(s.progressSlider->themeLayouts(), layoutsBefore + 3) << "the progress slider lays out after each change";
    // The sliders' tracks: the progress one 4 points high along its container, the volume one
    // 2 points high, 4 above where the kit's slider puts it.
    const ui::Rect bounds{0, 0, 200, 34};
    // The width comes from the container and not from the 200 points passed in, so the result
    // follows the real layout of the screen.
    EXPECT_EQ(s.progressSlider->trackRectForBounds(bounds),
              ui::Rect(2, 0, s.progressControlsContainer->bounds().width(), 4));
    // The qualified call skips the volume slider's own override and gives the kit's rectangle,
    // from which the expected one is worked out: same x and width, y less 4, height 2.
    const ui::Rect plain = s.volumeSlider->Slider::trackRectForBounds(bounds);
    EXPECT_EQ(s.volumeSlider->trackRectForBounds(bounds), ui::Rect(plain.x(), plain.y() - 4, plain.width(), 2));

    // The cover darkens under the title, whose text casts a soft shadow.
    const auto& cover = s.coverTextBackgroundGradient->layer().gradient;
    ASSERT_TRUE(cover);
    // A grey level of 0 is black, so these are three strengths of black: none, 0.2 and 0.5. With
    // the stops below, the upper 60 % of the cover stays clear and the darkening grows from there
    // to the bottom edge.
    EXPECT_EQ(cover->colors, (std::vector<ui::Color>{ui::Color::white(0, 0), ui::Color::white(0, 0.2), ui::Color::white(0, 0.5)}));
    EXPECT_EQ(cover->locations, (std::vector<double>{0.6, 0.8, 1.0}));
    EXPECT_EQ(s.coverTextBackgroundGradient->frame(), s.coverImageView->frame());
    EXPECT_EQ(s.whatsPlayingLabel->layer().shadowOpacity, 0.5);
    EXPECT_EQ(s.whatsPlayingLabel->layer().shadowRadius, 5.0);
    EXPECT_EQ(s.coverImageFrameView->layer().borderWidth, 1.0);
    EXPECT_EQ(s.coverImageFrameView->layer().borderColor, ui::Color::white(1, 0.2));
}

// Every button of the screen shows a picture (a name nobody drew would leave a blank space),
// and the toggles draw theirs in the tint of their look: the theme's tint when on, the screen's
// secondary tint when off.
TEST_F(NowPlayingAppearance, EveryButtonShowsAPictureInTheTintOfItsLook) {
    launch();
    if (HasFatalFailure()) return;
    // A list is set but not started: the buttons need tracks behind them, while playback would add
    // changes of its own.
    localPlayer()->setPlaylist(MusicPlaylist::playlistFor(nullptr, albumTracks({"Quarry", "Ledge"}, 100)));
    showScreen();
    auto& s = view();
    // The elements are converted to the base pointer by hand because a braced list in a range-for
    // needs one type throughout.
    for (const auto& theme : {std::shared_ptr<TNTheme>(std::make_shared<TNDefaultTheme>()),
                              std::shared_ptr<TNTheme>(std::make_shared<TNPureBlackTheme>())}) {
        TNThemeManager::shared()->activateTheme(theme);
        harness.driver().settle();
        const std::string name = theme->className();
        for (const auto& b : {s.prevButton, s.nextButton, s.togglePlayingButton, s.skipBackButton, s.skipForwardButton,
                              s.starringButton, s.contexMenuButton, s.audioRouteButton, s.repeatToggleButton,
                              s.shuffleToggleButton, s.gaplessCrossfadeToggleButton, s.equalizerButton, s.queueButton,
                              s.replayGainButton, s.aboutButton, s.sleepTimerButton}) {
            // Two separate checks, since a button can carry a name for which no picture exists:
            // the first catches a missing name, the second a name that leads to nothing.
            EXPECT_FALSE(b->currentImageName().empty()) << name << ": " << b->accessibilityIdentifier();
            EXPECT_TRUE(b->currentImage()) << name << ": " << b->accessibilityIdentifier() << " names \""
                                           << b->currentImageName() << "\" but shows nothing";
        }
        // Shuffle goes on for the first tint check and off again for the second, so the next theme
        // starts from the same state.
        screen->shuffleButtonClicked();
        harness.driver().settle();
        EXPECT_EQ(s.shuffleToggleButton->imageView()->tintColor(), s.tintColor()) << name << ": on";
        screen->shuffleButtonClicked();
        harness.driver().settle();
        // Four toggles that are off at this point, shuffle among them after its second click; they
        // share the screen's secondary tint.
        for (const auto& off : {s.shuffleToggleButton, s.replayGainButton, s.equalizerButton, s.sleepTimerButton})
            EXPECT_EQ(off->imageView()->tintColor(), screen->elementTint()) << name << ": " << off->accessibilityIdentifier();
    }
}

TEST_F(NowPlayingAppearance, TheTitleFollowsTheTextSize) {
    launch();
    if (HasFatalFailure()) return;
    auto tracks = albumTracks({"Quarry"}, 100);
    localPlayer()->setPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
    showScreen();
    // Reads the size from the text as it was laid out, not from a font setting. With no line or
    // run it gives 0, which the ASSERT on the first reading rejects, so the comparisons do not
    // rest on an empty title.
    auto titleFontSize = [&] {
        const auto& lines = view().whatsPlayingLabel->textLayout().lines;
        return lines.empty() || lines[0].runs.empty() ? 0.0 : lines[0].runs[0].font.pointSize();
    };
    const double before = titleFontSize();
    ASSERT_GT(before, 0);
    // The category belongs to the shared application, so the change reaches beyond this screen and
    // is put back below.
    ui::Application::shared().setPreferredContentSizeCategory(*ui::contentSizeCategoryNamed("accessibility-large"));
    harness.driver().settle();
    EXPECT_GT(titleFontSize(), before);
    // Going back to "large" has to give the very size measured at first. It shows that the size is
    // worked out from the category and not scaled up step by step, and it leaves the application
    // as it was.
    ui::Application::shared().setPreferredContentSizeCategory(*ui::contentSizeCategoryNamed("large"));
    harness.driver().settle();
    EXPECT_EQ(titleFontSize(), before);
}

// The screen's rows, in the view's coordinates.
std::vector<std::pair<std::string, ui::Rect>> rowsOf(NowPlayingView& s) {
    std::vector<std::pair<std::string, ui::Rect>> rows;
    for (const auto& v : {s.coverImageFrameView, s.progressControlsContainer, s.playerControlsContainer,
                          s.auxControlsContainer, s.volumeControlsContainer,
                          std::static_pointer_cast<ui::View>(s.audioRouteButton)}) {
        rows.emplace_back(v->accessibilityIdentifier(), v->convertRect(v->bounds(), &s));
    }
    // A next-up label counts as a row while it is shown; a hidden one takes part in no overlap.
    // With the six fixed rows, that makes six rows when neither label shows and seven when one
    // does.
    for (const auto& label : {s.whatsNextLabel, s.whatsNextLabelTallLayout})
        if (!label->isHidden()) rows.emplace_back(label->accessibilityIdentifier(), label->convertRect(label->bounds(), &s));
    return rows;
}

TEST_F(NowPlayingAppearance, EachScreenUprightAndSidewaysGetsItsConstantsAndNothingOverlaps) {
    launch();
    if (HasFatalFailure()) return;
    // What changes with orientation. An empty optional means the layout sets no such value, which
    // is different from a value of 0: the 390x844 screen sets its bottom to 0 sideways, while
    // 375x667 leaves it unset.
    struct Look {
        double buttonSize, rowHeight;
        std::optional<double> cover, bottom, leading;
        bool tallNextUp;
    };
    struct Case {
        const char* spec;
        const char* idiom;
        // Kept outside Look because it stays the same both ways up: 36 on the narrowest screen and
        // 42 on the others, while the height goes from 44 to 32 when most of them turn.
        double buttonWidth;
        Look upright, sideways;
    } cases[] = {
        {"375x667@2", "phone", 42, {44, 66, {}, {}, {}, false}, {32, 66, {}, {}, {}, false}},
        {"320x568@2", "phone", 36, {32, 66, {}, {}, {}, false}, {32, 66, 18, {}, {}, false}},
        {"390x844@3", "phone", 42, {44, 74, {}, -16, 0, true}, {32, 66, {}, 0, -44, false}},
        {"1024x1366@2", "pad", 42, {44, 66, {}, {}, {}, false}, {32, 66, {}, {}, {}, false}},
    };
    for (const auto& c : cases) {
        // A spec that cannot be read comes back without a value and with the problem in words,
        // which the ASSERT prints before the value is used.
        auto screenValue = ui::parseScreen(c.spec, c.idiom);
        ASSERT_TRUE(screenValue.value) << screenValue.problem;
        // The display is configured before the screen is shown, so the screen is built at its
        // proper size and not resized from the previous case's.
        ui::Screen::main().configure(*screenValue.value);
        showScreen();
        // Upright comes first and the same screen is then turned, so the sideways numbers also
        // prove that constants set for upright are replaced or cleared.
        for (bool sideways : {false, true}) {
            if (sideways) ui::Screen::main().configure(ui::rotatedScreen(ui::Screen::main().configuration()));
            harness.driver().settle();
            const Look& l = sideways ? c.sideways : c.upright;
            // Fetched inside the loop because the screen is dropped after each device, and a
            // reference kept from an earlier one would dangle.
            auto& s = view();
            const std::string what = std::string(c.spec) + (sideways ? " sideways" : " upright");
            EXPECT_EQ(s.bounds().size, ui::Screen::main().bounds().size) << what;
            EXPECT_EQ(s.layout.controlButtonSize, l.buttonSize) << what;
            EXPECT_EQ(s.repeatToggleButton->frame().width(), c.buttonWidth) << what;
            EXPECT_EQ(s.repeatToggleButton->frame().height(), l.buttonSize) << what;
            EXPECT_EQ(s.playerControlsContainer->frame().height(), l.rowHeight) << what;
            EXPECT_EQ(s.layout.coverImageLandscapeTop, l.cover) << what;
            EXPECT_EQ(s.layout.playerContentStackBottom, l.bottom) << what;
            EXPECT_EQ(s.layout.playerContentStackLeading, l.leading) << what;
            // The two next-up labels are checked apart: 390x844 upright shows the tall one,
            // sideways shows the one-line label, and the other upright screens show neither.
            EXPECT_EQ(!s.whatsNextLabelTallLayout->isHidden(), l.tallNextUp) << what;
            EXPECT_EQ(!s.whatsNextLabel->isHidden(), sideways) << what << ": the one-line next-up label sideways";
            // The spacing above the player is kept on the pad both ways up and hidden on the
            // phones.
            EXPECT_EQ(s.playerTopSpacingView->isHidden(), std::string(c.idiom) == "phone") << what;
            // Every row lies inside the view, and no two overlap.
            const auto rows = rowsOf(s);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const ui::Rect& r = rows[i].second;
                // Half a point of slack at the edges allows for positions rounded to the screen's
                // pixels.
                EXPECT_GE(r.minX(), -0.5) << what << " " << rows[i].first;
                EXPECT_GE(r.minY(), -0.5) << what << " " << rows[i].first;
                EXPECT_LE(r.maxX(), s.bounds().width() + 0.5) << what << " " << rows[i].first;
                EXPECT_LE(r.maxY(), s.bounds().height() + 0.5) << what << " " << rows[i].first;
                EXPECT_GT(r.height(), 0) << what << " " << rows[i].first;
                // Starting at i + 1 takes each pair once and keeps a row from being compared with
                // itself: six rows make 15 pairs, seven make 21.
                for (std::size_t j = i + 1; j < rows.size(); ++j)
                    EXPECT_FALSE(r.intersects(rows[j].second)) << what << ": " << rows[i].first << " and " << rows[j].first;
            }
            if (std::string(c.idiom) == "pad" && !sideways) {
                // A full-screen pad narrows its content to the middle: -0.23 of the long side.
                ASSERT_TRUE(s.layout.playerContentStackWidth);
                // The value is negative because it is taken off the view's width: 0.23 of 1366 is
                // 314.18, which leaves 1024 - 314.18 = 709.82 points for the content.
                EXPECT_DOUBLE_EQ(*s.layout.playerContentStackWidth, -0.23 * 1366);
                EXPECT_DOUBLE_EQ(s.playerContentStack->frame().width(), 1024 - 0.23 * 1366);
            }
        }
        // The screen is dismissed and settled before the fixture's pointer to it is released, so
        // the next device starts with nothing presented and no old layout to inherit.
        harness.root()->dismiss(false);
        harness.driver().settle();
        screen.reset();
    }
}

}  // namespace
}  // namespace tonaric::test
