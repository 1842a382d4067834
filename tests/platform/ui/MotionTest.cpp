// Animations on the virtual clock: each kind finishes at once (the end state is in place, the
// completion runs on the next turn), and keeps its duration and curve where the browser page
// plays it: on the views it changed ("motion"), on views that leave, on layers.
#include <gtest/gtest.h>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TreeDump.h"

using namespace platform::ui;
using platform::Value;

namespace {

Value entryOf(const View& v) { return TreeDump::view(v); }

// Finds the entry of a view that left, matched by its dump id, or null if it has none. The result
// points into exits, so it lasts only while that vector is alive and unchanged.
const Value* exitOf(const std::vector<Value>& exits, const View& v) {
    for (auto& e : exits)
        if (e["id"].string() == v.dumpId()) return &e;
    return nullptr;
}

}  // namespace

TEST(MotionTest, AnAnimationBlockPutsItsChangesInPlaceAtOnceAndKeepsItsTimingOnTheViews) {
    KitHarness kit;
    auto box = std::make_shared<View>(Rect(0, 100, 50, 50));
    kit.root()->view()->addSubview(box);
    // Starts from an empty record, so back() below is the animation this test runs.
    Animation::clearRecorded();
    bool finished = false;
    Animation::animate(0.3, [&] { box->setFrame({200, 100, 50, 50}); }, [&](bool f) { finished = f; });
    EXPECT_EQ(box->frame().x(), 200) << "the end state is in place when the call returns";
    kit.driver().settle();
    EXPECT_TRUE(finished) << "the completion ran at once on the virtual clock";
    ASSERT_FALSE(Animation::recorded().empty());
    EXPECT_EQ(Animation::recorded().back().duration, 0.3);
    EXPECT_EQ(Animation::recorded().back().curve, "easeInOut");
    // Read only after the completion has run: the timing stays on the view beyond the end of the
    // animation.
    const Value motion = entryOf(*box)["motion"];
    EXPECT_EQ(motion["duration"].getDouble(), 0.3);
    EXPECT_EQ(motion["curve"].string(), "easeInOut");

    // No settle is needed before the check; the new curve replaces the "easeInOut" left by the
    // first block as soon as the call returns.
    Animation::animateSpring(0.5, 0, 0.7, 0, [&] { box->setAlpha(0.5); });
    EXPECT_EQ(entryOf(*box)["motion"]["curve"].string(), "spring");
    // A change outside any animation shows at once.
    box->setAlpha(1);
    EXPECT_TRUE(entryOf(*box)["motion"].isNone());
    // The animate call is nested inside, so the outer call has to win over the inner duration of
    // 0.3.
    Animation::performWithoutAnimation([&] { Animation::animate(0.3, [&] { box->setAlpha(0.2); }); });
    EXPECT_TRUE(entryOf(*box)["motion"].isNone()) << "nothing animates inside performWithoutAnimation";
}

TEST(MotionTest, APushSlidesTheNewScreenInFromTheRightAndAPopTheOtherWay) {
    auto first = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(first);
    KitHarness kit(nav);
    const double width = Screen::main().bounds().width();
    auto second = std::make_shared<ViewController>();
    // Called for its effect: it drops exits gathered so far, so the later call returns those of
    // this push.
    View::takeExits();
    nav->pushViewController(second, true);
    kit.driver().settle();
    EXPECT_EQ(nav->topViewController(), second) << "the push is done on the virtual clock";
    EXPECT_FALSE(first->view()->window()) << "the old screen has left";
    const Value in = entryOf(*second->view())["motion"];
    // enterFrom is an x, y pair. The new screen starts one full width to the right, while the old
    // one below moves only a third as far: on a 375-wide screen, 375 against -125.
    EXPECT_EQ(in["enterFrom"][0].getDouble(), width);
    EXPECT_EQ(in["duration"].getDouble(), 0.3);
    EXPECT_EQ(in["curve"].string(), "easeOut");
    auto exits = View::takeExits();
    const Value* out = exitOf(exits, *first->view());
    ASSERT_TRUE(out) << "the old screen leaves moving";
    // A missing number becomes 0, which is far outside the tolerance around -width / 3 and so
    // fails. The tolerance absorbs the rounding of the division.
    EXPECT_NEAR((*out)["to"][0].getDouble().value_or(0), -width / 3, 0.01);

    nav->popViewController(true);
    kit.driver().settle();
    EXPECT_EQ(nav->topViewController(), first);
    EXPECT_NEAR(entryOf(*first->view())["motion"]["enterFrom"][0].getDouble().value_or(0), -width / 3, 0.01);
    // Reassigning exits ends the life of the entry that out points to, so the popped screen is
    // looked up afresh.
    exits = View::takeExits();
    ASSERT_TRUE(exitOf(exits, *second->view()));
    EXPECT_EQ((*exitOf(exits, *second->view()))["to"][0].getDouble(), width);
}

