/*
 * Checks which callbacks view controllers hear, and in what order, when they are presented,
 * dismissed, held by a parent or rotated. Recording controllers write into one log that belongs to
 * the test, and completion handlers add their own words to it, so a single list shows how both
 * interleave. The presentation tests clear the log, act, let the driver settle and compare.
 * SlideDown adds a dismissal that the test steers by hand, to be cancelled once and finished once.
 */
#include <gtest/gtest.h>

#include "platform/graphics/KitLog.h"
#include "platform/ui/Animation.h"
#include "platform/ui/KitHarness.h"

using namespace platform::ui;

namespace {

// Notes every callback as "name:event".
class Recording : public ViewController {
public:
    // The log is held by reference and shared by all controllers of a test, so the vector is
    // declared before them and has to outlive them.
    Recording(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void viewDidLoad() override { log_.push_back(name_ + ":didLoad"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + ":willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ":didAppear"); }
    void viewWillDisappear(bool) override {
        // Asks at the moment of the callback, which tells a controller on its way out from one
        // that is merely being covered: a covered root logs a plain "root:willDisappear".
        log_.push_back(name_ + ":willDisappear" + (isBeingDismissed() ? "(dismissed)" : ""));
    }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ":didDisappear"); }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

}  // namespace

TEST(PresentationTest, PresentAndDismissCallBackInOrderAnimatedOrNot) {
    std::vector<std::string> log;
    auto root = std::make_shared<Recording>("root", log);
    KitHarness kit(root);
    // The harness brings its root controller on screen while it is being built, so all three
    // callbacks are in the log before anything settles.
    EXPECT_EQ(log, (std::vector<std::string>{"root:didLoad", "root:willAppear", "root:didAppear"}));

    struct Case {
        ModalPresentationStyle style;
        bool animated;
        std::vector<std::string> afterPresent;  // right after present() returns
        std::vector<std::string> afterSettle;   // once the run loop turned
        std::vector<std::string> afterDismiss;  // after dismissal settled
    };
    // A full-screen sheet covers its presenter, so root hears that it disappears and later comes
    // back; a page sheet leaves it visible and root hears nothing. Without animation everything up
    // to "done" happens inside present(), so nothing is left for the settle. With animation the
    // did callbacks and "done" wait for it.
    const std::vector<Case> cases = {
        {ModalPresentationStyle::FullScreen, false,
         {"sheet:didLoad", "sheet:willAppear", "root:willDisappear", "sheet:didAppear", "root:didDisappear", "done"},
         {},
         {"sheet:willDisappear(dismissed)", "root:willAppear", "sheet:didDisappear", "root:didAppear", "gone"}},
        {ModalPresentationStyle::FullScreen, true,
         {"sheet:didLoad", "sheet:willAppear", "root:willDisappear"},
         {"sheet:didAppear", "root:didDisappear", "done"},
         {"sheet:willDisappear(dismissed)", "root:willAppear", "sheet:didDisappear", "root:didAppear", "gone"}},
        {ModalPresentationStyle::PageSheet, true,
         {"sheet:didLoad", "sheet:willAppear"},
         {"sheet:didAppear", "done"},
         {"sheet:willDisappear(dismissed)", "sheet:didDisappear", "gone"}},
    };
    for (const auto& c : cases) {
        log.clear();
        // A new sheet for each round, so its view loads again and "sheet:didLoad" is expected
        // every time.
        auto sheet = std::make_shared<Recording>("sheet", log);
        sheet->setModalPresentationStyle(c.style);
        ASSERT_FALSE(root->present(sheet, c.animated, [&] { log.push_back("done"); }));
        EXPECT_EQ(log, c.afterPresent);
        log.clear();
        kit.driver().settle();
        EXPECT_EQ(log, c.afterSettle);
        // The links hold in both directions while the sheet shows, and the dismissal below has to
        // undo them.
        EXPECT_EQ(root->presentedViewController(), sheet);
        EXPECT_EQ(sheet->presentingViewController(), root);
        // A full-screen sheet takes the presenter's view out of the window.
        EXPECT_EQ(root->view()->window() == nullptr, c.style == ModalPresentationStyle::FullScreen);
        log.clear();
        sheet->dismiss(c.animated, [&] { log.push_back("gone"); });
        kit.driver().settle();
        EXPECT_EQ(log, c.afterDismiss);
        EXPECT_FALSE(root->presentedViewController());
        // The sheet's view has left the window and root's view is in it, also after the
        // full-screen rounds that had taken it out. The next round starts from this state.
        EXPECT_FALSE(sheet->view()->window());
        EXPECT_TRUE(root->view()->window());
    }
}

TEST(PresentationTest, PresentingTwiceFromOneContextIsRefusedWithAnError) {
    KitHarness kit;
    auto first = std::make_shared<ViewController>();
    auto second = std::make_shared<ViewController>();
    ASSERT_FALSE(kit.root()->present(first, false));
    // Leaves only the message of the refusal below to be counted.
    platform::clearRecentKitLogMessages();
    auto error = kit.root()->present(second, false);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kPresentationErrorDomain);
    EXPECT_EQ(error->code, 2);
    ASSERT_EQ(platform::recentKitLogMessages().size(), 1u);
    EXPECT_NE(platform::recentKitLogMessages()[0].find("already presenting"), std::string::npos);
    // The presented one may present in turn.
    EXPECT_FALSE(first->present(second, false));
    // The earlier refusal did not spoil second: it can still be presented, now by the controller
    // on top.
    EXPECT_EQ(second->presentingViewController(), first);
    // Dismissing the lower one takes both away.
    kit.root()->dismiss(false);
    kit.driver().settle();
    // Both links of the chain root, first, second are undone, not just the one that dismiss() was
    // called on.
    EXPECT_FALSE(kit.root()->presentedViewController());
    EXPECT_FALSE(first->presentedViewController());
    EXPECT_FALSE(second->view()->window());
}

namespace {

// Slides the presented view down by its height, like a pull-to-dismiss controller.
class SlideDown : public AnimatedTransitioning, public ViewControllerTransitioningDelegate {
public:
    // Kept where the test can reach it, because the test plays the finger: it reports progress and
    // then finishes or cancels.
    std::shared_ptr<PercentDrivenInteractiveTransition> interactor = std::make_shared<PercentDrivenInteractiveTransition>();
    // Lets the delegate method below hand out a shared pointer to this same object. It is a
    // reference cycle, so the object lives until the test resets this pointer.
    std::shared_ptr<SlideDown> self;
    bool interactive = true;

