// The car's lists made from live state: the server's recently played albums, more like the
// playing track, and the quick actions.
#include <gtest/gtest.h>

#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "CarPlayLibraryFixture.h"
#include "CarPlaySupport/ContentSources/MoreLikeThisCarPlayContentSource.h"
#include "CarPlaySupport/ContentSources/PlaySomethingForMeCarPlayContentSource.h"
#include "CarPlaySupport/ContentSources/ServerBasedRecentlyPlayedAlbumsContentSource.h"
#include "DeepLinks/ApplicationDeepLinkTarget.h"
#include "DeepLinks/QuickActionsManager.h"
#include "platform/carplay/PlayableContentManager.h"
#include "platform/security/MemorySecretStore.h"
#include "support/lib/FakeSubsonicServer.h"

namespace tonaric {
namespace {

using platform::carplay::PlayableContentManager;

class CarPlayLiveLists : public test::CarPlayLibraryFixture {
protected:
    void TearDown() override {
        if (auto player = state ? state->audioPlayer() : nullptr) player->stop();
        // The hooks and the state form a ring: the state's services hold the lambdas, these hold
        // the handler, and the handler's target holds the state. Unless they are cleared, none of
        // them would be released.
        auto& controllers = state->services().controllers;
        controllers.deepLinkHandler = nullptr;
        controllers.quickActions = nullptr;
        state->services().quickActionChangeSink = nullptr;
        // The handler's target holds the state.
        state->services().deepLinkHandler = nullptr;
        state->services().quickActionsManager = nullptr;
        // Comes last because it drops the state that the lines above use.
        test::CarPlayLibraryFixture::TearDown();
    }
    // The selected server is the fake one.
    void connectToFake() {
        server->setUsername("admin");
        // The store is set before the password so that the password goes into memory and not into
        // the platform's own store.
        server->setSecretStore(std::make_shared<platform::MemorySecretStore>());
        server->setPassword("sesame");
        addProviderAddress(*main, fake.address(), "", *server);
        // Also saves the artists and albums that the test added before connecting.
        save();
    }
    // Follows state, player, queue and track, and gives null as soon as one is absent, so it can
    // be polled before anything plays.
    AudioEntity::Ptr currentTrack() {
        auto target = state->audioPlayer();
        auto player = std::dynamic_pointer_cast<AudioPlayerBase>(target ? target->controlledPlayer() : nullptr);
        auto list = player ? player->playlist() : nullptr;
        return list ? list->current() : nullptr;
    }
    BasePlaylist::Ptr playlist() {
        auto target = state->audioPlayer();
        auto player = std::dynamic_pointer_cast<AudioPlayerBase>(target ? target->controlledPlayer() : nullptr);
        return player ? player->playlist() : nullptr;
    }
    void playAndWait(const AudioEntity::Ptr& item, const std::string& trackName) {
        state->loadAndPlayAudioEntity(item, false, 0);
        // The track name alone is not enough. One test plays "Marble track 1" first from the
        // artist and then from the album, and the name would already match the old queue; the
        // source tells the two apart.
        ASSERT_TRUE(waitFor([&] {
            auto list = playlist();
            return list && list->playlistSource() == item && currentTrack() && currentTrack()->nameValue() == trackName;
        })) << trackName;
        // Paused so that the virtual clock, which later waits move on, does not carry playback to
        // another track while rows are checked.
        state->pause();
    }
    // The manager is shared, so its count is not zero at the start of a test. Compare it with a
    // value taken just before the step in question.
    std::uint64_t reloads() const { return PlayableContentManager::sharedContentManager().reloadCount(); }

