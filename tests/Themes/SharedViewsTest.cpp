// The shared small views: themed cells, the playback indicator, badges, the info footer,
// the gradient and the bar-less navigation controller.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Themes/TNThemeManager.h"
#include "Themes/Views/BadgeLabel.h"
#include "Themes/Views/NavBarLessNavigationController.h"
#include "Themes/Views/TNGradientView.h"
#include "Themes/Views/TNPlaybackIndicatorView.h"
#include "Themes/Views/TNTableViewInfoHeaderFooterView.h"
#include "Themes/Views/ThemeAwareCell.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/KitHarness.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using platform::graphics::Color;

// Checks that the shared views take their look from the active theme and follow later changes
// without being asked again. Tests that need themes install a manager here, activate another theme
// and read the colours back from the same view objects. The playback indicator is fed by small
// observable classes in place of a player, with the run loop delivering their changes. Badge, info
// view and gradient are measured against sizes worked out in the test. The theme manager and the
// playback source are shared by the whole program, so both are cleared after use.
struct SharedViewsThemes {
    SharedViewsThemes() {
        manager = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
        TNThemeManager::setShared(manager);
        // A fixed starting theme, so that a test can name the colours it expects before the first
        // switch.
        manager->activateTheme(manager->defaultDayTheme());
    }
    ~SharedViewsThemes() { TNThemeManager::setShared(nullptr); }
    std::shared_ptr<TNThemeManager> manager;
};

class TextCountingCell : public ThemeAwareCell {
public:
    using ThemeAwareCell::ThemeAwareCell;
    // Replaces the cell's own text styling, so the count rises by one each time the base class
    // asks for it.
    void updateCellText() override { ++textUpdates; }
    int textUpdates = 0;
};

TEST(ThemeAwareCellTest, ThemeSwitchesRestyleTheCellAndTextSizeChangesOnlyItsText) {
    ui::KitHarness harness;
    SharedViewsThemes themes;
    // A virtual call made in the base constructor would not reach this class's override and the
    // count would stay 0. The count of 1 shows that the styling runs once the whole cell exists.
    auto cell = ThemeAwareCell::create<TextCountingCell>();
    EXPECT_EQ(cell->textUpdates, 1) << "styled at once";
    EXPECT_EQ(cell->backgroundColor(), themes.manager->defaultDayTheme()->cellBackgroundColor());

    themes.manager->activateTheme(themes.manager->darkTheme());
    const auto dark = themes.manager->darkTheme();
    EXPECT_EQ(cell->backgroundColor(), dark->cellBackgroundColor());
    ASSERT_TRUE(cell->selectedBackgroundView());
    EXPECT_EQ(cell->selectedBackgroundView()->backgroundColor(), dark->cellBackgroundColorForHightlight());
    EXPECT_EQ(cell->textUpdates, 2);

    const auto selected = cell->selectedBackgroundView();
    // A marker colour: a full restyle would paint the theme's background over it, so finding green
    // afterwards shows that only the text was touched.
    cell->setBackgroundColor(Color::greenColor());
    auto sizes = themes.manager->dynamicTypeManager();
    sizes->setUseSystemFontSize(false);
    // Picks a size that differs from the current one, 6 or else 5, so that there is a change to
    // announce.
    sizes->setAppFontSize(sizes->appFontSize() == 6 ? 5 : 6);
    // At least 3, because both setters above may cause an update.
    EXPECT_GE(cell->textUpdates, 3);
    EXPECT_EQ(cell->backgroundColor(), Color::greenColor()) << "a text-size change leaves the background";
    EXPECT_EQ(cell->selectedBackgroundView(), selected);
}

TEST(ThemeAwareCellTest, TheDisclosureButtonAndReorderControlTakeTheThemesStyle) {
    ui::KitHarness harness;
    SharedViewsThemes themes;
    themes.manager->activateTheme(themes.manager->darkTheme());

    auto plain = std::make_shared<ui::TableViewCell>();
    auto button = std::make_shared<ui::Button>();
    plain->addSubview(button);
    // A cell without an accessory or reorder control has nothing to adapt, and an ordinary button
    // in it must keep its style.
    tn_adaptToTheme(*plain);
    EXPECT_EQ(button->overrideUserInterfaceStyle(), ui::UserInterfaceStyle::Unspecified) << "nothing to adapt";

    plain->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    tn_adaptToTheme(*plain);
    EXPECT_EQ(button->overrideUserInterfaceStyle(), ui::UserInterfaceStyle::Dark);

    auto reordering = std::make_shared<ui::TableViewCell>();
    reordering->setShowsReorderControl(true);
    tn_adaptToTheme(*reordering);
    int controls = 0;
    // The test has no accessor for the control, so it looks for it by class name.
    for (const auto& sub : reordering->subviews())
        if (std::string(sub->className()).find("Reorder") != std::string::npos) {
            ++controls;
            EXPECT_EQ(sub->overrideUserInterfaceStyle(), ui::UserInterfaceStyle::Dark);
        }
    // Without this count the loop could match nothing and the test would still pass.
    EXPECT_EQ(controls, 1);
}

