/*
 * Drives a navigation controller through pushes, pops and whole-stack changes, and checks the
 * callback order, the stack and the bar after each. Lifecycle recorders and a delegate recorder
 * write into one log, so a single list shows how both kinds of callback interleave. Most tests
 * change the stack and then settle the driver; checks made before the settle see an animated
 * change still under way. The later tests measure how the bar shares its width between back
 * button, title and right items.
 */
#include <gtest/gtest.h>

#include <optional>

#include "LifecycleRecorder.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/KitLog.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

using namespace platform::ui;
using kittest::LifecycleRecorder;
using kittest::Log;

namespace {

// Writes willShow and didShow into the log the controllers use, so their place among the lifecycle
// entries can be checked. Transition requests go into a separate list and leave the callback
// tables undisturbed. The animator and interactor it hands out are whatever a test has put in the
// public fields.
class NavigationDelegateRecorder : public NavigationControllerDelegate {
public:
    explicit NavigationDelegateRecorder(Log& log) : log_(log) {}
    void willShowViewController(NavigationController&, ViewController& vc, bool) override {
        log_.push_back("willShow:" + vc.title());
    }
    void didShowViewController(NavigationController&, ViewController& vc, bool) override {
        log_.push_back("didShow:" + vc.title());
    }
    std::shared_ptr<AnimatedTransitioning> animationControllerForOperation(NavigationController&,
                                                                           NavigationOperation operation,
                                                                           ViewController& from,
                                                                           ViewController& to) override {
        // Gives "A push B" or "B pop A", the screen being left first. Any operation other than
        // Push reads as a pop.
        operations.push_back(from.title() + (operation == NavigationOperation::Push ? " push " : " pop ") + to.title());
        return animator;
    }
    std::shared_ptr<InteractiveTransitioning> interactionControllerForAnimationController(NavigationController&,
                                                                                         AnimatedTransitioning&) override {
        return interactor;
    }
    std::vector<std::string> operations;
    // Both start out null, which leaves the transition to the navigation controller. A test may
    // set them between operations, since they are read anew at each request.
    std::shared_ptr<AnimatedTransitioning> animator;
    std::shared_ptr<InteractiveTransitioning> interactor;

private:
    // Must outlive this recorder, like the log of the controllers.
    Log& log_;
};

// Titles from the root to the top, so the last one is the screen on show.
std::vector<std::string> stackTitles(NavigationController& nav) {
    std::vector<std::string> out;
    for (auto& c : nav.viewControllers()) out.push_back(c->title());
    return out;
}

}  // namespace

