/*
 * Checks the lists a car browses, from the tab row down to the tracks of an album: which rows they
 * show, how they are split, what playing a row starts and when they fetch again. The tests fill
 * the fixture's library, make the controller, and then either read a content source directly by
 * index path or drive the scripted car through CarDriver and read the rows it holds. Library
 * changes reach a list only after a short delay, so tests move time with advance() and compare
 * fetch and reread counts taken beforehand. Sources a test asked the factory for are reset at its
 * end.
 */
#include <gtest/gtest.h>

#include <set>

#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "CarDriver.h"
#include "CarPlayLibraryFixture.h"
#include "platform/carplay/PlayableContentManager.h"
#include "ViewControllers/DataSources/BrowseAudioEntityContainerDataSource.h"
#include "ViewControllers/DataSources/DecadeModel.h"

namespace tonaric {
namespace {

using Source = BrowseViewControllerDataSourceCarPlayContentSource;

class CarPlayBrowseLists : public test::CarPlayLibraryFixture {
protected:
    // Goes from the controlled player to its playlist and the playlist's current track, giving
    // null wherever a link is absent. That lets a test poll it while playback is still starting.
    AudioEntity::Ptr currentTrack() {
        auto target = state->audioPlayer();
        auto player = std::dynamic_pointer_cast<AudioPlayerBase>(target ? target->controlledPlayer() : nullptr);
        auto list = player ? player->playlist() : nullptr;
        return list ? list->current() : nullptr;
    }
    // Keeps the order of the list, so two results are equal only for the same entities in the same
    // order. An object without an entity becomes "?" and still takes up its place.
    static std::vector<std::string> entityNames(const std::vector<BrowseObject>& objects) {
        std::vector<std::string> names;
        for (const auto& object : objects) names.push_back(entityOf(object) ? entityOf(object)->nameValue() : "?");
        return names;
    }
};

TEST_F(CarPlayBrowseLists, TheDefaultTabsAppearAndSlotsDedupeAndFallBack) {
    makeController();
    EXPECT_EQ(tabTitles(), (std::vector<std::string>{"Home", "Artists", "Albums", "Folders", "Newest"})) << "a fresh install";

    // Albums stands in slots 1 and 3. The later one is dropped and Recent moves up, so five slots
    // give four tabs.
    setSlots({CarPlayTabItemHome, CarPlayTabItemAlbums, CarPlayTabItemArtists, CarPlayTabItemAlbums, CarPlayTabItemRecent});
    controller->reloadEverything();
    EXPECT_EQ(tabTitles(), (std::vector<std::string>{"Home", "Albums", "Artists", "Recent"})) << "one Albums tab, in slot 1's place";

    // No client-side album play counts here: "Frequent" yields nothing, so the fallback tabs
    // (the playlists tab is titled by its list).
    setSlots({CarPlayTabItemFrequent, 0, 0, 0, 0});
    controller->reloadEverything();
    // The fallback is not the fresh install's set: its last tab is the playlists one, where a
    // fresh install has Newest.
    EXPECT_EQ(tabTitles(), (std::vector<std::string>{"Home", "Artists", "Albums", "Folders", "All playlists"}));
}

TEST_F(CarPlayBrowseLists, ManyArtistsAreHandedOverAsSectionsAndFewAsOneList) {
    // 400 artists, A to Z: "A0".."A15", "B0".., a few letters get one more.
    std::map<char, int> perLetter;
    // 400 is 15 × 26 + 10, so A to J get 16 artists and K to Z get 15. B gets i = 1, 27, up to
    // 391, which makes 16. The map keeps these counts for the checks below.
    for (int i = 0; i < 400; ++i) {
        const char letter = static_cast<char>('A' + i % 26);
        addArtist("ar" + std::to_string(i), std::string(1, letter) + "rtist " + std::to_string(i));
        ++perLetter[letter];
    }
    save();
    makeController();
    auto artists = CarPlayContentSourceFactory::artistsContentSource();
    ASSERT_TRUE(artists);
    auto& source = static_cast<Source&>(*artists);
    EXPECT_EQ(source.effectiveDisplayMode(), CarPlayListDisplayModeSections);
    EXPECT_EQ(source.contentItemRoot()->title(), "Artists");
    ASSERT_EQ(source.numberOfChildItemsAtIndexPath({}), 26) << "one row per letter, no extra rows";
    // The first path is the row within this source; the second is a longer path that ends in the
    // same row.
    auto b = source.contentItemAtIndexPath({1}, {1, 1});
    ASSERT_TRUE(b);
    EXPECT_EQ(b->title(), "B");
    EXPECT_EQ(b->subtitle(), std::to_string(perLetter['B']) + " artists");
    EXPECT_TRUE(b->isContainer());

    // Reading below row 1 gives the artists of that letter alone. Comparing the exact count also
    // rules out Play or Shuffle rows among them.
    const auto names = titles(source, {1});
    ASSERT_EQ(names.size(), static_cast<std::size_t>(perLetter['B'])) << "only B's artists, without extra rows";
    for (const auto& name : names) EXPECT_EQ(name.front(), 'B') << name;
    // The source for one letter is a flat list of its own, so sections go one level deep and do
    // not nest.
    auto child = std::dynamic_pointer_cast<Source>(source.contentSourceForIndexPath({1}));
    ASSERT_TRUE(child);
    EXPECT_EQ(child->effectiveDisplayMode(), CarPlayListDisplayModeAllItems);
    EXPECT_TRUE(child->extraItems().empty());
    artists->reset();
}

// Ten letters with three artists each. Unlike the 400 above, these are shown without a level of
// letters, so row 0 is already an artist and not a section.
TEST_F(CarPlayBrowseLists, ThirtyArtistsInTenSectionsAreOneFlatList) {
    for (int i = 0; i < 30; ++i) addArtist("ar" + std::to_string(i), std::string(1, static_cast<char>('A' + i % 10)) + " band " + std::to_string(i));
    save();
    makeController();
    auto artists = CarPlayContentSourceFactory::artistsContentSource();
    auto& source = static_cast<Source&>(*artists);
    EXPECT_EQ(source.effectiveDisplayMode(), CarPlayListDisplayModeAllItems);
    EXPECT_EQ(source.numberOfChildItemsAtIndexPath({}), 30);
    auto row = source.contentItemAtIndexPath({0}, {1, 0});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->title(), "A band 0");
    EXPECT_TRUE(row->isContainer()) << "an artist opens";
    artists->reset();
}

TEST_F(CarPlayBrowseLists, AnAlbumShowsItsHeaderShuffleAndTracksAndPlaysFromTheRowPlayed) {
    auto artist = addArtist("ar1", "Basalt Quartet");
    // Five tracks from 1999. The header's 16:40 is 1000 s, which comes to 200 s for each track.
    auto album = addAlbum(artist, "al1", "Granite", 5, 1999);
    save();
    makeController();
    auto source = recordSource(album);
    ASSERT_TRUE(source);
    // The header and the shuffle row come before the tracks, so a track's row is its position plus
    // two; the seven titles below are these two and the five tracks.
    ASSERT_EQ(source->extraItems().size(), 2u);
    EXPECT_EQ(titles(*source), (std::vector<std::string>{"Basalt Quartet", "Shuffle", "Granite track 1", "Granite track 2",
                                                          "Granite track 3", "Granite track 4", "Granite track 5"}));
    auto header = source->contentItemAtIndexPath({0}, {1, 0, 0});
    EXPECT_EQ(header->subtitle(), "1999, 5 tracks, 16:40");
    EXPECT_FALSE(header->isContainer());
    EXPECT_TRUE(header->isPlayable());
    EXPECT_EQ(header->identifier(), "hdr_al1");

    // Row 4 is the third track: the album plays from position 2.
    EXPECT_EQ(source->playItemAtIndexPath({4}), std::optional<std::string>("al1-2"));
    // The id comes back at once, but the player gets its track later, so the main loop has to run
    // until there is one.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return currentTrack() != nullptr; }, std::chrono::seconds(20)));
    EXPECT_EQ(currentTrack()->nameValue(), "Granite track 3");
    state->pause();

    // The header plays the album from its start, the shuffle row shuffled.
    EXPECT_EQ(source->playItemAtIndexPath({0}), std::optional<std::string>("al1"));
    // Waiting for any current track would not do here: track 3 from the first play may still be
    // current, so the wait is for the name.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return currentTrack() && currentTrack()->nameValue() == "Granite track 1"; },
                                                   std::chrono::seconds(20)));
    state->pause();
    source->reset();
}

