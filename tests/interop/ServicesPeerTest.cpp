// The client's smaller services against supysonic: genres and the starred lists, podcasts and
// bookmarks (which the peer does not implement), and tracks read by id through a temporary
// playlist.
#include "PeerFixture.h"

#include "Categories/ValueCoercion.h"
#include "Model/server/SubsonicResponse.h"

#include <set>

using namespace tonaric;
using platform::Value;
using peer_test::HarvestedPeer;

namespace {

// Lookup and waiting helpers on top of the harvested fixture. Each wait runs the main run loop on
// the test's own thread, so replies and imports are handled while the test stands in the helper.
class ServicesPeer : public HarvestedPeer {
protected:
    // Compares names exactly and returns the first match, or nullptr when no album has that name.
    AudioEntity::Ptr album(const std::string& name) {
        for (const auto& a : server->albumsRoot()->children())
            if (a->nameValue() == name) return a;
        return nullptr;
    }
    // A view's reply, read straight from the peer.
    Value ask(const std::string& view, const Value& params) {
        // Turns the callback interface into a plain return value. Both callbacks set done, so a
        // refused view ends the wait at once instead of using up the 30 seconds. After a failure
        // the caller gets a default Value and the test is already marked as failed.
        Value reply;
        bool done = false;
        client->executeSubsonicView(
            view, params,
            [&](const Value& r) {
                reply = r;
                done = true;
            },
            [&](const platform::Error& e) {
                ADD_FAILURE() << view << ": " << e.description();
                done = true;
            });
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(30)));
        return reply;
    }
    void awaitQueue() {
        // Both counts must be zero in the same check: the client's queue and the repository's
        // batches are separate, and one can be empty while the other still works.
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return client->harvestOperationQueue()->operationCount() == 0 && repo->batchOperationCount() == 0; },
            std::chrono::seconds(30)));
        // Lets work that is already posted to the main loop run before the caller looks at the
        // objects.
        platform::RunLoop::main().runUntilIdle();
    }
};

// Who heard what of the podcast and bookmark views.
class PeerBrowseRecorder : public MediaHarvesterDelegate {
public:
    // One line per callback, so a test can wait for a number of answers and then compare the text
    // of them all.
    std::vector<std::string> lines;
    void harvesterBrowsedToPodcastsContainer(Client&, const HarvestEntity&, const Array& a) override {
        lines.push_back("channels " + std::to_string(a.size()));
    }
    void harvesterFoundPodcasts(Client&, const Array& a) override { lines.push_back("found " + std::to_string(a.size())); }
    void harvesterBrowsedToBookmarksContainer(Client&, const HarvestEntity&, const Array& a) override {
        lines.push_back("bookmarks " + std::to_string(a.size()));
    }
    // The suffix is added only when the description contains 404. Another failure of the podcasts
    // view would give "failed Podcasts" and not match the expected "failed Podcasts 404".
    void harvesterFailedToBrowse(Client&, const HarvestEntity& e, const platform::Error& error) override {
        // The peer refuses the view with HTTP 404: the error says so.
        lines.push_back("failed " + e->nameValue() + (error.description().find("404") != std::string::npos ? " 404" : ""));
    }
};

}  // namespace

TEST_F(ServicesPeer, GenresAndTheStarredListsImport) {
    connectAndHarvest();
    // A failed ASSERT inside a helper only returns from that helper, so the test has to check for
    // it and stop by itself.
    if (HasFatalFailure()) return;
    // Reads the children anew on each call, which lets the same lambda serve as the polled
    // condition and as the final result.
    auto genreNames = [&] {
        std::set<std::string> names;
        for (const auto& g : server->genresRoot()->children()) names.insert(g->nameValue());
        return names;
    };
    // The genre list is asked for beside the harvest's chain of steps, not in it: it can still
    // be on its way when the harvest ends.
    pump([&] { return genreNames().count("Pop") && genreNames().count("Classical"); });
    // Taken after the wait, so that a failure prints the genres that did arrive.
    const auto genres = genreNames();
    EXPECT_TRUE(genres.count("Pop") && genres.count("Classical")) << ::testing::PrintToString(genres);

    AudioEntity::Ptr wind;
    // The harvest alone is not relied on for the tracks: loadAlbum fills wind, and Gust is then
    // looked up among its children.
    loadAlbum("Second Wind", wind);
    if (HasFatalFailure()) return;
    AudioEntity::Ptr gust;
    for (const auto& t : wind->children())
        if (t->nameValue() == "Gust") gust = t;
    ASSERT_TRUE(gust);
    // The peer refuses a second star of the same item: each is starred once.
    int starred = 0;
    // Both requests are started before the wait. The counter goes up on an error as well, so a
    // refused star shows as a failed expectation and not as a timeout.
    for (const auto& item : {gust, wind})
        client->setStarring(true, item, [&](const Value&, const OptionalError& e) {
            EXPECT_FALSE(e) << e->description();
            ++starred;
        });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return starred == 2; }, std::chrono::seconds(30)));
    // The completion reports the end of the refresh, but the flags are read from stored objects,
    // so the repository's batches must have drained too.
    bool refreshed = false;
    ASSERT_TRUE(client->refreshStarredItemsWithCompletion([&](const Value&, const OptionalError& e) {
        EXPECT_FALSE(e);
        refreshed = true;
    }));
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return refreshed && repo->batchOperationCount() == 0; },
                                                   std::chrono::seconds(30)));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(gust->isStarred());
    // The star now counts as the server's state, with no local change left to send.
    EXPECT_FALSE(gust->starringChangedLocally());
    EXPECT_TRUE(wind->isStarred());
    // This album was never starred here. It would catch an import that marks every album.
    EXPECT_FALSE(album("First Light")->isStarred());
}

