// Playlists that live on the device only (made offline, never sent) and items the card cannot
// load, over the real application and a Subsonic server on loopback: their card lets the main
// loop rest, and a playlist made offline reaches the server with the next sync.
#include "OptionsMenuAppFixture.h"
#include "Model/objects/LibraryFactories.h"
#include "ViewControllers/ContextMenu/ContextMenuCell.h"
#include "platform/ui/Label.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuAddToPlaylistViewController.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuNewPlaylistViewController.h"

namespace tonaric {
namespace {

using test::OptionsMenuAppFixture;

// Drives the real options card on playlists built in the local library and on an album that was
// never loaded, then follows a playlist created offline through the card's own pages until it
// reaches the server. The first test walks a table of items, opening and closing one card per item
// and bounding the main loop's turns. The second creates its playlist by tapping, then switches
// back online and syncs twice. Both change the connectivity mode of the shared application state,
// so the order of mode switch, item creation and card opening matters.
class OptionsMenuDevicePlaylist : public OptionsMenuAppFixture {
protected:
    // Creates and fills the playlist inside one performAndWait block, so it is complete when the
    // call returns. An empty track list skips the append and leaves a playlist without tracks. A
    // null result from the factory is passed on, and the caller has to assert on it.
    AudioEntity::Ptr devicePlaylist(const std::string& name, const AudioEntity::List& tracks) {
        AudioEntity::Ptr p;
        main->performAndWait([&] {
            p = createPlaylistNamed(*main, name, "", false, state->mediaPlaylistContainer());
            if (p && !tracks.empty()) p->appendPlaylistTracks(tracks);
        });
        return p;
    }
    // songId occurs once per song in a request, so the parameters are walked and each value is
    // kept. The order of the request is preserved, which lets the caller compare it with the
    // playlist's track order.
    std::vector<std::string> songIdsSent(const testsupport::FakeRequest& request) const {
        std::vector<std::string> ids;
        for (const auto& [key, value] : request.params())
            if (key == "songId") ids.push_back(value);
        return ids;
    }
};

TEST_F(OptionsMenuDevicePlaylist, TheCardOfAnItemWithNothingToLoadLetsTheMainLoopRest) {
    auto album = harvestedAlbum(1);
    ASSERT_TRUE(album);
    // Album 1 was harvested, while album 2 is merely listed under the albums root. The assertion
    // below confirms that it is still not fully loaded, since the last case depends on that.
    auto unloaded = childWithId(state->albumsRoot(), FakeSubsonicLibrary::albumId(2));
    ASSERT_TRUE(unloaded && !unloaded->fullyLoadedValue());
    const struct {
        const char* name;
        // A function rather than a ready item, so that the playlist is made inside the loop, after
        // the case's connectivity mode has been set.
        std::function<AudioEntity::Ptr()> item;
        bool offline;
        CacheStatusValue counted;
        const char* cacheRow;
    } cases[] = {
        {"an empty playlist made on the device", [&] { return devicePlaylist("Empty mix", {}); }, false,
         CacheStatusNotApplicable, "Empty"},
        {"a playlist made on the device with the album's tracks", [&] { return devicePlaylist("Album mix", album->children()); },
         false, CacheStatusNoneCached, "Download to cache"},
        {"an empty playlist made offline", [&] { return devicePlaylist("Offline mix", {}); }, true, CacheStatusNotApplicable,
         "Empty"},
        {"an album never loaded, offline", [&] { return unloaded; }, true, CacheStatusUnknown, "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before c.item(): the case of a playlist made offline needs the mode in force
        // at creation.
        state->connectivityManagerDidSetOfflineMode(c.offline);
        auto item = c.item();
        // The mode switch's own recounts are done before the card opens.
        ASSERT_LT(turnsUntilIdle(200), 200);
        ASSERT_TRUE(item);
        auto page = openCard(item, nullptr, 1, false);
        ASSERT_TRUE(page);
        ASSERT_TRUE(page->cacheStatus()) << "the card counts the item's tracks";
        int counts = 0;
        // Counts each change into the updating state. The callback refers to page and counts,
        // which are declared earlier and so outlive watch within the iteration.
        auto watch = page->cacheStatus()->observe("cacheStatus", platform::ObserveOptions::New, [&](const platform::ObservedChange&) {
            if (page->cacheStatus()->cacheStatus() == CacheStatusUpdating) ++counts;
        });
        // The argument is a budget of turns. A result below 200 means the loop came to rest, while
        // a card that kept restarting its count would use the budget up.
        EXPECT_LT(turnsUntilIdle(200), 200) << "the main loop is still busy; " << counts << " counts started";
        // Zero is fine too, because the first count may have begun before the observer was
        // attached. Two or more would mean that a finished count set off another.
        EXPECT_LE(counts, 1);
        EXPECT_EQ(page->cacheStatus()->cacheStatus(), c.counted);
        // The cache row shows the count's outcome, not a count that never ends.
        harness.driver().settle();
        const auto& rows = page->itemTypeDefs();
        // The rows differ from item to item, so the cache row is found by its type and its offset
        // becomes the row index in section 0.
        const auto at = std::find(rows.begin(), rows.end(), ContextMenuCellCacheState);
        ASSERT_NE(at, rows.end());
        auto cell = std::dynamic_pointer_cast<ContextMenuCell>(page->tableView()->cellForRow({0, static_cast<int>(at - rows.begin())}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->contextMenuLabel()->text(), c.cacheRow);
        // The card must be gone before the next iteration opens another from the same presenter.
        sheet()->backgroundTapped();
        harness.driver().settle();
        ASSERT_FALSE(presenter->presentedViewController());
    }
    // The last case leaves the application offline.
    state->connectivityManagerDidSetOfflineMode(false);
}

TEST_F(OptionsMenuDevicePlaylist, APlaylistMadeOfflineStaysOnTheDeviceUntilTheNextSyncSendsItOnce) {
    auto album = harvestedAlbum(1);
    ASSERT_TRUE(album);
    // The name the new playlist page is expected to suggest for an album: the artist's name
    // followed by " Albums".
    const std::string name = FakeSubsonicLibrary::artistName(library.artistOfAlbum(1)) + " Albums";
    // The album's three songs in order. The list is compared with the stored playlist and again
    // with the request, so a changed order fails as well as a missing song.
    const std::vector<std::string> songs = {FakeSubsonicLibrary::songId(1, 0), FakeSubsonicLibrary::songId(1, 1),
                                            FakeSubsonicLibrary::songId(1, 2)};
    state->connectivityManagerDidSetOfflineMode(true);
    ASSERT_TRUE(openCard(album));
    ASSERT_TRUE(choose(ContextMenuCellAddToPlaylist));
    auto add = std::dynamic_pointer_cast<AudioEntityOptionsMenuAddToPlaylistViewController>(topPage());
    ASSERT_TRUE(add);
    // Section 1, row 0 leads to the page for a new playlist, as the cast below confirms.
    ASSERT_TRUE(harness.driver().tapRow(*add->tableView(), {1, 0}));
    harness.driver().settle();
    auto page = std::dynamic_pointer_cast<AudioEntityOptionsMenuNewPlaylistViewController>(topPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->playlistNameTextField()->text(), name);
    ASSERT_TRUE(harness.driver().tap(std::static_pointer_cast<platform::ui::View>(page->doneButton())));
    harness.driver().settle();
    EXPECT_EQ(toastTexts(), std::vector<std::string>{"Created new playlist"});

    // Made here with the album's songs, marked for the server, and nothing sent.
    AudioEntity::Ptr made;
    for (const auto& p : state->mediaPlaylistContainer()->children())
        if (p->nameValue() == name) made = p;
    ASSERT_TRUE(made) << "the playlist is in the library";
    EXPECT_TRUE(made->isAddedLocally());
    EXPECT_TRUE(made->needServerSync());
    EXPECT_EQ(made->playlist_trackIds(), songs);
    // Letting the loop run dry first gives any queued request the chance to go out, so the empty
    // list checked next means something.
    EXPECT_LT(turnsUntilIdle(200), 200);
    EXPECT_TRUE(fake.requests("createPlaylist").empty()) << "offline nothing goes out";

    // Back online, the next sync sends it once, with its songs; the one after sends nothing.
    fake.setView("createPlaylist", R"("playlist":{"id":"npl-offline","name":"x","owner":"admin"})");
    // The reply is in place before the mode changes, so a request sent from here on finds it.
    state->connectivityManagerDidSetOfflineMode(false);
    EXPECT_TRUE(state->syncModifiedPlaylists()) << "the playlist is among the modified ones";
    ASSERT_TRUE(until([&] { return !fake.requests("createPlaylist").empty(); }));
    // Waiting for the id, and not just for the request, makes sure the reply has been taken in
    // before the second sync runs.
    EXPECT_TRUE(until([&] { return made->providerIdValue() == "npl-offline"; })) << "the server's id is kept";
    state->syncModifiedPlaylists();
    EXPECT_LT(turnsUntilIdle(200), 200);
    const auto sent = fake.requests("createPlaylist");
    // Checked after the loop has rested, so a second request from the later sync would be counted
    // here.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("name"), std::optional<std::string>(name));
    EXPECT_EQ(songIdsSent(sent[0]), songs);
}

}  // namespace
}  // namespace tonaric
