// The Albums tab waiting behind another tab while the media filter's folder changes shows its
// new rows from its top, below the navigation bar, when it is chosen again: a list laid out
// off screen (anything asking for its visible rows lays it out) has no bars to clear there.
#include "MainScreensFixture.h"

#include "Application/MediaFilter.h"
#include "Model/objects/LibraryFactories.h"
#include "platform/ui/NavigationBar.h"

namespace tonaric {
namespace {

using test::MainScreensFixture;

class FolderChangeScroll : public MainScreensFixture {};

TEST_F(FolderChangeScroll, TheAlbumsTabStartsBelowTheBarAfterTheFolderChangedBehindIt) {
    auto folders = state->mediaFolders();
    createMediaFolder(*main, platform::Value("1"), folders);
    auto two = createMediaFolder(*main, platform::Value("2"), folders);
    folders->setChildCountValue(2);
    for (int i = 0; i < 50; ++i) album("Album " + std::to_string(i), 1)->setMusicFolderId(i % 3 == 2 ? "2" : "1");
    ASSERT_TRUE(save());
    launch();
    tabs->selectTabByUser(2);
    kit->driver().settle();
    auto list = std::dynamic_pointer_cast<BrowseViewController>(tabStack(2)->topViewController());
    ASSERT_TRUE(list);
    auto table = list->tableView();
    const double barBottom = tabStack(2)->navigationBar()->frame().maxY();
    ASSERT_GT(barBottom, 0);
    ASSERT_DOUBLE_EQ(table->contentInset().top, barBottom);

    tabs->selectTabByUser(0);
    kit->driver().settle();
    state->mediaFilter()->setFocusMediaFolder(two);
    kit->driver().settle();
    ASSERT_EQ(table->numberOfRows(0), 16) << "Folder 2's albums";
    ASSERT_FALSE(table->window()) << "the tab waits behind Music";
    table->visibleCells();
    EXPECT_DOUBLE_EQ(table->contentInset().top, barBottom) << "laid out behind Music, the list keeps its inset";

    tabs->selectTabByUser(2);
    kit->driver().settle();
    EXPECT_DOUBLE_EQ(table->contentInset().top, barBottom) << "the rows start below the bar";
    EXPECT_DOUBLE_EQ(table->contentOffset().y, -barBottom) << "scrolled to the top";
    auto first = table->cellForRow({0, 0});
    ASSERT_TRUE(first);
    EXPECT_GE(first->frameInWindow().minY(), barBottom) << "the first row whole";
}

}  // namespace
}  // namespace tonaric