TEST_F(ServicesPeer, PodcastsAndBookmarksThePeerLacksFailCleanlyAndKeepWhatIsStored) {
    connectAndHarvest();
    if (HasFatalFailure()) return;
    // The peer's API level opens both features; it answers them with "Unknown method".
    auto caps = client->subsonicServerCapabilities();
    ASSERT_TRUE(caps);
    EXPECT_TRUE(caps->podcastsAPI());
    EXPECT_TRUE(caps->bookmarksAPI());

    // One stored entity in each container gives the test something to lose: the counts at the end
    // show that the failed requests did not clear them.
    createPodcastsContainerIfMissing(*ctx, *server);
    createAudioEntity(*ctx, AudioEntityTypePodcast, Value("ch1"), server->podcastsContainer());
    createAudioEntity(*ctx, AudioEntityTypeBookmark, Value("t1"), server->bookmarksContainer());
    ctx->save();
    auto recorder = std::make_shared<PeerBrowseRecorder>();
    // The recorder takes the repository's place as the consumer of browse results, so the failures
    // land in its lines. The repository is put back before the final checks.
    client->setBrowseMediaConsumer(recorder);
    client->browsePodcasts(server->podcastsContainer());
    client->browseBookmarks(server->bookmarksContainer());
    auto signal = client->impl_loadPodcastChannelsIncludingNewestEpisodes(20);
    ASSERT_TRUE(signal);
    // The bookmark request reports through its own completion and not through the recorder, so its
    // error is kept apart.
    OptionalError bookmarkError;
    bool bookmarkAnswered = false;
    client->createBookmarkWithEntityId("t1", 1000, "", [&](const Value&, const OptionalError& e) {
        bookmarkError = e;
        bookmarkAnswered = true;
    });
    // Four answers are awaited together: two browse failures in the recorder, the end of the
    // channel signal and the bookmark completion.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return recorder->lines.size() == 2 && signal->isFinished() && bookmarkAnswered; }, std::chrono::seconds(30)));
    auto lines = recorder->lines;
    // The two browses are independent requests and may be answered in either order, so the lines
    // are sorted before they are compared.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"failed Bookmarks 404", "failed Podcasts 404"}));
    ASSERT_TRUE(bookmarkError);
    EXPECT_NE(bookmarkError->description().find("404"), std::string::npos) << bookmarkError->description();
    client->setBrowseMediaConsumer(repo);
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(server->podcastsContainer()->children().size(), 1u);
    EXPECT_EQ(server->bookmarksContainer()->children().size(), 1u);
}

TEST_F(ServicesPeer, TracksReadByIdArriveThroughATemporaryPlaylistThatIsGoneAfterwards) {
    connectAndHarvest();
    if (HasFatalFailure()) return;
    auto granite = album("Granite");
    ASSERT_TRUE(granite);
    // Two of the album's songs, asked of the peer directly so that the library has no track yet.
    std::vector<std::string> ids;
    for (const Value& song : arrayFromKeyPath("subsonic-response.album.song",
                                              ask("getAlbum", Value::dictionary({{"id", Value(granite->providerIdValue())}}))))
        if (ids.size() < 2) ids.push_back(song["id"].string());
    ASSERT_EQ(ids.size(), 2u);
    // Without this check, finding the tracks at the end would not prove that loadSongs brought
    // them in.
    ASSERT_FALSE(server->tracksRoot()->fetchTrackWithId(Value(ids[0])));

    Value tracks;
    OptionalError error;
    bool answered = false;
    client->loadSongs(ids, [&](const Value& result, const OptionalError& e) {
        tracks = result;
        error = e;
        answered = true;
    });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return answered; }, std::chrono::seconds(30)));
    EXPECT_FALSE(error);
    ASSERT_EQ(tracks.size(), 2u);
    // The completion hands over the reply, while the import into the library may still be queued.
    // The lookups below need that import to be finished.
    awaitQueue();
    for (const auto& id : ids) {
        auto track = server->tracksRoot()->fetchTrackWithId(Value(id));
        ASSERT_TRUE(track) << id;
        EXPECT_FALSE(track->nameValue().empty());
    }
    // With position 0, rfind matches only at the start of the name: "TonaricTemp:x" gives 0 and
    // fails, while "My TonaricTemp:x" gives npos and passes. The list comes from the peer, so this
    // checks the server's playlists and not the local ones.
    for (const Value& playlist : arrayFromKeyPath("subsonic-response.playlists.playlist", ask("getPlaylists", Value())))
        EXPECT_NE(playlist["name"].string().rfind("TonaricTemp:", 0), 0u) << playlist["name"].string();
}
