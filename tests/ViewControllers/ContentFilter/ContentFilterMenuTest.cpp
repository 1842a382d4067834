// The sub-type menu: its size on a 667-point screen, the width limit and short titles, greyed
// rows offline, the marked row, the layers with and without the triangle, and a choice that
// switches the list and runs the presenter's close handler.
#include <gtest/gtest.h>

#include "ViewControllers/ContentFilter/BrowseContentFilterViewController.h"
#include "ViewControllers/ContextMenu/ContextMenuCell.h"
#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;

// A list with as many sub types as asked; 5 does not work offline; 9 has a long title.
class KindsList final : public BrowseViewControllerDataSource {
public:
    // Sub types run from 1 to the number asked for and the list starts on 1, so row r of the menu
    // stands for sub type r + 1.
    explicit KindsList(std::size_t kinds) {
        std::vector<std::uint64_t> subTypes;
        for (std::uint64_t k = 1; k <= kinds; ++k) subTypes.push_back(k);
        setSubTypesAvailable(subTypes);
        setInitialDataSourceSubType(1);
    }
    const char* className() const override { return "KindsList"; }
    std::string titleForSubType(std::uint64_t subType) const override {
        if (subType == 9) return "A kind whose title is far too long to fit any phone menu at all";
        return "Kind " + std::to_string(subType);
    }
    // No value means that there is no shorter form; the menu then has only the full title to show.
    std::optional<std::string> shortTitleForSubType(std::uint64_t subType) const override {
        return subType == 9 ? std::optional<std::string>("Short nine") : std::nullopt;
    }
    bool isDataSourceSubTypeAvailableOffline(std::uint64_t subType) const override { return subType != 5; }
    std::vector<std::uint64_t> switched;

protected:
    // Records the new sub type and loads nothing, so a test can see which switches reached the
    // list.
    void switchToDataSourceSubType(std::uint64_t newSubType, std::uint64_t) override { switched.push_back(newSubType); }
};

// Builds a menu over a small list, shows it in a form sheet and checks its size, rows and layers.
// The screen is configured first, since the size limits derive from it. The list, the offline flag
// and the close counter live in the fixture, where the menu's callbacks change them and the tests
// read them.
class ContentFilterMenu : public ::testing::Test {
protected:
    void SetUp() override {
        kit = std::make_unique<ui::KitHarness>();
        auto screen = ui::ScreenConfiguration::phonePortrait();
        screen.size = {375, 667};
        ui::Screen::main().configure(screen);
        DataSourceEnvironment environment;
        defaults = platform::UserDefaults::inMemory();
        // This closure keeps its own reference to the defaults, while the next one captures the
        // fixture, so a test can set offline after set-up and the menu sees it.
        environment.defaults = [d = defaults] { return d; };
        environment.offlineMode = [this] { return offline; };
        DataSourceEnvironment::set(std::move(environment));
    }
    void TearDown() override {
        // Drops the closure that points at this fixture before the fixture is destroyed.
        DataSourceEnvironment::set({});
        kit.reset();
    }
    // The list is kept in the fixture so that a test can read its switches; a second call replaces
    // it, along with what it recorded.
    std::shared_ptr<BrowseContentFilterViewController> menu(std::size_t kinds, bool fromBar = true) {
        list = BrowseViewControllerDataSource::create<KindsList>(kinds);
        auto m = std::make_shared<BrowseContentFilterViewController>();
        m->configureForDataSource(list);
        m->setShowFromNavigationBar(fromBar);
        return m;
    }
    // The menu shown in a sheet whose close handler counts its runs.
    std::shared_ptr<ui::FormSheetController> show(const std::shared_ptr<BrowseContentFilterViewController>& m) {
        const double width = m->fullContentWidth();
        auto sheet = std::make_shared<ui::FormSheetController>(m);
        sheet->contentViewSize = {width, m->fullContentHeight()};
        sheet->willDismissContentViewControllerHandler = [this](ui::ViewController&) { ++closed; };
        auto root = std::make_shared<ui::ViewController>();
        kit->window().setRootViewController(root);
        // The root controller has to be in the window and settled before it can present the sheet.
        kit->driver().settle();
        root->present(sheet, false);
        kit->driver().settle();
        return sheet;
    }
    // Gives null when there is no cell at that row or it is of another class, so callers check it
    // before use.
    std::shared_ptr<ContextMenuCell> cell(BrowseContentFilterViewController& m, int row) {
        return std::dynamic_pointer_cast<ContextMenuCell>(m.tableView()->cellForRow({0, row}));
    }