// Stands for the application state: "audioPlayer" is the active player, replaced on a switch.
class IndicatorPlayer : public platform::Observable {
public:
    // The indicator does not know these test classes, so the key strings are what it can find the
    // values by. Renaming a key here breaks the link, though the code still compiles.
    platform::Observed<bool> isPlaying{this, "isPlaying", false};
};
class IndicatorState : public platform::Observable {
public:
    platform::Observed<std::shared_ptr<IndicatorPlayer>> audioPlayer{this, "audioPlayer", nullptr};
};

TEST(PlaybackIndicatorTest, TheIndicatorFollowsTheActivePlayerAcrossAnOutputSwitch) {
    ui::KitHarness harness;
    auto state = std::make_shared<IndicatorState>();
    auto local = std::make_shared<IndicatorPlayer>();
    state->audioPlayer.set(local);
    // The source belongs to the class and not to one indicator, so it is set before the indicator
    // is made.
    TNPlaybackIndicatorView::setPlaybackSource(state);

    auto indicator = TNPlaybackIndicatorView::initWithCenterPoint({100, 50});
    // 32 points square around the given centre: 100 - 16 = 84 and 50 - 16 = 34.
    EXPECT_EQ(indicator->frame(), platform::graphics::Rect(84, 34, 32, 32));
    EXPECT_EQ(indicator->state(), TNPlaybackIndicatorView::State::Paused) << "nothing plays: paused bars, not hidden";
    EXPECT_FALSE(indicator->isHidden());

    local->isPlaying.set(true);
    // The change reaches the indicator through the run loop, so the test waits for it and does not
    // read at once.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return indicator->playing(); }));
    EXPECT_EQ(indicator->state(), TNPlaybackIndicatorView::State::Playing);

    auto remote = std::make_shared<IndicatorPlayer>();
    // The local player is still playing at this point. The indicator can pause only by dropping it
    // and reading the new, silent player.
    state->audioPlayer.set(remote);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !indicator->playing(); }));
    remote->isPlaying.set(true);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return indicator->playing(); }));
    local->isPlaying.set(false);
    // Runs everything that is pending, so that a leftover observation of the old player would have
    // shown its effect before the check.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(indicator->playing()) << "the replaced player no longer counts";

    // Entering a window restarts the moving bars.
    for (const auto& bar : indicator->subviews()) bar->layer().removeAllAnimations();
    // The animations were removed just before, so those found after this line were added by
    // entering the window.
    harness.window().addSubview(indicator);
    for (const auto& bar : indicator->subviews()) EXPECT_EQ(bar->layer().animationKeys(), std::vector<std::string>{"playing"});
    // Clears the class-wide source, so that indicators in later tests do not follow this test's
    // state.
    TNPlaybackIndicatorView::setPlaybackSource({});
}

// The bars follow the theme's tint: night falls on a list whose playing row was put in the
// window in the day (and took the day's tint then) and is not laid out again.
TEST(PlaybackIndicatorTest, TheBarsTakeTheNightTintWhenNightFalls) {
    ui::KitHarness harness;
    SharedViewsThemes themes;
    const auto day = themes.manager->defaultDayTheme(), night = themes.manager->defaultNightTheme();
    // If both themes had the same tint, the checks after the switch would prove nothing.
    ASSERT_NE(day->tintColor(), night->tintColor());
    for (bool playing : {false, true}) {
        SCOPED_TRACE(playing);
        themes.manager->activateTheme(day);
        auto indicator = TNPlaybackIndicatorView::initWithCenterPoint({100, 50});
        indicator->setPlaying(playing);
        auto row = std::make_shared<ui::View>();
        harness.window().addSubview(row);
        row->addSubview(indicator);
        harness.window().layoutIfNeeded();
        ASSERT_EQ(indicator->subviews().size(), 3u);
        for (const auto& bar : indicator->subviews()) EXPECT_EQ(bar->backgroundColor(), day->tintColor());
        // No layout is requested after this switch: the bars have to take the colour from the
        // theme change alone.
        themes.manager->activateTheme(night);
        for (const auto& bar : indicator->subviews()) EXPECT_EQ(bar->backgroundColor(), night->tintColor());
        if (playing) {
            // Recolouring must not stop the bars that are moving.
            for (const auto& bar : indicator->subviews()) EXPECT_EQ(bar->layer().animationKeys(), std::vector<std::string>{"playing"});
        }
        // A place that sets its own tint keeps it through a switch.
        const auto own = Color::rgb255(200, 30, 30);
        indicator->setTintColor(own);
        themes.manager->activateTheme(day);
        for (const auto& bar : indicator->subviews()) EXPECT_EQ(bar->backgroundColor(), own);
        row->removeFromSuperview();
    }
}

