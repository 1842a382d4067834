// The app's toasts: one option builder decides every banner's look, lines and time.
#include "Themes/ToastMessages.h"

#include <gtest/gtest.h>

#include "Themes/BuiltInThemes.h"
#include "Themes/TNTheme.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"

namespace tonaric {
namespace {

using platform::graphics::Color;
using platform::graphics::Font;
using platform::ui::KitHarness;
using platform::ui::ScreenConfiguration;
using platform::ui::ToastOptions;
using platform::ui::ToastPresenter;
using platform::ui::ViewQuery;

using Text = std::optional<std::string>;

// Toasts without an error look take their background from the active theme, so a theme has to be
// active before any of them is made.
struct ToastFixture : ::testing::Test {
    void SetUp() override { TNTheme::setActiveTheme(std::make_shared<TNDefaultTheme>()); }
    // The presenter and the active theme are both process-wide. Resetting the presenter keeps a
    // toast still showing or waiting in one test from turning up in the next.
    void TearDown() override {
        ToastPresenter::shared().reset();
        TNTheme::setActiveTheme(nullptr);
    }
};

// An unset line and an empty one are different results here: std::nullopt means the banner has no
// such line, while "" is a line without characters. The expected values keep the two apart.
struct LineCase {
    const char* what;
    Text title, subTitle;
    bool sideways;
    Text text, subtitle;  // what the banner shows
};

TEST_F(ToastFixture, UprightTheTitleIsAboveTheMessageAndSidewaysBothShareOneLine) {
    // Upright, the title goes to text and the message to subtitle, and an empty message counts as
    // none. Sideways, both go to text with one space between them: "Failed to play" and "Song"
    // give "Failed to play Song". If either part is empty no space is added, so "Wake-on-LAN" has
    // none trailing. With nothing to show, sideways still gives an empty text where upright gives
    // no text.
    const LineCase cases[] = {
        {"a message alone, upright", std::nullopt, "Added", false, std::nullopt, "Added"},
        {"a message alone, sideways", std::nullopt, "Added", true, "Added", std::nullopt},
        {"title and message, upright", "Failed to play", "Song", false, "Failed to play", "Song"},
        {"title and message, sideways", "Failed to play", "Song", true, "Failed to play Song", std::nullopt},
        {"an empty message, upright", "Wake-on-LAN", "", false, "Wake-on-LAN", std::nullopt},
        {"an empty message, sideways", "Wake-on-LAN", "", true, "Wake-on-LAN", std::nullopt},
        {"an empty title, sideways", "", "Server is offline.", true, "Server is offline.", std::nullopt},
        {"nothing at all, sideways", std::nullopt, std::nullopt, true, "", std::nullopt},
        {"nothing at all, upright", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The builder is not told the orientation, so the harness with the right screen must exist
        // before the options are made. A new one for each case keeps the orientations from mixing.
        KitHarness kit(nullptr, c.sideways ? ScreenConfiguration::phoneLandscape() : ScreenConfiguration::phonePortrait());
        const auto options = createToastOptionsWithTitle(c.title, c.subTitle, 1, false);
        EXPECT_EQ(options.text, c.text);
        EXPECT_EQ(options.subtitle, c.subtitle);
    }
}

TEST_F(ToastFixture, EveryToastHasTheSameBannerAndTheLooksDifferInColourAndTime) {
    KitHarness kit;
    const auto error = createToastOptionsWithTitle("Title", "Message", 0.1, true);
    EXPECT_EQ(error.kind, ToastOptions::Kind::NavigationBar);
    EXPECT_EQ(error.presentation, 0);
    EXPECT_FALSE(error.underStatusBar);
    EXPECT_EQ(error.alignment, platform::ui::TextAlignment::Center);
    EXPECT_EQ(error.textFont, Font::systemFont(15));
    // The message is the more prominent line, bold at 18 against the title's plain 15, because a
    // message shown alone also lands in the subtitle.
    EXPECT_EQ(error.subtitleFont, Font::boldSystemFont(18));
    EXPECT_EQ(error.padding, 4);
    EXPECT_EQ(error.animationIn, 0);
    EXPECT_EQ(error.directionOut, 0);
    EXPECT_TRUE(error.dismissOnTap);
    EXPECT_EQ(error.backgroundColor, Color::redColor());
    EXPECT_EQ(error.duration, 0.5) << "a shorter time is raised to half a second";
    // Half a second is a lower limit and not a fixed time: 0.1 becomes 0.5, but 5 stays 5.
    EXPECT_EQ(createToastOptionsWithTitle("Title", "Message", 5, true).duration, 5);
    EXPECT_EQ(createToastOptionsWithTitle("Title", "Message", 1, false).backgroundColor,
              TNTheme::activeTheme()->tintColor());

    auto& presenter = ToastPresenter::shared();
    showErrorMessageWithTitle("Failed", "Song", 0.1);
    ASSERT_TRUE(presenter.currentOptions());
    EXPECT_EQ(presenter.currentOptions()->duration, 0.5);
    // Toasts wait their turn, so without a reset currentOptions would still describe the first
    // toast when the next one is checked.
    presenter.reset();
    showLongSuccessMessageWithTitle("Done", "Saved");
    EXPECT_EQ(presenter.currentOptions()->duration, kToastLongSeconds);
    EXPECT_NE(presenter.currentOptions()->backgroundColor, Color::redColor());
    presenter.reset();
    showMiniErrorMessage("Server/user already used");
    EXPECT_EQ(presenter.currentOptions()->backgroundColor, Color::redColor());
    EXPECT_EQ(presenter.currentOptions()->duration, 0.5);
    // A mini message has no title, so on an upright screen its words are in the subtitle and text
    // stays unset.
    EXPECT_FALSE(presenter.currentOptions()->text);
}

TEST_F(ToastFixture, AMiniMessageIsOneBoldLineOnTheTintAndGoesAfterHalfASecond) {
    KitHarness kit;
    showMiniMessage("Added to the queue");
    auto banner = kit.driver().find(ViewQuery::ofClass("ToastView"));
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->backgroundColor(), TNTheme::activeTheme()->tintColor());
    EXPECT_EQ(banner->frame().height(), 88) << "navigation-bar height below the status bar";
    // Without a title there is no second label, so the one subview must be the message.
    ASSERT_EQ(banner->subviews().size(), 1u);
    auto line = std::dynamic_pointer_cast<platform::ui::Label>(banner->subviews()[0]);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), "Added to the queue");
    EXPECT_EQ(line->font(), Font::boldSystemFont(18));
    // The toast animates neither in nor out for longer than its own time: after 0.5 seconds the
    // presenter is idle.
    ASSERT_TRUE(kit.driver().advance(0.5));
    EXPECT_FALSE(ToastPresenter::shared().isShowing());
}

