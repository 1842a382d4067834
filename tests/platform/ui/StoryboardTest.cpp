/*
 * Builds storyboards in code and drives their segues, cell prototypes, form sheets and swiped
 * pages through the kit harness. The scene controllers write each segue call into a shared event
 * list, and the tests compare that list with the expected order and then look at which controller
 * ended up presented, on top or gone. Form sheets run through a table of settings, each with the
 * card frame and the reaction to a tap it should give. Layout, taps and transitions are settled
 * through the harness driver where a check depends on their outcome.
 */
#include <gtest/gtest.h>

#include "platform/graphics/KitLog.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PageViewController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/WebPageController.h"

using namespace platform::ui;

namespace {

using Events = std::vector<std::string>;

// A scene that notes the segue calls it gets and may refuse one or answer an unwind.
class SceneController : public ViewController {
public:
    // Keeps a reference to the event list, so the list has to outlive every scene that writes to
    // it.
    SceneController(std::string name, Events& events) : name_(std::move(name)), events_(events) {}
    // The call is noted before the answer is given, so a refused segue leaves a "should" entry
    // with no "prepare" after it.
    bool shouldPerformSegue(const std::string& id, platform::ui::KitObject*) override {
        events_.push_back(name_ + " should " + id);
        return id != refused;
    }
    void prepareForSegue(StoryboardSegue& segue, platform::ui::KitObject*) override {
        events_.push_back(name_ + " prepare " + segue.identifier() + " -> " + segue.destination()->storyboardIdentifier());
        // formSheet() yields a sheet only for segues that show one. The size is set here, before
        // the sheet appears, and the test reads it back from the presented sheet.
        if (auto sheet = segue.formSheet()) sheet->contentViewSize = {288, 200};
    }
    // The action has to match in full, including its trailing colon.
    bool canPerformUnwindAction(const std::string& action, ViewController&, platform::ui::KitObject*) override {
        return action == unwindsOn;
    }
    void performUnwindAction(const std::string& action, StoryboardSegue& segue) override {
        events_.push_back(name_ + " unwound by " + action + " from " + segue.source()->storyboardIdentifier());
    }
    std::string refused, unwindsOn;

private:
    std::string name_;
    Events& events_;
};

}  // namespace

