// The list screen's navigation bar: the buttons by list and scroll position, the screen's own
// back button over the header, the player page's chevron, and search mode over the bar.
#include "BrowseScreenFixture.h"

#include "ViewControllers/DataSources/BrowseInorderPlayQueueDataSource.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;
using test::BrowseScreenFixture;

class BrowseNavigationBar : public BrowseScreenFixture {
protected:
    void TearDown() override {
        DataSourceClass::unregisterClass(BrowseInorderPlayQueueDataSource::kClassName);
        BrowseScreenFixture::TearDown();
    }
    AudioEntity::Ptr longAlbum() {
        auto a = album("al", 30);
        a->setChildCount(30);
        return a;
    }
    // The album list pushed over the albums list, inside a tab (not the player page).
    std::shared_ptr<BrowseViewController> pushInTab(const AudioEntity::Ptr& entity) {
        auto root = make();
        root->setPresentedEntity(state->albumsRoot());
        root->setDataSourceClass(containerClass());
        navigation = std::make_shared<ui::NavigationController>(root);
        tabs = std::make_shared<ui::TabBarController>();
        tabs->setViewControllers({navigation});
        kit->window().setRootViewController(tabs);
        kit->driver().settle();
        auto list = make();
        list->setPresentedEntity(entity);
        list->setDataSourceClass(containerClass());
        navigation->pushViewController(list, false);
        kit->driver().settle();
        return list;
    }
    void scrollTo(BrowseViewController& list, double y) {
        list.tableView()->setContentOffset({0, y});
        list.scrollViewDidScroll(*list.tableView());
        kit->driver().settle();
    }
    static std::vector<std::string> labels(const std::vector<ui::BarButtonItemPtr>& items) {
        std::vector<std::string> out;
        for (const auto& i : items)
            out.push_back(i->customView() ? std::dynamic_pointer_cast<ui::Button>(i->customView())->accessibilityLabel()
                                          : std::string(ui::systemBarItemName(i->systemItem())));
        return out;
    }
    std::shared_ptr<ui::TabBarController> tabs;
};

TEST_F(BrowseNavigationBar, TheOptionsButtonTakesOverOnceTheHeadersHasGoneUnderTheBar) {
    auto a = longAlbum();
    ASSERT_TRUE(save());
    auto list = pushInTab(a);
    ASSERT_TRUE(list->stretchyHeader());
    auto item = list->navigationItem();
    EXPECT_EQ(list->browseBarButtonMode(), BrowseBarButtonModeOptions);
    EXPECT_EQ(list->effectiveBarButtonMode(), BrowseBarButtonModeNothing) << "the header shows its own";
    EXPECT_TRUE(item->rightBarButtonItems().empty());
    EXPECT_DOUBLE_EQ(list->tableView()->contentInset().top, 0) << "the header starts at the top of the screen";
    EXPECT_TRUE(list->shouldHideNavigationBar());

    // The bar is faded out over the cover: the screen's own back button, centred on the bar.
    auto back = list->customBackButton();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->accessibilityLabel(), "Back");
    auto bar = navigation->navigationBar();
    EXPECT_DOUBLE_EQ(back->frame().midY(), bar->frame().midY());
    EXPECT_EQ(list->preferredStatusBarStyle(), ui::StatusBarStyle::LightContent) << "light marks over the cover";

    // Scrolled until the options button is half under the bar: the bar carries it.
    const double header = list->stretchyHeader()->bounds().height();
    const double threshold = header - ui::Screen::main().statusBarFrame().height() - bar->frame().height() - 44.0 / 2;
    scrollTo(*list, threshold - 1);
    EXPECT_EQ(list->effectiveBarButtonMode(), BrowseBarButtonModeNothing);
    scrollTo(*list, threshold);
    EXPECT_EQ(list->effectiveBarButtonMode(), BrowseBarButtonModeOptions);
    EXPECT_EQ(labels(item->rightBarButtonItems()), std::vector<std::string>{"Options"});
    EXPECT_FALSE(item->leftBarButtonItem()) << "an album: no locate button; in a tab: no chevron";
    scrollTo(*list, header);
    EXPECT_FALSE(list->shouldHideNavigationBar());
    EXPECT_DOUBLE_EQ(bar->alpha(), 1);
    EXPECT_FALSE(list->customBackButton()) << "the bar's own back button is back";
    EXPECT_EQ(list->preferredStatusBarStyle(), ui::StatusBarStyle::Default);

    // Back to the top: the back button follows the offset to stay on the bar.
    scrollTo(*list, -40);
    ASSERT_TRUE(list->customBackButton());
    EXPECT_DOUBLE_EQ(list->customBackButton()->frame().midY(), bar->frame().midY() - 40);
    ASSERT_TRUE(kit->driver().tap(list->customBackButton()).ok);
    kit->driver().settle();
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "popped";
    auto root = std::dynamic_pointer_cast<BrowseViewController>(navigation->topViewController());
    root->updateNavBarButtonUI();
    EXPECT_FALSE(root->customBackButton()) << "the root of its stack never gets one";
}