TEST(NavigationTest, PushPopAndSetStackCallBackInOrder) {
    // Declared before everything that refers to it: locals are destroyed in reverse order, so the
    // log outlives the controllers and the delegate that write to it.
    Log log;
    auto a = std::make_shared<LifecycleRecorder>("A", log);
    auto nav = std::make_shared<NavigationController>(a);
    auto delegate = std::make_shared<NavigationDelegateRecorder>(log);
    nav->setDelegate(delegate);
    KitHarness kit(nav);
    // The first screen brings no willShow or didShow, although the delegate was set before the
    // harness showed the controller.
    EXPECT_EQ(log, (Log{"A:willMoveTo", "A:didMoveTo", "A:didLoad", "A:willAppear", "A:didAppear"}));

    auto b = std::make_shared<LifecycleRecorder>("B", log);
    auto c = std::make_shared<LifecycleRecorder>("C", log);
    auto d = std::make_shared<LifecycleRecorder>("D", log);
    // One stack change with the log split at the settle. An unanimated change has finished when
    // run returns, so its afterSettle is empty; an animated one leaves the didDisappear, didAppear
    // and didMove entries for after it.
    struct Step {
        const char* what;
        std::function<void()> run;
        Log beforeSettle, afterSettle;
        std::vector<std::string> stack;
    };
    // The steps build on each other: each starts from the stack the one before left. B loads its
    // view in the first push only, so the later animated push of the same B has no didLoad. In
    // "set stack" A stays and logs nothing, while C, placed beneath D, moves in and out without
    // loading or appearing.
    const std::vector<Step> steps = {
        {"push unanimated", [&] { nav->pushViewController(b, false); },
         {"B:willMoveTo", "willShow:B", "B:didLoad", "A:willDisappear", "B:willAppear", "A:didDisappear", "B:didAppear",
          "B:didMoveTo", "didShow:B"},
         {},
         {"A", "B"}},
        {"pop unanimated", [&] { nav->popViewController(false); },
         {"B:willMoveToNothing", "willShow:A", "B:willDisappear(leaving)", "A:willAppear", "B:didDisappear",
          "A:didAppear", "B:didMoveToNothing", "didShow:A"},
         {},
         {"A"}},
        {"push animated", [&] { nav->pushViewController(b, true); },
         {"B:willMoveTo", "willShow:B", "A:willDisappear", "B:willAppear"},
         {"A:didDisappear", "B:didAppear", "B:didMoveTo", "didShow:B"},
         {"A", "B"}},
        {"set stack", [&] { nav->setViewControllers({a, c, d}, false); },
         {"B:willMoveToNothing", "C:willMoveTo", "D:willMoveTo", "willShow:D", "D:didLoad", "B:willDisappear(leaving)",
          "D:willAppear", "B:didDisappear", "D:didAppear", "C:didMoveTo", "D:didMoveTo", "B:didMoveToNothing",
          "didShow:D"},
         {},
         {"A", "C", "D"}},
        {"pop to root animated", [&] { nav->popToRootViewController(true); },
         {"C:willMoveToNothing", "D:willMoveToNothing", "willShow:A", "D:willDisappear(leaving)", "A:willAppear"},
         {"D:didDisappear", "A:didAppear", "C:didMoveToNothing", "D:didMoveToNothing", "didShow:A"},
         {"A"}},
    };
    // The log is cleared twice in each round, so an entry that arrives on the wrong side of the
    // settle fails one of the two comparisons. The on-screen check asks isViewLoaded first, so a
    // controller such as C, whose view was not loaded, counts as off screen without its view being
    // touched.
    for (const auto& step : steps) {
        log.clear();
        step.run();
        EXPECT_EQ(log, step.beforeSettle) << step.what;
        log.clear();
        kit.driver().settle();
        EXPECT_EQ(log, step.afterSettle) << step.what;
        EXPECT_EQ(stackTitles(*nav), step.stack) << step.what;
        // Only the top controller's view is in the navigation controller's view.
        for (auto& vc : {a, b, c, d})
            EXPECT_EQ(vc->isViewLoaded() && vc->view()->window() != nullptr, vc == nav->topViewController())
                << step.what << " " << vc->title();
        // The bar has to follow every kind of change, including "set stack", where its title jumps
        // from "B" to "D".
        EXPECT_EQ(nav->navigationBar()->topItem()->title(), step.stack.back()) << step.what;
    }
    // Popping the root is refused; nothing moves.
    log.clear();
    // The refusal shows as a null result, and the empty log proves that neither the controllers
    // nor the delegate were called.
    EXPECT_EQ(nav->popViewController(false), nullptr);
    EXPECT_TRUE(log.empty());
    // Both left the stack in different ways, B by being replaced and D by a pop to the root, and
    // both must have lost their parent.
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(d->parent(), nullptr);
}

