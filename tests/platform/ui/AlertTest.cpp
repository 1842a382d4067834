/*
 * Presents alerts and action sheets from the root controller of a KitHarness and checks their
 * windows, texts, colours and handlers. present() answers an optional error, so ASSERT_FALSE on it
 * means the alert was accepted. Animated changes are finished by the driver's settle(), and
 * buttons are pressed either with raw touches or by title through answerAlert(). Appearance and
 * the kit log are shared by the whole process, so the tests that depend on them clear them first.
 */
#include <gtest/gtest.h>

#include "platform/graphics/KitLog.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"

using namespace platform::ui;

TEST(AlertTest, AnAlertShowsInItsOwnWindowCanBeRetitledAndRunsItsHandlerOnce) {
    KitHarness kit;
    std::vector<std::string> ran;
    auto sheet = AlertController::make("Server login failed", std::nullopt, AlertControllerStyle::ActionSheet);
    sheet->addAction({"OK", AlertActionStyle::Cancel, [&](const AlertAction& a) { ran.push_back(a.title); }});
    ASSERT_FALSE(kit.root()->present(sheet, true));
    // The sheet was presented animated; the windows are looked at only once that has come to rest.
    kit.driver().settle();

    // Its window lies over the app's, at the alert level; the app's window stays key.
    auto windows = Application::shared().windows();
    // The app's window and the alert's. The topmost comes last, which is why back() is the
    // alert's.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows.back()->windowLevel(), kWindowLevelAlert);
    EXPECT_TRUE(kit.window().isKeyWindow());
    EXPECT_EQ(kit.driver().alertTitles(), std::vector<std::string>{"Server login failed"});
    EXPECT_TRUE(kit.driver().find(ViewQuery::text("Server login failed")));
    // The screen below takes no touches while the alert shows.
    EXPECT_EQ(kit.driver().windowAt({10, 100}), windows.back());

    sheet->setTitle("Server not found\nUnable to communicate or find server at the configured address.");
    // The old text must be gone: the title on screen is replaced while the sheet shows, without
    // presenting it again.
    EXPECT_FALSE(kit.driver().find(ViewQuery::text("Server login failed")));
    auto title = kit.driver().find(ViewQuery::text(*sheet->alertTitle()));
    ASSERT_TRUE(title);
    // The line break in the new title alone makes two lines; a narrow card may wrap it into more.
    EXPECT_GE(static_cast<Label&>(*title).textLayout().lines.size(), 2u);

    // Two quick taps on the button: the handler runs once, after the sheet went away.
    auto button = sheet->buttonForAction(0);
    ASSERT_TRUE(button);
    // Taken once before the taps, in the window's coordinates, so both taps land on the same spot
    // even if the first one starts moving the sheet.
    Point p = button->frameInWindow().center();
    // Nothing settles between the two rounds, so the second tap arrives while the first one's
    // dismissal is still under way.
    for (int i = 0; i < 2; ++i) {
        windows.back()->touchesBegan({{1, p}});
        windows.back()->touchesEnded({{1, p}});
    }
    // The tap only starts the dismissal. The handler waits for its end, so that it can present
    // something else from a controller that is free again.
    EXPECT_TRUE(ran.empty());
    kit.driver().settle();
    EXPECT_EQ(ran, std::vector<std::string>{"OK"});
    EXPECT_FALSE(kit.root()->presentedViewController());
    EXPECT_EQ(Application::shared().windows().size(), 1u);
    EXPECT_TRUE(kit.driver().alertTitles().empty());
}

// An alert shows in a window of its own, which would give it the system's light look over a
// night screen: it takes the app's alert style, and its cards, texts and hairlines that style's
// colours, the texts standing out from the card.
TEST(AlertTest, AnAlertWearsTheAppsAlertStyle) {
    struct Case {
        // Empty means the app chose no alert style; the first row expects the light look then.
        std::optional<UserInterfaceStyle> appStyle;
        AlertControllerStyle style;
        bool dark;
    };
    const Case cases[] = {
        {std::nullopt, AlertControllerStyle::ActionSheet, false},
        {UserInterfaceStyle::Dark, AlertControllerStyle::ActionSheet, true},
        {UserInterfaceStyle::Dark, AlertControllerStyle::Alert, true},
        {UserInterfaceStyle::Light, AlertControllerStyle::ActionSheet, false},
    };
    auto luminance = [](const platform::graphics::Color& c) { return c.perceptiveLuminance(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dark ? "dark " : "light ") + (c.style == AlertControllerStyle::Alert ? "alert" : "sheet"));
        KitHarness kit;
        // A failed ASSERT leaves the test before the reset at the end of the loop, so each round
        // also starts with one. Otherwise a dark style could leak in from elsewhere.
        Appearance::reset();
        Appearance::shared().alertInterfaceStyle = c.appStyle;
        auto alert = AlertController::make("Confirm Clear Download Queue?", "Two tracks wait.", c.style);
        alert->addAction({"Clear", AlertActionStyle::Destructive, nullptr});
        alert->addAction({"Cancel", AlertActionStyle::Cancel, nullptr});
        ASSERT_FALSE(kit.root()->present(alert, false));
        kit.driver().settle();
        EXPECT_EQ(alert->view()->effectiveUserInterfaceStyle() == UserInterfaceStyle::Dark, c.dark);
        auto title = kit.driver().find(ViewQuery::text("Confirm Clear Download Queue?"));
        auto message = kit.driver().find(ViewQuery::text("Two tracks wait."));
        ASSERT_TRUE(title && message);
        // The labels are expected to sit directly in the card, so the title's superview is the
        // view whose background they have to stand out from.
        auto card = title->superview();
        ASSERT_TRUE(card);
        const double cardLight = luminance(*card->backgroundColor());
        EXPECT_EQ(cardLight < 0.5, c.dark) << "the card";
        // The distance counts in either direction, so one limit serves both looks: on a dark card
        // of 0.1 a text must be lighter than 0.5, on a light card of 0.9 darker than 0.5.
        for (const auto& text : {title, message})
            EXPECT_GT(std::abs(luminance(static_cast<Label&>(*text).textColor()) - cardLight), 0.4) << static_cast<Label&>(*text).text();
        Appearance::reset();
    }
}