TEST_F(ToastFixture, TheTintIsReadWhenAToastIsMadeSoABannerOnScreenKeepsItsOwn) {
    KitHarness kit;
    const Color day = TNTheme::activeTheme()->tintColor();
    showSuccessMessageWithTitle("Queued", "Album");
    showSuccessMessageWithTitle("Queued", "Song");  // waits for the first
    TNTheme::setActiveTheme(std::make_shared<TNDarkTheme>());
    const Color night = TNTheme::activeTheme()->tintColor();
    // If both themes had the same tint, the comparisons below could not tell an old banner from a
    // new one.
    ASSERT_NE(day, night);
    // Three toasts are now lined up: one showing and one waiting, both made by day, and this one
    // made by night.
    showSuccessMessageWithTitle("Queued", "Artist");
    auto banner = kit.driver().find(ViewQuery::ofClass("ToastView"));
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->backgroundColor(), day);
    // Each half second ends one toast and brings up the next: the second, still in the day tint,
    // at 0.5, and the third, in the night tint, at 1.0.
    ASSERT_TRUE(kit.driver().advance(0.5));
    EXPECT_EQ(ToastPresenter::shared().currentOptions()->backgroundColor, day) << "made before the change";
    ASSERT_TRUE(kit.driver().advance(0.5));
    EXPECT_EQ(ToastPresenter::shared().currentOptions()->backgroundColor, night);
}

}  // namespace
}  // namespace tonaric