TEST(NavigationTest, ABackButtonTapPopsAndTheBarShowsTheTopItem) {
    auto root = std::make_shared<ViewController>();
    root->setTitle("Library");
    auto nav = std::make_shared<NavigationController>(root);
    KitHarness kit(nav);
    auto bar = nav->navigationBar();
    // The bar sits below the status bar; a view of the top controller is clear of both.
    EXPECT_EQ(bar->frame(), (Rect(0, 44, 375, 44)));
    // 88 is 44 for the status bar and 44 for the navigation bar.
    EXPECT_EQ(root->view()->safeAreaInsets().top, 88);
    // With only the root on the stack there is nowhere to go back to, so no button exists.
    EXPECT_FALSE(bar->backButton());

    int added = 0;
    auto albums = std::make_shared<ViewController>();
    albums->setTitle("Albums");
    // The handler captures added by reference, so the counter must live as long as the item can be
    // tapped.
    albums->navigationItem()->setRightBarButtonItem(BarButtonItem::system(SystemBarItem::Add, [&](BarButtonItem&) { ++added; }));
    // A view of someone else's in the bar stays through item changes.
    auto extra = std::make_shared<View>(Rect(100, 22, 88, 22));
    extra->setAccessibilityIdentifier("tap-area");
    bar->addSubview(extra);
    nav->pushViewController(albums, true);
    kit.driver().settle();
    ASSERT_TRUE(bar->backButton());
    // The button takes its title from the screen below, not from the one on show.
    EXPECT_EQ(bar->backButton()->currentTitle(), "Library");
    EXPECT_EQ(bar->titleLabel()->text(), "Albums");
    // The item was given no label here; the system item itself provides "Add".
    EXPECT_TRUE(kit.driver().tap(ViewQuery::label("Add")));
    EXPECT_EQ(added, 1);
    // Compared by address: the view must still be a direct child of the same bar after the push
    // has replaced the items.
    EXPECT_EQ(extra->superviewPointer(), bar.get());

    // Retitling the top controller retitles the bar.
    albums->setTitle("All Albums");
    EXPECT_EQ(bar->titleLabel()->text(), "All Albums");
    // A hidden back button is not offered.
    albums->navigationItem()->setHidesBackButton(true);
    EXPECT_FALSE(kit.driver().find(ViewQuery::id("BackButton")));
    // Offers the button again, which the tap below needs.
    albums->navigationItem()->setHidesBackButton(false);

    // No settle follows: by the time tap returns, the pop it started has to be complete.
    ASSERT_TRUE(kit.driver().tap(ViewQuery::id("BackButton")));
    EXPECT_EQ(stackTitles(*nav), std::vector<std::string>{"Library"});
    EXPECT_FALSE(albums->view()->window());
    ASSERT_FALSE(Animation::recorded().empty());
    // The newest record belongs to the tap's pop, which shows that the back button pops with an
    // animation.
    EXPECT_EQ(Animation::recorded().back().detail, "pop");

    // Hiding the bar gives its room back to the content's safe area.
    nav->setNavigationBarHidden(true, true);
    // Only the status bar's 44 is left of the 88.
    EXPECT_EQ(root->view()->safeAreaInsets().top, 44);
    EXPECT_FALSE(kit.driver().find(ViewQuery::text("Library")));

    // A screen that shows the bar through the bar itself gets the same room back under it, and
    // its controller is laid out again to take it.
    kit.driver().settle();
    // A precondition for the check after setHidden: with no layout pending here, a pending one
    // there can only come from showing the bar.
    ASSERT_FALSE(root->view()->needsLayout());
    bar->setHidden(false);
    // The controller's own flag follows the bar's, so the two ways of hiding must not drift apart.
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_TRUE(root->view()->needsLayout());
    kit.driver().settle();
    EXPECT_EQ(root->view()->safeAreaInsets().top, 88);
    bar->setHidden(true);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    // Read without a settle: the inset changes at once, and only the layout waits for the next
    // pass.
    EXPECT_EQ(root->view()->safeAreaInsets().top, 44);
}