    std::unique_ptr<ui::KitHarness> kit;
    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<KindsList> list;
    bool offline = false;
    int closed = 0;
};

TEST_F(ContentFilterMenu, ItsHeightFitsEightyPercentOfTheScreenInRowsOf44) {
    // 667 x 0.8 - 22 = 511.6: 11 rows at most.
    EXPECT_DOUBLE_EQ(menu(4)->fullContentHeight(), 198);
    // 11 x 44 + 22 = 506: fourteen rows are cut to the eleven that fit and the rest is left to
    // scrolling. Four rows fit whole, 4 x 44 + 22 = 198.
    EXPECT_DOUBLE_EQ(menu(14)->fullContentHeight(), 506);
}

TEST_F(ContentFilterMenu, ItsWidthIsTheWidestRowUpToTheLimitWithShortTitlesForTheTooLong) {
    auto narrow = menu(3);
    const double width = narrow->fullContentWidth();
    // The three titles have the same number of characters, so the bold face of the marked first
    // row decides the width.
    EXPECT_DOUBLE_EQ(width, ContextMenuCell::cellWidthFittingText("Kind 1", true)) << "the marked row is bold";
    EXPECT_EQ(narrow->dataSourceTitles().at(2), "Kind 2");

    // Without a short title the row keeps its text and the menu is as wide as the limit.
    class NoShort final : public BrowseViewControllerDataSource {
    public:
        // Gives no short title of its own, and the text of 200 letters is too wide for each screen
        // tried below.
        NoShort() { setSubTypesAvailable({1}); }
        std::string titleForSubType(std::uint64_t) const override { return std::string(200, 'W'); }
    };
    struct Case {
        double screenWidth, limit;
    };
    // The limit is nine tenths of the screen width but at least 280: 320 gives 288, 375 gives
    // 337.5, and 200 would give 180 and is raised to 280.
    for (const auto& c : {Case{320, 288}, Case{375, 337.5}, Case{200, 280}}) {
        auto screen = ui::Screen::main().configuration();
        screen.size.width = c.screenWidth;
        ui::Screen::main().configure(screen);
        auto m = menu(9);
        const double w = m->fullContentWidth();
        // Only an upper bound, since the row with the short title may need less than the limit;
        // the menu without one, below, has to reach it exactly.
        EXPECT_LE(w, c.limit) << c.screenWidth;
        EXPECT_EQ(m->dataSourceTitles().at(9), "Short nine") << c.screenWidth;

        auto wide = std::make_shared<BrowseContentFilterViewController>();
        auto noShort = BrowseViewControllerDataSource::create<NoShort>();
        wide->configureForDataSource(noShort);
        EXPECT_DOUBLE_EQ(wide->fullContentWidth(), c.limit) << c.screenWidth;
        EXPECT_EQ(wide->dataSourceTitles().at(1), std::string(200, 'W'));
    }
}

