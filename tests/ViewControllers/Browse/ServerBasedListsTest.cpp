// The server lists against the scripted server client: what each asks of the server, and how
// their pages end (top songs at once, random songs by year range or through the genre's own
// songs, similar and random songs appending every draw); on the list screen, the rows after
// the server sent the list again in another order.
#include "BrowseScreenFixture.h"

#include "Model/server/MediaHarvesterBase.h"
#include "ViewControllers/Cells/BrowseListTrackCell.h"
#include "ViewControllers/DataSources/ServerBasedLists.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {
namespace {

using test::BrowseScreenFixture;

// Runs the real list classes against a client that logs its requests as text in asked. The server
// answers with ids only, so the thirty tracks saved here are what those ids can turn into rows.
class ServerLists : public BrowseScreenFixture {
protected:
    void SetUp() override {
        BrowseScreenFixture::SetUp();
        // The result is dropped; the call is made for its effect, and the scripted client is
        // expected to exist right after it.
        state->mediaHarvester();
        ASSERT_TRUE(client);
        // Id and name differ on purpose of the checks: the top songs request carries the name
        // "Basalt", the similar songs request the id "ar1".
        artist = insert(AudioEntityTypeArtist, "ar1", "Basalt");
        artist->addParent(state->mediaRoot());
        for (int i = 0; i < 30; ++i) {
            auto t = insert(AudioEntityTypeTrack, "s" + std::to_string(i));
            t->addParent(state->tracksRoot());
            tracks.push_back(t);
        }
        ASSERT_TRUE(save());
    }
    // The arguments a list needs for itself come first in its constructor, followed by the table,
    // the delegate and the filter. Table and delegate are left empty, so these lists work without
    // a screen.
    template <class List, class... Args>
    std::shared_ptr<List> make(const MediaFilterState& filter, Args&&... args) {
        return BrowseViewControllerDataSource::create<List>(std::forward<Args>(args)..., std::weak_ptr<platform::ui::TableView>(),
                                                            BrowseViewControllerDataSource::DelegateRef(), filter);
    }
    // Sets the songs for from up to, but not including, to. The answer stays in place until it is
    // set again, so repeated requests receive the same songs.
    void answer(int from, int to) {
        client->songIds.clear();
        for (int i = from; i < to; ++i) client->songIds.push_back(platform::Value("s" + std::to_string(i)));
    }
    // Runs what is queued without waiting for a condition, for checks that something did not
    // happen or has already been set off.
    void drain() { platform::RunLoop::main().runUntilIdle(); }
    AudioEntity::Ptr artist;
    std::vector<AudioEntity::Ptr> tracks;
};

TEST_F(ServerLists, TopSongsAskOnceForFiftyAndEndWithTheirMessage) {
    answer(0, 12);
    auto top = make<ServerBasedTopSongsDataSource>(MediaFilterState(), artist);
    EXPECT_EQ(top->audioEntityContainer(), state->tracksRoot());
    top->performFetch();
    ASSERT_TRUE(pump([&] { return top->numberOfItems() == 12; }));
    // The list has its 12 songs and is at its end, so this call must not ask again; comparing the
    // complete log below would reveal a second request.
    top->loadMoreIfApproachingEnd();
    drain();
    EXPECT_EQ(client->asked, std::vector<std::string>{"top Basalt 50"}) << "one request of 50, whatever the page size";
    EXPECT_TRUE(top->endOfData());

    answer(0, 0);
    auto none = make<ServerBasedTopSongsDataSource>(MediaFilterState(), artist);
    none->performFetch();
    drain();
    EXPECT_EQ(none->tableFooterMessage(), std::optional<std::string>("No top songs found"));
}

TEST_F(ServerLists, RandomSongsAskForTheDecadesYearsAndEndAnEmptyYearRange) {
    MediaFilterState decade;
    // The range is half open: 1990 to 2000 is sent as 1990-1999, so a song from 2000 belongs to
    // the next decade only.
    decade.setFromYear(1990);
    decade.setToYear(2000);
    answer(0, 0);
    auto random = make<ServerBasedRandomSongsDataSource>(decade);
    random->performFetch();
    ASSERT_TRUE(pump([&] { return random->endOfData(); })) << "an empty answer in a year range ends the list";
    EXPECT_EQ(client->asked, std::vector<std::string>{"random 20 * 1990-1999"}) << "the end year is excluded; no fallback";
    EXPECT_EQ(random->numberOfItems(), 0u);
}

TEST_F(ServerLists, RandomAndSimilarSongsSendNoOffsetAndAppendEveryDraw) {
    answer(0, 20);
    auto similar = make<ServerBasedSimilarSongsDataSource>(MediaFilterState(), artist);
    similar->performFetch();
    // A draw brings 20 songs and repeats are kept. After five draws there are 100 rows, not yet
    // more than 100 ahead, so a sixth follows and paging rests at 120.
    ASSERT_TRUE(pump([&] { return similar->numberOfItems() >= 120; }));
    // Gives a surplus seventh draw the chance to arrive before the exact count is checked.
    drain();
    EXPECT_EQ(similar->numberOfItems(), 120u) << "the same draw appended, until 100 rows lie ahead";
    for (const auto& asked : client->asked) EXPECT_EQ(asked, "similar ar1 20");

    client->asked.clear();
    answer(0, 20);
    auto random = make<ServerBasedRandomSongsDataSource>(MediaFilterState());
    random->performFetch();
    ASSERT_TRUE(pump([&] { return random->numberOfItems() >= 120; }));
    EXPECT_EQ(client->asked.front(), "random 20 * 0-0");
}

TEST_F(ServerLists, RandomSongsOfAGenreTheServerDoesNotDrawComeFromTheGenresOwnSongs) {
    auto genre = insert(AudioEntityTypeGenre, "Jazz", "Jazz");
    genre->addParent(state->genresRoot());
    // Tracks 0 to 24 join the genre and the last five stay outside, so a fallback that drew from
    // the whole library would show up in the comparison of the sets.
    for (int i = 0; i < 25; ++i) tracks[i]->addParent(genre);
    ASSERT_TRUE(save());
    // An empty answer from the server, with a genre set and no year range, is what makes the list
    // turn to the library.
    answer(0, 0);
    auto random = make<ServerBasedRandomSongsDataSource>(MediaFilterState());
    random->setGenre("Jazz");
    random->performFetch();
    ASSERT_TRUE(pump([&] { return random->endOfData(); }));
    EXPECT_EQ(random->numberOfItems(), 25u) << "all of the genre, a page of 20 and the rest";
    std::set<AudioEntity::Ptr> shown;
    for (const auto& o : random->allItemsInSection(0)) shown.insert(std::get<AudioEntity::Ptr>(o));
    // Compared as sets, because the order of the draw is random; together with the count of 25
    // this also shows that no song came twice.
    EXPECT_EQ(shown, std::set<AudioEntity::Ptr>(tracks.begin(), tracks.begin() + 25));
    // The optional holds the ids still to be dealt out. It is set once the fallback is in use, and
    // empty after the page of 20 and the remaining 5.
    ASSERT_TRUE(random->randomSongIds());
    EXPECT_TRUE(random->randomSongIds()->empty());

    // A genre the library does not have ends the list empty.
    auto unknown = make<ServerBasedRandomSongsDataSource>(MediaFilterState());
    unknown->setGenre("Polka");
    unknown->performFetch();
    ASSERT_TRUE(pump([&] { return unknown->endOfData(); }));
    EXPECT_EQ(unknown->numberOfItems(), 0u);
}

TEST_F(ServerLists, AlbumListsPageByIndexUnderTheAlbumsRoot) {
    MediaFilterState folder;
    folder.setMediaFolderId("7");
    auto recent = make<ServerBasedRecentlyPlayedAlbumsDataSource>(folder);
    auto frequent = make<ServerBasedFrequentlyPlayedAlbumsDataSource>(folder);
    EXPECT_EQ(recent->audioEntityContainer(), state->albumsRoot());
    EXPECT_EQ(frequent->title(), std::optional<std::string>("Frequently played albums"));
    EXPECT_EQ(frequent->navigationTitle(), std::optional<std::string>("Frequently played albums"));
    recent->performFetch();
    frequent->performFetch();
    // The log is compared without running the loop first, so both requests have to be made inside
    // performFetch itself.
    EXPECT_EQ(client->asked, (std::vector<std::string>{"albumList recent 7", "albumList frequent 7"}));
}

TEST_F(ServerLists, RecentlyAddedAlbumsWaitForTheAlbumListAndKeepAFailedPageOpen) {
    online();
    // Keeps the completion of the refresh, so the test decides when it ends and can look at the
    // log while it is still running.
    MediaHarvesterBase::ResultCompletion refreshed;
    auto refresh = std::make_shared<platform::Operation>("refresh");
    client->albumList2Answer = [&](MediaHarvesterBase::ResultCompletion c) {
        refreshed = std::move(c);
        return refresh;
    };
    for (int i = 0; i < 3; ++i) {
        platform::Value entry;
        entry.set("album", "Nowhere " + std::to_string(i));
        entry.set("artist", "Nobody");
        client->albumEntries.push_back(entry);
    }
    client->asked.clear();
    auto added = make<ServerBasedRecentlyAddedAlbumsDataSource>(MediaFilterState());
    added->performFetch();
    drain();
    EXPECT_EQ(client->asked, std::vector<std::string>{"albumList newest *"}) << "the page waits for the refresh";
    ASSERT_TRUE(refreshed);
    refreshed(platform::Value(), std::nullopt);
    // The end is judged by the raw entries, 3 where 20 were asked for, and not by the matched
    // albums, of which there are none.
    ASSERT_TRUE(pump([&] { return added->endOfData(); })) << "3 raw entries of 20: the last page";
    EXPECT_EQ(client->asked.back(), "folderAlbumList newest * 20 0");
    EXPECT_EQ(added->numberOfItems(), 0u) << "entries that match no album are skipped";

    // Fresh album list: the page is asked at once; a failed one passes its error on.
    client->albumListFails = true;
    client->asked.clear();
    // The refresh above has just succeeded, so this second list goes straight to its page. The
    // failure must leave the end open and only pause the paging, or the list could not go on
    // later.
    auto failing = make<ServerBasedRecentlyAddedAlbumsDataSource>(MediaFilterState());
    failing->performFetch();
    drain();
    EXPECT_EQ(client->asked, std::vector<std::string>{"folderAlbumList newest * 20 0"});
    EXPECT_FALSE(failing->endOfData());
    EXPECT_TRUE(failing->pausedAfterFailure());
}

TEST_F(ServerLists, RecentlyAddedAlbumsPageOnAfterTheEntriesThatMatchNoAlbum) {
    // The library's 30 albums as the server lists them, newest first: two entries of the first
    // page and the whole second page match no album of the library.
    std::vector<std::string> shelf;
    for (int i = 0; i < 30; ++i) {
        auto a = insert(AudioEntityTypeAlbum, "al" + std::to_string(i), "Album " + std::to_string(i));
        a->setArtistName(std::string("Basalt"));
        a->addParent(state->albumsRoot());
        shelf.push_back("al" + std::to_string(i));
    }
    ASSERT_TRUE(save());
    // An entry carries no id, so an album of the library is recognised by its title and artist,
    // which is why the albums above get the same artist name.
    auto entry = [](const std::string& album) {
        platform::Value e;
        e.set("album", album);
        e.set("artist", "Basalt");
        return e;
    };
    platform::Array listed;
    for (int i = 0; i < 18; ++i) listed.push_back(entry("Album " + std::to_string(i)));
    // Together with the 18 albums the two strangers fill positions 0 to 19. Positions 20 to 39
    // match nothing, and the last 12 albums follow at 40 to 51.
    listed.insert(listed.begin() + 3, entry("Nowhere A"));
    listed.insert(listed.begin() + 9, entry("Nowhere B"));
    for (int i = 0; i < 20; ++i) listed.push_back(entry("Elsewhere " + std::to_string(i)));
    for (int i = 18; i < 30; ++i) listed.push_back(entry("Album " + std::to_string(i)));
    std::vector<std::uint64_t> asked;
    client->albumEntriesPage = [&](std::uint64_t count, std::uint64_t index) {
        asked.push_back(index);
        platform::Array page;
        // An offset that counted only matched rows would stand still on the page without matches
        // and ask for it endlessly; the empty page makes such a run end and fail on the offsets
        // instead.
        if (asked.size() > 6) return page;  // a list that never moves on ends here
        for (std::uint64_t i = index; i < std::min<std::uint64_t>(listed.size(), index + count); ++i) page.push_back(listed[i]);
        return page;
    };

    auto added = make<ServerBasedRecentlyAddedAlbumsDataSource>(MediaFilterState());
    added->performFetch();
    ASSERT_TRUE(pump([&] { return added->endOfData(); }));
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{0, 20, 40})) << "each page starts after all the entries before it";
    std::vector<std::string> rows;
    for (const auto& o : added->allItemsInSection(0)) rows.push_back(std::get<AudioEntity::Ptr>(o)->providerIdValue());
    EXPECT_EQ(rows, shelf) << "every album once, in the server's order";
}