// Every right item is drawn and tappable: icon system items get a template icon (never an
// empty button), title items their title, system items drawn as icons without a drawing
// their name, and image items their own image.
TEST(NavigationTest, RightBarItemsAreDrawnAsIconsOrTitlesAndTapThroughTheDriver) {
    auto root = std::make_shared<ViewController>();
    root->setTitle("Servers");
    auto nav = std::make_shared<NavigationController>(root);
    KitHarness kit(nav);
    auto bar = nav->navigationBar();
    std::vector<std::string> tapped;
    // Makes a handler that notes its item's name. The name is captured by value because the
    // parameter is gone by the time a tap arrives; the list is captured by reference so all
    // handlers fill the same one.
    auto record = [&](std::string name) { return [&tapped, name](BarButtonItem&) { tapped.push_back(name); }; };
    auto add = BarButtonItem::system(SystemBarItem::Add, record("add"));
    // Replaces the item's own label; the Share, Search and Done items keep theirs, as the table
    // below expects.
    add->setAccessibilityLabel("Add server");
    auto share = BarButtonItem::system(SystemBarItem::Action, record("share"));
    auto search = BarButtonItem::system(SystemBarItem::Search, record("search"));
    auto done = BarButtonItem::system(SystemBarItem::Done, record("done"));
    auto own = platform::graphics::Image::filled(Color::redColor(), {20, 20});
    auto picture = BarButtonItem::withImage(own, record("picture"));
    picture->setAccessibilityLabel("Picture");
    root->navigationItem()->setRightBarButtonItems({add, share, search, done, picture});
    kit.driver().settle();

    ASSERT_EQ(bar->rightItemViews().size(), 5u);
    // The cast checks nothing at run time, so this holds only while every right item's view is a
    // Button.
    auto button = [&](std::size_t i) { return std::static_pointer_cast<Button>(bar->rightItemViews()[i]); };
    struct Case {
        const char* label;
        bool icon;
        std::string title;
    };
    // In the order the items were set. An item shows either an image or a title: Search has no
    // drawing and falls back to its name, while Done is a title item from the start.
    const Case cases[] = {{"Add server", true, ""}, {"Share", true, ""}, {"Search", false, "Search"},
                          {"Done", false, "Done"}, {"Picture", true, ""}};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(cases[i].label);
        auto b = button(i);
        // An icon has no text to read out, so the label is what names it, and it is also what the
        // taps below search for.
        EXPECT_EQ(b->accessibilityLabel(), cases[i].label);
        EXPECT_EQ(b->currentImage() != nullptr, cases[i].icon);
        // A button without a title and one with an empty title both count as "".
        EXPECT_EQ(b->currentTitle().value_or(""), cases[i].title);
        // On the bar, inside it, and clear of the title.
        Rect f = b->frame();
        EXPECT_GT(f.width(), 0);
        EXPECT_GE(f.minX(), 0);
        EXPECT_LE(f.maxX(), bar->bounds().width());
    }
    // Compares pointers, not pixels: the button must hold the very image that systemBarItemImage
    // returns, which therefore has to be the same one at each call.
    EXPECT_EQ(button(0)->currentImage(), systemBarItemImage(SystemBarItem::Add));
    // A template is drawn in the tint colour, so the icon follows the bar's tint.
    EXPECT_EQ(button(0)->currentImage()->renderingMode(), platform::graphics::ImageRenderingMode::AlwaysTemplate);
    EXPECT_EQ(button(0)->currentImage()->size(), (Size{22, 22}));
    // The size alone would also be right for a blank image, so the bitmap is checked for content
    // as well.
    EXPECT_FALSE(button(0)->currentImage()->bitmap().empty());
    EXPECT_EQ(button(1)->currentImage(), systemBarItemImage(SystemBarItem::Action));
    EXPECT_NE(systemBarItemImage(SystemBarItem::Add), systemBarItemImage(SystemBarItem::Action));
    EXPECT_EQ(button(4)->currentImage(), own);
    // Listed from the outer edge inwards, without overlaps.
    for (std::size_t i = 1; i < 5; ++i) EXPECT_LE(button(i)->frame().maxX(), button(i - 1)->frame().minX());

    for (const char* label : {"Add server", "Share", "Search", "Done", "Picture"})
        EXPECT_TRUE(kit.driver().tap(ViewQuery::label(label))) << label;
    // One entry per tap, in tap order: no button covers another or fires a neighbour's handler.
    EXPECT_EQ(tapped, (std::vector<std::string>{"add", "share", "search", "done", "picture"}));
}

namespace {

// Moves the incoming view in from the right, like a custom push animation.
class SlideInAnimator : public AnimatedTransitioning {
public:
    // Must agree with the duration given to animate below.
    double transitionDuration(TransitionContext*) override { return 0.25; }
    void animateTransition(TransitionContext& context) override {
        auto to = context.viewForKey(TransitionKey::To);
        // The completion runs on a later turn, after this call has returned, so it holds shared
        // ownership of the context.
        auto ctx = context.shared_from_this();
        ++runs;
        // Starts one width to the right of the final place: a final x of 0 and a width of 375
        // start at 375. The final frame is set again inside the block, so that is the change that
        // animates. The completion must report back in either case, passing false when the
        // transition was cancelled; without that call the transition would not end.
        Rect final = context.finalFrameFor(context.viewControllerForKey(TransitionKey::To).get());
        to->setFrame(final.offsetBy(final.width(), 0));
        Animation::animate(0.25, [to, final] { to->setFrame(final); },
                           [ctx](bool) { ctx->completeTransition(!ctx->transitionWasCancelled()); });
    }
    // Counts transitions started, whether they finish or are cancelled.
    int runs = 0;
};

}  // namespace