TEST(StoryboardTest, SeguesOfEveryKindRunShouldPreparePerformAndAnUnwindReachesTheRightController) {
    Events events;
    auto board = Storyboard::named("StoryboardTest");
    for (std::string id : {"start", "list", "detail", "sheet", "mini", "onboarding", "welcome"})
        board->registerScene(id, [id, &events] { return std::make_shared<SceneController>(id, events); });
    // The factory below is stored in the board itself. Capturing the shared pointer there would
    // make the board own itself and never be freed, so it captures a plain pointer.
    Storyboard* sb = board.get();
    // The navigation scene makes its root from the same board, so "list" comes with its own segues
    // and can perform them once "nav" is presented.
    board->registerScene("nav", [sb] { return std::make_shared<NavigationController>(sb->instantiate("list")); });
    board->setInitialScene("start");
    board->registerSegue("start", {"embedMini", SegueKind::Embed, "mini"});
    board->registerSegue("start", {"mainUiSegue", SegueKind::PresentModally, "nav", "", false});
    board->registerSegue("start", {"onboardingUiSegue", SegueKind::PresentModally, "onboarding", "", false});
    board->registerSegue("list", {"showDetail", SegueKind::Show, "detail", "", false});
    board->registerSegue("list", {"optionsSegue", SegueKind::FormSheet, "sheet", "", false});
    // For a custom segue the board only makes the destination and the closure does the showing.
    // This one just logs, so "detail" is not put on the screen.
    board->registerSegue("list", {"customSegue", SegueKind::Custom, "detail", "", false,
                                  [&](StoryboardSegue& s) { events.push_back("custom to " + s.destination()->storyboardIdentifier()); }});
    board->registerSegue("onboarding", {"next", SegueKind::Show, "welcome", "", false});
    // An unwind names an action instead of a destination scene. The controller that answers
    // canPerformUnwindAction for it becomes the target.
    board->registerSegue("welcome", {"done", SegueKind::Unwind, "", "onboardingCompleteUnwind:", false});

    // The unchecked cast holds because the factory registered for "start" makes a SceneController.
    auto start = std::static_pointer_cast<SceneController>(board->instantiateInitial());
    // No other scene is told to answer this action, so the unwind started in "welcome" has to pass
    // "onboarding" and end here.
    start->unwindsOn = "onboardingCompleteUnwind:";
    KitHarness kit(start);
    // The embed segue ran while the view loaded.
    ASSERT_EQ(start->children().size(), 1u);
    EXPECT_EQ(start->children()[0]->storyboardIdentifier(), "mini");
    EXPECT_EQ(events, (Events{"start should embedMini", "start prepare embedMini -> mini"}));

    events.clear();
    // performSegue returns an error or nothing, so a false result means that the segue went
    // through.
    ASSERT_FALSE(start->performSegue("mainUiSegue", nullptr));
    auto nav = std::static_pointer_cast<NavigationController>(start->presentedViewController());
    ASSERT_TRUE(nav);
    auto list = std::static_pointer_cast<SceneController>(nav->topViewController());
    ASSERT_FALSE(list->performSegue("showDetail", nullptr));
    EXPECT_EQ(nav->topViewController()->storyboardIdentifier(), "detail");
    ASSERT_FALSE(list->performSegue("optionsSegue", nullptr));
    // The list performs the segue, but the sheet is found on the navigation controller that
    // contains it.
    auto sheet = std::dynamic_pointer_cast<FormSheetController>(nav->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->contentViewController()->storyboardIdentifier(), "sheet");
    EXPECT_EQ(sheet->contentViewSize, (Size{288, 200}));
    sheet->dismiss(false);
    ASSERT_FALSE(list->performSegue("customSegue", nullptr));
    list->refused = "showDetail";
    // Being refused is not an error: nothing is returned, and the only trace is the last "should"
    // entry in the list below.
    ASSERT_FALSE(list->performSegue("showDetail", nullptr));
    EXPECT_EQ(events, (Events{"start should mainUiSegue", "start prepare mainUiSegue -> nav",
                              "list should showDetail", "list prepare showDetail -> detail",
                              "list should optionsSegue", "list prepare optionsSegue -> sheet",
                              "list should customSegue", "list prepare customSegue -> detail", "custom to detail",
                              "list should showDetail"}));

    // Unknown identifiers are errors that say what is missing.
    platform::clearRecentKitLogMessages();
    // This lookup and the one for the scene each log one message, in this order. The log was
    // emptied just before, so they are found at positions 0 and 1.
    auto unknown = list->performSegue("noSuchSegue", nullptr);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->domain, kStoryboardErrorDomain);
    EXPECT_FALSE(board->instantiate("noSuchScene"));
    ASSERT_EQ(platform::recentKitLogMessages().size(), 2u);
    EXPECT_NE(platform::recentKitLogMessages()[0].find("has no segue \"noSuchSegue\""), std::string::npos);
    EXPECT_NE(platform::recentKitLogMessages()[1].find("has no scene \"noSuchScene\""), std::string::npos);

    // Onboarding two screens deep unwinds to the start screen, which dismisses it.
    start->dismiss(false);
    events.clear();
    ASSERT_FALSE(start->performSegue("onboardingUiSegue", nullptr));
    auto onboarding = start->presentedViewController();
    // A presented scene without navigation shows its next scene by presenting it.
    ASSERT_FALSE(onboarding->performSegue("next", nullptr));
    auto welcome = onboarding->presentedViewController();
    ASSERT_TRUE(welcome);
    // At this point "start" presents "onboarding", which presents "welcome", so a single unwind
    // has to take down two levels.
    ASSERT_FALSE(welcome->performSegue("done", nullptr));
    kit.driver().settle();
    // Only the last entry is compared: the unwind action runs after the should and prepare calls
    // of the segues before it.
    EXPECT_EQ(events.back(), "start unwound by onboardingCompleteUnwind: from welcome");
    EXPECT_FALSE(start->presentedViewController());
    EXPECT_FALSE(welcome->view()->window());

    EXPECT_EQ(board->segueIdentifiers("start"), (std::vector<std::string>{"embedMini", "mainUiSegue", "onboardingUiSegue"}));
}

TEST(StoryboardTest, ATableTakesCellsFromItsControllersStoryboardUnlessItRegistersItsOwn) {
    auto board = Storyboard::named("PrototypeTest");
    board->registerScene("songs", [] { return std::make_shared<ViewController>(); });
    board->registerCellPrototype("SongCell", [](const std::string& id) {
        return std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, id);
    });
    auto vc = board->instantiate("songs");
    KitHarness kit(vc);
    auto table = std::make_shared<TableView>();
    // The table finds the prototype through the controller whose view holds it, so it has to be in
    // that view before the first dequeue.
    vc->view()->addSubview(table);
    auto cell = table->dequeueReusableCell("SongCell");
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->isLoadedFromPrototype());
    EXPECT_EQ(cell->style(), TableViewCellStyle::Subtitle);
    // Same identifier as the prototype. From here on the table's own registration wins, which
    // shows in the Default style of the next cell.
    table->registerCell("SongCell", [](const std::string& id) { return std::make_shared<TableViewCell>(TableViewCellStyle::Default, id); });
    auto own = table->dequeueReusableCell("SongCell");
    EXPECT_FALSE(own->isLoadedFromPrototype());
    EXPECT_EQ(own->style(), TableViewCellStyle::Default);
    // Registering a cell on the table leaves the board's own list as it was.
    EXPECT_EQ(board->cellIdentifiers(), std::vector<std::string>{"SongCell"});
}

