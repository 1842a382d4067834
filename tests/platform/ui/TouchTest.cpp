/*
 * Sends touches through a KitHarness window and checks which view or gesture recogniser answers
 * them. A test builds its own harness, places views under the root controller's view and records
 * callbacks in captured locals, so a changed count or list shows where a touch ended up. Hit
 * testing comes first, then long presses, taps and pans. For the recognisers time matters as much
 * as position, so the driver moves time on by exact amounts and the checks can sit just before and
 * just after a threshold.
 */
#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/KitHarness.h"

using namespace platform::ui;

TEST(HitTestTest, ACoveredButtonIsNotTappedItsCoverIs) {
    KitHarness kit;
    auto root = kit.root()->view();
    auto button = Button::make(ButtonType::System);
    button->setFrame({100, 100, 80, 40});
    button->setTitle("Play");
    int buttonTaps = 0, coverTaps = 0;
    button->addAction(kControlEventTouchUpInside, [&](Control&, unsigned) { ++buttonTaps; });
    root->addSubview(button);
    auto cover = Button::make(ButtonType::Custom);
    cover->setFrame({90, 90, 200, 200});
    cover->addAction(kControlEventTouchUpInside, [&](Control&, unsigned) { ++coverTaps; });
    // Added after the button, so it lies in front. Its frame spans 90 to 290 both ways and
    // contains the whole button, which spans 100 to 180 across and 100 to 140 down.
    root->addSubview(cover);

    // The driver finds the button by its title but still delivers a real touch at that place. The
    // status fails because another view took the touch, yet the cover's action runs, which is why
    // coverTaps becomes 1.
    auto status = kit.driver().tap(ViewQuery::label("Play"));
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.error.find("landed on Button " + cover->dumpId()), std::string::npos) << status.error;
    EXPECT_EQ(buttonTaps, 0);
    EXPECT_EQ(coverTaps, 1);

    // Hidden, see-through and non-interactive covers let the touch through, one at a time.
    struct Case {
        const char* what;
        // The undo step matters: without it the cover would stay hidden, and the later cases would
        // pass whatever they changed.
        std::function<void()> make, undo;
    };
    for (const Case& c : {Case{"hidden", [&] { cover->setHidden(true); }, [&] { cover->setHidden(false); }},
                          Case{"transparent", [&] { cover->setAlpha(0); }, [&] { cover->setAlpha(1); }},
                          Case{"non-interactive", [&] { cover->setUserInteractionEnabled(false); },
                               [&] { cover->setUserInteractionEnabled(true); }}}) {
        c.make();
        EXPECT_TRUE(kit.driver().tap(button).ok) << c.what;
        c.undo();
    }
    // Three cases add one tap each to the 0 from before; the cover keeps the single tap it took
    // while it was still in the way.
    EXPECT_EQ(buttonTaps, 3);
    EXPECT_EQ(coverTaps, 1);

    // A subview outside its superview's bounds is not hit (the superview does not contain it).
    auto box = std::make_shared<View>(Rect(0, 400, 50, 50));
    auto outside = Button::make(ButtonType::Custom);
    outside->setFrame({60, 0, 40, 40});
    box->addSubview(outside);
    root->addSubview(box);
    // In the root's coordinates the outside button covers x 60 to 100 and y 400 to 440, so the
    // point lies on it. The box ends at x 50, so the search never descends into it and falls back
    // to the root.
    EXPECT_EQ(kit.driver().hitViewAt({80, 420}), root);
}

