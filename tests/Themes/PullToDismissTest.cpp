// Pulling the full-screen player down: the threshold, the direction lock and the list inside.
#include <gtest/gtest.h>

#include "Themes/Views/ModalPullToDismissController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/KitHarness.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using platform::graphics::Point;

// Presents a player full screen in a harness, attaches the pull controller to it and drags touches
// down the screen. The checks then ask whether the player is still presented, where its view
// stands and what the controller recorded. Presentation and release both finish on the main run
// loop, so it is run until idle before anything is read. The direction lock is tested without the
// controller, on recognisers added straight to a root view.
struct PullScreen {
    ui::KitHarness harness;
    std::shared_ptr<ui::ViewController> player = std::make_shared<ui::ViewController>();
    std::shared_ptr<ModalPullToDismissController> pull;

    PullScreen() {
        player->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
        // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_FALSE(harness.root()->present(player, false));
        platform::RunLoop::main().runUntilIdle();
        pull = ModalPullToDismissController::initWithViewController(player);
    }
    double height() { return player->view()->bounds().height(); }
    bool presented() { return harness.root()->presentedViewController() == player; }
    // A pull whose travel after the pan began is `fraction` of the screen's height.
    void pullBy(double fraction) {
        const int steps = 10;  // the first step (over 10 points) begins the pan
        // The first of the ten steps is used up by beginning the pan, so the drag is longer by
        // 10/9. On a screen 900 points high, a fraction of 0.2 drags 200 points: 20 begin the pan
        // and 180 count. For a step to exceed 10 points, the fraction times the height must be
        // over 90.
        const double distance = fraction * height() * steps / (steps - 1);
        ASSERT_TRUE(harness.driver().dragFrom({180, 200}, {180, 200 + distance}, steps, 0.5));
        platform::RunLoop::main().runUntilIdle();
    }
};

TEST(PullToDismissTest, ReleasedBelowAFifthItSpringsBackFromAFifthItDismisses) {
    PullScreen s;
    EXPECT_EQ(s.player->transitioningDelegate(), nullptr) << "the standard dismissal until a pull";
    s.pullBy(0.19);
    EXPECT_TRUE(s.presented());
    EXPECT_FALSE(s.pull->shouldDismiss());
    EXPECT_DOUBLE_EQ(s.player->view()->frame().y(), 0) << "sprung back";
    EXPECT_NE(s.player->transitioningDelegate(), nullptr) << "the controller stays the delegate after a pull";
    EXPECT_DOUBLE_EQ(s.pull->transitionDuration(nullptr), 0.3) << "a later close button slides down in 0.3 s";
    ASSERT_FALSE(s.pull->interactor()->updates().empty());
    // The last reported progress is the fraction of the screen's height that was pulled; the
    // tolerance allows for rounding in the touch path.
    EXPECT_NEAR(s.pull->interactor()->updates().back(), 0.19, 0.005);

    // Just over a fifth, on the same screen, so this also shows that a pull that sprang back does
    // not block the next one.
    s.pullBy(0.201);
    EXPECT_TRUE(s.pull->shouldDismiss());
    EXPECT_FALSE(s.presented());
}

TEST(PullToDismissTest, TheLockCommitsToOneAxisAfterSixPointsAndSlowDragsCommitToo) {
    ui::KitHarness harness;
    auto view = harness.root()->view();
    struct Case {
        const char* name;
        int direction;
        Point move;  // from (100, 300), in 40 steps
        bool failed, dragging;
    };
    // Direction 0 locks to vertical and 1 to horizontal. The travel counts per axis and 6 itself
    // is enough: (5, 5) is about 7.07 points long, yet neither axis reaches 6, so it stays
    // undecided.
    const Case cases[] = {
        {"sideways first fails the vertical lock", 0, {6, 0}, true, false},
        {"five and five stays undecided", 0, {5, 5}, false, false},
        {"down commits the vertical lock", 0, {0, 6}, false, true},
        {"down fails the horizontal lock", 1, {0, 6}, true, false},
        {"sideways commits the horizontal lock", 1, {8, 1}, false, true},
        {"a slow drag of small steps commits", 0, {0, 7}, false, true},
    };
    for (const auto& c : cases) {
        auto pan = std::make_shared<DirectionPanGestureRecognizer>();
        pan->setDirection(c.direction);
        view->addGestureRecognizer(pan);
        ASSERT_TRUE(harness.driver().touchDown({100, 300}));
        bool sawFailed = false, sawDragging = false;
        for (int i = 1; i <= 40; ++i) {
            // A step is tiny, 6 / 40 = 0.15 points for a move of 6, so the lock can commit only on
            // the travel summed since the touch went down.
            ASSERT_TRUE(harness.driver().touchMove({100 + c.move.x * i / 40, 300 + c.move.y * i / 40}));
            // Remembered across the steps, because lifting the finger resets the recogniser and
            // its final state would no longer tell.
            sawFailed = sawFailed || pan->state() == ui::GestureState::Failed;
            sawDragging = sawDragging || pan->isDragging();
        }
        EXPECT_EQ(sawFailed, c.failed) << c.name;
        EXPECT_EQ(sawDragging, c.dragging) << c.name;
        ASSERT_TRUE(harness.driver().touchUp({100 + c.move.x, 300 + c.move.y}));
        EXPECT_FALSE(pan->isDragging()) << "reset after the gesture: " << c.name;
        // Taken off again, or this case's recogniser would also receive the touches of the next
        // one.
        view->removeGestureRecognizer(pan.get());
    }
}

TEST(PullToDismissTest, AFastSidewaysDragNeverBeginsThePull) {
    PullScreen s;
    // Its first step is longer than a pan's hysteresis: the lock fails the pull before it
    // begins, so no dismissal starts and the screen stays where it is.
    ASSERT_TRUE(s.harness.driver().dragFrom({300, 400}, {100, 400}, 10, 0.3));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(s.pull->panGestureDidStart());
    EXPECT_TRUE(s.presented());
    EXPECT_DOUBLE_EQ(s.player->view()->frame().y(), 0);
    EXPECT_EQ(s.player->transitioningDelegate(), nullptr) << "no dismissal was begun";
}

TEST(PullToDismissTest, APullRunsWithAListOnlyWhileTheListIsAtItsTop) {
    PullScreen s;
    auto list = std::make_shared<ui::ScrollView>();
    list->setContentSize({375, 3000});
    s.player->view()->addSubview(list);
    auto pan = s.pull->panGesture();
    ASSERT_TRUE(pan);
    // The same recogniser is passed for both parameters; across these calls only the tracked list
    // and its offset change the answer.
    EXPECT_FALSE(s.pull->gestureRecognizerShouldRecognizeSimultaneously(*pan, *pan)) << "no tracked list";
    s.pull->setTrackScrollView(list);
    list->setContentOffset({0, 120});
    EXPECT_FALSE(s.pull->gestureRecognizerShouldRecognizeSimultaneously(*pan, *pan));
    // Exactly at the top counts, and so does a list bounced 30 points beyond it.
    for (double y : {0.0, -30.0}) {
        list->setContentOffset({0, y});
        EXPECT_TRUE(s.pull->gestureRecognizerShouldRecognizeSimultaneously(*pan, *pan)) << y;
    }
    s.pull->setEnabled(false);
    // Disabling reaches the recogniser itself, so no pan can begin while the controller is off.
    EXPECT_FALSE(pan->isEnabled());
    EXPECT_FALSE(s.pull->isEnabled());
}

}  // namespace
}  // namespace tonaric
