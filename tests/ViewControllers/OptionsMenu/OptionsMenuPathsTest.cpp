// Where an options card's Show and About rows lead, and the caching page of a partly cached
// album, over the real application and a Subsonic server on loopback.
#include "OptionsMenuAppFixture.h"
#include "Cache/requests/CacheRequestManager.h"
#include "Model/objects/LibraryFactories.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuCachingStatusViewController.h"

namespace tonaric {
namespace {

using test::OptionsMenuAppFixture;
using Path = std::vector<AudioEntity::Ptr>;

// Opens cards for harvested and locally created items and checks the entity paths they compute and
// the pages and toasts their rows lead to. Paths are compared as whole lists, from the root
// container to the presented item, so order and length both count. The caching test changes the
// cache through the request manager and the card in turn, waiting after each step because
// downloads, removals and counts finish later than the calls that start them.
class OptionsMenuPaths : public OptionsMenuAppFixture {};

TEST_F(OptionsMenuPaths, ATrackLeadsThroughItsArtistAndAlbumAFolderFromTheRootDownAndAnEpisodeThroughItsPodcast) {
    auto album = harvestedAlbum(1);
    ASSERT_TRUE(album);
    auto track = album->children().front();
    auto page = openCard(track, album);
    ASSERT_TRUE(page);
    // The path below is built from these parents, so a missing artist or album is reported here
    // first.
    ASSERT_TRUE(page->parents().artist && page->parents().album);
    // Four steps: the media root, the artist, the album and the track itself.
    EXPECT_EQ(page->browsePathForPresentedEntity(), (Path{state->mediaRoot(), page->parents().artist, album, track}));
    // Closes this card so that the next one can be opened.
    sheet()->backgroundTapped();
    harness.driver().settle();

    // Three folders deep: the root first, the folder itself last.
    AudioEntity::Ptr a, b, c;
    main->performAndWait([&] {
        // Each folder is the parent of the next, so the order of creation matters: A lies in the
        // root folder, B in A and C in B.
        a = createFolderNamed(*main, "A", state->mediaRootFolder());
        b = createFolderNamed(*main, "B", a);
        c = createFolderNamed(*main, "C", b);
    });
    auto folderPage = openCard(c);
    ASSERT_TRUE(folderPage);
    EXPECT_EQ(folderPage->browsePathForFolder(c), (Path{state->mediaRootFolder(), a, b, c}));
    // Without a folder the path is empty; not even the root is included.
    EXPECT_TRUE(folderPage->browsePathForFolder(nullptr).empty());
    sheet()->backgroundTapped();
    harness.driver().settle();

    // An episode: the podcasts, its podcast, the episode.
    AudioEntity::Ptr podcast, episode;
    main->performAndWait([&] {
        podcast = createPodcast(*main, platform::Value("pc-1"), state->podcastsRoot());
        podcast->setName(std::string("Night talks"));
        episode = createPodcastEpisode(*main, platform::Value("ep-1"), podcast);
        episode->setName(std::string("Episode one"));
    });
    ASSERT_TRUE(state->podcastsRoot() && episode);
    auto episodePage = openCard(episode);  // from a list of episodes, not inside its podcast
    ASSERT_TRUE(episodePage);
    // No container was given, so the podcast has to come from the episode itself.
    EXPECT_EQ(episodePage->parents().podcast, podcast);
    EXPECT_EQ(episodePage->browsePathForPresentedEntity(), (Path{state->podcastsRoot(), podcast, episode}));
}

TEST_F(OptionsMenuPaths, AnArtistNameTheLibraryDoesNotHoldSaysSoAndClosesAfterTheToast) {
    auto album = harvestedAlbum(1);
    ASSERT_TRUE(album);
    auto track = album->children().front();
    // Changes the name on the track alone, so looking it up finds no artist in the library.
    track->setArtistName(std::string("Somebody Else"));
    auto page = openCard(track, state->mediaPlayQueue());
    ASSERT_TRUE(page);
    // On failure the message lists the card's row types, which shows whether the row was missing.
    ASSERT_TRUE(choose(ContextMenuCellShowTrackArtist)) << ::testing::PrintToString(page->itemTypeDefs());
    ASSERT_EQ(toasts->shown.size(), 1u);
    EXPECT_EQ(toasts->shown[0].title, "Artist not found");
    EXPECT_TRUE(cardOpen()) << "the card stays while the toast shows";
    // Ending the toast by hand lets the test see both states: open while it shows, closed once it
    // is over.
    toasts->finishShown();
    harness.driver().settle();
    EXPECT_FALSE(cardOpen());
}

TEST_F(OptionsMenuPaths, APartlyCachedAlbumOpensTheCachingPageWhoseRowsAskBeforeTheyRemove) {
    auto album = harvestedAlbum(1);
    ASSERT_TRUE(album);
    auto tracks = album->children();
    // One track cached, the others not.
    state->cacheRequestManager()->addItems({tracks[0]});
    // The download runs on its own, so the card is opened once the track is really cached.
    ASSERT_TRUE(until([&] { return tracks[0]->isCached(); }));
    auto first = openCard(album);
    ASSERT_TRUE(first);
    // The cache row's action depends on the finished count; picking it sooner could lead somewhere
    // other than the caching page.
    ASSERT_TRUE(until([&] { return first->cacheStatus() && first->cacheStatus()->cacheStatus() == CacheStatusPartlyCached; }));
    ASSERT_TRUE(choose(ContextMenuCellCacheState));
    auto caching = std::dynamic_pointer_cast<AudioEntityOptionsMenuCachingStatusViewController>(topPage());
    ASSERT_TRUE(caching) << "the caching page is pushed";
    // Four rows of 44 points plus the same 88 as on the options page.
    EXPECT_EQ(caching->fullContentHeight(), 264);
    // The same status object is handed on, so both pages show one count instead of each making its
    // own.
    EXPECT_EQ(caching->cacheStatus(), first->cacheStatus());
    std::vector<std::string> texts;
    for (int row = 0; row < 4; ++row) {
        auto cell = std::dynamic_pointer_cast<ContextMenuCell>(caching->tableView()->cellForRow({0, row}));
        texts.push_back(cell ? cell->contextMenuLabel()->text() : "?");
    }
    // One of the album's three tracks is cached and none is queued, hence 2 to fetch, 0 to cancel
    // and 1 to remove.
    EXPECT_EQ(texts, (std::vector<std::string>{"Back", "Fetch remaining 2 tracks", "Cancel 0 downloads", "Remove 1 cached tracks"}))
        << "the counts handed over";

    // Remove asks first: a confirmation page with the same counts.
    ASSERT_TRUE(harness.driver().tapRow(*caching->tableView(), {0, 3}));
    harness.driver().settle();
    auto confirm = std::dynamic_pointer_cast<AudioEntityOptionsMenuViewController>(topPage());
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->contextMenuType(), ContextMenuTypeConfirmRemoveCached);
    EXPECT_EQ(confirm->cacheStatus(), first->cacheStatus());
    EXPECT_TRUE(tracks[0]->isCached()) << "nothing removed before the answer";
    // Choosing this row on the confirmation page is the answer that starts the removal. The toast
    // comes at once, while the track is waited for below.
    ASSERT_TRUE(choose(ContextMenuCellRemoveCached));
    EXPECT_EQ(toastTexts(), std::vector<std::string>{"Removed from cache"});
    EXPECT_TRUE(until([&] { return !tracks[0]->isCached(); }));

