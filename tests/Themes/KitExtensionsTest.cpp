// The navigation bar's title tap area, the close button VoiceOver users get in menus, and the
// small helpers over buttons, tables, responders and navigation bars.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "Themes/AccessibilityDismissButton.h"
#include "Themes/KitExtensions.h"
#include "Themes/NavigationBarTitleTap.h"
#include "Themes/TNThemeManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"

namespace tonaric {
namespace {

// Runs the navigation bar, menu, layout and snapshot helpers against real views in a KitHarness,
// so that taps, layout and responder searches go through the kit itself. A test builds its own
// screen, changes it through a helper, and reads back frames, insets, posted notifications or
// pixels. Where a tap or a measured frame depends on layout, the driver settles or the view is
// laid out first. The VoiceOver flag and the shared theme manager outlive a test, so the test that
// sets them also resets them. The small classes here are the delegate, data source and player page
// that the helpers call back into.
class CountingTitleTapDelegate : public NavigationBarTitleTapDetectorProtocol {
public:
    void navigationBarTitleTapped() override { ++taps; }
    // A count and not a flag, so that one tap reported twice would show as 2.
    int taps = 0;
};

struct KitExtensionsNavigation {
    KitExtensionsNavigation()
        : screen(std::make_shared<ui::ViewController>()),
          navigation(std::make_shared<ui::NavigationController>(screen)),
          harness(navigation) {
        // The tests read the bar's bounds straight after construction, so the layout has to be
        // finished here.
        harness.driver().settle();
    }
    ui::NavigationBar& bar() { return *navigation->navigationBar(); }
    // Members are initialised in this order: the navigation controller is built from the screen
    // and the harness from the navigation controller. Moving one up would hand an unbuilt member
    // to the next.
    std::shared_ptr<ui::ViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
    ui::KitHarness harness;
};

TEST(TitleTapAreaTest, OneAreaAtTheBottomCentreThatTellsTheDelegateAndSurvivesTurningOff) {
    KitExtensionsNavigation nav;
    auto& bar = nav.bar();
    const double width = bar.bounds().width(), height = bar.bounds().height();
    auto first = std::make_shared<CountingTitleTapDelegate>();
    auto other = std::make_shared<CountingTitleTapDelegate>();
    EXPECT_FALSE(haveTitleTapDetection(bar));

    enableTitleTapDetection(bar, true, first);
    const auto area = titleTapDetectorView(bar);
    ASSERT_TRUE(area);
    enableTitleTapDetection(bar, true, first);
    EXPECT_EQ(titleTapDetectorView(bar), area) << "turning it on again keeps the one area";
    int areasInBar = 0;
    for (const auto& v : bar.subviews()) areasInBar += v == area;
    EXPECT_EQ(areasInBar, 1);
    // 88 x 22 points, centred and flush with the bar's bottom edge. In a bar of 375 x 44 points
    // that is x = 187.5 - 44 = 143.5 and y = 44 - 22 = 22.
    EXPECT_EQ(area->frame(), ui::Rect(width / 2 - 44, height - 22, 88, 22));
    EXPECT_EQ(area->alpha(), 1);
    EXPECT_TRUE(area->isUserInteractionEnabled());
    EXPECT_TRUE(area->isAccessibilityElement());
    EXPECT_EQ(area->accessibilityLabel(), "Choose List Type");
    EXPECT_TRUE(area->accessibilityTraits() & ui::kTraitButton);
    ASSERT_EQ(area->subviews().size(), 1u);
    EXPECT_EQ(area->subviews()[0]->frame(), ui::Rect(0, 12, 88, 5));
    EXPECT_FALSE(area->subviews()[0]->isUserInteractionEnabled());
    // The cast is unchecked, so the area's one subview has to be an image view. If the area is
    // ever built from other views, this line must change with it.
    const auto arrow = std::static_pointer_cast<ui::ImageView>(area->subviews()[0])->image();
    ASSERT_TRUE(arrow) << "the arrow's artwork is built in";
    EXPECT_EQ(arrow->name(), kTitleTapArrowAsset);
    // A template image is drawn in the tint colour, so the arrow's own pixel colours do not show.
    EXPECT_EQ(arrow->renderingMode(), platform::graphics::ImageRenderingMode::AlwaysTemplate);

    ASSERT_TRUE(nav.harness.driver().tap(area));
    EXPECT_EQ(first->taps, 1);

    // Off with another delegate: the first stays, but the area is hidden and deaf.
    enableTitleTapDetection(bar, false, other);
    EXPECT_EQ(tapDelegate(bar), first);
    EXPECT_EQ(area->alpha(), 0);
    EXPECT_FALSE(area->isUserInteractionEnabled());
    EXPECT_TRUE(haveTitleTapDetection(bar)) << "the area stays in the bar";
    EXPECT_FALSE(nav.harness.driver().tap(area)) << "a hidden area takes no taps";
    EXPECT_EQ(first->taps, 1);

    // Only turning off with the delegate that is set clears it; the call above with another
    // delegate left it in place. One owner therefore cannot disconnect the delegate of another.
    enableTitleTapDetection(bar, false, first);
    EXPECT_FALSE(tapDelegate(bar));
    // Calls the tap handler directly, because the driver cannot tap a hidden area. Without a
    // delegate the call must simply do nothing.
    tapDetectorViewTapped(bar);  // nobody to tell
    EXPECT_EQ(first->taps, 1);
}

TEST(TitleTapAreaTest, RotationRemovesTheAreaAndSaysWhetherItTookTaps) {
    KitExtensionsNavigation nav;
    auto& bar = nav.bar();
    EXPECT_FALSE(prepareTitleTapDetectorForRotation(bar));
    enableTitleTapDetection(bar, true, std::make_shared<CountingTitleTapDelegate>());
    // Held weakly, since a shared pointer here would keep the area alive and the check for its
    // release below could not succeed.
    const std::weak_ptr<ui::View> area = titleTapDetectorView(bar);
    EXPECT_TRUE(prepareTitleTapDetectorForRotation(bar));
    EXPECT_FALSE(haveTitleTapDetection(bar));
    EXPECT_TRUE(area.expired()) << "the bar held the area only as its subview";

    // An area switched off (a menu is open) says no, and goes as well.
    auto delegate = std::make_shared<CountingTitleTapDelegate>();
    enableTitleTapDetection(bar, true, delegate);
    enableTitleTapDetection(bar, false, delegate);
    ASSERT_TRUE(haveTitleTapDetection(bar));
    // False is also the answer for a bar without any area, as in the first call of this test. The
    // next line is what shows that the area was removed.
    EXPECT_FALSE(prepareTitleTapDetectorForRotation(bar));
    EXPECT_FALSE(haveTitleTapDetection(bar));
}

TEST(AccessibilityDismissButtonTest, FollowsVoiceOverAndDismissesThePresentedMenu) {
    ui::KitHarness harness;
    // The settings live in memory only, so stored preferences neither influence the test nor are
    // changed by it.
    auto themes = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
    TNThemeManager::setShared(themes);
    themes->activateTheme(themes->darkTheme());
    // The flag is process-wide, so the test sets its starting value instead of relying on what ran
    // before.
    ui::Accessibility::setVoiceOverRunning(false);

    auto menu = std::make_shared<ui::ViewController>();
    // The result of present tests false when the presentation succeeded, hence the inverted check.
    ASSERT_FALSE(harness.root()->present(menu, false));
    harness.driver().settle();
    auto& view = *menu->view();

    // This is the last request for a button before VoiceOver goes on. From here the switch alone
    // has to add one, which is why the next look-up only asks for an existing button.
    EXPECT_FALSE(tn_accessibilityDismissButton(view)) << "no button without VoiceOver";
    ui::Accessibility::setVoiceOverRunning(true);
    auto button = tn_existingAccessibilityDismissButton(view);
    ASSERT_TRUE(button) << "switching VoiceOver on adds the button";
    EXPECT_EQ(button->buttonType(), ui::ButtonType::Close);
    EXPECT_EQ(button->accessibilityLabel(), "Dismiss Context Menu");
    EXPECT_EQ(button->overrideUserInterfaceStyle(), ui::UserInterfaceStyle::Dark);
    view.layoutIfNeeded();
    const double width = view.bounds().width();
    // 32 points square, 8 from the top and 8 from the right edge. For a view 375 points wide, x is
    // 375 - 8 - 32 = 335.
    EXPECT_EQ(button->frame(), ui::Rect(width - 8 - 32, 8, 32, 32));
    EXPECT_EQ(tn_accessibilityDismissButton(view), button) << "asking again keeps the button";

    ui::Accessibility::setVoiceOverRunning(false);
    // The local pointer still owns the old button after the view has dropped it, so its missing
    // superview can be checked on the next line.
    EXPECT_FALSE(tn_existingAccessibilityDismissButton(view));
    EXPECT_FALSE(button->superview()) << "switching VoiceOver off removes it";

    ui::Accessibility::setVoiceOverRunning(true);
    // Looked up again, because the pointer from before refers to the button that was taken out of
    // the view.
    button = tn_existingAccessibilityDismissButton(view);
    ASSERT_TRUE(button);
    // The new button has not been laid out yet; the tap needs its final place on the screen.
    harness.driver().settle();
    const auto tapped = harness.driver().tap(button);
    ASSERT_TRUE(tapped) << tapped.error;
    harness.driver().settle();
    EXPECT_FALSE(harness.root()->presentedViewController()) << "the close button dismissed the menu";

    // Resets both process-wide values, or later tests would start with VoiceOver on and this
    // test's theme manager.
    ui::Accessibility::setVoiceOverRunning(false);
    TNThemeManager::setShared(nullptr);
}

TEST(KitHelpersTest, ButtonLayoutsResponderSearchFocusAndDescendants) {
    ui::KitHarness harness;
    auto button = std::make_shared<ui::Button>();
    button->setFrame({0, 0, 80, 60});
    // The inputs for all the inset sums below: an image of 24 x 24 and a title of 40 x 15 in a
    // button 60 high.
    button->imageView()->setFrame({10, 18, 24, 24});
    button->titleLabel()->setFrame({34, 22, 40, 15});
    centerVerticallyWithPadding(*button, 6);
    // total = 24 + 15 + 6 = 45: 7.5 points above and below.
    EXPECT_EQ(button->contentEdgeInsets(), (ui::EdgeInsets{7.5, 0, 7.5, 0}));
    // The image's top inset is -(45 - 24) = -21 and its right inset is minus the title's width,
    // 40. The title's left inset is minus the image's width, 24, and its bottom inset is -(45 -
    // 15) = -30.
    EXPECT_EQ(button->imageEdgeInsets(), (ui::EdgeInsets{-21, 0, 0, -40}));
    EXPECT_EQ(button->titleEdgeInsets(), (ui::EdgeInsets{0, -24, -30, 0}));
    horisontalLayoutWithImageOnRight(*button);
    // The two parts swap places: the image shifts right by the title's width, 40, and the title
    // left by the image's width, 24. Left and right insets cancel out, so neither part changes
    // size.
    EXPECT_EQ(button->imageEdgeInsets(), (ui::EdgeInsets{0, 40, 0, -40}));
    EXPECT_EQ(button->titleEdgeInsets(), (ui::EdgeInsets{0, -24, 0, 24}));
    horisontalLayoutWithImageOnLeft(*button);
    EXPECT_EQ(button->imageEdgeInsets(), ui::EdgeInsets{});

    auto table = std::make_shared<ui::TableView>();
    auto cell = std::make_shared<ui::View>();
    table->addSubview(cell);
    // The controller search climbs from the cell through the table and the root view, so the table
    // has to hang in the root controller's view before the searches run.
    harness.root()->view()->addSubview(table);
    EXPECT_EQ(kwx_findNextResponderWithClass(*cell, ui::View::kClassName), cell.get()) << "the receiver itself";
    EXPECT_EQ(kwx_findTableView(*cell), table.get());
    EXPECT_EQ(kwx_findViewController(*cell), harness.root().get());
    // The chain holds no navigation controller, so the search runs to its end and returns null.
    EXPECT_FALSE(kwx_findNextResponderWithClass(*cell, ui::NavigationController::kClassName));

    // The log of posted notifications is shared, and an older entry would spoil the count of one
    // below.
    ui::Accessibility::clearPosted();
    tn_setAccessibilityFocus(*cell);
    ASSERT_EQ(ui::Accessibility::posted().size(), 1u);
    EXPECT_EQ(ui::Accessibility::posted()[0].kind, ui::AccessibilityNotification::ScreenChanged);
    EXPECT_EQ(ui::Accessibility::posted()[0].argument, cell->dumpId());

    auto deep = std::make_shared<ui::View>();
    cell->addSubview(deep);
    auto sibling = std::make_shared<ui::View>();
    table->addSubview(sibling);
    // The tree is the table with cell and sibling, and deep inside cell. Depth first would visit
    // deep before sibling and end on sibling. The size is checked as at least four, which leaves
    // room for subviews the table makes itself.
    const auto list = tn_recursiveSubViewList(*table, true);
    ASSERT_GE(list.size(), 4u);
    EXPECT_EQ(list.front(), table);
    EXPECT_EQ(list.back(), deep) << "breadth first: the grandchild after every child";
    // With false the receiver is left out of its own list.
    EXPECT_EQ(tn_recursiveSubViewList(*cell, false), std::vector<std::shared_ptr<ui::View>>{deep});
}

class KitExtensionsSixSections : public ui::TableViewDataSource {
public:
    // Six sections of five rows overfill the 400 point table, so the last section stays below the
    // visible part in both styles.
    int numberOfSections(ui::TableView&) override { return 6; }
    int numberOfRows(ui::TableView&, int) override { return 5; }
    ui::TableViewCellPtr cellForRow(ui::TableView& table, const ui::IndexPath&) override {
        // The queue has nothing to give at first. A new cell is made under the same identifier, so
        // that it can be reused later.
        auto cell = table.dequeueReusableCell("c");
        return cell ? cell : std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "c");
    }
    // The titles give the sections headers, which the test measures and the grouped case depends
    // on.
    std::optional<std::string> titleForHeader(ui::TableView&, int section) override {
        return "Section " + std::to_string(section);
    }
};

TEST(KitHelpersTest, VisibleSectionsCountWholeSectionsInPlainTablesAndHeadersOtherwise) {
    auto controller = std::make_shared<ui::ViewController>();
    ui::KitHarness harness(controller);
    auto source = std::make_shared<KitExtensionsSixSections>();
    for (auto style : {ui::TableViewStyle::Plain, ui::TableViewStyle::Grouped}) {
        SCOPED_TRACE(static_cast<int>(style));
        auto table = std::make_shared<ui::TableView>(style);
        table->setDataSource(source);
        table->setFrame({0, 0, 320, 400});
        controller->view()->addSubview(table);
        harness.driver().settle();
        EXPECT_EQ(kwx_indexesOfVisibleSections(*table).front(), 0);
        // Scrolled so that section 1's header is just gone and its rows still show.
        const double offset = table->rectForHeaderInSection(1).maxY() + 1;
        // Checks the geometry before the result: section 1 must reach past the top edge by more
        // than a point, or the expected 1 and 2 below would mean nothing.
        ASSERT_LT(offset + 1, table->rectForSection(1).maxY());
        table->setContentOffset({0, offset});
        const auto sections = kwx_indexesOfVisibleSections(*table);
        ASSERT_FALSE(sections.empty());
        // A plain table counts section 1 while its rows still show. In the grouped table only a
        // visible header counts, and section 1's has just scrolled off, so the list starts at 2.
        EXPECT_EQ(sections.front(), style == ui::TableViewStyle::Plain ? 1 : 2);
        EXPECT_LT(sections.back(), 5) << "sections below the visible area are left out";
        const auto headers = kwx_visibleSectionHeaders(*table);
        // Checked in one direction only: a header that is returned must belong to a listed
        // section, but a listed section may have no header in the result.
        for (const auto& header : headers) {
            bool listed = false;
            for (int section : sections) listed = listed || table->headerViewForSection(section) == header;
            EXPECT_TRUE(listed);
        }
        table->removeFromSuperview();
    }
}

class KitExtensionsPlayerPage : public ui::ViewController, public PlayerPage {
public:
    std::shared_ptr<ui::Button> dismissButton() override { return button; }
    void* adoptedInterface(std::string_view name) override {
        // The caller gets a void pointer and reads it as a PlayerPage. With two bases that part
        // can lie at another address than the object itself, so the cast must come before the
        // conversion to void.
        if (name == PlayerPage::kInterfaceName) return static_cast<PlayerPage*>(this);
        // Other names go on to the base class, so that interfaces it adopts itself can still be
        // found.
        return ui::ViewController::adoptedInterface(name);
    }
    std::shared_ptr<ui::Button> button = std::make_shared<ui::Button>();
};

TEST(KitHelpersTest, PlayerDismissButtonAndNavigationBarFading) {
    auto page = std::make_shared<KitExtensionsPlayerPage>();
    auto inside = std::make_shared<ui::ViewController>();
    auto navigation = std::make_shared<ui::NavigationController>(inside);
    auto direct = std::make_shared<ui::ViewController>();
    // Gives two ways up to the page: inside reaches it through the navigation controller, direct
    // is its immediate child.
    page->addChild(navigation);
    page->addChild(direct);
    page->view()->addSubview(navigation->view());
    page->view()->addSubview(direct->view());
    ui::KitHarness harness(page);
    EXPECT_EQ(tonaric_playerDismissButton(*inside), page->button) << "through its navigation controller";
    EXPECT_EQ(tonaric_playerDismissButton(*direct), page->button);
    // The search starts above the receiver, so the page does not find its own button.
    EXPECT_FALSE(tonaric_playerDismissButton(*page)) << "outside a player page";

    auto bar = navigation->navigationBar();
    hideNavBarAnimated(*inside, false);
    EXPECT_EQ(bar->alpha(), 0);
    EXPECT_FALSE(navigation->isNavigationBarHidden()) << "hiding only makes the bar transparent";
    // Hides the bar in the second way as well, so that showing it has to undo both the zero alpha
    // and the hidden flag.
    navigation->setNavigationBarHidden(true);
    showNavBarAnimated(*inside, true);
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_EQ(bar->alpha(), 1);
}

// The part of the screen a view covers, drawn: a 4 x 6 point screen at scale 2 with a red
// ground, a half-transparent blue bar, an image view with a green picture and a hidden view.
TEST(SnapshotImageTest, TheControllersHierarchyIsDrawnAtTheViewsPlaceSizeAndScale) {
    ui::ScreenConfiguration tiny = ui::ScreenConfiguration::phonePortrait();
    tiny.scale = 2;
    // The controller is never shown in this harness, which is here for its screen: scale 2 turns
    // the 4 x 2 point region into 8 x 4 pixels.
    ui::KitHarness harness(nullptr, tiny);
    auto controller = std::make_shared<ui::ViewController>();
    auto root = controller->view();
    root->setFrame({0, 0, 4, 6});
    root->setBackgroundColor(ui::Color::redColor());
    auto bar = std::make_shared<ui::View>();
    bar->setFrame({0, 2, 4, 1});
    bar->setBackgroundColor(ui::Color::blueColor().withAlpha(0.5));
    root->addSubview(bar);
    // One green pixel, stretched to 2 x 1 points, which is 4 x 2 pixels at scale 2.
    auto picture = std::make_shared<ui::ImageView>(platform::graphics::Image::filled(ui::Color::greenColor(), {1, 1}, 1));
    picture->setContentMode(ui::ContentMode::ScaleToFill);
    picture->setFrame({2, 3, 2, 1});
    root->addSubview(picture);
    auto hidden = std::make_shared<ui::View>();
    hidden->setFrame({0, 0, 4, 6});
    hidden->setBackgroundColor(ui::Color::whiteColor());
    // White and as large as the screen: if hidden views were drawn, it would cover every pixel
    // checked below.
    hidden->setHidden(true);
    root->addSubview(hidden);
    // The view whose part is taken: 4 x 2 points from y = 2 (the bar and the picture's row).
    auto region = std::make_shared<ui::View>();
    region->setFrame({0, 2, 4, 2});
    root->addSubview(region);

    const auto shot = createSnapshotImageOfView(*controller, *region);
    ASSERT_TRUE(shot);
    // The picture is of the views when it was taken, however late its pixels are drawn.
    bar->setBackgroundColor(ui::Color::whiteColor());
    picture->setHidden(true);
    EXPECT_EQ(shot->scale(), 2);
    EXPECT_EQ(shot->size(), ui::Size(4, 2));
    ASSERT_EQ(shot->pixelWidth(), 8);
    ASSERT_EQ(shot->pixelHeight(), 4);
    const auto& b = shot->bitmap();
    // Rounds the channels to whole steps of 255, so that blended colours compare exactly. Blue at
    // half over red gives 0.5 x 255 = 127.5, which reads as 128.
    const auto at = [&](int x, int y) {
        const auto c = b.colorAt(x, y);
        return std::array<long, 4>{std::lround(c.red() * 255), std::lround(c.green() * 255), std::lround(c.blue() * 255),
                                   std::lround(c.alpha() * 255)};
    };
    using P = std::array<long, 4>;
    for (int x = 0; x < 8; ++x) {
        SCOPED_TRACE(x);
        // Rows 0-1: the blue bar at half over the red ground.
        EXPECT_EQ(at(x, 0), (P{128, 0, 128, 255}));
        EXPECT_EQ(at(x, 1), (P{128, 0, 128, 255}));
        // Rows 2-3: red on the left, the green picture stretched over the right half.
        EXPECT_EQ(at(x, 2), x < 4 ? (P{255, 0, 0, 255}) : (P{0, 255, 0, 255}));
        EXPECT_EQ(at(x, 3), at(x, 2));
    }

    // A clear controller view leaves the image transparent; clipping and corners hold.
    picture->setHidden(false);
    root->setBackgroundColor(std::nullopt);
    bar->setBackgroundColor(std::nullopt);
    picture->setHidden(true);
    auto clipper = std::make_shared<ui::View>();
    clipper->setFrame({0, 2, 2, 2});
    clipper->setClipsToBounds(true);
    auto wide = std::make_shared<ui::View>();
    // Twice as wide as the clipper. The cut falls at 2 points, so pixel column 3 is the last black
    // one and column 4 is already clear.
    wide->setFrame({0, 0, 4, 2});
    wide->setBackgroundColor(ui::Color::blackColor());
    clipper->addSubview(wide);
    root->addSubview(clipper);
    const auto clipped = createSnapshotImageOfView(*controller, *region);
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->bitmap().colorAt(3, 1), ui::Color::rgba(0, 0, 0, 1));
    EXPECT_EQ(clipped->bitmap().colorAt(4, 1).alpha(), 0) << "cut at the clipping view's edge";
    EXPECT_EQ(clipped->bitmap().colorAt(7, 3).alpha(), 0);

    region->setFrame({0, 0, 0, 2});
    EXPECT_FALSE(createSnapshotImageOfView(*controller, *region)) << "no area, no image";
}

}  // namespace
}  // namespace tonaric