    // The context may be null, so it is checked before it is asked anything. A dismissal that
    // follows the finger takes 0.6 seconds and any other 0.3.
    double transitionDuration(TransitionContext* c) override { return c && c->isInteractive() ? 0.6 : 0.3; }
    void animateTransition(TransitionContext& context) override {
        auto from = context.viewForKey(TransitionKey::From);
        // A shared hold on the context, kept by the completion below until the animation ends.
        // That completion has to report the end, with false after a cancel, as it is what tells
        // the context whether the sheet really left.
        auto ctx = context.shared_from_this();
        Animation::animate(transitionDuration(&context), [from] {
            // Moves the view down by its own height: one at y 0 with a height of 800 ends at y
            // 800, just below where it was.
            Rect f = from->frame();
            from->setFrame(f.offsetBy(0, f.height()));
        }, [ctx](bool) { ctx->completeTransition(!ctx->transitionWasCancelled()); });
    }
    std::shared_ptr<AnimatedTransitioning> animationControllerForDismissed(ViewController&) override { return self; }
    std::shared_ptr<InteractiveTransitioning> interactionControllerForDismissal(AnimatedTransitioning&) override {
        return interactive ? interactor : nullptr;
    }
};

}  // namespace

TEST(PresentationTest, APanDrivenDismissalFinishedOrCancelledLeavesConsistentHierarchies) {
    std::vector<std::string> log;
    auto root = std::make_shared<Recording>("root", log);
    KitHarness kit(root);
    auto slide = std::make_shared<SlideDown>();
    slide->self = slide;
    auto sheet = std::make_shared<Recording>("sheet", log);
    // This style leaves the presenter's view in place, which is why root does not appear in either
    // log below.
    sheet->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    sheet->setTransitioningDelegate(slide);
    ASSERT_FALSE(root->present(sheet, false));
    // Noted before anything moves, to prove that a cancelled pan puts the sheet back exactly
    // there.
    Rect shown = sheet->view()->frame();

    // Cancelled: the sheet springs back and stays presented.
    log.clear();
    bool dismissed = false;
    sheet->dismiss(true, [&] { dismissed = true; });
    // Has to come after dismiss(), which starts the transition that the interactor steers.
    slide->interactor->updateInteractiveTransition(0.1);
    slide->interactor->cancelInteractiveTransition();
    kit.driver().settle();
    // The completion of dismiss() must not run for a dismissal that was called off.
    EXPECT_FALSE(dismissed);
    EXPECT_EQ(root->presentedViewController(), sheet);
    EXPECT_EQ(sheet->view()->frame(), shown);
    EXPECT_TRUE(sheet->view()->window());
    EXPECT_TRUE(sheet->isAppeared());
    EXPECT_FALSE(sheet->isBeingDismissed());
    // The sheet was told that it will disappear, so after the cancel it hears willAppear and
    // didAppear to even that out. It never hears didDisappear.
    EXPECT_EQ(log, (std::vector<std::string>{"sheet:willDisappear(dismissed)", "sheet:willAppear", "sheet:didAppear"}));

    // Finished: the sheet is gone.
    log.clear();
    // The same sheet, delegate and interactor are used again, so a cancelled pan must leave
    // nothing behind that blocks the next one.
    sheet->dismiss(true, [&] { dismissed = true; });
    slide->interactor->updateInteractiveTransition(0.5);
    slide->interactor->finishInteractiveTransition();
    kit.driver().settle();
    EXPECT_TRUE(dismissed);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(sheet->view()->window());
    EXPECT_EQ(log, (std::vector<std::string>{"sheet:willDisappear(dismissed)", "sheet:didDisappear"}));
    // Only the 0.5 of this pan is listed; the 0.1 of the cancelled one is gone, so the list starts
    // anew with each transition.
    EXPECT_EQ(slide->interactor->updates(), std::vector<double>{0.5});
    // Breaks the cycle set up above; otherwise the object would never be freed.
    slide->self.reset();
}

TEST(ContainmentTest, ChildrenHearAppearanceWithTheirParentAndRotationReachesThem) {
    std::vector<std::string> log;
    auto parent = std::make_shared<Recording>("parent", log);
    auto child = std::make_shared<Recording>("child", log);
    parent->addChild(child);
    // Asking for a view loads it. The parent's is asked for first and then the child's, which
    // gives the order of the two didLoad entries below.
    parent->view()->addSubview(child->view());
    child->didMoveToParent(parent.get());
    KitHarness kit(parent);
    // Each step reaches the parent and then its child before the next step begins; the child does
    // not run through its whole appearance at once.
    EXPECT_EQ(log, (std::vector<std::string>{"parent:didLoad", "child:didLoad", "parent:willAppear", "child:willAppear",
                                             "parent:didAppear", "child:didAppear"}));
    // The responder chain leaves a child controller through the view that holds its own view, here
    // the parent's.
    EXPECT_EQ(child->nextResponder(), parent->view().get());
    // Going up from the child's view, the nearest controller is the child itself and not the
    // parent.
    EXPECT_EQ(child->view()->findNextResponderOfClass("ViewController"), child.get());

    class SizeWatcher : public ViewController {
    public:
        std::vector<Size> sizes;
        int completions = 0;
        void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) override {
            sizes.push_back(size);
            // Counts the end of the rotation and not its start, so the test can tell the two
            // moments apart.
            coordinator.animateAlongside({}, [this](TransitionCoordinator&) { ++completions; });
            ViewController::viewWillTransitionToSize(size, coordinator);
        }
    };
    auto watcher = std::make_shared<SizeWatcher>();
    // The watcher's view is never put into the parent's. Being a child is enough to hear about a
    // new size.
    parent->addChild(watcher);
    Screen::main().configure(ScreenConfiguration::phoneLandscape());
    EXPECT_EQ(watcher->sizes, std::vector<Size>{Size(812, 375)});
    // The new size, 812 by 375, is announced at once inside configure(), but the completion waits
    // until the driver has settled the rotation.
    EXPECT_EQ(watcher->completions, 0);
    kit.driver().settle();
    EXPECT_EQ(watcher->completions, 1);
    EXPECT_EQ(kit.window().frame(), (Rect(0, 0, 812, 375)));
    // The parent's view follows the window to its new size without the test laying anything out.
    EXPECT_EQ(parent->view()->frame(), (Rect(0, 0, 812, 375)));
}