TEST(AlertTest, TheDriverAnswersAlertsByTitleAndNamesWhatIsThereWhenItCannot) {
    KitHarness kit;
    bool deleted = false;
    auto alert = AlertController::make("Really delete?", "anna @ Home", AlertControllerStyle::Alert);
    alert->addAction({"Delete", AlertActionStyle::Destructive, [&](const AlertAction&) { deleted = true; }});
    alert->addAction({"Cancel", AlertActionStyle::Default, nullptr});
    ASSERT_FALSE(kit.root()->present(alert, true));

    auto noAlert = kit.driver().answerAlert("Delete", "Reset equalizer to default");
    EXPECT_FALSE(noAlert.ok);
    // A failed answer lists what is on screen, so a failing script shows at once whether the title
    // was misspelt or the alert never came.
    EXPECT_EQ(noAlert.error, "no alert titled \"Reset equalizer to default\" is on screen (alerts: \"Really delete?\")");
    auto noAction = kit.driver().answerAlert("Remove", "Really delete?");
    EXPECT_FALSE(noAction.ok);
    EXPECT_EQ(noAction.error, "the alert \"Really delete?\" has no action \"Remove\" (actions: \"Delete\", \"Cancel\")");
    // An answer that names the wrong alert or action must not press anything.
    EXPECT_FALSE(deleted);

    EXPECT_TRUE(kit.driver().answerAlert("Delete", "Really delete?"));
    // No settle() is needed here: answerAlert() returns after the handler has run, unlike the raw
    // touches in the first test.
    EXPECT_TRUE(deleted);
    auto none = kit.driver().answerAlert("Delete");
    EXPECT_EQ(none.error, "no alert is on screen");
}

TEST(AlertTest, AnAnchorlessActionSheetOnARegularWidthScreenIsRefused) {
    KitHarness kit(nullptr, ScreenConfiguration::padPortrait());
    // Builds a new sheet for each call, so the attempt with an anchor does not reuse the one that
    // was refused.
    auto make = [] {
        auto sheet = AlertController::make("Confirm Clear Audio Cache?", std::nullopt, AlertControllerStyle::ActionSheet);
        sheet->addAction({"Cancel", AlertActionStyle::Cancel, nullptr});
        sheet->addAction({"Clear cache", AlertActionStyle::Destructive, nullptr});
        return sheet;
    };
    // Drops messages left by earlier tests, so that the single message counted below is the one
    // from this refusal.
    platform::clearRecentKitLogMessages();
    auto error = kit.root()->present(make(), true);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kPresentationErrorDomain);
    EXPECT_EQ(error->code, 5);
    ASSERT_EQ(platform::recentKitLogMessages().size(), 1u);
    EXPECT_NE(platform::recentKitLogMessages()[0].find("needs a source view"), std::string::npos);
    // A refusal leaves nothing behind: no presented controller and no extra window, so the root
    // can present again right away.
    EXPECT_FALSE(kit.root()->presentedViewController());
    EXPECT_EQ(Application::shared().windows().size(), 1u);

    // With an anchor it shows as a popover next to it. An alert needs none.
    auto anchor = std::make_shared<View>(Rect(600, 300, 100, 40));
    kit.root()->view()->addSubview(anchor);
    auto sheet = make();
    // The anchor has to be set before present(), which refuses the sheet without one on this
    // screen.
    sheet->popoverAnchor().sourceView = anchor;
    ASSERT_FALSE(kit.root()->present(sheet, false));
    kit.driver().settle();
    auto card = kit.driver().find(ViewQuery::ofClass("AlertView"));
    ASSERT_TRUE(card);
    // The anchor covers y 300 to 340, so the card begins 8 points below it. Its middle is that of
    // the anchor: 600 + 100 / 2 = 650.
    EXPECT_EQ(card->frameInWindow().minY(), 348);
    EXPECT_NEAR(card->frameInWindow().midX(), 650, 0.01);
    // Takes the sheet away first, since a controller that is already presenting refuses a second
    // one.
    EXPECT_TRUE(kit.driver().answerAlert("Cancel"));

    auto alert = AlertController::make("Reset equalizer to default", std::nullopt, AlertControllerStyle::Alert);
    alert->addAction({"OK", AlertActionStyle::Default, nullptr});
    EXPECT_FALSE(kit.root()->present(alert, false));
    EXPECT_TRUE(kit.driver().answerAlert("OK"));
}