    testsupport::FakeSubsonicServer fake;
};

TEST_F(CarPlayLiveLists, RecentOfflineShowsOneRowThatNeitherPlaysNorOpens) {
    // Set before the source exists, so it starts out offline and has no earlier albums to keep.
    state->setForcedOfflineMode(true);
    makeController();
    auto recent = CarPlayContentSourceFactory::recentlyPlayedAlbumsContentSource();
    ASSERT_TRUE(recent);
    // The empty path asks the source for its own entry in the car, not for one of its rows.
    EXPECT_EQ(recent->contentItemAtIndexPath({}, {0})->title(), "Recent");
    ASSERT_EQ(titles(*recent), (std::vector<std::string>{"Not Available Offline"}));
    // The notice is row 0 of the source, which itself is tab 0, hence {0} and {0, 0}.
    auto row = recent->contentItemAtIndexPath({0}, {0, 0});
    EXPECT_FALSE(row->isPlayable());
    EXPECT_FALSE(row->isContainer());
    EXPECT_EQ(recent->numberOfChildItemsAtIndexPath({0}), 0) << "nothing opens";
    EXPECT_TRUE(fake.requests("getAlbumList2").empty());
    recent->reset();
}

TEST_F(CarPlayLiveLists, RecentFetchesTheServersAlbumsOnceAndKeepsThemOffline) {
    auto artist = addArtist("ar1", "Basalt Quartet");
    // Three albums are stored but the server will name only the third and the first. Album 2 must
    // stay out, and the order must not fall back to that of the library.
    for (int i = 1; i <= 3; ++i) addAlbum(artist, "al" + std::to_string(i), "Album " + std::to_string(i), 2);
    connectToFake();
    // The answer has to be ready before create(), which already starts the fetch: the row for
    // waiting shows right after it.
    fake.setView("getAlbumList2", R"("albumList2":{"album":[{"id":"al3","name":"Album 3"},{"id":"al1","name":"Album 1"}]})");
    makeController();
    auto source = ServerBasedRecentlyPlayedAlbumsContentSource::create(controller, state->mediaFilter(), false);
    EXPECT_EQ(titles(*source), (std::vector<std::string>{"Fetching data..."}));
    EXPECT_FALSE(source->contentItemAtIndexPath({0}, {0, 0})->isPlayable());
    const auto before = reloads();
    ASSERT_TRUE(waitFor([&] { return !source->waitingForData(); }));
    EXPECT_GE(reloads(), before + 1) << "the end of the fetch reloads the car";
    EXPECT_EQ(titles(*source), (std::vector<std::string>{"Album 3", "Album 1"})) << "in the server's order";

    const auto asked = fake.requests("getAlbumList2");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].param("type"), std::optional<std::string>("recent"));
    EXPECT_EQ(asked[0].param("size"), std::optional<std::string>("50"));
    // The parameter may be absent or "0"; both ask for the list from its start.
    EXPECT_EQ(asked[0].param("offset").value_or("0"), "0") << "from the first";

    // An album opens as its tracks.
    ASSERT_EQ(titles(*source, {0}).size(), 4u) << "header, shuffle and two tracks";

    state->setForcedOfflineMode(true);
    // Lets whatever the mode change has posted run before the reload, so the reload sees a settled
    // state.
    settle();
    source->reloadDataWithMediaFilter(state->mediaFilter(), true);
    EXPECT_EQ(titles(*source), (std::vector<std::string>{"Album 3", "Album 1"})) << "offline keeps them";
    // Reloading is tried with the flag on and off, and the request count has to stay at one after
    // both.
    source->reloadDataWithMediaFilter(state->mediaFilter(), false);
    EXPECT_EQ(fake.requests("getAlbumList2").size(), 1u) << "fetched once per source";
    source->reset();
}

TEST_F(CarPlayLiveLists, AFailedRecentFetchLeavesTheListEmptyAndTheNextReloadAsksAgain) {
    connectToFake();
    fake.setViewError("getAlbumList2", 0, "the list is broken");
    makeController();
    auto source = ServerBasedRecentlyPlayedAlbumsContentSource::create(controller, state->mediaFilter(), false);
    // Waiting must end on an error as well, or the row for fetching would stay for good.
    ASSERT_TRUE(waitFor([&] { return !source->waitingForData(); }));
    EXPECT_EQ(source->numberOfChildItemsAtIndexPath({}), 0);
    source->reloadDataWithMediaFilter(state->mediaFilter(), false);
    // A failed fetch does not use up the single fetch of a source: the reload goes back to waiting
    // at once, before the server has answered.
    EXPECT_TRUE(source->waitingForData());
    // Both conditions are needed: the count shows that a second request arrived, the flag that its
    // answer was handled.
    ASSERT_TRUE(waitFor([&] { return fake.requests("getAlbumList2").size() == 2 && !source->waitingForData(); }));
    source->reset();
}

