// Every first screen a new user meets, in the day and the night theme, at two text sizes,
// upright and sideways: the page and its rows wear the theme, every text can be read on what
// is under it, the row titles have the text size's font, and everything stands on the screen.

#include "ServerScreensFixture.h"

#include <cmath>

#include "Themes/TNThemeManager.h"
#include "Themes/TextSizes.h"
#include "ViewControllers/Onboarding/OnboardingScenes.h"
#include "ViewControllers/Settings/ServerListForm.h"
#include "ViewControllers/Settings/ServerStatusViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DeviceSettings.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextField.h"

using namespace tonaric;
namespace ui = platform::ui;

namespace {

// What the checks need to know about one label. The pointer is borrowed from the view tree, so a
// record is good only while the controller's views stay alive, and the list is gathered again
// after each turn of the device.
struct LabelOnScreen {
    const ui::Label* label;
    ui::Color under;  // the colour of the nearest opaque view below it
    ui::Rect frame;   // in the window
};

// Walks the tree depth first. `under` is passed by value, so a view's background reaches its own
// subviews and never leaks to its siblings: in a white cell on a grey page, a clear label in the
// cell gets white, while one beside the cell gets grey. A hidden or nearly transparent view is
// skipped with everything inside it.
void collectLabels(const ui::View& view, std::optional<ui::Color> under, std::vector<LabelOnScreen>& out) {
    if (view.isHidden() || view.alpha() <= 0.01) return;
    // A background below 0.99 alpha keeps the inherited colour. This runs before the label check,
    // so a label with an opaque fill of its own is judged against that fill.
    if (auto bg = view.backgroundColor(); bg && bg->alpha() >= 0.99) under = *bg;
    if (view.isKindOfClass(ui::Label::kClassName)) {
        auto& label = static_cast<const ui::Label&>(view);
        // A label with no opaque view at or above it in the tree is left out, since there is no
        // known colour to compare its text with.
        if (!label.text().empty() && under) out.push_back({&label, *under, label.frameInWindow()});
    }
    for (const auto& sub : view.subviews()) collectLabels(*sub, under, out);
}

class ThemedScreens : public test::ThemedServerScreensFixture {
protected:
    // The text size category sits on the shared application and outlives the test, so it is put
    // back to the ordinary large size here.
    void TearDown() override {
        ThemedServerScreensFixture::TearDown();
        ui::Application::shared().setPreferredContentSizeCategory("UICTContentSizeCategoryL");
    }

    // The screen on top of a navigation controller, as the app shows it.
    std::shared_ptr<ui::ViewController> open(const std::string& which) {
        // The harness of the previous screen goes first, while `navigation` still holds the
        // controllers it was showing. The big test calls this once per screen, theme and text
        // size.
        kit.reset();
        auto storyboard = std::make_shared<ui::Storyboard>("ThemedScreens");
        OnboardingServerServices onboarding;
        onboarding.mainContext = [this] { return main; };
        registerOnboardingScenes(*storyboard, onboarding, HarvestProgressSource{});
        std::shared_ptr<ui::ViewController> first;
        if (which == "welcome") first = storyboard->instantiate(kOnboardingWelcomeScene);
        else if (which == "add a server") first = storyboard->instantiate(OnboardCreateServerViewController::kSceneIdentifier);
        else if (which == "first load") first = storyboard->instantiate(OnboardLoadMediaViewController::kSceneIdentifier);
        else first = std::make_shared<ServerStatusViewController>(services, themes);
        navigation = std::make_shared<ui::NavigationController>(first);
        kit = std::make_unique<ui::KitHarness>(navigation, *ui::parseScreen("375x667@2").value);
        kit->driver().settle();
        // Opens the row `key` of the form now on top. The cast is unchecked, so the top controller
        // has to be a form. An unknown key fails the expectation and leaves the same screen on
        // top. Settling at the end lets the push finish before the next lookup asks for the top
        // controller.
        auto push = [&](const std::string& key) {
            auto& form = static_cast<ui::forms::FormViewController&>(*navigation->topViewController());
            auto ip = form.formController()->indexPathForKey(key);
            EXPECT_TRUE(ip) << key;
            if (ip) { EXPECT_TRUE(kit->driver().tapRow(*form.tableView(), *ip)); }
            kit->driver().settle();
        };
        if (which == "server list" || which == "add server") push("serverList");
        // "add server" takes two pushes: the line above has already put the server list on top,
        // and this key is looked up in that list, not in the status form.
        if (which == "add server") push(ServerListForm::kAddServerKey);
        if (which == "server setup") push("serverSetup");
        return navigation->topViewController();
    }
};

}  // namespace

