// The Albums list going offline while it is scrolled far down a long library: offline it holds
// only the album with a track in the cache, and that row is what the screen shows, beside an
// index that names its letter alone.
#include "BrowseScreenFixture.h"

#include "ViewControllers/DataSources/LibraryListDataSources.h"
#include "platform/ui/TableViewCell.h"

namespace tonaric {
namespace {

using test::BrowseScreenFixture;

class OfflineAlbums : public BrowseScreenFixture {};

TEST_F(OfflineAlbums, AListScrolledDownShowsTheCachedAlbumOnceOffline) {
    const char* names[] = {"Amber", "Birch", "Cedar", "Delta", "Ember", "First Light", "Glade", "Harbor", "Iris",
                           "Juniper", "Kestrel", "Lumen", "Meadow", "Nimbus", "Orchard", "Prairie", "Quartz",
                           "Ridge", "Sierra", "Tundra", "Umber", "Vale", "Willow", "Xenon", "Yarrow", "Zephyr",
                           "Alder", "Bramble", "Coral", "Dune", "Ember Two", "Granite", "Second Wind"};
    std::vector<AudioEntity::Ptr> firstLight;
    for (const char* name : names) {
        std::vector<AudioEntity::Ptr> tracks;
        auto a = album(name, 2, &tracks);
        a->setNameAndSortingForms(name);
        if (std::string(name) == "First Light") firstLight = tracks;
    }
    firstLight[0]->setCacheId(std::string("in-the-cache"));
    ASSERT_TRUE(save());
    auto list = open(state->albumsRoot(), DataSourceClass::named(AlbumsDataSource::kClassName));
    auto table = list->tableView();
    ASSERT_TRUE(table);
    int rows = 0;
    for (int s = 0; s < table->numberOfSections(); ++s) rows += table->numberOfRows(s);
    ASSERT_EQ(rows, 33);
    // At the end of the list, as after reading it down to the last album.
    table->setContentOffset(table->maximumContentOffset(), false);
    kit->driver().settle();
    ASSERT_GT(table->contentOffset().y, 1000);

    // Off to Home, its offline switch, and back to the list.
    state->connectivityManagerDidSetOfflineMode(true);
    list->viewWillAppear(false);
    kit->driver().settle();

    std::vector<std::string> shown;
    for (const auto& cell : table->visibleCells()) {
        auto row = std::dynamic_pointer_cast<BrowseListBaseTableViewCell>(cell);
        if (row && row->audioEntity()) shown.push_back(row->audioEntity()->nameValue());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"First Light"})) << "the one album with a track in the cache, on screen";
    EXPECT_EQ(list->sectionIndexTitles(*table), (std::vector<std::string>{"F"})) << "the index names what the rows show";
    EXPECT_LE(table->contentOffset().y, table->maximumContentOffset().y);
}

}  // namespace
}  // namespace tonaric
