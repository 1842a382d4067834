// A library list already on screen follows the media filter's folder: choosing a folder in the
// filter sheet narrows it to that folder's items, and All Media widens it again, without the
// list being opened anew (a tab's list stays alive under its tab).
#include "BrowseScreenFixture.h"

#include "Application/MediaFilter.h"
#include "Model/objects/LibraryFactories.h"
#include "ViewControllers/DataSources/LibraryListDataSources.h"

namespace tonaric {
namespace {

using test::BrowseScreenFixture;

class FolderFilteredList : public BrowseScreenFixture {};

TEST_F(FolderFilteredList, TheAlbumsListOnScreenNarrowsToTheChosenFolderAndWidensAgain) {
    auto folders = state->mediaFolders();
    createMediaFolder(*main, platform::Value("1"), folders);
    auto two = createMediaFolder(*main, platform::Value("2"), folders);
    folders->setChildCountValue(2);
    for (int i = 0; i < 6; ++i) album("a" + std::to_string(i), 1)->setMusicFolderId(i % 2 ? "2" : "1");
    ASSERT_TRUE(save());
    auto filter = state->mediaFilter();
    ASSERT_TRUE(filter);

    auto list = open(state->albumsRoot(), DataSourceClass::named(AlbumsDataSource::kClassName));
    auto rows = [&] {
        kit->driver().settle();
        std::size_t n = 0;
        auto table = list->tableView();
        for (int s = 0; s < table->numberOfSections(); ++s) n += static_cast<std::size_t>(table->numberOfRows(s));
        return n;
    };
    ASSERT_EQ(rows(), 6u);
    filter->setFocusMediaFolder(two);
    EXPECT_EQ(rows(), 3u) << "only the chosen folder's albums";
    filter->setFocusMediaFolder(nullptr);
    EXPECT_EQ(rows(), 6u) << "All Media shows every album again";
}

}  // namespace
}  // namespace tonaric
