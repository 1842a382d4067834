// The menu card's navigation controller: page changes and rotations size the sheet's card to
// the top page around its centre.
#include <gtest/gtest.h>

#include "SheetPagesSupport.h"
#include "ViewControllers/ContextMenu/AudioEntityOptionsMenuNavigationController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/DeviceSettings.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/KitHarness.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using test::RecordingSheetPage;

// Each test drives the navigation controller on a simulated 375x667 screen and reads back frames.
// This fixture stacks a ten-row page in the navigation controller, that controller in a form
// sheet, and presents the sheet without animation. Pushing, popping, rotating or reporting a new
// height then changes the card, whose frame card() reads from the sheet. The animation log is
// shared by the whole process, so a test clears it before the step it counts. The last test goes
// without the fixture and puts the controller inside a plain host view.
struct MenuCard {
    std::shared_ptr<RecordingSheetPage> first = std::make_shared<RecordingSheetPage>(10);
    std::shared_ptr<AudioEntityOptionsMenuNavigationController> navigation =
        std::make_shared<AudioEntityOptionsMenuNavigationController>(first);
    std::shared_ptr<ui::FormSheetController> sheet = std::make_shared<ui::FormSheetController>(navigation);
    // Built in the constructor body after the members above. As the last member it is also
    // destroyed first, while the sheet and its pages are still held here.
    std::unique_ptr<ui::KitHarness> kit;

    MenuCard() {
        kit = std::make_unique<ui::KitHarness>(nullptr, *ui::parseScreen("375x667@2").value);
        sheet->shouldCenterVertically = true;
        // No segue set-up runs here, so the starting card size is given by hand: ten rows make 10
        // * 44 + 88 = 528 points.
        sheet->contentViewSize = {288, first->fullContentHeight()};
        // present returns an error that is empty on success. It is an EXPECT because the fatal
        // ASSERT macros cannot be used in a constructor.
        EXPECT_FALSE(kit->root()->present(sheet, false));
        kit->driver().settle();
    }
    ui::Rect card() const { return sheet->cardFrame(); }
    // Counts the basic animations recorded since the last clearRecorded(). The duration is
    // compared exactly, so only animations given the very same value are counted.
    double basicAnimationsOf(double duration) const {
        double n = 0;
        for (const auto& r : ui::Animation::recorded())
            if (r.kind == ui::AnimationKind::Basic && r.duration == duration) ++n;
        return n;
    }
};

TEST(MenuCardNavigation, APushedPageSizesTheCardAroundItsCentreAndAPopRestoresIt) {
    MenuCard m;
    // The left edge is (375 - 288) / 2 = 43.5 and the top is 69.5, which puts the card's middle at
    // 333.5.
    EXPECT_EQ(m.card(), (ui::Rect{43.5, (667 - 528) / 2.0, 288, 528}));
    EXPECT_TRUE(m.navigation->isNavigationBarHidden()) << "pages carry their own headers";
    EXPECT_EQ(m.navigation->supportedInterfaceOrientations(), ui::kOrientationAll);

    // Drops whatever presenting the sheet recorded, so the count below covers the push alone.
    ui::Animation::clearRecorded();
    auto confirmation = std::make_shared<RecordingSheetPage>(2);
    m.navigation->pushViewController(confirmation, true);
    // Read before the driver settles: the view's own alpha is already at its final value while the
    // cross-fade has yet to run.
    EXPECT_EQ(confirmation->view()->alpha(), 1);
    m.kit->driver().settle();
    // Two rows make 2 * 44 + 88 = 176 points. The top moves from 69.5 to 245.5 and the middle
    // stays at 333.5.
    EXPECT_EQ(m.card(), (ui::Rect{43.5, (667 - 176) / 2.0, 288, 176}));
    EXPECT_EQ(m.basicAnimationsOf(0.3), 1) << "one cross-fade of 0.3 s";
    EXPECT_EQ(confirmation->view()->frame().size, (ui::Size{288, 176}));
    EXPECT_EQ(m.navigation->topViewController(), confirmation);
    EXPECT_FALSE(m.navigation->isTransitioning());

    // The pop has to take the height from the page that comes back, 528 again, and give that
    // page's view the full card size.
    m.navigation->popViewController(true);
    m.kit->driver().settle();
    EXPECT_EQ(m.card(), (ui::Rect{43.5, (667 - 528) / 2.0, 288, 528}));
    EXPECT_EQ(m.first->view()->frame().size, (ui::Size{288, 528}));
}