TEST_F(CarPlayBrowseLists, ExtraRowsFollowWhatTheListShows) {
    auto artist = addArtist("ar1", "Basalt Quartet");
    addAlbum(artist, "al1", "Granite", 2);
    // The last argument is what sets this album apart as an audio book; it costs the list its
    // shuffle row and leaves one extra row instead of two.
    auto book = addAlbum(artist, "al2", "Stories", 2, 2001, std::string("Audiobook"));
    auto playlist = createPlaylist(*main, platform::Value("pl1"), server->playlistContainer());
    playlist->setNameAndSortingForms("Road trip");
    save();
    makeController();

    auto ofArtist = recordSource(artist);
    // Three extra rows stand before the artist's two albums. The first is titled "Play", where an
    // album's header shows the artist's name.
    EXPECT_EQ(titles(*ofArtist), (std::vector<std::string>{"Play", "Shuffle", "Artist Radio", "Granite", "Stories"}))
        << "an artist has no artist name of its own";
    EXPECT_EQ(ofArtist->contentItemAtIndexPath({0}, {1, 0})->subtitle(), "2 albums, 0:00");

    auto ofBook = recordSource(book);
    ASSERT_EQ(ofBook->extraItems().size(), 1u) << "an audio book has no shuffle row";

    auto ofPlaylist = recordSource(playlist);
    EXPECT_EQ(ofPlaylist->extraItems().size(), 2u);
    auto playlists = CarPlayContentSourceFactory::playlistsContentSource();
    ASSERT_TRUE(playlists);
    EXPECT_TRUE(static_cast<Source&>(*playlists).extraItems().empty()) << "the playlists container has neither";
    EXPECT_EQ(titles(*playlists), (std::vector<std::string>{"Road trip"}));
    for (auto& s : std::vector<CarPlayContentSource::Ptr>{ofArtist, ofBook, ofPlaylist, playlists}) s->reset();
}