TEST_F(CarPlayLiveLists, MoreLikeThisOffersWhatThePlayingTrackHas) {
    // The album hangs below a folder of its artist: the track has no artist of its own
    // (nor one two levels up), its album has one.
    auto artist = addArtist("ar1", "Basalt Quartet");
    auto folder = createFolder(*main, platform::Value("fo1"), artist);
    folder->setNameAndSortingForms("Studio");
    // The null artist leaves the tracks without an artist name, and year 0 with no genre leaves
    // nothing to base a radio on. The only way to the artist is up through the folder added next.
    auto album = addAlbum(nullptr, "al1", "Granite", 3, 0);
    album->addParent(folder);
    // The opposite case: artist, year and genre are all set, so both radios can be offered.
    auto other = addAlbum(artist, "al2", "Marble", 2, 1987, std::string("Jazz"));
    save();
    makeController();
    auto more = MoreLikeThisCarPlayContentSource::create();
    more->setCarPlayController(controller);
    EXPECT_EQ(titles(*more), (std::vector<std::string>{""})) << "nothing plays: a bare header";

    const auto before = reloads();
    // A row that would only repeat the source of the queue is left out. Playing from the album
    // therefore removes "Play Album" but keeps "Play Artist".
    playAndWait(album, "Granite track 1");
    EXPECT_GE(reloads(), before + 1) << "a track change reloads the car";
    EXPECT_EQ(titles(*more), (std::vector<std::string>{"Granite track 1", "Top Songs from Artist", "Starred Songs from Artist",
                                                       "Starred Songs from Album", "Random songs from Artist", "Artist Radio",
                                                       "Play Artist"}))
        << "played from the album: no Play Album; no genre, no year: no radios";
    // The track has no artist name, so the header drops that half along with the dash. With an
    // artist it reads as "artist — album", as checked further down.
    EXPECT_EQ(more->headerItem()->subtitle(), "Granite") << "only the album's name";
    EXPECT_EQ(more->headerItem()->identifier(), "mlt_hdr");
    EXPECT_FALSE(more->headerItem()->isPlayable());
    EXPECT_FALSE(more->playItemAtIndexPath({0})) << "the header plays nothing";

    // The artist's own album is Marble; Granite hangs one level lower in the folder. That is why
    // Marble's first track is awaited.
    playAndWait(artist, "Marble track 1");
    auto rows = titles(*more);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Play Artist"), 0) << "played from the artist";
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Play Album"), 1);

    playAndWait(other, "Marble track 1");
    rows = titles(*more);
    EXPECT_EQ(rows.back(), "Decade Radio");
    // The radios close the list, so the genre row is the second from the end. The play request
    // below relies on that position.
    EXPECT_EQ(rows[rows.size() - 2], "Genre Radio");
    EXPECT_EQ(more->headerItem()->subtitle(), "Basalt Quartet \u2014 Marble");

    // A genre the library does not hold plays nothing: the queue stays as it is.
    const auto playing = currentTrack();
    // "Jazz" is only text on the album and its tracks; the test creates no genre record. The
    // lookup finds nothing and the call returns no identifier.
    EXPECT_FALSE(more->playItemAtIndexPath({static_cast<std::int64_t>(rows.size() - 2)}));
    // Gives a wrongly started change of queue the chance to show before the track is compared.
    settle();
    EXPECT_EQ(currentTrack(), playing);

    // "Play Artist" queues the artist's tracks (Marble's two) behind the current track.
    playAndWait(album, "Granite track 1");
    // Taken after switching back to Granite, so that the growth by Marble's two tracks can be told
    // from what was there before.
    const auto queued = playlist()->count();
    rows = titles(*more);
    // The row is searched for by title because its position depends on which rows are offered. If
    // it is missing, the result equals the row count, which the next line catches.
    const auto playArtist = std::find(rows.begin(), rows.end(), "Play Artist") - rows.begin();
    ASSERT_LT(playArtist, static_cast<std::ptrdiff_t>(rows.size()));
    more->playItemAtIndexPath({playArtist});
    // The tracks are added after the call returns, so the larger count has to be waited for.
    ASSERT_TRUE(waitFor([&] { return playlist()->count() > queued; }));
    EXPECT_EQ(playlist()->count(), queued + 2);
    EXPECT_EQ(currentTrack()->nameValue(), "Granite track 1") << "the current track plays on";
}

