/*
 * Checks what is laid over or arranged inside a screen: queued toasts, the activity overlay, stack
 * layout and the blur view's content. The toast test moves the virtual clock by exact amounts and
 * collects callbacks in a list, so both the order and the number of completions show. The layout
 * tests compare frames with worked-out numbers.
 */
#include <gtest/gtest.h>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ActivityOverlay.h"
#include "platform/ui/Application.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/StackView.h"
#include "platform/ui/ToastPresenter.h"
#include "platform/ui/VisualEffectView.h"

using namespace platform::ui;

namespace {

// Sets only the subtitle and the duration in seconds; the other options keep their defaults.
ToastOptions toastSaying(const std::string& subtitle, double seconds) {
    ToastOptions o;
    o.subtitle = subtitle;
    o.duration = seconds;
    return o;
}

}  // namespace

TEST(ToastTest, ToastsQueueAndEachCompletesOnceAfterItsTimeOrATap) {
    KitHarness kit;
    auto& toasts = ToastPresenter::shared();
    std::vector<std::string> events;
    // Both callbacks copy the name, because the reference may be gone when a queued toast finally
    // shows. events is captured by reference and must outlive every toast.
    auto show = [&](const std::string& name, double seconds) {
        toasts.show(toastSaying(name, seconds), [&, name] { events.push_back(name + " shown"); },
                    [&, name] { events.push_back(name + " gone"); });
    };
    show("Server is offline.", 0.5);
    show("Added to queue", 3);
    EXPECT_EQ(events, std::vector<std::string>{"Server is offline. shown"});
    // The toast on screen is not counted, so two shown in a row leave one queued.
    EXPECT_EQ(toasts.queuedCount(), 1u);
    auto banner = kit.driver().find(ViewQuery::ofClass("ToastView"));
    ASSERT_TRUE(banner);
    // A navigation-bar-tall banner over the status bar, its text below the status bar's area.
    EXPECT_EQ(banner->frameInWindow(), (Rect(0, 0, 375, 88)));
    auto text = kit.driver().find(ViewQuery::text("Server is offline."));
    ASSERT_TRUE(text);
    EXPECT_GE(text->frameInWindow().minY(), 44);

    // 0.49 stops just short of the first toast's 0.5 and the next 0.01 reaches it. The same step
    // ends the first and shows the second, in that order.
    ASSERT_TRUE(kit.driver().advance(0.49));
    EXPECT_EQ(events.size(), 1u);
    ASSERT_TRUE(kit.driver().advance(0.01));
    EXPECT_EQ(events, (std::vector<std::string>{"Server is offline. shown", "Server is offline. gone", "Added to queue shown"}));

    // A two-finger tap dismisses the second at once; its timer then finds nothing to do.
    auto window = toasts.window();
    ASSERT_TRUE(window);
    // Sent straight to the toast window as two touches with ids 1 and 2, both inside the 88-high
    // banner.
    window->touchesBegan({{1, {100, 60}}, {2, {200, 60}}});
    window->touchesEnded({{1, {100, 60}}, {2, {200, 60}}});
    kit.driver().settle();
    // Goes beyond the second toast's 3 seconds. If its timer still fired a completion, the count
    // below would be 5 and not 4.
    ASSERT_TRUE(kit.driver().advance(5));
    EXPECT_EQ(events.back(), "Added to queue gone");
    EXPECT_EQ(events.size(), 4u);
    EXPECT_FALSE(toasts.isShowing());

    // A one-finger tap through the driver works the same.
    show("Route changed", 2);
    EXPECT_TRUE(kit.driver().tap(ViewQuery::ofClass("ToastView")));
    EXPECT_EQ(events.back(), "Route changed gone");
    // The toast's own window has gone with the last toast, leaving the harness's.
    EXPECT_EQ(Application::shared().windows().size(), 1u);
}

