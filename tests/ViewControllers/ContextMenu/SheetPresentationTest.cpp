// The segue set-ups of the sheets: which page each configures, and the card it gets.
#include <gtest/gtest.h>

#include "SheetPagesSupport.h"
#include "ViewControllers/ContextMenu/FormSheetContextMenu.h"
#include "platform/ui/DeviceSettings.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using test::RecordingSheetPage;

// The tests hand a segue to a configure function and then read what it left on the form sheet and
// on the recording page. This helper owns the source, the destination and the segue between them,
// and normally attaches a form sheet around the destination. Without a sheet the segue is of the
// Show kind, which serves the error case. The configure functions return an error that is empty on
// success, so tests assert on it before they look at the sheet. Only the test about background
// taps presents its sheets; the others check the settings alone.
struct SheetSegue {
    // Declared before the segue because members are initialised in this order and the segue is
    // built from it.
    std::shared_ptr<ui::ViewController> source = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::ViewController> destination;
    ui::StoryboardSegue segue;
    explicit SheetSegue(std::shared_ptr<ui::ViewController> dest, bool withSheet = true)
        : destination(dest), segue("sheetSegue", withSheet ? ui::SegueKind::FormSheet : ui::SegueKind::Show, source, dest) {
        if (withSheet) segue.setFormSheet(std::make_shared<ui::FormSheetController>(dest));
    }
    // Only for segues made with a sheet, since it dereferences the pointer without a check.
    ui::FormSheetController& sheet() { return *segue.formSheet(); }
};

TEST(SheetPresentation, StandardSheetsAreCentredCardsOfThePagesHeight) {
    ui::KitHarness kit(nullptr, *ui::parseScreen("375x667@2").value);
    struct Case {
        const char* name;
        // Whether the page may also arrive wrapped in a navigation controller. Such cases run
        // twice, with the bare page and with the wrapped one.
        bool throughNavigation;
        std::function<SheetResult(ui::ViewController&, ui::StoryboardSegue&, SheetCompletion)> configure;
        // An empty text means that the page must record no call at all.
        const char* recorded;  // what the page was configured with
    };
    const Case cases[] = {
        {"options menu", true,
         [](ui::ViewController& p, ui::StoryboardSegue& s, SheetCompletion c) {
             // The null entity and container come out as "none none" in the page's record, and the
             // 0 is passed on as the type.
             return configureContextMenuForAudioEntity(p, nullptr, nullptr, 0, s, std::move(c));
         },
         "menu none none type 0"},
        {"playback point", true,
         [](ui::ViewController& p, ui::StoryboardSegue& s, SheetCompletion c) {
             // The caller gives no type here, so the 9 in the expected text must come from the
             // configure function.
             return configureContextMenuForSelectingPlaybackPointForAudioEntity(p, nullptr, nullptr, s, std::move(c));
         },
         "menu none none type 9"},
        {"radio station", true,
         [](ui::ViewController& p, ui::StoryboardSegue& s, SheetCompletion c) {
             return configureContextMenuForAddingRadioStation(p, platform::Value("Radio X"), 3, s, std::move(c));
         },
         "station Radio X type 3"},
        {"equalizer", false,
         [](ui::ViewController& p, ui::StoryboardSegue& s, SheetCompletion c) {
             return configureEqualizerSelectorForAudioEntity(p, nullptr, nullptr, nullptr, s, std::move(c));
         },
         "equalizer"},
        {"routes", true,
         [](ui::ViewController& p, ui::StoryboardSegue& s, SheetCompletion c) {
             // The page stores the empty block without recording a call, so this case is checked
             // through localRouteBlock below.
             return configureContextMenuForAudioRouteSelection(p, s, [] {}, std::move(c));
         },
         ""},
        {"sleep timer", true,
         [](ui::ViewController& p, ui::StoryboardSegue& s, SheetCompletion c) {
             return configureForSleepTimerSegue(p, s, std::move(c));
         },
         ""},
    };
    // Five cases run in both forms and the equalizer only with the bare page, which makes eleven
    // runs.
    for (const auto& c : cases) {
        for (bool inNavigation : {false, true}) {
            // The equalizer set-up is not exercised with a wrapped page.
            if (inNavigation && !c.throughNavigation) continue;
            SCOPED_TRACE(std::string(c.name) + (inNavigation ? " in a navigation controller" : ""));
            auto page = std::make_shared<RecordingSheetPage>(3);
            // Both branches are cast to the base pointer because the conditional operator needs
            // one common type.
            SheetSegue s(inNavigation ? std::static_pointer_cast<ui::ViewController>(std::make_shared<ui::NavigationController>(page))
                                      : std::static_pointer_cast<ui::ViewController>(page));
            int completions = 0;
            // The completion is only stored at this point. The counter must go up when the sheet
            // closes, not during set-up.
            ASSERT_FALSE(c.configure(*s.source, s.segue, [&](ui::ViewController&) { ++completions; }));
            // Sizing the card must not load the page's view as a side effect.
            EXPECT_FALSE(page->isViewLoaded()) << "the height is read before the view loads";
            // The first character tells an empty text from a filled one, so "" becomes an empty
            // list rather than a list with one empty string.
            EXPECT_EQ(page->calls, c.recorded[0] ? std::vector<std::string>{c.recorded} : std::vector<std::string>{});
            auto& sheet = s.sheet();
            EXPECT_TRUE(sheet.shouldDismissOnBackgroundViewTap);
            EXPECT_EQ(sheet.contentViewControllerTransitionStyle, 6);
            EXPECT_TRUE(sheet.shouldCenterVertically);
            // The width is fixed at 288 and the height is the page's own, 3 * 44 + 88 = 220, also
            // when the page sits inside a navigation controller.
            EXPECT_EQ(sheet.contentViewSize, (ui::Size{288, 3 * 44 + 88}));
            EXPECT_EQ(sheet.contentViewCornerRadius, 4);
            EXPECT_EQ(sheet.movementWhenKeyboardAppears, ui::FormSheetKeyboardMovement::AboveKeyboard);
            ASSERT_TRUE(sheet.willDismissContentViewControllerHandler);
            // Called by hand in place of a real dismissal, to show that the handler passes on to
            // the completion exactly once.
            sheet.willDismissContentViewControllerHandler(*page);
            EXPECT_EQ(completions, 1);
            if (std::string(c.name) == "routes") { EXPECT_TRUE(page->localRouteBlock); }
            // The source is the controller the segue started from, read through the page's weak
            // pointer.
            if (std::string(c.name) == "equalizer") { EXPECT_EQ(page->source.lock(), s.source); }
        }
    }
}

