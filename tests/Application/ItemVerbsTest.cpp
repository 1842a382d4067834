// The item verbs: the refresh decision by entity type and container, and the thin forwards to
// the starring, bookmark and radio-station controllers.

#include "VerbsFixture.h"

namespace tonaric::test {
namespace {

class ItemVerbs : public VerbsFixture {};

// Runs each kind of entity through refreshEntity and compares the requests that reach the client,
// in order. Artist and album are marked fully loaded and are still asked for; among these rows the
// mark makes a difference for playlists, where the one not loaded needs a second request for its
// contents.
TEST_F(ItemVerbs, RefreshDecisionTable) {
    online();
    auto artist = insert(AudioEntityTypeArtist, "ar");
    auto album = insert(AudioEntityTypeAlbum, "al");
    album->setFullyLoaded(true);
    auto folder = insert(AudioEntityTypeFolder, "fo");
    auto loaded = insert(AudioEntityTypePlaylist, "pl1");
    loaded->setFullyLoaded(true);
    auto fresh = insert(AudioEntityTypePlaylist, "pl2");
    auto podcast = insert(AudioEntityTypePodcast, "pod");
    auto track = insert(AudioEntityTypeTrack, "tr");
    // A root that is none of the state's own containers, to show that the type alone does not lead
    // to a request.
    auto otherRoot = insert(AudioEntityTypeRoot, "");
    artist->setFullyLoaded(true);
    // The folder id shows up in two rows, the folders root and the album list; the other requests
    // do not carry it.
    const std::optional<std::string> folderId = "7";
    struct Case {
        const char* what;
        AudioEntity::Ptr item;
        std::vector<std::string> asked;
    } cases[] = {
        {"artist", artist, {"browseArtist"}},
        {"album", album, {"browseAlbum"}},
        {"artists root", state->mediaRoot(), {"browseArtists"}},
        {"folders root", state->mediaRootFolder(), {"browseRootFolder 7"}},
        {"playlists container", state->mediaPlaylistContainer(), {"browsePlaylists"}},
        {"albums root", state->albumsRoot(), {"albumList newest 7"}},
        {"genres", state->genresRoot(), {"browseGenres"}},
        {"podcasts", state->podcastsRoot(), {"browsePodcasts"}},
        {"bookmarks", state->bookmarksRoot(), {"browseBookmarks", "browsePodcasts"}},
        {"another root", otherRoot, {}},
        {"folder", folder, {"browseFolder"}},
        {"loaded playlist", loaded, {"browsePlaylists"}},
        {"playlist not loaded", fresh, {"browsePlaylists", "browsePlaylist"}},
        {"podcast", podcast, {"browsePodcast"}},
        {"track", track, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client->asked.clear();
        // Several rows expect the same request, browsePlaylists for instance in three of them.
        // Without the reset, a refresh noted by an earlier row could hold back a later one.
        client->resetRefreshFlags();
        // True does not mean that something was requested: the track and the other root return it
        // too, with an empty list of requests.
        EXPECT_TRUE(state->refreshEntity(c.item, folderId));
        EXPECT_EQ(client->asked, c.asked);
    }

    // offline, forced or reported, nothing is asked
    for (int how = 0; how < 2; ++how) {
        // The first pass forces offline mode, the second has the connectivity manager report it.
        // Forced mode is switched off at the end of each pass, so the second one rests on the
        // report alone.
        if (how == 0) state->setForcedOfflineMode(true);
        else state->connectivityManagerDidSetOfflineMode(true);
        client->asked.clear();
        client->resetRefreshFlags();
        EXPECT_FALSE(state->refreshEntity(state->bookmarksRoot(), folderId));
        EXPECT_FALSE(state->refreshEntity(artist, std::nullopt));
        EXPECT_TRUE(client->asked.empty());
        state->setForcedOfflineMode(false);
    }
}

// Installs recording services one by one, calls each verb and compares the whole sequence of calls
// at the end, so both the arguments and the order count.
TEST_F(ItemVerbs, ForwardsToTheControllers) {
    std::vector<AudioEntity::Ptr> t;
    album("al", 3, &t);
    std::vector<std::string> calls;
    auto& sv = state->connectivityServices();

    // without controllers nothing happens and nothing is returned
    state->addBookmarkToCurrentTrackAndPosition();
    EXPECT_EQ(state->deleteRadioStation(t[0]), nullptr);
    EXPECT_EQ(state->shareRadioStation(t[0]), nullptr);

    // A local struct cannot reach the test's local variables, hence the pointer to the list of
    // calls, which must be set before the first use.
    struct Starring final : StarringService {
        std::vector<std::string>* calls;
        const char* className() const override { return "Starring"; }
        void setStarring(bool on, const AudioEntity::Ptr& e) override {
            calls->push_back(std::string(on ? "star " : "unstar ") + e->providerIdValue());
        }
    };
    auto starring = std::make_shared<Starring>();
    starring->calls = &calls;
    const int k = static_cast<int>(PerServerService::StarringController);
    // The slot is emptied before its maker is replaced, since a controller already made would
    // otherwise stay in use.
    state->services().perServer[k].reset();
    state->services().makePerServer[k] = [starring](const ServerContext&) { return starring; };
    sv.addBookmark = [&](const AudioEntity::Ptr& e, double s) {
        calls.push_back("bookmark " + e->providerIdValue() + " " + std::to_string(static_cast<int>(s)));
    };
    sv.deleteBookmark = [&](const AudioEntity::Ptr& e) { calls.push_back("unbookmark " + e->providerIdValue()); };
    auto op = std::make_shared<platform::Operation>("radio");
    // The controller's outcome reaches the caller's completion.
    sv.deleteRadioStation = [&](const AudioEntity::Ptr&, const AudioEntity::Ptr& container,
                                ApplicationState::RadioStationCompletion done) {
        // The container tells whether the verb passed on the server's own list of stations; any
        // other entity would be noted as "elsewhere".
        calls.push_back(container == state->radioStations() ? "delete station" : "delete elsewhere");
        // Deleting fails with code 50 and sharing below succeeds with no error, so both outcomes
        // travel back to the caller: "refused 50" and "done".
        if (done) done(platform::Error("SubsonicError", 50));
        return op;
    };
    sv.addRadioStation = [&](const AudioEntity::Ptr&, const AudioEntity::Ptr& container,
                             ApplicationState::RadioStationCompletion done) {
        calls.push_back(container == state->radioStations() ? "share station" : "share elsewhere");
        if (done) done(std::nullopt);
        return op;
    };
    // Resolving hands back the track al-2 in place of a station, which makes the entity easy to
    // recognise in the player's queue afterwards.
    sv.resolveRadioStation = [&](const RadioStationMetadata& m, const std::function<void(const AudioEntity::Ptr&)>& done) {
        calls.push_back("resolve " + m.streamUrl().value_or(""));
        if (done) done(t[2]);
    };

    state->addBookmarkToCurrentTrackAndPosition();  // empty play queue: nothing
    state->toggleStarringOfAudioEntity(t[0]);
    // The recording service changes nothing on the entity, so the date is set by hand; without it
    // the second toggle would star again instead of unstarring.
    t[0]->setStarredDate(platform::Date::now());
    state->toggleStarringOfAudioEntity(t[0]);
    state->playPlaylist(PlaylistFactory::playlistForItems({t[1], t[2]}), false);
    // The bookmark goes to al-1, the first item of the list just started. Its position of 93.7
    // seconds is cut, not rounded, to 93 when noted.
    player->playedSeconds = 93.7;
    state->addBookmarkToCurrentTrackAndPosition();
    state->deleteBookmark(t[1]);
    auto outcome = [&](const std::optional<platform::Error>& error) {
        calls.push_back(error ? "refused " + std::to_string(error->code) : "done");
    };
    // The operation made by the controller must come back unchanged, so that the caller holds the
    // same object.
    EXPECT_EQ(state->deleteRadioStation(t[0], outcome), op);
    EXPECT_EQ(state->shareRadioStation(t[0], outcome), op);
    state->addRadioStation({"Radio", "http://radio.example/stream", ""});
    state->queueNextRadioStation({"Radio", "http://radio.example/stream", ""});
    // The first entry is a star: the bookmark calls made without a controller and with an empty
    // play queue left no trace. Adding a station and queueing one each resolve the address, hence
    // the two equal entries at the end.
    EXPECT_EQ(calls, (std::vector<std::string>{"star al-0", "unstar al-0", "bookmark al-1 93", "unbookmark al-1", "delete station",
                                               "refused 50", "share station", "done", "resolve http://radio.example/stream",
                                               "resolve http://radio.example/stream"}));
    ASSERT_FALSE(player->queued.empty());
    // The queued list must hold the entity that the resolver returned, not one built from the
    // metadata.
    EXPECT_EQ(ids(player->queued.back().list->allItems()), std::vector<std::string>{"al-2"});
}

// Compares a sound album, a null entity and an album with a doubled child; only the last one may
// count as repaired.
TEST_F(ItemVerbs, ConsistencyCheckResetsTheRefreshFlagsOnlyWhenTheRepositoryRepaired) {
    online();
    auto sound = album("ok", 2);
    auto broken = album("dup", 2);
    // A second child with the first one's server id: the container must be loaded again.
    auto twin = insert(AudioEntityTypeTrack, "dup-0");
    twin->addParent(broken);
    broken->setFullyLoaded(true);
    // Asking is what records the timestamp, as the next line confirms. It serves as the mark that
    // must survive the sound album and vanish after the repair.
    ASSERT_TRUE(client->shouldRefresh("albumlist", 1800));
    ASSERT_TRUE(client->hasRefreshTimestamp("albumlist"));

    EXPECT_FALSE(state->checkConsistency(sound));
    EXPECT_TRUE(client->hasRefreshTimestamp("albumlist")) << "a sound album keeps the flags";
    // A null entity is allowed and counts as nothing repaired.
    EXPECT_FALSE(state->checkConsistency(nullptr));

    EXPECT_TRUE(state->checkConsistency(broken));
    EXPECT_FALSE(client->hasRefreshTimestamp("albumlist")) << "a repaired one resets them";
    // The repair does not pick one of the twins. It empties the album and takes back its loaded
    // mark, so that its contents can be fetched again.
    EXPECT_FALSE(broken->fullyLoadedValue());
    EXPECT_TRUE(broken->children().empty());
}

TEST_F(ItemVerbs, RadioIconsAreResolvedForTheServersStations) {
    online();
    std::vector<std::vector<std::string>> handed;
    state->connectivityServices().resolveRadioStationIcons = [&](const std::vector<AudioEntity::Ptr>& stations) {
        std::vector<std::string> names;
        for (const auto& s : stations) names.push_back(s->providerIdValue());
        // Sorted because the order in which the stations are handed over is not part of what is
        // checked.
        std::sort(names.begin(), names.end());
        handed.push_back(names);
    };
    state->refreshRadioIcons();
    // The resolver is called even when the list of stations is empty, so it has to cope with an
    // empty vector.
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_TRUE(handed[0].empty()) << "no stations yet";
    for (const char* id : {"r2", "r1"}) insert(AudioEntityTypeRadioStation, id)->addParent(state->radioStations());
    // This station has no parent, so it must not be found by its type alone.
    insert(AudioEntityTypeRadioStation, "elsewhere");
    state->refreshRadioIcons();
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1], (std::vector<std::string>{"r1", "r2"})) << "the server's stations, and only those";
}

}  // namespace
}  // namespace tonaric::test