TEST(SmallViewsTest, BadgesAreCirclesForOneDigitAndWiderFromTwo) {
    ui::KitHarness harness;
    for (std::int64_t count : {5, 42}) {
        auto badge = badgeLabelWithCount(count);
        auto probe = std::make_shared<ui::Label>();
        // The probe measures the number in the font size the badge is expected to use, so the
        // sizes hold whatever the font's metrics are.
        probe->setFont(platform::graphics::Font::systemFont(14));
        probe->setText(std::to_string(count));
        const auto fitted = probe->sizeThatFits({0, 0});
        // The padding is floor(0.4 x 14) = floor(5.6) = 5 points over the text's height.
        const double height = fitted.height + std::floor(0.4 * 14);
        EXPECT_DOUBLE_EQ(badge->frame().size.height, height) << count;
        // One digit takes the height as its width, which with a corner radius of half the height
        // gives a circle. From 10 on the width is that of the text plus 14.
        EXPECT_DOUBLE_EQ(badge->frame().size.width, count < 10 ? height : fitted.width + 14) << count;
        EXPECT_DOUBLE_EQ(badge->layer().cornerRadius, height / 2) << count;
        EXPECT_EQ(badge->text(), std::to_string(count));
        EXPECT_EQ(badge->backgroundColor(), Color::redColor());
        EXPECT_EQ(badge->textColor(), Color::whiteColor());
        EXPECT_TRUE(badge->clipsToBounds());
    }
}

TEST(SmallViewsTest, TheInfoViewWrapsItsMessageInsideATenthOfItsWidthInTheTitleColour) {
    ui::KitHarness harness;
    SharedViewsThemes themes;
    auto view = TNTableViewInfoHeaderFooterView::initWithText("No albums are cached on this device yet.", 300);
    auto label = view->msgLabel();
    ASSERT_TRUE(label);
    // A tenth of 300 is 30, used as the margin on all four sides: the label is 300 - 60 = 240 wide
    // and the view is 60 higher than the label.
    EXPECT_DOUBLE_EQ(label->frame().x(), 30);
    EXPECT_DOUBLE_EQ(label->frame().y(), 30);
    EXPECT_DOUBLE_EQ(label->frame().size.width, 240);
    EXPECT_GT(label->frame().size.height, 0);
    EXPECT_DOUBLE_EQ(view->frame().size.height, label->frame().size.height + 60);
    EXPECT_EQ(label->textColor(), themes.manager->defaultDayTheme()->titleColor()) << "never yellow";
    // The view was built in the day theme, so the label has to be recoloured by the switch.
    themes.manager->activateTheme(themes.manager->darkTheme());
    EXPECT_EQ(label->textColor(), themes.manager->darkTheme()->titleColor());
}

TEST(SmallViewsTest, TheGradientDarkensTheLowerPartAndLetsTouchesThrough) {
    ui::KitHarness harness;
    TNGradientView gradient;
    EXPECT_FALSE(gradient.isUserInteractionEnabled());
    ASSERT_TRUE(gradient.layer().gradient);
    const auto& g = *gradient.layer().gradient;
    ASSERT_EQ(g.colors.size(), 4u);
    // Colour stops from top to bottom, paired with the alphas below: nearly clear at the top,
    // fully clear halfway, then 0.2 at 0.7 and 0.6 at the bottom edge.
    EXPECT_EQ(g.locations, (std::vector<double>{0, 0.5, 0.7, 1.0}));
    const double alphas[] = {0.02, 0, 0.2, 0.6};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(g.colors[i].alpha(), alphas[i]) << i;
}

class BarHidingScreen : public ui::ViewController, public NavigationBarHiding {
public:
    bool shouldHideNavigationBar() const override { return true; }
    void* adoptedInterface(std::string_view name) override {
        // The cast picks out the interface's part of the object before it becomes a void pointer,
        // as the two bases need not share an address.
        if (name == NavigationBarHiding::kInterfaceName) return static_cast<NavigationBarHiding*>(this);
        return ViewController::adoptedInterface(name);
    }
};

TEST(SmallViewsTest, TheBarLessNavigationControllerKeepsItsBarHidden) {
    auto nav = std::make_shared<NavBarLessNavigationControllerViewController>(std::make_shared<BarHidingScreen>());
    ui::KitHarness harness(nav);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    nav->setNavigationBarHidden(false);
    // Called by hand to play a second appearance after the bar was shown again; this is the moment
    // when the top screen's wish is applied once more.
    nav->viewWillAppear(false);
    EXPECT_TRUE(nav->isNavigationBarHidden()) << "the top screen asks for a hidden bar";
}

}  // namespace
}  // namespace tonaric
