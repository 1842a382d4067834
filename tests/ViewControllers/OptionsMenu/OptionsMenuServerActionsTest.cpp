// The options card's shared actions against the fake Subsonic server, over the real
// application state, server client, radio-stations controller and cache-request manager: what
// reaches the server, and the acknowledgement or error toast after which the card closes.
#include "../Player/PlayerScreenFixture.h"
#include "Application/NullServices.h"
#include "Cache/requests/CacheRequestManager.h"
#include "Model/objects/LibraryFactories.h"
#include "ViewControllers/ContextMenu/AudioEntityOptionsMenuNavigationController.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuViewController.h"
#include "platform/ui/Storyboard.h"

namespace tonaric::test {
namespace {

namespace ui = platform::ui;

// Exercises the options card end to end: the fixture launches the application state, registers the
// card's scenes on a storyboard and presents a card over a plain root controller. A test then
// calls one of the page's action handlers and checks the outcome. For deletions and removals that
// means a scripted server answer, a wait for the toast, a look at the recorded request and a
// shared expectation on how the card closes. The download test reads the cache queue instead.
// Cards can be shown only after SetUp has built the board and the root.
class OptionsMenuServerActions : public PlayerScreenFixture {
protected:
    void SetUp() override {
        PlayerScreenFixture::SetUp();
        // A fatal assertion in a called function leaves only that function, so each base step is
        // checked here. Otherwise the set-up would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        launch();
        if (HasFatalFailure()) return;
        board = std::make_shared<ui::Storyboard>("OptionsMenuServerActions");
        registerOptionsMenuScenes(*board, state);
        harness.window().setRootViewController(std::make_shared<ui::ViewController>());
    }

    // The item's card, shown over the window's screen.
    std::shared_ptr<AudioEntityOptionsMenuViewController> showCard(const AudioEntity::Ptr& entity,
                                                                   const AudioEntity::Ptr& container = nullptr) {
        // The cast gives null when the scene builds another type. Callers therefore assert the
        // returned page before they use it.
        auto page = std::dynamic_pointer_cast<AudioEntityOptionsMenuViewController>(
            board->instantiate(AudioEntityOptionsMenuViewController::kSceneIdentifier));
        if (!page) return nullptr;
        page->configureForAudioEntity(entity, container, ContextMenuTypeBrowseItem);
        // The page goes inside the navigation controller, and it is this wrapper that the root
        // presents. Settling afterwards lets the presentation finish before a test acts on the
        // page.
        EXPECT_FALSE(harness.root()->present(std::make_shared<AudioEntityOptionsMenuNavigationController>(page), false));
        harness.driver().settle();
        return page;
    }
    bool cardShows() { return harness.root()->presentedViewController() != nullptr; }
    // True as soon as the list holds a toast, even an old one, so tests clear toasts->shown right
    // before the action they wait for.
    bool waitForToast() { return until([&] { return !toasts->shown.empty(); }); }

    // An owned playlist of the server's with these tracks.
    AudioEntity::Ptr playlist(const std::string& id, const std::vector<AudioEntity::Ptr>& tracks) {
        AudioEntity::Ptr made;
        // The block writes to made by reference; that works because performAndWait returns only
        // once the block has run, so made is set before save() and the return.
        main->performAndWait([&] {
            made = createPlaylist(*main, platform::Value(id), state->mediaPlaylistContainer());
            made->setNameAndSortingForms("Evening");
            made->setOwnedPlaylist(true);
            made->appendPlaylistTracks(tracks);
        });
        EXPECT_TRUE(save());
        return made;
    }

    // Ends with the toast's completion, as the presenter does when the toast has gone.
    void expectErrorThenClosed(const std::string& message) {
        // A failed ASSERT leaves only this helper, not the calling test, which would carry on with
        // its next step.
        ASSERT_EQ(toasts->shown.size(), 1u);
        EXPECT_EQ(toasts->shown.front().title, message);
        // Pending work is run first, so that a card closing too early is caught. Without this the
        // card could look open merely because its dismissal had not been processed yet.
        harness.driver().settle();
        EXPECT_TRUE(cardShows()) << "open while the toast shows";
        toasts->finishShown();
        harness.driver().settle();
        EXPECT_FALSE(cardShows());
    }
    // The counterpart of the error path: the message sits in the subtitle with an empty title, and
    // the card must be gone without finishShown(), so the acknowledgement does not hold it open.
    void expectAcknowledgedAndClosed(const std::string& message) {
        ASSERT_EQ(toasts->shown.size(), 1u);
        EXPECT_EQ(toasts->shown.front().subtitle, message);
        EXPECT_TRUE(toasts->shown.front().title.empty()) << "no error";
        harness.driver().settle();
        EXPECT_FALSE(cardShows());
    }

