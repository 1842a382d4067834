// The first screen's view: its outlets, the shine, what it shows while deciding, and the
// segues that lead on (until their destinations exist, the screen stays and says why).
#include <gtest/gtest.h>

#include "Application/InitializationViewController.h"
#include "platform/graphics/KitLog.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"

namespace tonaric::test {
namespace {

using namespace platform::ui;

// Builds the screen through its storyboard scene with hooks that answer from the two flags and
// note in the log which step was asked for. The hooks hold this object's address, so it must stay
// where it was built for as long as the screen may call them.
struct FirstScreen {
    bool onboarded = false, upgraded = false;
    std::vector<std::string> log;
    std::shared_ptr<Storyboard> storyboard = std::make_shared<Storyboard>("Main");
    std::shared_ptr<InitializationViewController> screen;

    FirstScreen(bool onboardedAlready, bool upgradedNow) : onboarded(onboardedAlready), upgraded(upgradedNow) {
        InitializationViewController::registerScene(*storyboard, [this] {
            InitializationHooks hooks;
            hooks.onboardingCompleted = [this] { return std::optional<bool>(onboarded); };
            hooks.didUpgrade = [this] { return upgraded; };
            hooks.loadSelectedMediaProvider = [this] { log.push_back("load"); };
            hooks.showOnboarding = [this] { log.push_back("onboarding"); };
            hooks.showMainUI = [this] { log.push_back("main"); };
            return std::make_shared<InitializationViewController>(std::move(hooks));
        });
        // The cast is unchecked; it holds because the one scene registered on this storyboard
        // makes this controller type.
        screen = std::static_pointer_cast<InitializationViewController>(storyboard->instantiateInitial());
    }
};

TEST(InitializationScreenTest, ShowsTheLogoAndLabelWithTheShineAndCarriesTheOutlets) {
    FirstScreen first(true, false);
    ASSERT_TRUE(first.screen);
    KitHarness kit(first.screen);
    auto logo = first.screen->logoImageView();
    auto label = first.screen->infoLabel();
    ASSERT_TRUE(logo && label && first.screen->activityIndicator());
    ASSERT_TRUE(logo->image());
    EXPECT_EQ(logo->frameInWindow().width(), 120);

    // Logo and label carry the same shine, so both go through the same checks as plain views.
    for (View* v : {static_cast<View*>(logo.get()), static_cast<View*>(label.get())}) {
        auto mask = v->layer().maskView;
        ASSERT_TRUE(mask) << v->className();
        // The mask is three times as wide as the view and its movement starts two widths to the
        // left: for a view 120 wide that is a mask of 360 and a start at -240.
        EXPECT_EQ(mask->bounds().width(), 3 * v->bounds().width());
        ASSERT_TRUE(mask->layer().gradient);
        const auto& g = *mask->layer().gradient;
        ASSERT_EQ(g.colors.size(), 7u);
        // Index 3 of the seven colours belongs to location 0.5, the middle of the narrow band
        // between 0.48 and 0.52. On a mask 360 wide that band covers about 14 points.
        EXPECT_DOUBLE_EQ(g.colors[3].alpha(), 0.25);
        EXPECT_EQ(g.locations, (std::vector<double>{0.0, 0.48, 0.49, 0.5, 0.51, 0.52, 1.0}));
        EXPECT_EQ(g.endPoint, (Point{1, 0}));
        auto& animation = mask->layer().animations.at(InitializationViewController::kShineAnimationKey);
        EXPECT_EQ(animation.keyPath, "transform.translation.x");
        EXPECT_EQ(animation.duration, 0.6);
        EXPECT_EQ(animation.repeatCount, 0);
        // The animation keeps its start value as text, so the expected number is formatted before
        // the comparison.
        EXPECT_EQ(animation.fromValue, std::to_string(-2 * v->bounds().width()));
    }
}

TEST(InitializationScreenTest, AnUpgradeSaysTheDatabaseIsCheckedUntilTheServerIsLoaded) {
    FirstScreen first(true, true);
    KitHarness kit(first.screen);
    auto label = first.screen->infoLabel();
    EXPECT_EQ(label->text(), "Checking database...");
    EXPECT_EQ(label->font().pointSize(), 18);
    EXPECT_TRUE(first.screen->activityIndicator()->isAnimating());
    // The text and the spinner are checked before time moves, because this step already reaches
    // the load, which stops the spinner. The log must then hold the load alone, with no segue
    // asked for yet.
    ASSERT_TRUE(kit.driver().advance(0.11));
    EXPECT_EQ(first.log, std::vector<std::string>{"load"});
    EXPECT_FALSE(first.screen->activityIndicator()->isAnimating());
}

TEST(InitializationScreenTest, TheSeguesToScreensNotBuiltYetAreLoggedErrorsAndTheScreenStays) {
    for (bool onboarded : {false, true}) {
        FirstScreen first(onboarded, false);
        KitHarness kit(first.screen);
        // The messages of the earlier pass and of the setup are dropped, so a match below comes
        // from this pass.
        platform::clearRecentKitLogMessages();
        // Onboarding is asked for within 0.11 s. The way to the main screen takes a further 0.6 s,
        // as long as the shine lasts, so that pass advances 0.71 s.
        ASSERT_TRUE(kit.driver().advance(0.11 + (onboarded ? 0.6 : 0)));
        ASSERT_FALSE(first.log.empty()) << "no segue was asked for";
        // Only the last entry counts, which leaves room for steps noted earlier, such as the load.
        EXPECT_EQ(first.log.back(), onboarded ? "main" : "onboarding");
        const std::string segue = onboarded ? "mainUiSegue" : "onboardingUiSegue";
        bool logged = false;
        // A line counts when it names the segue and begins with the error mark; the mark further
        // inside a line is not enough.
        for (const auto& line : platform::recentKitLogMessages())
            logged = logged || (line.find(segue) != std::string::npos && line.rfind("[E] ", 0) == 0);
        EXPECT_TRUE(logged) << segue;
        EXPECT_EQ(kit.window().rootViewController(), first.screen);
        EXPECT_FALSE(first.screen->presentedViewController());
        EXPECT_EQ(first.screen->didShowOnboarding(), !onboarded);
    }
}

}  // namespace
}  // namespace tonaric::test
