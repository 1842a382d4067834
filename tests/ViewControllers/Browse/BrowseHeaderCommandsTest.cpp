// The header's commands that depend on the list or on the phone: a shuffle the list plays
// itself, the artist page's radio and top-songs buttons following its sub type, the podcast's
// order toggle, and where the options button's picture sits on each screen.
#include "BrowseScreenFixture.h"

#include "Model/objects/LibraryFactories.h"
#include "Model/server/ServerCapabilities.h"
#include "ViewControllers/DataSources/ArtistDataSource.h"
#include "ViewControllers/DataSources/BrowseDataSourceTypes.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using test::BrowseScreenFixture;

// An album's tracks whose list plays its own shuffle, as the favourites and the recently added
// albums do; it counts the requests.
class ShufflingTestList final : public BrowseAudioEntityContainerDataSource {
public:
    static constexpr const char* kName = "ShufflingTestList";
    using BrowseAudioEntityContainerDataSource::BrowseAudioEntityContainerDataSource;
    const char* className() const override { return kName; }
    // Returning true tells the header's command that the list has taken the shuffle over. The test
    // then expects the player to receive neither a list nor a call, so the count and the toast are
    // what the tap leaves behind.
    bool handleShufflePlaybackRequest() override {
        ++shuffles;
        return true;
    }
    int shuffles = 0;
};

class BrowseHeaderCommands : public BrowseScreenFixture {
protected:
    void SetUp() override {
        BrowseScreenFixture::SetUp();
        // The registry is reached through static calls, so the entry would outlast the test if
        // TearDown did not remove it. Only the ForAudioEntity form has a factory, so the class can
        // be built just for a screen that presents an entity.
        DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
            ShufflingTestList::kName,
            std::map<DataSourceForm, DataSourceClass::Factory>{
                {DataSourceForm::ForAudioEntity, [](const DataSourceArguments& a) -> BrowseViewControllerDataSource::Ptr {
                     return BrowseViewControllerDataSource::create<ShufflingTestList>(a.entity, a.tableView, a.delegate,
                                                                                     a.mediaFilter);
                 }}}));
    }
    // Undoes what a test may have left in shared state before the base fixture goes down: the
    // registered class, and the main screen, which the options-picture test reconfigures several
    // times. Without the reset a later test could lay out its header for the last screen tried
    // there.
    void TearDown() override {
        DataSourceClass::unregisterClass(ShufflingTestList::kName);
        ui::Screen::main().configure(ui::ScreenConfiguration::phonePortrait());
        BrowseScreenFixture::TearDown();
    }
    // Builds a three-track album with each position at zero, so no resume point gets in the way of
    // starting it. Nothing is saved here: the caller adds any parents and then calls save(). The
    // tracks are handed back only when a vector is passed.
    AudioEntity::Ptr plainAlbum(std::vector<AudioEntity::Ptr>* tracks = nullptr) {
        std::vector<AudioEntity::Ptr> made;
        auto a = album("al", 3, &made);
        for (const auto& t : made) t->setPlaybackPosition(0);
        if (tracks) *tracks = made;
        return a;
    }
    // Reads the order from the data source, section by section; items that carry no entity are
    // left out. Compared with rowsOnScreen() it tells whether a wrong order comes from the data or
    // from a table that was not reloaded.
    static std::vector<std::string> names(BrowseViewControllerDataSource& list) {
        std::vector<std::string> out;
        for (int s = 0; s < list.numberOfSections(); ++s)
            for (const auto& o : list.allItemsInSection(s))
                if (auto e = entityOf(o)) out.push_back(e->nameValue());
        return out;
    }
    // Asks the table for its rows and takes the names from the cells themselves. A row without a
    // cell or an entity is skipped, so it shows up as a shorter list in the comparison.
    std::vector<std::string> rowsOnScreen(BrowseViewController& screen) {
        std::vector<std::string> out;
        auto table = screen.tableView();
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRows(s); ++r)
                if (auto cell = cellAt(screen, r, s); cell && cell->audioEntity()) out.push_back(cell->audioEntity()->nameValue());
        return out;
    }
};

