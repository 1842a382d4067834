/*
 * Checks in which order a tab bar controller calls its children and its delegate while tabs are
 * switched, tapped and replaced. Recorder controllers and the cross-fading delegate write into one
 * log, so lifecycle calls and delegate calls can be compared as a single sequence. Tests clear the
 * log before a step and compare it right after. For taps they compare it once more after settling,
 * which separates what happens at once from what waits for the animation.
 */
#include <gtest/gtest.h>

#include "LifecycleRecorder.h"
#include "platform/ui/Animation.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

using namespace platform::ui;
using kittest::LifecycleRecorder;
using kittest::Log;

namespace {

// Cross-fades tab switches and decides which tabs may be selected by a tap.
class CrossFadeTabs : public TabBarControllerDelegate, public AnimatedTransitioning {
public:
    explicit CrossFadeTabs(Log& log) : log_(log) {}
    bool shouldSelectViewController(TabBarController&, ViewController& vc) override {
        log_.push_back("shouldSelect:" + vc.title());
        return vc.title() != refused;
    }
    void didSelectViewController(TabBarController&, ViewController& vc) override {
        log_.push_back("didSelect:" + vc.title());
    }
    std::shared_ptr<AnimatedTransitioning> animationControllerForTransition(TabBarController&, ViewController&,
                                                                           ViewController&) override {
        // Gives the delegate itself as the animator. This needs self to be set first, since an
        // empty weak pointer would yield null.
        return self.lock();
    }
    double transitionDuration(TransitionContext*) override { return 0.2; }
    void animateTransition(TransitionContext& context) override {
        auto to = context.viewForKey(TransitionKey::To);
        auto from = context.viewForKey(TransitionKey::From);
        log_.push_back("animate");
        // The incoming view starts out invisible, so the animation has something to fade in.
        to->setAlpha(0);
        // The completion block runs after this method has returned, so it holds a shared pointer
        // that keeps the context alive until then.
        auto ctx = context.shared_from_this();
        Animation::animate(0.2, [to, from] {
            to->setAlpha(1);
            from->setAlpha(0);
        }, [ctx, from](bool) {
            // The view is shown again when its tab is next selected, so its alpha is put back
            // after the fade. Otherwise that tab would come up invisible.
            from->setAlpha(1);
            // Ends the transition. The didDisappear and didAppear calls come only after this.
            ctx->completeTransition(true);
        });
    }
    std::string refused;
    // Weak, because a shared pointer to itself would keep the object alive for good.
    std::weak_ptr<CrossFadeTabs> self;

private:
    Log& log_;
};

std::shared_ptr<LifecycleRecorder> tab(const std::string& name, Log& log) {
    auto vc = std::make_shared<LifecycleRecorder>(name, log);
    // The identifier ends up on the tab's button, which is how the tests find what to tap.
    vc->tabBarItem()->setAccessibilityIdentifier("tab-" + name);
    return vc;
}

}  // namespace

TEST(TabBarTest, TabSwitchesCallBackInOrderAndTheDelegateDecidesAndAnimatesTaps) {
    Log log;
    auto a = tab("A", log), b = tab("B", log), c = tab("C", log);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({a, b, c});
    KitHarness kit(tabs);
    // All three tabs become children, but only the selected one loads its view. B loads when it is
    // first selected.
    EXPECT_EQ(log, (Log{"A:willMoveTo", "B:willMoveTo", "C:willMoveTo", "A:didMoveTo", "B:didMoveTo", "C:didMoveTo",
                        "A:didLoad", "A:willAppear", "A:didAppear"}));
    EXPECT_EQ(tabs->tabBar()->buttons().size(), 3u);

    // Selected in code, without a delegate: at once.
    log.clear();
    tabs->setSelectedIndex(1);
    EXPECT_EQ(log, (Log{"B:didLoad", "A:willDisappear", "B:willAppear", "A:didDisappear", "B:didAppear"}));
    EXPECT_FALSE(a->view()->window());
    EXPECT_EQ(tabs->tabBar()->selectedItem(), b->tabBarItem());

    // Taps go through the delegate, which refuses C and cross-fades the rest.
    auto fade = std::make_shared<CrossFadeTabs>(log);
    fade->self = fade;
    fade->refused = "C";
    tabs->setDelegate(fade);
    // The calls expected right after the touch, those expected once the animation has run, and the
    // tab selected in the end.
    struct Case {
        const char* tab;
        Log beforeSettle, afterSettle;
        std::size_t selected;
    };
    const std::vector<Case> cases = {
        {"tab-C", {"shouldSelect:C"}, {}, 1},
        {"tab-A", {"shouldSelect:A", "B:willDisappear", "A:willAppear", "animate", "didSelect:A"},
         {"B:didDisappear", "A:didAppear"}, 0},
        // The selected tab again: asked and told, nothing moves.
        {"tab-A", {"shouldSelect:A", "didSelect:A"}, {}, 0},
    };
    for (const auto& c : cases) {
        log.clear();
        auto button = kit.driver().find(ViewQuery::id(c.tab));
        ASSERT_TRUE(button) << c.tab;
        // The touches go straight to the window, so the log can be read while the fade is still
        // under way. In the second case "didSelect:A" is already there, but "A:didAppear" is not.
        kit.window().touchesBegan({{1, button->frameInWindow().center()}});
        kit.window().touchesEnded({{1, button->frameInWindow().center()}});
        EXPECT_EQ(log, c.beforeSettle) << c.tab;
        log.clear();
        kit.driver().settle();
        EXPECT_EQ(log, c.afterSettle) << c.tab;
        EXPECT_EQ(tabs->selectedIndex(), c.selected) << c.tab;
    }
    EXPECT_EQ(b->view()->alpha(), 1);
    EXPECT_FALSE(b->view()->window());
    EXPECT_TRUE(a->view()->window());
}

TEST(TabBarTest, ReplacingTheTabsKeepsTheSelectedOneOrFallsBackByPosition) {
    Log log;
    auto a = tab("A", log), b = tab("B", log), c = tab("C", log);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({a, b, c});
    KitHarness kit(tabs);
    tabs->setSelectedIndex(2);

    // C stays selected at its new position.
    tabs->setViewControllers({c, a});
    // Selection follows the controller and not the index: C was at 2 and is now at 0.
    EXPECT_EQ(tabs->selectedViewController(), c);
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    EXPECT_EQ(b->parent(), nullptr);

    // C leaves: the tab now at its position takes over and appears.
    log.clear();
    // C was selected at index 0, and A now stands there. C is told that it is leaving before A
    // appears, and is let go only after both transitions have ended.
    tabs->setViewControllers({a});
    EXPECT_EQ(tabs->selectedViewController(), a);
    EXPECT_EQ(log, (Log{"C:willMoveToNothing", "C:willDisappear(leaving)", "A:willAppear",
                        "C:didDisappear", "A:didAppear", "C:didMoveToNothing"}));

    // Out of range is refused; a tab's navigation stack goes back to its root on a second tap.
    tabs->setSelectedIndex(5);
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    auto root = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(root);
    nav->tabBarItem()->setAccessibilityIdentifier("tab-nav");
    tabs->setViewControllers({a, nav});
    tabs->setSelectedIndex(1);
    nav->pushViewController(std::make_shared<ViewController>(), false);
    // The tab is already selected, so the tap pops the pushed screen and leaves one controller on
    // the stack.
    EXPECT_TRUE(kit.driver().tap(ViewQuery::id("tab-nav")));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // A tab's content is clear of the tab bar.
    EXPECT_EQ(root->view()->safeAreaInsets().bottom, 49 + 34);
}