TEST(MotionTest, APresentationSlidesUpAndItsDismissalDownAndAnAlertFades) {
    KitHarness kit;
    const double height = Screen::main().bounds().height();
    auto sheet = std::make_shared<ViewController>();
    // Drops earlier exits, so the list read after the dismissal belongs to this presentation.
    View::takeExits();
    // The result must test false for the presentation to count as accepted; the slide checked next
    // depends on it.
    ASSERT_FALSE(kit.root()->present(sheet, true));
    kit.driver().settle();
    // Index 1 is the vertical part: the sheet comes from one screen height below, and the
    // dismissal sends it back by the same distance.
    EXPECT_EQ(entryOf(*sheet->view())["motion"]["enterFrom"][1].getDouble(), height);
    kit.root()->dismiss(true);
    kit.driver().settle();
    EXPECT_FALSE(sheet->view()->window()) << "dismissed on the virtual clock";
    auto exits = View::takeExits();
    ASSERT_TRUE(exitOf(exits, *sheet->view()));
    EXPECT_EQ((*exitOf(exits, *sheet->view()))["to"][1].getDouble(), height);

    auto alert = AlertController::make("Title", "Message", AlertControllerStyle::Alert);
    alert->addAction({"OK", AlertActionStyle::Default, {}});
    ASSERT_FALSE(kit.root()->present(alert, true));
    kit.driver().settle();
    const Value fade = entryOf(*alert->view())["motion"];
    EXPECT_EQ(fade["enterAlpha"].getDouble(), 0) << "an alert fades in";
    // Zero vertical travel tells the alert's fade apart from the sheet's slide, which had the full
    // height here.
    EXPECT_EQ(fade["enterFrom"][1].getDouble(), 0) << "in place";
    // Takes the alert down and lets the turn run while the harness still exists.
    alert->dismiss(false);
    kit.driver().settle();
}

TEST(MotionTest, APickedTabFadesInAndASpinnerTurnsInTwelveStepsForAsLongAsItAnimates) {
    auto a = std::make_shared<ViewController>(), b = std::make_shared<ViewController>();
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({a, b});
    KitHarness kit(tabs);
    Animation::clearRecorded();
    tabs->setSelectedIndex(1);
    kit.driver().settle();
    EXPECT_EQ(tabs->selectedViewController(), b);
    const Value motion = entryOf(*b->view())["motion"];
    // The picked tab starts fully transparent and takes 0.15, half the 0.3 of a push.
    EXPECT_EQ(motion["enterAlpha"].getDouble(), 0);
    EXPECT_EQ(motion["duration"].getDouble(), 0.15);

    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Medium);
    b->view()->addSubview(spinner);
    spinner->startAnimating();
    // Read straight after startAnimating, without a settle: the layer animation is listed as soon
    // as it starts.
    const Value spin = entryOf(*spinner)["style"]["animations"][0];
    EXPECT_EQ(spin["keyPath"].string(), "transform.rotation");
    EXPECT_EQ(spin["repeat"].getDouble(), -1) << "endless";
    EXPECT_EQ(spin["steps"].getInteger(), 12);
    EXPECT_EQ(spin["duration"].getDouble(), 1);
    // Five seconds are five turns at a duration of 1, so a spinner that stopped after a single
    // turn would be caught here.
    kit.clock().advance(platform::seconds(5));
    EXPECT_TRUE(spinner->isAnimating());
    spinner->stopAnimating();
    // Stopping removes the animation entry altogether, so the page has nothing left to play.
    EXPECT_TRUE(entryOf(*spinner)["style"]["animations"].isNone());
}