TEST(FormSheetTest, SheetsSitWhereTheirSettingsSayAndABackgroundTapDismissesOnlyWhenAllowed) {
    KitHarness kit;
    // One sheet set-up and its expected outcome: where the card sits, whether a background tap
    // closes the sheet, and whether the handler set in configure ran.
    struct Case {
        const char* kind;
        std::function<void(FormSheetController&)> configure;
        Rect card;
        bool dismissedByTap;
        bool handlerRan;
    };
    bool ran = false;
    const std::vector<Case> cases = {
        {"standard",
         [&](FormSheetController& s) {
             s.shouldDismissOnBackgroundViewTap = true;
             s.contentViewControllerTransitionStyle = 6;
             // Centred on a screen of 375 by 812, the card starts at x = (375 - 288) / 2 = 43.5
             // and y = (812 - 300) / 2 = 256.
             s.shouldCenterVertically = true;
             s.contentViewSize = {288, 300};
             s.contentViewCornerRadius = 4;
             s.willDismissContentViewControllerHandler = [&](ViewController&) { ran = true; };
             s.movementWhenKeyboardAppears = FormSheetKeyboardMovement::AboveKeyboard;
         },
         {43.5, 256, 288, 300}, true, true},
        {"filter from a 44-point bar",
         [&](FormSheetController& s) {
             s.shouldCenterVertically = false;
             // Without centring, the inset is the card's top: 44 - 10 = 34. Its x is (375 - 320) /
             // 2 = 27.5.
             s.portraitTopInset = s.landscapeTopInset = 44 - 10;
             // The smaller of the two heights counts, so the card is 480 tall. The case leaves the
             // background tap at its default, which dismisses.
             s.contentViewSize = {320, std::min(700.0, 480.0)};
         },
         {27.5, 34, 320, 480}, true, false},
        {"progress",
         [&](FormSheetController& s) {
             s.shouldDismissOnBackgroundViewTap = false;
             // No inset is given here or in the next case, so both cards sit at the default top of
             // 66.
             s.contentViewSize = {288, 120};
             s.contentViewCornerRadius = 4;
             // Has to stay silent when the tap is ignored, so the case expects that the handler
             // did not run.
             s.willDismissContentViewControllerHandler = [&](ViewController&) { ran = true; };
         },
         {43.5, 66, 288, 120}, false, false},
        {"overridden background tap",
         [&](FormSheetController& s) {
             s.contentViewSize = {288, 120};
             // A tap handler takes the place of the dismissal: it runs and the sheet stays up.
             s.didTapOnBackgroundViewHandler = [&] { ran = true; };
         },
         {43.5, 66, 288, 120}, false, true},
    };
    for (const auto& c : cases) {
        // All handlers write to this one flag, so it is cleared before each case.
        ran = false;
        auto sheet = std::make_shared<FormSheetController>(std::make_shared<ViewController>());
        c.configure(*sheet);
        ASSERT_FALSE(kit.root()->present(sheet, false)) << c.kind;
        kit.driver().settle();
        EXPECT_EQ(sheet->cardFrame(), c.card) << c.kind;
        auto card = kit.driver().find(ViewQuery::ofClass("FormSheetCard"));
        ASSERT_TRUE(card);
        // cardFrame() is what the sheet reports. The card view's own frame is compared as well, so
        // both have to agree.
        EXPECT_EQ(card->frameInWindow(), c.card) << c.kind;
        EXPECT_TRUE(kit.driver().tapSheetBackground()) << c.kind;
        EXPECT_EQ(kit.root()->presentedViewController() == nullptr, c.dismissedByTap) << c.kind;
        EXPECT_EQ(ran, c.handlerRan) << c.kind;
        // Sheets that survive the tap are closed here, or the root would still be presenting when
        // the next case starts.
        if (kit.root()->presentedViewController()) {
            sheet->contentViewController()->dismiss(false);  // the content dismisses its sheet
            kit.driver().settle();
            EXPECT_FALSE(kit.root()->presentedViewController()) << c.kind;
        }
    }
    // A sheet that keeps clear of the keyboard moves up until it is 20 points above it.
    auto sheet = std::make_shared<FormSheetController>(std::make_shared<ViewController>());
    sheet->shouldCenterVertically = true;
    sheet->contentViewSize = {288, 300};
    sheet->movementWhenKeyboardAppears = FormSheetKeyboardMovement::AboveKeyboard;
    ASSERT_FALSE(kit.root()->present(sheet, false));
    // The centred card would end at 256 + 300 = 556, below the keyboard's top at 476. It moves up
    // by 100 and ends at 476 - 20 = 456.
    Screen::main().setKeyboardFrame({0, 476, 375, 336});
    kit.driver().settle();
    EXPECT_EQ(sheet->cardFrame().maxY(), 456);
    // The keyboard frame belongs to the shared main screen, not to this sheet, so it is emptied
    // again by hand.
    Screen::main().setKeyboardFrame({});
    sheet->dismiss(false);
}