TEST_F(BrowseNavigationBar, InThePlayerPageTheButtonsMoveRightAndAChevronCloses) {
    auto a = longAlbum();
    ASSERT_TRUE(save());
    auto list = open(a, containerClass());  // no tab bar around it: the player page
    auto item = list->navigationItem();
    ASSERT_TRUE(item->leftBarButtonItem());
    EXPECT_EQ(item->leftBarButtonItem()->accessibilityLabel(), "Close");
    list->setBrowseBarButtonMode(BrowseBarButtonModeDone);
    list->updateNavBarButtonUI();
    EXPECT_EQ(labels(item->rightBarButtonItems()), std::vector<std::string>{"done"});
    EXPECT_EQ(item->leftBarButtonItem()->accessibilityLabel(), "Close") << "the chevron stays";
}

TEST_F(BrowseNavigationBar, SearchModeLaysABarOverTheNavigationBarAndDrivesTheSearch) {
    album("al", 2);
    ASSERT_TRUE(save());
    auto list = open(state->albumsRoot(), containerClass());
    auto item = list->navigationItem();
    ASSERT_EQ(list->browseBarButtonMode(), BrowseBarButtonModeSearch);
    ASSERT_FALSE(item->rightBarButtonItems().empty());
    EXPECT_EQ(item->rightBarButtonItems().front()->systemItem(), ui::SystemBarItem::Search);

    item->rightBarButtonItems().front()->performAction();
    auto search = list->searchBar();
    ASSERT_TRUE(search);
    EXPECT_FALSE(search->superview()) << "it comes a tenth of a second later";
    kit->clock().advance(100ms);
    kit->driver().settle();
    EXPECT_EQ(search->superview(), navigation->view());
    EXPECT_EQ(search->frame(), navigation->navigationBar()->frame());
    EXPECT_EQ(search->placeholder(), "Search");
    EXPECT_TRUE(search->isFirstResponder());

    list->textDidChange(*search, "sec");
    EXPECT_EQ(list->dataSource()->searchString(), std::optional<std::string>("sec"));

    // A search running: a spinner in the footer; done: the data source's footer.
    list->dataSourceWillBeginSearch(*list->dataSource());
    auto footer = list->tableView()->tableFooterView();
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->frame().size, (ui::Size{320, 44}));
    ASSERT_EQ(footer->subviews().size(), 1u);
    auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(footer->subviews()[0]);
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isAnimating());
    list->dataSourceDidFinishSearch(*list->dataSource());
    EXPECT_EQ(list->tableView()->tableFooterView(), list->dataSource()->tableFooterView());

    // Scrolling sends the keyboard away and leaves the cancel button usable.
    search->cancelButton()->setEnabled(false);
    list->scrollViewWillBeginDragging(*list->tableView());
    EXPECT_FALSE(search->isFirstResponder());
    EXPECT_TRUE(search->cancelButton()->isEnabled());

    // Cancel leaves search mode and clears the text.
    list->cancelButtonClicked(*search);
    kit->clock().advance(1s);
    kit->driver().settle();
    EXPECT_FALSE(list->searchBar());
    EXPECT_FALSE(search->superview());
    EXPECT_FALSE(list->dataSource()->searchString());
}