TEST(MenuCardNavigation, RotationKeepsTheCardCentredAtTheTopPagesHeight) {
    MenuCard m;
    m.navigation->pushViewController(std::make_shared<RecordingSheetPage>(2), true);
    m.kit->driver().settle();
    // The screen turns to 667x375. The card keeps its 288x176 size and only its origin changes, to
    // 189.5 and 99.5.
    ui::Screen::main().configure(ui::rotatedScreen(ui::Screen::main().configuration()));
    m.kit->driver().settle();
    EXPECT_EQ(m.card(), (ui::Rect{(667 - 288) / 2.0, (375 - 176) / 2.0, 288, 176}));
    // Turning back must give the earlier portrait frame exactly, so no rounding or offset may
    // build up over rotations.
    ui::Screen::main().configure(ui::rotatedScreen(ui::Screen::main().configuration()));
    m.kit->driver().settle();
    EXPECT_EQ(m.card(), (ui::Rect{43.5, (667 - 176) / 2.0, 288, 176}));
}

TEST(MenuCardNavigation, APageWhoseHeightChangedResizesTheCardAroundItsCentre) {
    MenuCard m;
    // Changing the rows moves nothing by itself. The page works out its height on request, so the
    // controller has to be told to ask again.
    m.first->rows = 4;  // 264
    ui::Animation::clearRecorded();
    m.navigation->invalidateChildContentHeight();
    // Checked without settling, so the card's frame must hold the new value as soon as the call
    // returns. The top is (667 - 264) / 2 = 201.5.
    EXPECT_EQ(m.card(), (ui::Rect{43.5, (667 - 264) / 2.0, 288, 264}));
    EXPECT_EQ(m.basicAnimationsOf(0.3), 1);
    m.navigation->invalidateChildContentHeight();
    EXPECT_EQ(m.basicAnimationsOf(0.3), 1) << "an unchanged height animates nothing";
}

TEST(MenuCardNavigation, OutsideASheetTheControllerResizesItsOwnView) {
    auto first = std::make_shared<RecordingSheetPage>(10);
    auto navigation = std::make_shared<AudioEntityOptionsMenuNavigationController>(first);
    auto host = std::make_shared<ui::ViewController>();
    ui::KitHarness kit(host, *ui::parseScreen("375x667@2").value);
    host->addChild(navigation);
    // The same place a centred 528-point card would have, so the middle is again 333.5, but here
    // the frame belongs to the controller's own view.
    navigation->view()->setFrame({43.5, 69.5, 288, 528});
    host->view()->addSubview(navigation->view());
    navigation->didMoveToParent(host.get());
    kit.driver().settle();

    first->rows = 12;  // 616: grows by 88, so the top moves up by 44
    navigation->invalidateChildContentHeight();
    EXPECT_EQ(navigation->view()->frame(), (ui::Rect{43.5, 25.5, 288, 616}));

    navigation->pushViewController(std::make_shared<RecordingSheetPage>(2), true);
    kit.driver().settle();
    // The view goes from 616 to 176 points around the same middle, so the top moves from 25.5 down
    // to 245.5.
    EXPECT_EQ(navigation->view()->frame(), (ui::Rect{43.5, (667 - 176) / 2.0, 288, 176}));
}

}  // namespace
}  // namespace tonaric