    // Fetch remaining on a new card queues the rest.
    toasts->shown.clear();
    auto again = openCard(album);
    // Lets the new card finish its first count before the cache changes again, so that the refresh
    // below starts from a settled status.
    ASSERT_TRUE(until([&] { return again->cacheStatus() && again->cacheStatus()->cacheStatus() >= CacheStatusNoneCached; }));
    state->cacheRequestManager()->addItems({tracks[1]});
    ASSERT_TRUE(until([&] { return tracks[1]->isCached(); }));
    // Asks the open card for a new count, now that one track is cached again.
    again->refreshCacheStatus();
    ASSERT_TRUE(until([&] { return again->cacheStatus()->cacheStatus() == CacheStatusPartlyCached; }));
    ASSERT_TRUE(choose(ContextMenuCellCacheState));
    auto page = std::dynamic_pointer_cast<AudioEntityOptionsMenuCachingStatusViewController>(topPage());
    ASSERT_TRUE(page);
    // Row 1 is the one that fetches the remaining tracks.
    ASSERT_TRUE(harness.driver().tapRow(*page->tableView(), {0, 1}));
    harness.driver().settle();
    EXPECT_EQ(toastTexts(), std::vector<std::string>{"Downloading"});
    // Includes the first track, which was removed above and so has to be downloaded a second time.
    EXPECT_TRUE(until([&] { return std::all_of(tracks.begin(), tracks.end(), [](auto& t) { return t->isCached(); }); }));
}

}  // namespace
}  // namespace tonaric