// The play queue's bar: with its header on, the options and locate buttons wait until the
// header's options button has gone under the bar; with the header turned off by the tweak (no
// header to carry them) they are there from the start. In a tab the locate button is at the
// left; in the player page both are at the right beside nothing else, and the chevron closes.
// The queue never offers search.
TEST_F(BrowseNavigationBar, ThePlayQueueShowsOptionsAndLocateWhenNoHeaderCarriesThem) {
    registerPlayQueueDataSourceClass(state);  // as the program does at its start
    const std::string options = "Options", locate = "Show playing item";
    struct Case {
        const char* name;
        bool headerOff, inTab;
        std::vector<std::string> rightAtTop, rightScrolled;
        std::string leftAtTop, leftScrolled;
    } cases[] = {
        {"tab, header", false, true, {}, {options}, "", locate},
        {"tab, no header", true, true, {options}, {options}, locate, locate},
        {"player page, header", false, false, {}, {options, locate}, "Close", "Close"},
        {"player page, no header", true, false, {options, locate}, {options, locate}, "Close", "Close"},
    };
    auto leftLabel = [](const ui::NavigationItem& item) -> std::string {
        auto left = item.leftBarButtonItem();
        if (!left) return "";
        if (auto button = std::dynamic_pointer_cast<ui::Button>(left->customView())) return button->accessibilityLabel();
        return left->accessibilityLabel();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state->tweaks()->setDisableQueueHeaderImage(c.headerOff);
        std::shared_ptr<BrowseViewController> queue;
        if (c.inTab) {
            queue = make();
            queue->setPresentedEntity(state->mediaPlayQueue());
            navigation = std::make_shared<ui::NavigationController>(queue);
            tabs = std::make_shared<ui::TabBarController>();
            tabs->setViewControllers({navigation});
            kit->window().setRootViewController(tabs);
            kit->driver().settle();
        } else {
            queue = open(state->mediaPlayQueue());
        }
        ASSERT_TRUE(queue && queue->dataSource());
        ASSERT_STREQ(queue->dataSource()->className(), BrowseInorderPlayQueueDataSource::kClassName);
        EXPECT_EQ(queue->browseBarButtonMode(), BrowseBarButtonModeOptions);
        EXPECT_FALSE(queue->dataSource()->supportsSearch());
        auto item = queue->navigationItem();
        EXPECT_EQ(static_cast<bool>(queue->stretchyHeader()), !c.headerOff);
        EXPECT_EQ(static_cast<bool>(queue->tableView()->tableHeaderView()), !c.headerOff);
        EXPECT_EQ(labels(item->rightBarButtonItems()), c.rightAtTop) << "at the top";
        EXPECT_EQ(leftLabel(*item), c.leftAtTop) << "at the top";

        // Scrolled until a header's options button is half under the bar (or as far without one).
        double threshold = 300;
        if (auto header = queue->stretchyHeader()) {
            auto bar = navigation->navigationBar();
            const double button = header->existingButton(HeaderCommand::ContextMenu)->frame().height();
            threshold = header->bounds().height() - ui::Screen::main().statusBarFrame().height() - bar->frame().height() -
                        button / 2;
            scrollTo(*queue, threshold - 1);
            EXPECT_EQ(labels(item->rightBarButtonItems()), c.rightAtTop) << "just before";
        }
        scrollTo(*queue, threshold);
        EXPECT_EQ(labels(item->rightBarButtonItems()), c.rightScrolled) << "scrolled";
        EXPECT_EQ(leftLabel(*item), c.leftScrolled) << "scrolled";
        for (const auto& i : item->rightBarButtonItems())
            EXPECT_NE(i->systemItem(), ui::SystemBarItem::Search) << "no search in the queue";
        scrollTo(*queue, 0);
        EXPECT_EQ(labels(item->rightBarButtonItems()), c.rightAtTop) << "back at the top";

        if (c.inTab && !c.headerOff) {
            // The tweak turned on while the queue shows: the header goes at once and the bar
            // takes the buttons at its next update.
            state->tweaks()->setDisableQueueHeaderImage(true);
            kit->driver().settle();
            EXPECT_FALSE(queue->tableView()->tableHeaderView());
            scrollTo(*queue, 0);
            EXPECT_EQ(labels(item->rightBarButtonItems()), std::vector<std::string>{options});
            EXPECT_EQ(leftLabel(*item), locate);
        }
    }
}

}  // namespace
}  // namespace tonaric
