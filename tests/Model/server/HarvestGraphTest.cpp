/*
 * Runs whole library harvests of the Subsonic client against a fake server and checks which
 * callbacks the consumer gets, in which order, and which requests were sent. Each test fills the
 * fake with a library, starts a harvest and pumps the main run loop until the consumer has
 * recorded a finish. The consumer notes its callbacks as text lines and keeps its finishes apart,
 * and the fake keeps its requests; all of these add up over a test. Besides the full and the
 * incremental harvest, the tests cover a failing step, a cancel from inside a callback and a
 * second start during a running harvest.
 */
#include "Model/server/MediaHarvesterSubsonic.h"

#include "Model/server/SubsonicResponse.h"
#include "RecordingConsumer.h"
#include "ServerFixture.h"
#include "support/lib/FakeSubsonicLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tonaric;
using platform::Value;
using testsupport::FakeSubsonicLibrary;
using testsupport::FakeSubsonicServer;

namespace {

class HarvestGraphTest : public test::FakeServerFixture {
protected:
    // Waits for one finish more than there was before, so the same consumer can serve several
    // harvests in a row. The finish alone is not enough: a harvest started while isHarvesting()
    // still holds would be ignored.
    void harvest(MediaHarvesterSubsonic& c, const std::shared_ptr<test::RecordingConsumer>& consumer, bool incremental) {
        std::size_t before = consumer->finishes.size();
        if (incremental)
            c.getUpdatedMedia(consumer);
        else
            c.getMedia(consumer);
        ASSERT_TRUE(pump([&] { return consumer->finishes.size() > before && !c.isHarvesting(); }));
    }
};

}  // namespace

TEST_F(HarvestGraphTest, AFullHarvestSendsTheCallbacksInTheGraphsOrder) {
    // The sizes are chosen to need paging: 1200 albums over 2 folders make 600 each, which arrive
    // as a page of 500 and one of 100. The 300 artists split into 150 per folder.
    FakeSubsonicLibrary library(fake, {.musicFolders = 2, .artists = 300, .albums = 1200, .playlists = 2});
    auto c = onlineClient();
    auto consumer = std::make_shared<test::RecordingConsumer>();
    c->setBrowseMediaConsumer(consumer);
    harvest(*c, consumer, false);
    // Genres run beside the artists and go to the browse consumer (the same recorder here).
    auto lines = consumer->lines;
    // The place of this line is not fixed, so it is taken out before the comparison. Only the copy
    // is changed; the recorder's own lines stay whole for the failure message.
    auto genres = std::find(lines.begin(), lines.end(), "genres 1");
    ASSERT_NE(genres, lines.end());
    lines.erase(genres);
    // The radio stations wait only for the first folder index.
    auto radio = std::find(lines.begin(), lines.end(), "radio 0");
    ASSERT_NE(radio, lines.end());
    // If the folder line were missing, find would give the end of the list and this check would
    // fail too.
    EXPECT_GT(radio - lines.begin(), std::find(lines.begin(), lines.end(), "folders - 300") - lines.begin());
    lines.erase(radio);
    // The playlists are requested together, so their answers come in any order.
    auto firstPlaylist = std::find(lines.begin(), lines.end(), "playlists 2");
    ASSERT_NE(firstPlaylist, lines.end());
    // Sorts just the lines between "playlists 2" and "finish", so the order of all the others is
    // still checked. The radio line must be gone by now, or it could be sorted in among the
    // playlists.
    std::sort(firstPlaylist + 1, std::find(firstPlaylist, lines.end(), "finish"));
    EXPECT_EQ(lines, (std::vector<std::string>{"begin", "mediaFolders 2", "artists 300", "folders - 300",
                                               "folders 1 150", "folders 2 150", "albumsBegin", "albums 1 500",
                                               "albums 1 100", "albums 2 500", "albums 2 100", "albumsEnd",
                                               "playlists 2", "playlist pl0", "playlist pl1", "finish"}))
        << ::testing::PrintToString(consumer->lines);
    // Index entries take the cover art of the artist of the same name.
    ASSERT_EQ(consumer->folderEntries.size(), 300u);
    EXPECT_EQ(consumer->folderEntries[7]["coverArt"].string(), "cover-ar7");
    EXPECT_EQ(server->ignoredArticles(), "The El La");
    // Pages: offsets 0 and 500 per folder; the harvest went on to the podcasts.
    auto pages = fake.requests("getAlbumList2");
    // Two folders with two pages each. The second request is still for folder 1, so a folder's
    // pages are finished before the next folder begins.
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[1].param("offset"), "500");
    EXPECT_EQ(pages[1].param("musicFolderId"), "1");
    // The podcasts are asked for outside the harvest that the finish closes, so their request may
    // still be to come when harvest() returns.
    EXPECT_TRUE(pump([&] { return !fake.requests("getPodcasts").empty(); }));
    auto indexes = fake.requests("getIndexes");
    // One index without a folder comes first, then one for each folder, matching "folders - 300",
    // "folders 1 150" and "folders 2 150".
    ASSERT_EQ(indexes.size(), 3u);
    EXPECT_FALSE(indexes[0].param("musicFolderId"));
}