// Covers 2 themes, 2 text sizes, 7 screens and 2 orientations, 56 cases in all. Theme and size are
// set before a screen is opened, so each one is built under them.
TEST_F(ThemedScreens, EveryFirstScreenWearsTheThemeAndTheTextSizeUprightAndSideways) {
    struct Screen {
        const char* name;
        const char* titleText;  // a text drawn in the text size's title font
    };
    const Screen screens[] = {
        {"welcome", "Play the music of your own Subsonic server.\nAdd your server to begin."},
        {"add a server", "HTTP basic authentication"},
        {"first load", "Initializing"},
        {"server status", "Connection Status"},
        {"server list", "Home"},
        {"add server", "Server Address"},
        {"server setup", "Username"},
    };
    const std::pair<const char*, std::string> sizes[] = {{"large", "UICTContentSizeCategoryL"},
                                                         {"accessibility-large", "UICTContentSizeCategoryAccessibilityL"}};
    for (bool night : {false, true}) {
        auto theme = night ? themes->pureBlackTheme() : themes->defaultDayTheme();
        themes->activateTheme(theme);
        for (const auto& [sizeName, category] : sizes) {
            ui::Application::shared().setPreferredContentSizeCategory(category);
            // Read after the category is set, so that the expected point size belongs to the size
            // under test and not to the previous one.
            const double titleSize = TNThemeAppFonts::sharedInstance()->titleFont.pointSize();
            for (const auto& screen : screens) {
                auto controller = open(screen.name);
                ASSERT_TRUE(controller) << screen.name;
                // Both passes use the same controller, upright first, so the sideways pass checks
                // a live screen that has been turned, not one built sideways.
                for (bool sideways : {false, true}) {
                    const std::string where = std::string(screen.name) + (night ? ", night" : ", day") + ", " + sizeName +
                                              (sideways ? ", sideways" : ", upright");
                    SCOPED_TRACE(where);
                    if (sideways) { ASSERT_EQ(ui::applyDeviceCommand("rotate", ""), "ok"); }
                    kit->driver().settle();
                    const ui::Rect screenRect = kit->window().bounds();
                    EXPECT_EQ(controller->view()->frameInWindow().size, screenRect.size) << "the screen fills the turned window";

                    std::vector<LabelOnScreen> labels;
                    collectLabels(*controller->view(), std::nullopt, labels);
                    // With no labels the loops below would check nothing and pass.
                    ASSERT_FALSE(labels.empty());
                    bool titleSeen = false;
                    for (const auto& l : labels) {
                        // The contrast check below compares luminances: text at 0.20 on a
                        // background at 0.95 differs by 0.75 and passes, while 0.90 on 0.95
                        // differs by 0.05 and fails. The absolute value lets one check serve dark
                        // text on light and light text on dark.
                        const std::string text = l.label->text();
                        // Every text stands out from what it is drawn on.
                        EXPECT_GT(std::abs(l.label->textColor().perceptiveLuminance() - l.under.perceptiveLuminance()), 0.15)
                            << "\"" << text << "\" in " << l.label->textColor().description() << " on "
                            << l.under.description();
                        // Nothing runs off the sides of the screen.
                        EXPECT_GE(l.frame.minX(), -0.5) << text;
                        // Half a point is allowed for rounding: on a 375 point wide screen an edge
                        // at 375.4 passes and one at 375.6 fails. Only the sides are checked, so a
                        // label further down a scrolling page may lie below the window.
                        EXPECT_LE(l.frame.maxX(), screenRect.width() + 0.5) << text;
                        if (text == screen.titleText) {
                            titleSeen = true;
                            EXPECT_EQ(l.label->font().pointSize(), titleSize) << text;
                        }
                    }
                    // Asked for upright only: the turned window is just 375 points high, and a row
                    // further down may have no label there.
                    if (!sideways) { EXPECT_TRUE(titleSeen) << "\"" << screen.titleText << "\" is on screen"; }
                    // A row or page in the theme's own colours, not the kit's white.
                    bool themedBackground = false;
                    // One label on a theme background is enough. Plain white counts as themed by
                    // day only.
                    for (const auto& l : labels)
                        if (l.under == theme->cellBackgroundColor() || l.under == theme->tableviewBackgroundColor() ||
                            (!night && l.under == ui::Color::whiteColor()))
                            themedBackground = true;
                    EXPECT_TRUE(themedBackground);
                    // Stricter than the check above: at night a single label on white fails, even
                    // if the other rows are themed.
                    if (night) {
                        for (const auto& l : labels)
                            EXPECT_NE(l.under, ui::Color::whiteColor()) << "a white row on the night theme: " << l.label->text();
                    }
                    // Pairs with the rotate at the start of the sideways pass, so the next screen
                    // is opened upright again.
                    if (sideways) { ASSERT_EQ(ui::applyDeviceCommand("rotate", ""), "ok"); }
                }
            }
        }
    }
}

// The onboarding entries fit the turned screen: the column stays on screen and its scroll
// view reaches the Connect button at the largest text size.
TEST_F(ThemedScreens, SidewaysAtTheLargestTextTheOnboardingEntriesScrollToConnect) {
    themes->activateTheme(themes->defaultDayTheme());
    ui::Application::shared().setPreferredContentSizeCategory("UICTContentSizeCategoryAccessibilityXXXL");
    auto screen = std::static_pointer_cast<OnboardCreateServerViewController>(open("add a server"));
    ASSERT_EQ(ui::applyDeviceCommand("rotate", ""), "ok");
    kit->driver().settle();
    auto button = screen->connectServerButton();
    // The button has to be a direct child of the scroll view: only then are its frame and the
    // content size in the same coordinates and comparable below. The class is checked before the
    // pointer is used as a scroll view.
    auto* scroll = static_cast<ui::ScrollView*>(button->superviewPointer());
    ASSERT_TRUE(scroll->isKindOfClass(ui::ScrollView::kClassName));
    EXPECT_GE(scroll->contentSize().height, button->frame().maxY()) << "Connect can be scrolled to";
    // Makes the check above mean something: if the whole column fitted in the window, there would
    // be no need to scroll to Connect at all.
    EXPECT_GT(button->frame().maxY(), scroll->bounds().height()) << "at this size the column is taller than the screen";
    for (const auto& field : {screen->serverAddressTextField(), screen->passwordTextField()}) {
        EXPECT_EQ(field->font().pointSize(), TNThemeAppFonts::sharedInstance()->titleFont.pointSize());
        EXPECT_GE(field->frame().height(), field->font().lineHeight());
        // 667 is the width of the turned 375x667 screen that open() sets up.
        EXPECT_LE(field->frameInWindow().maxX(), 667);
    }
    ASSERT_EQ(ui::applyDeviceCommand("rotate", ""), "ok");
}