TEST_F(CarPlayBrowseLists, RandomAlbumsStayPutUntilTheControllerReloads) {
    auto artist = addArtist("ar1", "Basalt Quartet");
    // More albums than the 50 the list shows, so each draw has a real choice. The albums have no
    // tracks, as only their names are compared.
    for (int i = 0; i < 80; ++i) addAlbum(artist, "al" + std::to_string(i), "Album " + std::to_string(i), 0);
    save();
    makeController();
    auto random = CarPlayContentSourceFactory::randomAlbumsContentSource();
    auto& source = static_cast<Source&>(*random);
    ASSERT_EQ(source.numberOfChildItemsAtIndexPath({}), 50);
    const auto first = entityNames(source.items());
    // A set drops repeats, so a size of 50 means that no album was drawn twice.
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), 50u) << "50 distinct albums";

    addAlbum(artist, "al-new", "Album new", 0);
    save();
    // Well past the 0.1 s after which a changed list fetches again, so a reshuffle caused by the
    // new album would show by now.
    advance(0.5);
    EXPECT_EQ(entityNames(source.items()), first) << "a library change does not reshuffle";

    // What the controller's reload does to each source.
    random->reloadDataWithMediaFilter(state->mediaFilter(), false);
    // Compares order as well as content. Two draws of 50 out of 80 could in theory match, but the
    // chance is negligible.
    EXPECT_NE(entityNames(source.items()), first) << "a controller reload does";
    random->reset();
}