TEST(NavigationTest, TheDelegatesAnimatorRunsPushesAndAnInteractivePopCanBeCalledOff) {
    Log log;
    auto a = std::make_shared<LifecycleRecorder>("A", log);
    auto b = std::make_shared<LifecycleRecorder>("B", log);
    auto nav = std::make_shared<NavigationController>(a);
    auto delegate = std::make_shared<NavigationDelegateRecorder>(log);
    auto slide = std::make_shared<SlideInAnimator>();
    delegate->animator = slide;
    nav->setDelegate(delegate);
    KitHarness kit(nav);

    nav->pushViewController(b, true);
    // The animator's completion waits for the next turn, so the push is still open here, although
    // the end frame is already in place.
    EXPECT_TRUE(nav->isTransitioning());
    // A push asked for meanwhile waits for the running one.
    auto c = std::make_shared<LifecycleRecorder>("C", log);
    // Unanimated, yet it still has to queue. The stack therefore reads A, B until the settle,
    // which finishes the first push and then carries out the second.
    nav->pushViewController(c, false);
    EXPECT_EQ(stackTitles(*nav), (std::vector<std::string>{"A", "B"}));
    kit.driver().settle();
    EXPECT_EQ(stackTitles(*nav), (std::vector<std::string>{"A", "B", "C"}));
    // The second entry starts from B, so the queued push was worked out after the first had
    // finished, not when it was asked for. The delegate was asked about the unanimated push too,
    // and its animator ran both.
    EXPECT_EQ(delegate->operations, (std::vector<std::string>{"A push B", "B push C"}));
    EXPECT_EQ(slide->runs, 2);
    // The slide ends on the final frame, and not at its offset starting place.
    EXPECT_EQ(c->view()->frame(), nav->view()->bounds());

    // An interactive pop let go halfway: C stays on top and on screen.
    auto interactor = std::make_shared<PercentDrivenInteractiveTransition>();
    // Set only now, so both pushes above ran without an interactor, and the next pop is the first
    // to be driven by hand.
    delegate->interactor = interactor;
    log.clear();
    nav->popViewController(true);
    // The pop stops at 0.4 of its way and is then cancelled. The animator passes false to
    // completeTransition, and the stack has to return to what it was.
    interactor->updateInteractiveTransition(0.4);
    interactor->cancelInteractiveTransition();
    kit.driver().settle();
    EXPECT_EQ(stackTitles(*nav), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(c->isAppeared());
    EXPECT_FALSE(b->isAppeared());
    EXPECT_TRUE(c->view()->window());
    EXPECT_FALSE(b->view()->window());
    EXPECT_EQ(c->parent(), nav);
    // The leaving mark set for the pop must be taken back, or C's next willDisappear would wrongly
    // read as leaving.
    EXPECT_FALSE(c->isMovingFromParent());
    EXPECT_EQ(nav->navigationBar()->topItem()->title(), "C");
    // B had begun to appear beneath C, so calling off the pop has to send it away again; its
    // didDisappear closes the sequence.
    EXPECT_EQ(log.back(), "B:didDisappear");

    // Finished, it pops.
    nav->popViewController(true);
    interactor->finishInteractiveTransition();
    kit.driver().settle();
    EXPECT_EQ(stackTitles(*nav), (std::vector<std::string>{"A", "B"}));
    // Compare the cancelled pop, after which nav was still C's parent.
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_TRUE(b->isAppeared());
    EXPECT_FALSE(nav->isTransitioning());
}

TEST(NavigationTest, PushingAControllerTwiceIsRefusedWithALoggedError) {
    auto root = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(root);
    KitHarness kit(nav);
    // Empties the recent messages, so the one counted below, at index 0, comes from the refused
    // push.
    platform::clearRecentKitLogMessages();
    nav->pushViewController(root, false);
    // The refusal leaves the stack with its single controller and does not throw.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    ASSERT_EQ(platform::recentKitLogMessages().size(), 1u);
    EXPECT_NE(platform::recentKitLogMessages()[0].find("already in the navigation stack"), std::string::npos);
}

// A long back title gives way to the screen's title in the middle of the bar: first it reads
// "Back", then the chevron stands alone; the title never runs under the back button.
TEST(NavigationTest, ALongBackTitleGivesWayToTheScreensTitle) {
    // shown is the text expected on the back button. Even the short "Home" disappears when the
    // title is long enough, so the choice depends on the room left and not on the back title's own
    // length.
    struct Case {
        std::string previous, title, shown;
    } cases[] = {
        {"Library", "Albums", "Library"},
        {"Everything Everywhere All At Once Again", "Albums", "Back"},
        {"User Interface Tweaks", "Nitpicky Details", "Back"},
        {"Everything Everywhere All At Once Again", "A Rather Long Album Title Here!", ""},
        {"Home", "A Rather Long Album Title Here!", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.previous + " / " + c.title);
        auto root = std::make_shared<ViewController>();
        root->setTitle(c.previous);
        auto nav = std::make_shared<NavigationController>(root);
        KitHarness kit(nav);
        auto top = std::make_shared<ViewController>();
        top->setTitle(c.title);
        nav->pushViewController(top, false);
        kit.driver().settle();
        auto bar = nav->navigationBar();
        ASSERT_TRUE(bar->backButton());
        // An optional compared with a string: for the bare chevron the title must be present and
        // empty, since a missing one would not equal "".
        EXPECT_EQ(bar->backButton()->currentTitle(), c.shown);
        EXPECT_LE(bar->backButton()->frame().maxX(), bar->titleLabel()->frame().minX());
        const Rect title = bar->titleLabel()->frame();
        // sizeThatFits gives the title's natural width. Only an uncut title has to be centred; one
        // narrowed to the room it has is exempt, and the check above still keeps it clear of the
        // button.
        if (title.width() == bar->titleLabel()->sizeThatFits({0, 0}).width) {
            EXPECT_DOUBLE_EQ(title.x() + title.width() / 2, bar->bounds().width() / 2) << "in the middle of the bar";
        }
        // The button still says where it leads.
        EXPECT_EQ(bar->backButton()->accessibilityLabel(), c.previous);
    }
}

// A title is centred while it fits there, the back title giving way first; one the items on
// the other side keep from the middle moves toward the side with more room instead of being
// cut, and only a title longer than the whole room between the items is cut.
TEST(NavigationTest, ATitleMovesOffTheCentreBeforeItIsCut) {
    // An empty back and a missing one differ: "" demands the bare chevron, while none accepts any
    // text shorter than "Decades", such as "Back".
    struct Case {
        std::string right, title;
        std::optional<std::string> back;  // none: one shorter than "Decades"
        bool centred, cut;
    };
    const Case cases[] = {
        {"Search", "Albums", "Decades", true, false},
        {"Search", "All 1980s Albums", std::nullopt, true, false},
        // The wide item on the right keeps the title from the middle, whatever the back says.
        {"Find Anything", "All 1980s Albums", std::nullopt, false, false},
        {"Search", std::string(80, 'W'), "", false, true},
    };
    // Each case builds its own controllers and harness, so no bar layout carries over from the
    // case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.right + " / " + c.title);
        auto root = std::make_shared<ViewController>();
        root->setTitle("Decades");
        auto nav = std::make_shared<NavigationController>(root);
        KitHarness kit(nav);
        auto bar = nav->navigationBar();
        auto list = std::make_shared<ViewController>();
        list->navigationItem()->setRightBarButtonItem(BarButtonItem::withTitle(c.right, [](BarButtonItem&) {}));
        list->setTitle(c.title);
        nav->pushViewController(list, false);
        kit.driver().settle();
        ASSERT_TRUE(bar->backButton());
        ASSERT_EQ(bar->rightItemViews().size(), 1u);
        // The items keep the bar's spacing of 8 from the title too.
        const double left = bar->backButton()->frame().maxX() + 8;
        const double right = bar->rightItemViews().front()->frame().x() - 8;
        if (c.back) { EXPECT_EQ(bar->backButton()->currentTitle(), *c.back); }
        else EXPECT_LT(bar->backButton()->currentTitle().value_or("").size(), std::string("Decades").size());
        const Rect frame = bar->titleLabel()->frame();
        // The width the whole title needs, against which cutting is judged.
        const double wanted = bar->titleLabel()->sizeThatFits({0, 0}).width;
        EXPECT_GE(frame.x(), left) << "clear of the back button";
        EXPECT_LE(frame.maxX(), right) << "clear of the right button";
        // A cut title must fill the room exactly; one that is not cut must have its full width
        // even when it is off centre.
        EXPECT_DOUBLE_EQ(frame.width(), c.cut ? right - left : wanted) << (c.cut ? "cut to the room" : "not cut");
        const bool centred = std::abs(frame.x() + frame.width() / 2 - bar->bounds().width() / 2) < 0.01;
        // Checked in both directions: a title expected off centre fails the test if it sits in the
        // middle.
        EXPECT_EQ(centred, c.centred);
    }
}