TEST_F(HarvestGraphTest, AnIncrementalHarvestSkipsGenresRadioAndPlaylists) {
    // Exactly 500 albums fill one page, so the client cannot tell that it was the last and asks
    // once more; hence "albums 1 0". The library does have a playlist, so the missing playlist
    // requests below come from the kind of harvest.
    FakeSubsonicLibrary library(fake, {.musicFolders = 1, .artists = 3, .albums = 500, .playlists = 1});
    auto c = onlineClient();
    auto consumer = std::make_shared<test::RecordingConsumer>();
    harvest(*c, consumer, true);
    EXPECT_EQ(consumer->lines, (std::vector<std::string>{"begin", "mediaFolders 1", "artists 3", "folders - 3",
                                                         "folders 1 3", "albumsBegin", "albums 1 500", "albums 1 0",
                                                         "albumsEnd", "finish"}));
    for (const char* view : {"getGenres", "getInternetRadioStations", "getPlaylists", "getPlaylist"})
        EXPECT_TRUE(fake.requests(view).empty()) << view;
}

TEST_F(HarvestGraphTest, AFailingStepEndsTheHarvestOnceAndTheClientCanHarvestAgain) {
    FakeSubsonicLibrary library(fake, {.musicFolders = 1, .artists = 3, .albums = 10});
    fake.setViewError("getAlbumList2", 0, "boom");
    auto c = onlineClient();
    auto consumer = std::make_shared<test::RecordingConsumer>();
    harvest(*c, consumer, false);
    ASSERT_EQ(consumer->finishes.size(), 1u);
    ASSERT_TRUE(consumer->finishes[0]);
    EXPECT_EQ(consumer->finishes[0]->code, 0);
    // This library has no playlists, so a harvest that went on past the failed albums would have
    // recorded just this line.
    EXPECT_EQ(std::count(consumer->lines.begin(), consumer->lines.end(), "playlists 0"), 0);
    platform::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(fake.requests("getPodcasts").empty());
    EXPECT_TRUE(fake.requests("getPlaylists").empty());

    // The genre list failing is not fatal.
    FakeSubsonicLibrary healed(fake, {.musicFolders = 1, .artists = 3, .albums = 10});
    // Setting up the library again has put a working album list back, so the genres are the one
    // view that fails in the second harvest.
    fake.setViewError("getGenres", 0, "no genres here");
    harvest(*c, consumer, false);
    ASSERT_EQ(consumer->finishes.size(), 2u);
    // The message is built only when the check fails, that is, when there is an error to describe.
    EXPECT_FALSE(consumer->finishes[1]) << consumer->finishes[1]->description();
}

TEST_F(HarvestGraphTest, CancellingDuringTheAlbumPagesEndsWithCodeThousandOneAndNoPodcastLoad) {
    // 2000 albums are four full pages, so there is plenty left to ask for when the first page
    // triggers the cancel.
    FakeSubsonicLibrary library(fake, {.musicFolders = 1, .artists = 3, .albums = 2000});
    auto c = onlineClient();
    // Cancels from within the album callback, while the client is still handling that page. The
    // pointer is not owned and is used unchecked, so it must be set before the harvest starts.
    struct Canceller : test::RecordingConsumer {
        MediaHarvesterBase* client = nullptr;
        void harvesterFoundAlbums(Client& cl, const Array& a, const OptionalId& id) override {
            RecordingConsumer::harvesterFoundAlbums(cl, a, id);
            client->cancelMediaHarvesting();
        }
    };
    auto consumer = std::make_shared<Canceller>();
    consumer->client = c.get();
    c->getMedia(consumer);
    ASSERT_TRUE(pump([&] { return !consumer->finishes.empty(); }));
    // Lets queued work run out first, so that a second finish or a request for another page would
    // show in the counts below.
    platform::RunLoop::main().runUntilIdle();
    ASSERT_EQ(consumer->finishes.size(), 1u);
    EXPECT_TRUE(consumer->finishes[0]->is(kMediaHarvesterErrorDomain, 1001));
    EXPECT_EQ(fake.requests("getAlbumList2").size(), 1u);
    EXPECT_TRUE(fake.requests("getPodcasts").empty());
    EXPECT_FALSE(c->isHarvesting());
    // Cancelling with nothing running does nothing.
    c->cancelMediaHarvesting();
    EXPECT_EQ(consumer->finishes.size(), 1u);
}

TEST_F(HarvestGraphTest, ASecondHarvestWhileOneRunsIsIgnored) {
    FakeSubsonicLibrary library(fake, {.musicFolders = 1, .artists = 3, .albums = 10});
    auto c = onlineClient();
    auto first = std::make_shared<test::RecordingConsumer>();
    auto second = std::make_shared<test::RecordingConsumer>();
    // Both calls are made before the run loop is pumped, so the first harvest is still under way
    // when the second is asked for.
    c->getMedia(first);
    c->getMedia(second);
    ASSERT_TRUE(pump([&] { return !first->finishes.empty(); }));
    // The ignored consumer hears nothing, not even a "begin".
    EXPECT_TRUE(second->lines.empty());
    EXPECT_FALSE(first->finishes[0]);
}