TEST_F(ContentFilterMenu, OfflineTheRowsThatNeedTheServerAreGreyedAndInert) {
    // Set before the menu is built and shown, so that its rows are made for the offline state.
    offline = true;
    auto m = menu(6);
    show(m);
    for (int row = 0; row < 6; ++row) {
        auto c = cell(*m, row);
        ASSERT_TRUE(c) << row;
        // Row 4 is sub type 5, the one that the list reports as unavailable offline.
        const bool greyed = row == 4;
        // The tag carries the sub type, one more than the row index.
        EXPECT_EQ(c->tag(), row + 1);
        EXPECT_EQ(c->isUserInteractionEnabled(), !greyed) << row;
        EXPECT_EQ(c->contextMenuLabel()->isEnabled(), !greyed) << row;
        EXPECT_EQ(c->showSelected(), row == 0) << "the current kind is marked";
    }
    EXPECT_EQ(m->imageNameForCellType(2), "shuffle");
    // Even a choice that reaches the menu is refused.
    m->didSelectRow(*m->tableView(), {0, 4});
    EXPECT_TRUE(list->switched.empty());
    EXPECT_EQ(closed, 0);
}

TEST_F(ContentFilterMenu, AChoiceSwitchesTheListRunsTheCloseHandlerAndCloses) {
    auto m = menu(4);
    auto sheet = show(m);
    // Makes sure that the sheet was up, so that the missing presenter at the end really means it
    // closed.
    ASSERT_TRUE(sheet->presentingViewController());
    // The third row stands for sub type 3, the value expected in the list below.
    ASSERT_TRUE(kit->driver().tapRow(*m->tableView(), {0, 2}));
    kit->driver().settle();
    EXPECT_EQ(list->switched, std::vector<std::uint64_t>{3});
    EXPECT_EQ(list->activeSubType(), 3u);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(sheet->presentingViewController()) << "closed";

    // Choosing the current kind again still closes the menu.
    auto again = menu(4);
    // The close counter still holds the first run, so this part looks only at whether the second
    // sheet is gone.
    auto second = show(again);
    ASSERT_TRUE(kit->driver().tapRow(*again->tableView(), {0, 0}));
    kit->driver().settle();
    EXPECT_FALSE(second->presentingViewController());
}

TEST_F(ContentFilterMenu, ThePanelIsRoundedAndOnlyTheBarMenuHasATriangle) {
    auto fromBar = menu(4, true);
    show(fromBar);
    ASSERT_TRUE(fromBar->shapeLayer());
    const auto& panel = *fromBar->shapeLayer();
    // The strip left above the panel for the triangle: the table's top less the panel's margin
    // above the table. The triangle's place and size follow from it.
    const double t = fromBar->tableView()->frame().origin.y - BrowseContentFilterViewController::kPanelAboveTable;
    EXPECT_GT(t, 0);
    EXPECT_DOUBLE_EQ(panel.shape.rect.origin.y, t);
    EXPECT_DOUBLE_EQ(panel.shape.cornerRadius, 4);
    EXPECT_TRUE(panel.shape.fillColor);
    ASSERT_TRUE(fromBar->triangleLayer());
    const auto& triangle = *fromBar->triangleLayer();
    const double w = fromBar->view()->bounds().size.width;
    // The triangle is t wide and centred. With w = 200 and t = 10 it starts at 95, and its tip, at
    // 5 inside its own layer, lands on 100, the middle of the menu.
    EXPECT_DOUBLE_EQ(triangle.position.x, w / 2 - t / 2);
    ASSERT_EQ(triangle.shape.polygon.size(), 3u);
    EXPECT_DOUBLE_EQ(triangle.shape.polygon[0].x, t / 2);
    EXPECT_DOUBLE_EQ(triangle.shape.polygon[0].y, 0);
    // The same fill makes the triangle and the panel look like one shape.
    EXPECT_EQ(triangle.shape.fillColor, panel.shape.fillColor);

    auto centred = menu(4, false);
    show(centred);
    EXPECT_TRUE(centred->shapeLayer());
    EXPECT_FALSE(centred->triangleLayer());
    EXPECT_EQ(centred->supportedInterfaceOrientations(), 30u);
}

}  // namespace
}  // namespace tonaric