namespace {
// Serves as data source and delegate at once, so the delegate can name pages by their position in
// the list it hands out.
class NumberedPages : public PageViewControllerDataSource, public PageViewControllerDelegate {
public:
    std::vector<std::shared_ptr<ViewController>> pages;
    std::vector<std::string> finished;
    int indexOf(ViewController& vc) {
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (pages[i].get() == &vc) return static_cast<int>(i);
        return -1;
    }
    std::shared_ptr<ViewController> viewControllerBefore(PageViewController&, ViewController& vc) override {
        int i = indexOf(vc);
        // The first page has nothing before it, and null tells the page controller so.
        return i > 0 ? pages[static_cast<std::size_t>(i - 1)] : nullptr;
    }
    std::shared_ptr<ViewController> viewControllerAfter(PageViewController&, ViewController& vc) override {
        int i = indexOf(vc);
        return i + 1 < static_cast<int>(pages.size()) ? pages[static_cast<std::size_t>(i + 1)] : nullptr;
    }
    // Notes a swipe as from and to: "0->1" when it completed, "2-x2" when it fell back to the page
    // it began on. At least one previous and one current page are needed, as both lists are read
    // at the front.
    void didFinishAnimating(PageViewController& p, bool, const std::vector<std::shared_ptr<ViewController>>& previous,
                            bool completed) override {
        finished.push_back(std::to_string(indexOf(*previous.front())) + (completed ? "->" : "-x") +
                           std::to_string(indexOf(*p.viewControllers().front())));
    }
};
}  // namespace

TEST(PageViewControllerTest, SwipesMoveBetweenPagesAndTellTheDelegate) {
    auto pages = std::make_shared<PageViewController>();
    auto source = std::make_shared<NumberedPages>();
    for (int i = 0; i < 3; ++i) source->pages.push_back(std::make_shared<ViewController>());
    pages->setDataSource(source);
    pages->setDelegate(source);
    pages->setViewControllers({source->pages[0]}, PageNavigationDirection::Forward, false);
    KitHarness kit(pages);
    EXPECT_TRUE(source->pages[0]->isAppeared());
    // A drag to the left moves forward. The first two go from page 0 to 1 and from 1 to 2.
    ASSERT_TRUE(kit.driver().dragFrom({300, 400}, {50, 400}));
    ASSERT_TRUE(kit.driver().dragFrom({300, 400}, {50, 400}));
    ASSERT_TRUE(kit.driver().dragFrom({300, 400}, {50, 400}));  // no page after the last
    ASSERT_TRUE(kit.driver().dragFrom({50, 400}, {300, 400}));
    EXPECT_EQ(source->finished, (std::vector<std::string>{"0->1", "1->2", "2-x2", "2->1"}));
    EXPECT_TRUE(source->pages[1]->isAppeared());
    EXPECT_FALSE(source->pages[2]->isAppeared());
    // A page that has been swiped away is no longer a child of the page controller.
    EXPECT_EQ(source->pages[2]->parent(), nullptr);

    // The in-app browser takes web addresses only.
    EXPECT_FALSE(WebPageController::make("file:///etc/passwd"));
    // Asks for reader mode with the second argument, which the WebReaderMode view found below
    // confirms.
    auto web = WebPageController::make("https://example.org/help", true);
    ASSERT_TRUE(web);
    ASSERT_FALSE(pages->present(web, false));
    EXPECT_TRUE(kit.driver().find(ViewQuery::text("https://example.org/help")));
    EXPECT_TRUE(kit.driver().find(ViewQuery::id("WebReaderMode")));
    EXPECT_TRUE(kit.driver().tap(ViewQuery::label("Done")));
    EXPECT_FALSE(pages->presentedViewController());
}