TEST_F(CarPlayLiveLists, PlaySomethingFollowsTheQuickActionSlotsAndPlaysThroughTheDeepLink) {
    auto& controllers = state->services().controllers;
    // Set up as in the app: the source's play request reaches the handler, whose target acts on
    // the shared state. The handler and the manager are handed out through the hooks below, so the
    // car and the test use the same objects.
    std::shared_ptr<TNDeepLinkHandler> handler = TNDeepLinkHandler::create(std::make_shared<ApplicationDeepLinkTarget>(state));
    auto manager = std::make_shared<QuickActionsManager>(state->tweaks(), state->environment().defaults);
    manager->setDeepLinkHandler(handler);
    controllers.deepLinkHandler = [handler]() -> std::shared_ptr<EnabledTarget> { return handler; };
    controllers.quickActions = [manager]() -> std::shared_ptr<QuickActionsService> { return manager; };
    // Connects a changed slot to the car: setting a quick action calls this sink, the manager's
    // change count rises, and the list and the display follow.
    state->services().quickActionChangeSink = [manager] { manager->incChangeCount(); };
    UITweaks::setHooks(state);

    auto artist = addArtist("ar1", "Basalt Quartet");
    addAlbum(artist, "al1", "Granite", 3);
    save();
    makeController();
    auto play = PlaySomethingForMeCarPlayContentSource::create();
    play->setCarPlayController(controller);
    ASSERT_EQ(play->quickActions(), manager->presentationOrderForUser());
    // One row for each quick action, whether or not it is assigned to a slot.
    ASSERT_EQ(play->numberOfChildItemsAtIndexPath({}), 17);
    auto first = play->contentItemAtIndexPath({0}, {0, 0});
    // Identifiers come from the action's number and not from its position, so they stay the same
    // when the order changes.
    EXPECT_EQ(first->identifier(), "QA_" + std::to_string(play->quickActions()[0]));
    EXPECT_EQ(first->title(), QuickActionsManager::nameForQuickAction(play->quickActions()[0]));
    EXPECT_TRUE(first->isPlayable());
    EXPECT_FALSE(first->isContainer());

    const auto before = reloads();
    state->tweaks()->setQuickAction1(QuickActionRandomAlbums);
    // The reload runs on the main loop, so the order and the count are read only after it is idle.
    settle();
    EXPECT_EQ(play->quickActions().front(), QuickActionRandomAlbums) << "the slot set on the phone comes first";
    EXPECT_GE(reloads(), before + 1);

    // Row 0 is now the random albums action, whose number is 7. The identifier is returned at
    // once, while playback starts later and needs the wait below.
    EXPECT_EQ(play->playItemAtIndexPath({0}), std::optional<std::string>("QA_7"));
    ASSERT_TRUE(waitFor([&] { return currentTrack() != nullptr; })) << "random albums play";
    // The library holds a single album, so even a random choice has a known result.
    EXPECT_EQ(currentTrack()->parentAlbum()->nameValue(), "Granite");
    state->pause();
}

}  // namespace
}  // namespace tonaric