// The Songs tab's random songs, fetched again after offline mode (as after a new search or
// another folder): the server sends the same songs, or some of them, in another order. Every
// row reads the song the list holds at that row, and a tap plays the song the row shows.
TEST_F(ServerLists, AfterTheServerReorderedAListEveryRowShowsAndPlaysItsOwnSong) {
    // The titles are not in alphabetical order along the track numbers, so a list that sorted them
    // would not pass for one in the server's order.
    const std::vector<std::string> titles{"Gust", "Bedrock", "Cinder", "Drift", "Ember", "Fjord"};
    for (std::size_t i = 0; i < titles.size(); ++i) tracks[i]->setNameAndSortingForms(titles[i]);
    ASSERT_TRUE(save());
    auto serve = [&](const std::vector<int>& order) {
        client->songIds.clear();
        for (int i : order) client->songIds.push_back(platform::Value("s" + std::to_string(i)));
    };
    auto named = [&](const std::vector<int>& order) {
        std::vector<std::string> out;
        for (int i : order) out.push_back(titles[static_cast<std::size_t>(i)]);
        return out;
    };
    // Reads the title from the visible cell. A missing cell or label gives a text that matches no
    // song, so the comparison fails readably.
    auto rowTitle = [&](BrowseViewController& screen, int row) -> std::string {
        auto cell = cellAt<BrowseListTrackCell>(screen, row);
        return cell && cell->trackNameLabel() ? cell->trackNameLabel()->text() : "(no track row)";
    };
    auto shownTitles = [&](BrowseViewController& screen) {
        std::vector<std::string> out;
        for (int row = 0; row < screen.tableView()->numberOfRows(0); ++row) out.push_back(rowTitle(screen, row));
        return out;
    };
    // Reads the data source and not the cells. Having both views apart shows whether a wrong row
    // comes from the list or from a cell that was not updated.
    auto heldTitles = [&](BrowseViewController& screen) {
        std::vector<std::string> out;
        for (const auto& o : screen.dataSource()->allItemsInSection(0))
            out.push_back(std::get<AudioEntity::Ptr>(o)->name().value_or(""));
        return out;
    };

    serve({0, 1, 2, 3, 4});
    auto songs = open(state->tracksRoot());
    ASSERT_TRUE(pump([&] { return !heldTitles(*songs).empty(); }));
    kit->driver().settle();
    ASSERT_EQ(shownTitles(*songs), heldTitles(*songs));

    // Each answer is applied on top of the rows left by the one before, so the notes hold only in
    // this order: from 2,5,4,0,1 to 2,5,0,4,1, for instance, only 4 and 0 change places.
    const std::vector<std::vector<int>> answers{
        {4, 3, 2, 1, 0},  // the same songs, reversed
        {2, 5, 4, 0, 1},  // one gone, one new, the rest turned round
        {2, 5, 0, 4, 1},  // two swapped, the others in place
        {1, 2, 5, 0, 4},  // the last first
    };
    for (const auto& order : answers) {
        SCOPED_TRACE(testing::PrintToString(named(order)));
        // The new order must be in place before the list goes back online, as that is when it asks
        // the server again.
        serve(order);
        state->connectivityManagerDidSetOfflineMode(true);
        songs->connectivityMessageRemoved();
        kit->driver().settle();
        state->connectivityManagerDidSetOfflineMode(false);
        songs->connectivityMessageRemoved();
        // Waits for the data first and lets the screen settle afterwards; reading the cells
        // earlier could still find the rows of the previous order.
        ASSERT_TRUE(pump([&] { return heldTitles(*songs) == named(order); }));
        kit->driver().settle();
        EXPECT_EQ(shownTitles(*songs), named(order)) << "the rows follow the list";
        for (int row : {0, 3}) {
            ASSERT_TRUE(kit->driver().tapRow(*songs->tableView(), {0, row}));
            ASSERT_TRUE(player->list && player->list->current());
            // The song is compared with the title on the tapped row, so a row that shows one song
            // and plays another fails here.
            EXPECT_EQ(player->list->current()->name().value_or(""), rowTitle(*songs, row)) << "row " << row;
        }
    }
}

}  // namespace
}  // namespace tonaric
