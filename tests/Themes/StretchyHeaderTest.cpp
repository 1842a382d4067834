// The stretchy list header: zooming when pulled, fading the navigation bar when scrolled.
#include <gtest/gtest.h>

#include "Themes/Views/StretchyHeaderView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;

// Puts a 375 by 812 table in a controller inside a navigation controller, so that there is a bar
// for the header to fade. The order of the fields matters: nav is built from screen and harness
// from nav, and members are initialised in the order they are declared.
struct StretchyScreen {
    std::shared_ptr<ui::ViewController> screen = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::NavigationController> nav = std::make_shared<ui::NavigationController>(screen);
    ui::KitHarness harness{nav};
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>();

    StretchyScreen() {
        table->setFrame({0, 0, 375, 812});
        screen->view()->addSubview(table);
    }
    std::shared_ptr<StretchyHeaderView> install(unsigned position) {
        setupStretchyHeaderView(*table, nullptr, {0, 0}, 0, screen, position, std::string());
        return stretchyHeaderView(*table);
    }
    // Sets the offset and then hands it to the header directly, so the tests do not depend on a
    // scroll callback. A header must be installed first, because the lookup's result is used
    // without a check.
    void scrollTo(double y) {
        table->setContentOffset({0, y});
        stretchyHeaderView(*table)->adaptToScrollViewOffset(*table);
    }
};

TEST(StretchyHeaderTest, PullingDownZoomsThePictureFromItsBottomEdge) {
    StretchyScreen s;
    auto header = s.install(StretchyHeaderView::kHeaderPositionBelowBar);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame(), platform::graphics::Rect(0, 0, 375, 375)) << "a zero size is the table's width squared";
    // Going 40 past the inset makes the pull 40 whatever the inset is. The height grows by the
    // pull, 375 + 40 = 415, and the width by twice the pull, 375 + 80 = 455.
    s.scrollTo(-40 - header->topInset());
    const auto container = header->stretchContainerView()->frame();
    EXPECT_DOUBLE_EQ(container.width(), 455);
    EXPECT_DOUBLE_EQ(container.height(), 415);
    EXPECT_DOUBLE_EQ(container.maxY(), header->bounds().maxY()) << "bottom-aligned";
    EXPECT_DOUBLE_EQ(container.midX(), header->bounds().midX()) << "centred";
    EXPECT_TRUE(header->stretchContainerView()->clipsToBounds());
    EXPECT_DOUBLE_EQ(header->visibleFraction(), 1);

    s.scrollTo(100);
    EXPECT_DOUBLE_EQ(header->stretchContainerView()->frame().width(), 375) << "scrolled up, it does not shrink";
}

TEST(StretchyHeaderTest, UnderTheBarTheBarFadesInOnceTheHeaderIsMostlyGone) {
    StretchyScreen s;
    auto bar = s.nav->navigationBar();
    ASSERT_DOUBLE_EQ(ui::Screen::main().statusBarFrame().height() + bar->frame().height(), 88);
    auto header = s.install(StretchyHeaderView::kHeaderPositionUnderBar);
    // 375 of header less twice the 88 of status bar and navigation bar is 199. The offset must go
    // beyond it, so 199 still hides the bar and 200 shows it.
    EXPECT_DOUBLE_EQ(header->contentOffsetForShowingNavigationBar(), 199);
    EXPECT_DOUBLE_EQ(bar->alpha(), 0) << "hidden at the top";

    s.scrollTo(199);
    EXPECT_DOUBLE_EQ(bar->alpha(), 0);
    // Earlier animations are dropped, so the last one recorded below comes from the step from 199
    // to 200.
    ui::Animation::clearRecorded();
    s.scrollTo(200);
    EXPECT_DOUBLE_EQ(bar->alpha(), 1);
    ASSERT_FALSE(ui::Animation::recorded().empty());
    EXPECT_DOUBLE_EQ(ui::Animation::recorded().back().duration, 0.3);
    s.scrollTo(10);
    EXPECT_DOUBLE_EQ(bar->alpha(), 0) << "scrolling back fades it out";

    s.scrollTo(375);
    EXPECT_DOUBLE_EQ(header->visibleFraction(), 0);

    // With another screen pushed over it, the header leaves the bar alone.
    s.nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    // At offset 10 the header set this alpha to 0 above, so a 1 that survives shows that it kept
    // away.
    bar->setAlpha(1);
    s.scrollTo(10);
    EXPECT_DOUBLE_EQ(bar->alpha(), 1);
}

TEST(StretchyHeaderTest, BelowATranslucentBarTheInsetIsTheBarsHeightAndTheBarNeverFades) {
    StretchyScreen s;
    auto bar = s.nav->navigationBar();
    bar->setTranslucent(true);
    auto header = s.install(StretchyHeaderView::kHeaderPositionBelowBar);
    EXPECT_DOUBLE_EQ(header->topInset(), 88);
    EXPECT_DOUBLE_EQ(header->contentOffsetForShowingNavigationBar(), -1);
    bar->setAlpha(1);
    for (double y : {-88.0, 0.0, 300.0}) {
        s.scrollTo(y);
        EXPECT_DOUBLE_EQ(bar->alpha(), 1) << y;
    }

    // Installing again only adapts the header that is there.
    header->headerImageView()->setImage(platform::graphics::Image::filled(platform::graphics::Color::redColor()));
    // The offset is set without a call to adaptToScrollViewOffset, so the second setup has to do
    // the adapting: -128 is 40 past the inset of 88, which gives 455 again. The new size, position
    // and image name have no effect.
    s.table->setContentOffset({0, -128});
    setupStretchyHeaderView(*s.table, nullptr, {100, 100}, 0, s.screen, 0, std::string("missing"));
    EXPECT_EQ(stretchyHeaderView(*s.table), header);
    EXPECT_DOUBLE_EQ(header->stretchContainerView()->frame().width(), 455);
    EXPECT_TRUE(header->headerImageView()->image());
}

}  // namespace
}  // namespace tonaric