TEST(SheetPresentation, AFilterMenuHangsUnderTheBarAndStaysWithin480Points) {
    auto presenter = std::make_shared<ui::ViewController>();
    auto navigation = std::make_shared<ui::NavigationController>(presenter);
    ui::KitHarness kit(navigation, *ui::parseScreen("375x667@2").value);
    kit.driver().settle();
    // The top insets checked further down are tied to this layout, so the test stops here if the
    // bar has another height.
    ASSERT_EQ(navigation->navigationBar()->frame().height(), 44);
    for (bool fromBar : {true, false}) {
        SCOPED_TRACE(fromBar ? "from the bar" : "centred");
        auto page = std::make_shared<RecordingSheetPage>(12);  // 616 points of rows
        SheetSegue s(page);
        // The presenter and the segue's source are different controllers here, so the source check
        // below shows which of the two the page is given.
        ASSERT_FALSE(configureFilterMenuForDataSource(*presenter, nullptr, fromBar, s.segue, nullptr));
        EXPECT_EQ(page->calls, (std::vector<std::string>{"filter", fromBar ? "from bar" : "centred"}));
        EXPECT_EQ(page->source.lock(), s.source);
        auto& sheet = s.sheet();
        // The page asks for 616 points and gets the limit of 480. The width is the page's own 200
        // instead of the 288 of the other sheets.
        EXPECT_EQ(sheet.contentViewSize, (ui::Size{200, 480}));
        // Hanging under the bar and being centred exclude each other, so the flag is the opposite
        // of fromBar.
        EXPECT_EQ(sheet.shouldCenterVertically, !fromBar);
        // Only the sheet under the bar has its insets checked; for the centred one the test makes
        // no claim about them.
        if (fromBar) {
            EXPECT_EQ(sheet.portraitTopInset, 34);
            EXPECT_EQ(sheet.landscapeTopInset, 34);
        }
        EXPECT_EQ(sheet.contentViewCornerRadius, 0);
        EXPECT_EQ(sheet.movementWhenKeyboardAppears, ui::FormSheetKeyboardMovement::None);
        EXPECT_TRUE(sheet.shouldDismissOnBackgroundViewTap);
    }
}