TEST_F(CarPlayBrowseLists, ABurstOfContentChangesRefetchesOnce) {
    auto artist = addArtist("ar1", "Basalt Quartet");
    std::vector<AudioEntity::Ptr> albums;
    for (int i = 0; i < 5; ++i) albums.push_back(addAlbum(artist, "al" + std::to_string(i), "Album " + std::to_string(i), 0));
    save();
    makeController();
    test::CarDriver driver;
    driver.connect();
    auto list = CarPlayContentSourceFactory::albumsContentSource();
    auto& source = static_cast<Source&>(*list);
    ASSERT_EQ(source.numberOfChildItemsAtIndexPath({}), 5) << "the car read the list";
    // The generation counts changes that reached the list, and the fetch count counts actual
    // reads. Both are needed to tell five changes gathered into one fetch from changes that never
    // arrived.
    const auto generation = source.browseDataSource()->contentGeneration();
    const auto fetches = source.fetchCount();
    // The changes come 0.01 s apart, each well inside the 0.1 s wait of the one before, so the
    // wait starts over every time.
    for (int i = 0; i < 5; ++i) {
        albums[static_cast<std::size_t>(i)]->setNameAndSortingForms("Renamed " + std::to_string(i));
        save();
        advance(0.01);
    }
    ASSERT_EQ(source.browseDataSource()->contentGeneration(), generation + 5) << "five changes reached the list";
    EXPECT_EQ(source.fetchCount(), fetches) << "nothing before 0.1 s after the last";
    // 0.01 s has already passed since the last change, so this brings it to 0.11 s and the one
    // gathered fetch runs.
    advance(0.1);
    EXPECT_EQ(source.fetchCount(), fetches + 1);
    // The single fetch came after the last rename and so carries the new names.
    EXPECT_EQ(titles(source).front(), "Renamed 0");
    list->reset();
    driver.disconnect();
}

// While no car is connected the car's lists cost nothing: what the program does at its start
// and through a harvest (the server chosen, the offline mode set, the library growing) makes
// and fetches none of them. A car that connects has them made as it reads them, and fetched as
// it opens them; one that goes lets them go.
TEST_F(CarPlayBrowseLists, TheListsFetchNothingUntilACarConnectsAndLetGoWhenItGoes) {
    auto artist = addArtist("ar1", "Basalt Quartet");
    addAlbum(artist, "al1", "Granite", 2);
    save();
    makeController();
    // Adds one album and then lets 0.2 s pass, twice the delay of a changed list, so a list that
    // follows the library has fetched again by the time this returns.
    auto grow = [&](int album) {
        addAlbum(artist, "al" + std::to_string(album), "Album " + std::to_string(album), 2);
        save();
        advance(0.2);
    };
    controller->reloadEverything();
    state->setForcedOfflineMode(true);
    settle();
    state->setForcedOfflineMode(false);
    settle();
    grow(2);
    EXPECT_FALSE(controller->builtContentSources()) << "no car: no list is made";

    test::CarDriver driver;
    driver.connect();  // the tab row, and the first tab (Home) opened
    // Null as long as no lists are made; afterwards the sources stand in the order of the tabs, so
    // index 1 is Artists and index 2 is Albums.
    const auto* sources = controller->builtContentSources();
    ASSERT_TRUE(sources);
    ASSERT_EQ(tabTitles(), (std::vector<std::string>{"Home", "Artists", "Albums", "Folders", "Newest"}));
    // These shared pointers keep the two sources alive after the controller drops them, which is
    // what allows the fetch count to be read once the car has gone.
    auto albums = std::dynamic_pointer_cast<Source>((*sources)[2]);
    auto artists = std::dynamic_pointer_cast<Source>((*sources)[1]);
    ASSERT_TRUE(albums && artists);
    EXPECT_FALSE(albums->hasReadList()) << "a tab the car did not open is not fetched";
    EXPECT_FALSE(artists->hasReadList());
    // Opening tab 2 fetches Albums, with the first album and the one grown before the car came.
    // Artists stays unread, so opening one tab does not fetch its neighbours.
    EXPECT_EQ(test::CarDriver::rows(driver.open("2")).size(), 2u);
    EXPECT_TRUE(albums->hasReadList());
    EXPECT_FALSE(artists->hasReadList());

    // The open list follows the library while the car shows it.
    const auto reread = driver.car.rereadCount();
    grow(3);
    // The count was taken before the library grew, so a reread that happens early is still
    // noticed. Without the wait the screen could still hold the two old rows.
    ASSERT_TRUE(driver.waitForReread(reread));
    EXPECT_EQ(test::CarDriver::rows(driver.screen()).size(), 3u);

    driver.disconnect();
    settle();
    EXPECT_FALSE(controller->builtContentSources()) << "the car went: its lists are let go";
    // Taken after the lists are let go, so album 4 below would raise it if the old source still
    // followed the library.
    const auto fetches = albums->fetchCount();
    grow(4);
    EXPECT_EQ(albums->fetchCount(), fetches) << "a list let go reads nothing";

    // The next car reads the library as it is now.
    driver.connect();
    // Four rows include album 4, added while no car was there, so this is a new read and not the
    // earlier list of three.
    EXPECT_EQ(test::CarDriver::rows(driver.open("2")).size(), 4u);
    driver.disconnect();
}