TEST(GestureTest, ALongPressFiresAtItsMinimumDurationNotBefore) {
    KitHarness kit;
    auto target = std::make_shared<View>(Rect(0, 100, 200, 200));
    kit.root()->view()->addSubview(target);
    std::vector<GestureState> states;
    auto press = std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& g) { states.push_back(g.state()); });
    press->setMinimumPressDuration(1.0);
    target->addGestureRecognizer(press);

    // The finger lifts 0.1 seconds short of the minimum. The handler is not told of the failure,
    // so the list stays empty.
    EXPECT_TRUE(kit.driver().longPressAt({100, 200}, 0.9));
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(press->state(), GestureState::Possible);  // failed on lift, then reset

    auto& window = kit.window();
    // The window is driven directly here because the finger must stay down between the checks;
    // longPressAt includes the lift.
    window.touchesBegan({{1, {100, 200}}});
    kit.driver().settle();
    ASSERT_TRUE(kit.driver().advance(0.999));
    EXPECT_TRUE(states.empty());
    ASSERT_TRUE(kit.driver().advance(0.001));
    EXPECT_EQ(states, std::vector<GestureState>{GestureState::Began});
    window.touchesMoved({{1, {105, 200}}});
    window.touchesEnded({{1, {105, 200}}});
    EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Began, GestureState::Changed, GestureState::Ended}));
}

TEST(GestureTest, ASingleTapThatRequiresADoubleTapToFailWaitsForIt) {
    KitHarness kit;
    auto target = std::make_shared<View>(Rect(0, 100, 200, 200));
    kit.root()->view()->addSubview(target);
    std::vector<std::string> fired;
    auto single = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { fired.push_back("single"); });
    auto twice = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { fired.push_back("double"); });
    twice->setNumberOfTapsRequired(2);
    // Without this dependency the single tap would fire at the first lift, and the empty check
    // after the first tap would fail.
    single->requireToFail(twice);
    target->addGestureRecognizer(single);
    target->addGestureRecognizer(twice);

    ASSERT_TRUE(kit.driver().tapAt({50, 150}));
    EXPECT_TRUE(fired.empty());  // the double tap may still come
    // No second tap comes within the interval, so the double tap fails and the held single tap is
    // released.
    ASSERT_TRUE(kit.driver().advance(TapGestureRecognizer::kMaximumTapInterval));
    EXPECT_EQ(fired, std::vector<std::string>{"single"});

    fired.clear();
    ASSERT_TRUE(kit.driver().tapAt({50, 150}, 2));
    EXPECT_EQ(fired, std::vector<std::string>{"double"});
    // Waits well past the decision so that a single tap arriving late would be caught.
    ASSERT_TRUE(kit.driver().advance(1));
    EXPECT_EQ(fired, std::vector<std::string>{"double"});  // the single tap failed with it
}

TEST(GestureTest, APanTracksTranslationAndAButtonInsideATappableAreaStillWorks) {
    KitHarness kit;
    auto area = std::make_shared<View>(Rect(0, 100, 375, 400));
    kit.root()->view()->addSubview(area);
    int areaTaps = 0, buttonTaps = 0;
    area->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++areaTaps; }));
    std::vector<Point> translations;
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
        // The cast holds because this handler is given to a pan recogniser and to no other kind.
        translations.push_back(static_cast<PanGestureRecognizer&>(g).translationInView(nullptr));
    });
    area->addGestureRecognizer(pan);
    auto button = Button::make(ButtonType::System);
    button->setFrame({10, 10, 100, 44});
    button->addAction(kControlEventTouchUpInside, [&](Control&, unsigned) { ++buttonTaps; });
    area->addSubview(button);

    EXPECT_TRUE(kit.driver().tap(button));
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(areaTaps, 0);
    // The area reaches from y 100 to 500, while the button ends at x 110, so this point belongs to
    // the area alone.
    EXPECT_TRUE(kit.driver().tapAt({200, 300}));
    EXPECT_EQ(areaTaps, 1);

    EXPECT_TRUE(kit.driver().dragFrom({200, 300}, {200, 400}, 5));
    ASSERT_FALSE(translations.empty());
    // The last value is the whole distance from the start, 400 - 300 = 100 down, not the distance
    // since the previous callback.
    EXPECT_EQ(translations.back(), (Point{0, 100}));
    EXPECT_EQ(pan->state(), GestureState::Possible);  // reset after the gesture
    EXPECT_EQ(areaTaps, 1);  // the drag is no tap
}