TEST(ActivityOverlayTest, AViewShowsOneOverlayUntilHidden) {
    KitHarness kit;
    auto screen = kit.root()->view();
    ActivityOverlay::show(*screen);
    // The second call must find the first overlay and not stack another on it, or a single hide
    // would leave one behind.
    ActivityOverlay::show(*screen);
    auto overlays = kit.driver().findAll(ViewQuery::ofClass("ToastActivityView"));
    ASSERT_EQ(overlays.size(), 1u);
    // Centred on a 375 x 812 screen: (375 - 100) / 2 = 137.5 and (812 - 100) / 2 = 356.
    EXPECT_EQ(overlays[0]->frame(), (Rect(137.5, 356, 100, 100)));
    auto spinner = kit.driver().find(ViewQuery::ofClass("ActivityIndicatorView"));
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(static_cast<ActivityIndicatorView&>(*spinner).isAnimating());
    // It covers the screen's centre: a touch there lands on it.
    EXPECT_EQ(kit.driver().hitViewAt({187, 406}), overlays[0]);
    ActivityOverlay::hide(*screen);
    EXPECT_FALSE(kit.driver().find(ViewQuery::ofClass("ToastActivityView")));
    EXPECT_FALSE(ActivityOverlay::overlay(*screen));
    ActivityOverlay::hide(*screen);  // nothing left to hide
}

TEST(StackViewTest, ArrangedViewsAreLaidOutByDistributionAndAlignment) {
    KitHarness kit;
    auto makeBox = [](double w, double h) { return std::make_shared<View>(Rect(0, 0, w, h)); };
    // frames lists the first and the last box. The hidden one takes neither room nor spacing. Fill
    // leaves 300 - 40 - 10 = 250 for the last box; FillEqually gives each (300 - 10) / 2 = 145;
    // EqualSpacing puts the last at 300 - 60 = 240. Across the axis, Center puts a 20-high box at
    // (60 - 20) / 2 = 20 and Trailing at 60 - 20 = 40.
    struct Case {
        const char* what;
        StackAxis axis;
        StackDistribution distribution;
        StackAlignment alignment;
        std::vector<Rect> frames;
    };
    // A 300 x 60 stack of a 40 x 20, a hidden 50 x 50 and a 60 x 30 box, spacing 10.
    const std::vector<Case> cases = {
        {"fill", StackAxis::Horizontal, StackDistribution::Fill, StackAlignment::Fill,
         {{0, 0, 40, 60}, {50, 0, 250, 60}}},
        {"equally, centred", StackAxis::Horizontal, StackDistribution::FillEqually, StackAlignment::Center,
         {{0, 20, 145, 20}, {155, 15, 145, 30}}},
        {"equal spacing, trailing", StackAxis::Horizontal, StackDistribution::EqualSpacing, StackAlignment::Trailing,
         {{0, 40, 40, 20}, {240, 30, 60, 30}}},
        {"vertical, leading", StackAxis::Vertical, StackDistribution::Fill, StackAlignment::Leading,
         {{0, 0, 40, 20}, {0, 30, 60, 30}}},
    };
    for (const auto& c : cases) {
        auto stack = std::make_shared<StackView>();
        stack->setFrame({0, 100, 300, 60});
        stack->setSpacing(10);
        stack->setAxis(c.axis);
        stack->setDistribution(c.distribution);
        stack->setAlignment(c.alignment);
        auto first = makeBox(40, 20), hidden = makeBox(50, 50), last = makeBox(60, 30);
        hidden->setHidden(true);
        for (auto& v : {first, hidden, last}) stack->addArrangedSubview(v);
        kit.root()->view()->addSubview(stack);
        // Lays the stack out now, so the frames can be read without a turn of the driver.
        stack->layoutIfNeeded();
        EXPECT_EQ(first->frame(), c.frames[0]) << c.what;
        EXPECT_EQ(last->frame(), c.frames[1]) << c.what;
        stack->removeFromSuperview();
    }
    // A subview taken out of the stack is no longer arranged.
    auto stack = std::make_shared<StackView>();
    auto a = makeBox(10, 10);
    stack->addArrangedSubview(a);
    a->removeFromSuperview();
    // The box was removed through the view itself and not through the stack, so the arranged list
    // has to follow the subviews.
    EXPECT_TRUE(stack->arrangedSubviews().empty());

    auto blur = std::make_shared<VisualEffectView>(BlurEffectStyle::Dark);
    blur->setFrame({0, 0, 100, 50});
    auto label = std::make_shared<Label>();
    blur->contentView()->addSubview(label);
    // The content view takes the blur view's size as soon as the frame is set, with no layout call
    // in between.
    EXPECT_EQ(blur->contentView()->frame(), (Rect(0, 0, 100, 50)));
    EXPECT_EQ(label->superviewPointer(), blur->contentView().get());
}