TEST_F(BrowseHeaderCommands, ShuffleSaysPlayingWhetherTheListOrThePlayerShuffles) {
    std::vector<AudioEntity::Ptr> tracks;
    auto a = plainAlbum(&tracks);
    ASSERT_TRUE(save());
    struct Case {
        const char* cls;
        bool listShuffles;
    };
    for (const auto& c : {Case{ShufflingTestList::kName, true}, Case{BrowseAudioEntityContainerDataSource::kClassName, false}}) {
        SCOPED_TRACE(c.cls);
        // Both passes share one player and one toast recorder. Left uncleared, the first pass's
        // toast would make the second count two instead of one.
        player->list.reset();
        player->calls.clear();
        toasts->shown.clear();
        auto list = open(a, DataSourceClass::named(c.cls));
        // Has to hold before the static_pointer_cast below, which does no check of its own.
        ASSERT_STREQ(list->dataSource()->className(), c.cls);
        auto header = list->stretchyHeader();
        ASSERT_TRUE(header && header->existingButton(HeaderCommand::Shuffle));
        ASSERT_TRUE(kit->driver().tap(header->shuffleButton()).ok);
        kit->driver().settle();
        if (c.listShuffles) {
            EXPECT_EQ(std::static_pointer_cast<ShufflingTestList>(list->dataSource())->shuffles, 1);
            EXPECT_FALSE(player->list) << "the list played its own choice; the album was not started as well";
            EXPECT_TRUE(player->calls.empty());
        } else {
            // The player gets its list some time after the tap, so the test pumps until it
            // arrives. Only then is calls.back() read, since back() needs a container that is not
            // empty.
            ASSERT_TRUE(pump([&] { return player->list != nullptr; }));
            EXPECT_EQ(player->calls.back(), "playPlaylist");
            EXPECT_EQ(player->list->playlistSource(), a);
            EXPECT_TRUE(player->list->random()) << "the album, shuffled";
        }
        ASSERT_EQ(toasts->shown.size(), 1u);
        EXPECT_EQ(toasts->shown[0].subtitle, "Playing");
    }
}

TEST_F(BrowseHeaderCommands, TheArtistPagesRadioAndTopSongsButtonsFollowItsSubType) {
    auto artist = insert(AudioEntityTypeArtist, "ar", "Basalt");
    artist->addParent(state->mediaRoot());
    auto a = plainAlbum();
    a->addParent(artist);
    ASSERT_TRUE(save());
    state->mediaHarvester();
    ASSERT_TRUE(client);
    struct Case {
        // The sub type to switch to, then whether each button should be enabled: the one whose
        // list is already showing is disabled, and with all sub types showing both can be tapped.
        std::uint64_t subType;
        bool radio, topSongs;
    } cases[] = {
        {DataSourceSubTypeArtistRadio, false, true},
        {DataSourceSubTypeTopSongs, true, false},
        {DataSourceSubTypeAll, true, true},
    };
    // A server that answers both lists, and one too old for them (the page shows its message
    // instead): either way the buttons follow the sub type.
    for (const auto& server : {SubsonicServerCapabilities::subsonic614(), SubsonicServerCapabilities::subsonic47()}) {
        SCOPED_TRACE(server->friendlyName());
        client->capabilities = server;
        auto page = open(artist, DataSourceClass::named(ArtistDataSource::kClassName));
        ASSERT_STREQ(page->dataSource()->className(), ArtistDataSource::kClassName);
        // A page opens on the sub type last used, as the end of this test shows. The second
        // server's pass finds All here because the first pass ended on it, so All has to stay the
        // last entry in cases.
        ASSERT_EQ(page->dataSource()->activeSubType(), DataSourceSubTypeAll);
        auto header = page->stretchyHeader();
        ASSERT_TRUE(header && header->existingButton(HeaderCommand::Radio) && header->existingButton(HeaderCommand::TopTracks));
        ASSERT_TRUE(header->existingButton(HeaderCommand::DataSourceSelector)) << "several sub types: the list-type button";
        EXPECT_TRUE(header->radioButton()->isEnabled());
        EXPECT_TRUE(header->topTracksButton()->isEnabled());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.subType);
            page->dataSource()->setActiveSubType(c.subType);
            kit->driver().settle();
            EXPECT_EQ(header->radioButton()->isEnabled(), c.radio);
            EXPECT_EQ(header->topTracksButton()->isEnabled(), c.topSongs);
        }
    }

    // A page opening on the sub type last used starts with the matching button disabled.
    client->capabilities = SubsonicServerCapabilities::subsonic614();
    auto page = open(artist, DataSourceClass::named(ArtistDataSource::kClassName));
    page->dataSource()->setActiveSubType(DataSourceSubTypeArtistRadio);
    // A new screen for the same artist, which has to pick up the sub type the first page was
    // given, without any setActiveSubType() call of its own.
    auto again = open(artist, DataSourceClass::named(ArtistDataSource::kClassName));
    ASSERT_EQ(again->dataSource()->activeSubType(), DataSourceSubTypeArtistRadio);
    ASSERT_TRUE(again->stretchyHeader());
    EXPECT_FALSE(again->stretchyHeader()->radioButton()->isEnabled());
    EXPECT_TRUE(again->stretchyHeader()->topTracksButton()->isEnabled());
}