    std::shared_ptr<ui::Storyboard> board;
};

TEST_F(OptionsMenuServerActions, DeletingAPlaylistAcknowledgesOrShowsTheServersRefusal) {
    auto tracks = albumTracks({"Quarry", "Strata"}, 120);
    // Both outcomes run in one fixture, so state from the first pass is still there in the second.
    // That is why each pass has its own playlist id.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "accepted");
        const std::string id = refused ? "pl-2" : "pl-1";
        // The answer has to be in place before the handler sends its request; the second pass
        // replaces the accepting answer with the error.
        if (refused)
            fake.setViewError("deletePlaylist", 50, "User is not authorized");
        else
            fake.setView("deletePlaylist", "");
        auto list = playlist(id, tracks);
        auto page = showCard(list, state->mediaPlaylistContainer());
        ASSERT_TRUE(page);
        // Cleared after the card is shown and before the action, because the expectations below
        // demand exactly one toast.
        toasts->shown.clear();
        page->handleDeletePlaylist(list);
        ASSERT_TRUE(waitForToast());
        auto asked = fake.requests("deletePlaylist");
        ASSERT_FALSE(asked.empty());
        // The newest request is the one to check, since the list can still hold the one for pl-1
        // when pl-2 is deleted.
        EXPECT_EQ(asked.back().param("id"), std::optional<std::string>(id));
        if (refused)
            expectErrorThenClosed("Failed to delete playlist");
        else
            expectAcknowledgedAndClosed("Playlist deleted.");
    }
}

// Removal is sent as a createPlaylist request that carries the existing playlist's id and the
// whole remaining song list, not as a request naming the removed track. Taking the middle one of
// three tracks shows that both neighbours survive in order: tr-0, tr-2.
TEST_F(OptionsMenuServerActions, RemovingATrackSendsThePlaylistWithoutIt) {
    fake.setView("createPlaylist", "");
    auto tracks = albumTracks({"Quarry", "Strata", "Basalt"}, 120);
    auto list = playlist("pl-7", tracks);
    // The container is the playlist itself here, as the card belongs to a track inside it.
    auto page = showCard(tracks[1], list);
    ASSERT_TRUE(page);
    toasts->shown.clear();
    page->handleRemoveTrack(tracks[1], list);
    ASSERT_TRUE(waitForToast());
    auto asked = fake.requests("createPlaylist");
    // Exactly one request also shows that building the playlist locally in playlist() sent nothing
    // to the server.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().param("playlistId"), std::optional<std::string>("pl-7"));
    EXPECT_EQ(asked.front().paramValues("songId"), (std::vector<std::string>{"tr-0", "tr-2"}));
    expectAcknowledgedAndClosed("Done.");
}

// The server refusing a station's deletion reaches the user as the error, never as "Deleted".
TEST_F(OptionsMenuServerActions, DeletingAServerStationAcknowledgesOnlyWhenTheServerDeletedIt) {
    // Set before going online, so that the answer with the admin role is ready when the user is
    // asked for. The wait below checks user() for null first, because it may not have arrived yet.
    fake.setView("getUser", R"("user":{"username":"admin","adminRole":true,"streamRole":true})");
    state->connectivityManagerDidSetOfflineMode(false);
    ASSERT_TRUE(until([&] { return state->user() && state->user()->adminRole(); }));
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "accepted");
        const std::string id = refused ? "rs-1" : "rs-2";
        if (refused)
            fake.setViewError("deleteInternetRadioStation", 50, "User is not authorized");
        else
            fake.setView("deleteInternetRadioStation", "");
        AudioEntity::Ptr station;
        main->performAndWait([&] {
            station = createRadioStation(*main, platform::Value(id), state->radioStations());
            station->setNameAndSortingForms("Radio Basalt");
            station->setStreamUrl(std::string("http://127.0.0.1:1/stream"));
        });
        ASSERT_TRUE(save());
        // Guards the premise of the test: a station that counted as local would not be the
        // server-side case examined here.
        ASSERT_FALSE(station->isLocalRadioStation());
        auto page = showCard(station, state->radioStations());
        ASSERT_TRUE(page);
        toasts->shown.clear();
        page->handleDeleteRadioStation(station);
        ASSERT_TRUE(waitForToast());
        auto asked = fake.requests("deleteInternetRadioStation");
        ASSERT_FALSE(asked.empty()) << "the server was asked";
        EXPECT_EQ(asked.back().param("id"), std::optional<std::string>(id));
        if (refused)
            expectErrorThenClosed("Failed to delete radio station");
        else
            expectAcknowledgedAndClosed("Deleted radio station");
    }
}

TEST_F(OptionsMenuServerActions, DownloadingThePlayQueueQueuesItsTracksNotYetCached) {
    auto tracks = albumTracks({"Quarry", "Strata", "Basalt"}, 120);
    // A cache id is what marks Strata as already cached, so of the three tracks only tr-0 and tr-2
    // are left to queue.
    tracks[1]->setCacheId(std::string("cached-1"));
    ASSERT_TRUE(save());
    localPlayer()->setPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
    auto manager = state->cacheRequestManager();
    ASSERT_TRUE(manager);
    // Queued, not fetched: the queue is what the action leaves behind.
    manager->setEnabled(false);
    auto page = showCard(state->mediaPlayQueue());
    ASSERT_TRUE(page);
    // No wait follows, so the action must have filled the queue by the time it returns.
    page->downloadAudioEntity(state->mediaPlayQueue());
    std::vector<std::string> queued;
    for (const auto& t : manager->queuedTracks()) queued.push_back(t->providerIdValue());
    // Sorted because the test fixes which tracks are queued, not their order.
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, (std::vector<std::string>{"tr-0", "tr-2"}));
}

}  // namespace
}  // namespace tonaric::test