// The car holds copies of the rows it read: a list that changes has it read them again,
// without a reload of the tree.
TEST_F(CarPlayBrowseLists, TheCarShowsAListThatChangedWhileItWasOpen) {
    makeController();
    test::CarDriver driver;
    driver.connect();
    EXPECT_TRUE(test::CarDriver::rows(driver.open("2")).empty()) << "Albums, empty";
    // Both counts are taken before the album is added. The reread count has to rise and the reload
    // count has to stay the same, which tells rereading rows from rebuilding the tree.
    const auto reread = driver.car.rereadCount();
    const auto reloads = platform::carplay::PlayableContentManager::sharedContentManager().reloadCount();
    addAlbum(addArtist("ar1", "Basalt Quartet"), "al1", "Granite", 2);
    save();
    advance(0.1);
    ASSERT_TRUE(driver.waitForReread(reread));
    // The subtitle joins the artist and the length of the two tracks: 2 × 200 s is 6:40.
    EXPECT_EQ(test::CarDriver::rows(driver.screen()), (std::vector<std::string>{"Granite|Basalt Quartet, 6:40"}));
    EXPECT_EQ(platform::carplay::PlayableContentManager::sharedContentManager().reloadCount(), reloads);
    driver.disconnect();
}

TEST_F(CarPlayBrowseLists, OpeningFinishesAtOnceUnlessTheListIsEmpty) {
    state->setForcedOfflineMode(true);
    makeController();
    auto albums = CarPlayContentSourceFactory::albumsContentSource();
    ASSERT_EQ(albums->numberOfChildItemsAtIndexPath({}), 0);
    int completions = 0;
    // Shared by both calls below, so the count goes on from 1 to 2. An error handed over would
    // fail the test.
    auto count = [&](std::optional<platform::Error> error) {
        EXPECT_FALSE(error);
        ++completions;
    };
    albums->beginLoadingChildItemsAtIndexPath({0}, count);
    settle();
    EXPECT_EQ(completions, 0) << "an empty list waits for what a refresh brings";
    // 0.49 s is just short of the limit and the next 0.01 s reaches it: an empty list completes
    // after 0.5 s even if nothing arrived.
    advance(0.49);
    EXPECT_EQ(completions, 0);
    advance(0.01);
    EXPECT_EQ(completions, 1);

    addAlbum(addArtist("ar1", "Basalt Quartet"), "al1", "Granite", 1);
    save();
    advance(0.1);
    ASSERT_EQ(titles(*albums), (std::vector<std::string>{"Granite"})) << "the change reached the car's list";
    // The list now has a row, so settling is enough for the second completion and the clock does
    // not have to move.
    albums->beginLoadingChildItemsAtIndexPath({0}, count);
    settle();
    EXPECT_EQ(completions, 2);
    albums->reset();
}

TEST_F(CarPlayBrowseLists, DecadesAreListedWholeAsPlayableLeaves) {
    auto artist = addArtist("ar1", "Basalt Quartet");
    // Odd numbers get 1995 and even ones 2003, so 60 albums fall into two decades of 30 each.
    for (int i = 0; i < 60; ++i) addAlbum(artist, "al" + std::to_string(i), "Album " + std::to_string(i), 0, i % 2 ? 1995 : 2003);
    save();
    makeController();
    auto decades = CarPlayContentSourceFactory::decadesRadioContentSource();
    ASSERT_TRUE(decades);
    // The repository counts the albums per year in the background.
    ASSERT_TRUE(waitFor([&] { return decades->numberOfChildItemsAtIndexPath({}) == 2; }));
    // Oldest decade first and no extra rows, so row 1 below is the 2000s. It can be played but not
    // opened, and its identifier is built from the decade's title.
    EXPECT_EQ(titles(*decades), (std::vector<std::string>{"1990s", "2000s"}));
    auto row = decades->contentItemAtIndexPath({1}, {2, 1});
    EXPECT_FALSE(row->isContainer());
    EXPECT_TRUE(row->isPlayable());
    EXPECT_EQ(row->identifier(), "decade_2000s");
    decades->reset();
}

}  // namespace
}  // namespace tonaric