TEST_F(BrowseHeaderCommands, ThePodcastOrderToggleRefetchesTheEpisodesReversed) {
    auto podcast = insert(AudioEntityTypePodcast, "pc", "Show");
    podcast->addParent(state->podcastsRoot());
    for (int i = 1; i <= 3; ++i) {
        auto episode = insert(AudioEntityTypePodcastEpisode, "ep" + std::to_string(i), "Episode " + std::to_string(i));
        episode->setPublishDate(platform::Date(1000.0 * i));
        episode->addParent(podcast);
    }
    ASSERT_TRUE(save());
    // In the order they came out, or the newest first when the podcast is sorted reversed.
    const std::vector<std::string> oldestFirst{"Episode 1", "Episode 2", "Episode 3"};
    const std::vector<std::string> newestFirst{"Episode 3", "Episode 2", "Episode 1"};

    auto list = open(podcast, containerClass());
    auto header = list->stretchyHeader();
    ASSERT_TRUE(header && header->existingButton(HeaderCommand::ToggleSortOrder));
    auto toggle = header->toggleSortOrderButton();
    EXPECT_FALSE(toggle->isSelected());
    ASSERT_EQ(names(*list->dataSource()), oldestFirst);
    ASSERT_EQ(rowsOnScreen(*list), oldestFirst);

    struct Step {
        bool reversed;
        std::vector<std::string> rows;
    };
    // The first tap reverses and the second restores, which proves a toggle and not a one-way
    // switch. The button fetched before the loop is tapped each time, so it must stay in the
    // header across the refetch.
    for (const auto& step : {Step{true, newestFirst}, Step{false, oldestFirst}}) {
        SCOPED_TRACE(step.reversed);
        ASSERT_TRUE(kit->driver().tap(toggle).ok);
        kit->driver().settle();
        EXPECT_EQ(podcast->reverseChronoSorting(), step.reversed);
        EXPECT_EQ(toggle->isSelected(), step.reversed);
        EXPECT_EQ(names(*list->dataSource()), step.rows);
        EXPECT_EQ(rowsOnScreen(*list), step.rows) << "the table shows the new order";
    }

    // The order is kept with the podcast: a page opened later starts reversed, its button selected.
    ASSERT_TRUE(kit->driver().tap(toggle).ok);
    kit->driver().settle();
    // Two taps in the loop left the oldest first, so the third has just reversed the podcast
    // again. The new screen's toggle is never tapped; its order and selected button have to come
    // from the podcast.
    auto later = open(podcast, containerClass());
    ASSERT_TRUE(later->stretchyHeader());
    EXPECT_TRUE(later->stretchyHeader()->toggleSortOrderButton()->isSelected());
    EXPECT_EQ(names(*later->dataSource()), newestFirst);
}

TEST_F(BrowseHeaderCommands, TheOptionsPictureSitsByTheScreen) {
    auto a = plainAlbum();
    ASSERT_TRUE(save());
    // Builds a phone without a notch from the portrait preset: a 20-point status bar and a
    // matching top inset. The size is given as it stands on screen, so sideways is simply (736,
    // 414).
    auto phone = [](double w, double h) {
        auto config = ui::ScreenConfiguration::phonePortrait();
        config.size = {w, h};
        config.statusBarFrame = {0, 0, w, 20};
        config.safeAreaInsets = {20, 0, 0, 0};
        return config;
    };
    struct Case {
        const char* screen;
        ui::ScreenConfiguration config;
        // The expected left inset. Sideways, the 736-point phone is 414 high, so a check of the
        // height alone would give it 6 instead of -2. The 896-point case shows that a taller phone
        // of the same width does not fall in with it.
        double inset;
    } cases[] = {
        {"736-point phone upright", phone(414, 736), -2},
        {"736-point phone sideways", phone(736, 414), -2},
        {"tablet", ui::ScreenConfiguration::padPortrait(), -2},
        {"notched phone", ui::ScreenConfiguration::phonePortrait(), 6},
        {"667-point phone", phone(375, 667), 6},
        {"896-point phone", phone(414, 896), 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        ui::Screen::main().configure(c.config);
        kit->driver().settle();
        auto list = open(a, containerClass());
        ASSERT_TRUE(list->stretchyHeader());
        auto options = list->stretchyHeader()->existingButton(HeaderCommand::ContextMenu);
        ASSERT_TRUE(options);
        const auto insets = options->imageEdgeInsets();
        EXPECT_DOUBLE_EQ(insets.left, c.inset);
        EXPECT_DOUBLE_EQ(insets.top, 0);
        EXPECT_DOUBLE_EQ(insets.bottom, 0);
        EXPECT_DOUBLE_EQ(insets.right, 0);
    }
}

}  // namespace
}  // namespace tonaric