TEST(SheetPresentation, TheProgressSheetIgnoresBackgroundTapsAndPlainSheetsClose) {
    auto root = std::make_shared<ui::ViewController>();
    ui::KitHarness kit(root, *ui::parseScreen("375x667@2").value);
    // These set-ups take no completion, which is why the dismissal handler is expected to stay
    // empty.
    const std::pair<const char*, std::function<SheetResult(ui::ViewController&, ui::StoryboardSegue&)>> cases[] = {
        {"progress", configureTipInProgressHudSegue},
        {"media filter", configureMediaFilterSegue},
        {"server selector", configureServerSelectorSegue},
    };
    for (const auto& [name, configure] : cases) {
        SCOPED_TRACE(name);
        const bool progress = std::string(name) == "progress";
        auto page = std::make_shared<RecordingSheetPage>(2);
        SheetSegue s(page);
        ASSERT_FALSE(configure(*root, s.segue));
        auto sheet = s.segue.formSheet();
        EXPECT_FALSE(sheet->shouldCenterVertically);
        EXPECT_EQ(sheet->contentViewSize, (ui::Size{288, 176}));
        EXPECT_EQ(sheet->contentViewCornerRadius, 4);
        EXPECT_FALSE(sheet->willDismissContentViewControllerHandler);
        // Presented for real, so that the tap goes through the sheet's own handling and not just
        // its settings.
        ASSERT_FALSE(root->present(sheet, false));
        kit.driver().settle();
        // The tap itself succeeds in all three cases. What differs is whether the sheet is still
        // there afterwards.
        EXPECT_TRUE(kit.driver().tapSheetBackground().ok);
        kit.driver().settle();
        EXPECT_EQ(root->presentedViewController() != nullptr, progress);
        // The progress sheet survives the tap and all cases share one root, so it has to be
        // dismissed before the next case presents its own sheet.
        if (progress) {
            root->dismiss(false);
            kit.driver().settle();
        }
    }
}

TEST(SheetPresentation, AWrongDestinationOrAPageWithoutHeightIsAnErrorAndConfiguresNothing) {
    ui::KitHarness kit;
    {
        // The page offers a height but not the options menu interface, so only the destination
        // check can fail.
        auto page = std::make_shared<RecordingSheetPage>(2, std::vector<std::string>{"IViewControllerFullContentHeight"});
        SheetSegue s(page);
        auto error = configureContextMenuForAudioEntity(*s.source, nullptr, nullptr, 0, s.segue, nullptr);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(kSheetPresentationErrorDomain, kSheetUnexpectedDestination));
        // The failure must come before any change: nothing recorded on the page, and the sheet
        // still at its default size.
        EXPECT_TRUE(page->calls.empty());
        EXPECT_EQ(s.sheet().contentViewSize, (ui::Size{284, 284})) << "the sheet keeps its defaults";
    }
    {
        // The reverse case: the right kind of page, but a request for its height interface finds
        // nothing.
        auto page = std::make_shared<RecordingSheetPage>(2, std::vector<std::string>{"SleepTimerPage"});
        SheetSegue s(page);
        auto error = configureForSleepTimerSegue(*s.source, s.segue, nullptr);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(kSheetPresentationErrorDomain, kSheetPageWithoutHeight));
    }
    {
        // This page adopts everything, so the missing form sheet is the only possible reason for
        // the error.
        auto page = std::make_shared<RecordingSheetPage>(2);
        SheetSegue s(page, false);
        auto error = configureForSleepTimerSegue(*s.source, s.segue, nullptr);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(kSheetPresentationErrorDomain, kSheetSegueWithoutFormSheet));
    }
}

}  // namespace
}  // namespace tonaric
