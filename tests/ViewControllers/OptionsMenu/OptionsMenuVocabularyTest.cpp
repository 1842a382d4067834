// The row vocabulary: every kind's text, image and disclosure mark, the resume texts and the
// cache-row texts over real cache statuses counted from the library.
#include "Cache/status/CacheStatus.h"
#include "DeepLinks/QuickActionsManager.h"
#include "OptionsMenuFixture.h"

namespace tonaric {
namespace {

using test::OptionsMenuFixture;

// Checks the functions that turn a row kind and a context into the text, image name and disclosure
// mark of an options row. Tables of expected values drive most of it, while the helpers build
// albums with a chosen mix of cached, queued and plain tracks and count their cache status to the
// end. The context holds plain pointers to the entity, playlist and status, so the shared pointers
// behind them must stay alive while content is asked for.
class OptionsMenuVocabulary : public OptionsMenuFixture {
protected:
    // A status counted to the end for the item.
    std::shared_ptr<CacheStatus> counted(const AudioEntity::Ptr& item) {
        // Saved first because the status is counted from the library, which has to hold the
        // tracks' new cache marks by then.
        EXPECT_TRUE(save());
        auto status = CacheStatus::cacheStatusForAudioEntity(item, state->cacheStatusSources());
        status->update();
        // The count may still be running when update() returns. Both the unknown and the updating
        // state are waited out, as texts read earlier would not show the final numbers.
        EXPECT_TRUE(pump([&] { return status->cacheStatus() != CacheStatusUpdating && status->cacheStatus() != CacheStatusUnknown; }));
        return status;
    }
    // An album of `cachedN` cached, `pendingN` queued and `uncachedN` plain tracks.
    AudioEntity::Ptr cacheAlbum(const std::string& id, int cachedN, int pendingN, int uncachedN) {
        std::vector<AudioEntity::Ptr> tracks;
        // The tracks are split by position: cached first, then queued, the rest untouched. With 3,
        // 0 and 2, tracks 0 to 2 get a cache id and tracks 3 and 4 stay plain.
        auto a = album(id, cachedN + pendingN + uncachedN, &tracks);
        for (int i = 0; i < cachedN; ++i) tracks[i]->setCacheId("c-" + tracks[i]->providerIdValue());
        // A request priority is what makes a track count as a pending download in these cases.
        for (int i = cachedN; i < cachedN + pendingN; ++i) tracks[i]->setCacheRequestPriorityValue(20);
        return a;
    }
};

// Kinds are written as plain numbers, so the table pins the numbering as well as the wording.
// Renumbering a kind breaks its row here.
TEST_F(OptionsMenuVocabulary, EveryKindRendersItsTextImageAndMark) {
    auto band = artist("ar1", "Band");
    auto a = album("al1", 1);
    a->addParent(band);
    auto track = a->children().front();
    track->setNameAndSortingForms("Song");
    // Differs from the album's artist on purpose: rows 21 and 22 must find Band through the
    // album's parent, while row 23 must show the track's own artist name, Guest.
    track->setArtistName(std::string("Guest"));
    // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds, hence 1:02:05 in row 1.
    track->setPlaybackPosition(3725);
    struct Row {
        ContextMenuCellType kind;
        const char* text;
        const char* image;
        bool disclosure;
    };
    // The context has no cache status and no playlist at this point, so row 16 shows "...", the
    // counting rows show 0 and row 29 is empty. Kinds 59 to 78 are left to the loop below, and 79
    // and 200 stand for numbers outside the vocabulary, which must give empty content.
    const std::vector<Row> rows = {
        {0, "Play", "play-button", true},
        {1, "Resume at 1:02:05", "clock-icon", false},
        {2, "Resume Album", "album-small", false},
        {3, "Shuffle", "shuffle", true},
        {4, "Add to play-queue", "add-to-playqueue-action", false},
        {5, "Play next", "play-next-action", false},
        {6, "Play more like this", "similar", true},
        {7, "Top Songs from Artist", "top-songs", false},
        {8, "Artist Radio", "radio", false},
        {9, "Decade Radio", "decades-small", false},
        {10, "Play Album", "album-icon-group", false},
        {11, "Play Artist", "artist-icon", false},
        {12, "Random songs from Artist", "shuffle", false},
        {13, "Genre Radio", "genre-small", false},
        {14, "Starred Songs from Artist", "star-small", false},
        {15, "Starred Songs from Album", "star-small", false},
        {16, "...", "download-action-small", false},
        {17, "Download to cache", "download-action-small", false},
        {18, "Remove 0 cached tracks", "download-action-small", false},
        {19, "Cancel 0 downloads", "download-action-small", false},
        {20, "Show playing item", "Location", false},
        {21, "Show Band", "artist-icon", false},
        {22, "Show Band", "artist-icon", false},
        {23, "Show Guest", "artist-icon", false},
        {24, "Show album", "album-icon-group", false},
        {25, "Show containing folder", "folder", false},
        {26, "Show podcast", "podcast-small", false},
        {27, "Add to playlist", "playlist-symbol", true},
        {28, "New playlist", "new-playlist-symbol", true},
        {29, "", "playlist-symbol", false},
        {30, "Rename ...", "new-playlist-symbol", true},
        {31, "Edit", "edit-playlist-symbol", false},
        {32, "Delete", "trashcan-icon", true},
        {33, "Remove from playlist", "trashcan-icon", true},
        {34, "Clear Queue", "trashcan-icon", true},
        {35, "Remove from play queue", "trashcan-icon", false},
        {36, "Delete", "trashcan-icon", false},
        {37, "Remove from playlist", "trashcan-icon", false},
        {38, "Remove 0 cached tracks", "download-action-small", false},
        {39, "Cancel 0 downloads", "download-action-small", false},
        {40, "Clear Queue", "trashcan-icon", false},
        {41, "Play (replace queue)", "play-button", false},
        {42, "Shuffle (replace queue)", "shuffle", false},
        {43, "Back", "navigate-back-action", false},
        {44, "", "", false},
        {45, "Star", "star-small", false},
        {46, "Artist Radio", "radio", false},
        {47, "Decade Radio", "decades-small", false},
        {48, "Top Songs", "top-songs", false},
        {49, "Play something for me...", "shuffle", true},
        {50, "About", "circled-i-for-info", false},
        {51, "Delete", "trashcan-icon", true},
        {52, "Delete", "trashcan-icon", false},
        {53, "Create Bookmark", "bookmark-small", false},
        {54, "Share on Server", "radio-small", false},
        {55, "Delete Radio Station", "trashcan-icon", true},
        {56, "Delete Radio Station", "trashcan-icon", false},
        {57, "Add to Quick Access List", "newest-small", false},
        {58, "Download to server", "download-action-small", false},
        {79, "", "", false},
        {200, "", "", false},
    };
    ContextMenuRowContext context;
    context.resolvedEntity = track.get();
    // Two entries only, so that the quick-action loop meets both filled and empty slots.
    context.quickActionOrder = {4, 2};
    for (const auto& row : rows) {
        const auto content = contextMenuRowContent(row.kind, context);
        // Non-fatal checks labelled with the kind let one run report each wrong row instead of
        // stopping at the first.
        EXPECT_EQ(content.text, row.text) << "kind " << row.kind;
        EXPECT_EQ(content.imageName, row.image) << "kind " << row.kind;
        EXPECT_EQ(content.disclosure, row.disclosure) << "kind " << row.kind;
    }
    // The quick-action rows follow the user's order; a slot past it is empty.
    for (ContextMenuCellType kind = 59; kind <= 78; ++kind) {
        const auto content = contextMenuRowContent(kind, context);
        // Kind 59 is slot 0 and shows action 4, kind 60 is slot 1 and shows action 2; kind 61
        // gives slot 2, already past the end of the order.
        const std::size_t slot = kind - 59;
        if (slot < 2) {
            EXPECT_EQ(content.text, QuickActionsManager::nameForQuickAction(context.quickActionOrder[slot]));
            // Without this, an unknown action with an empty name on both sides would pass the
            // comparison above.
            EXPECT_FALSE(content.text.empty());
            // The image lookup is optional; an action without one is expected to give an empty
            // image name.
            EXPECT_EQ(content.imageName, QuickActionsManager::imageNameForQuickAction(context.quickActionOrder[slot]).value_or(""));
        } else {
            EXPECT_EQ(content.text, "") << "kind " << kind;
        }
    }
    // A starred item offers to unstar; an audio book speaks of books.
    track->setStarredDate(platform::Date::now());
    // The genre goes on the album, while the context still points at the track for the star check.
    // The book wording is read after the context has been switched to the album.
    a->setGenre(std::string("Audiobook"));
    EXPECT_EQ(contextMenuRowContent(45, context).text, "Unstar");
    context.resolvedEntity = a.get();
    EXPECT_EQ(contextMenuRowContent(2, context).text, "Resume book");
    EXPECT_EQ(contextMenuRowContent(2, context).imageName, "audiobook-small");
    EXPECT_EQ(contextMenuRowContent(24, context).text, "Show audio book");
    // Row 29 names its playlist.
    auto list = insert(AudioEntityTypePlaylist, "pl1", "Road trip");
    context.playlist = list.get();
    EXPECT_EQ(contextMenuRowContent(29, context).text, "Road trip");
}

// For containers the position is a zero-based entry index and the text counts from one, so 4 reads
// as episode 5. For tracks the same field holds seconds and is shown as a time.
TEST_F(OptionsMenuVocabulary, ResumeTextsCountEntriesOfContainersAndTimeOfTracks) {
    auto podcast = insert(AudioEntityTypePodcast, "p1", "Talk");
    podcast->setPlaybackPosition(4);
    EXPECT_EQ(contextMenuResumeText(*podcast), "Resume episode 5");
    // An album without tracks is enough, since the number comes from the stored position and not
    // from the entries.
    auto a = album("al1", 0);
    a->setPlaybackPosition(1);
    EXPECT_EQ(contextMenuResumeText(*a), "Resume track 2");
    a->setGenre(std::string("Audiobook"));
    EXPECT_EQ(contextMenuResumeText(*a), "Resume chapter 2");
    auto list = insert(AudioEntityTypePlaylist, "pl1");
    // No position was set on this playlist, and the text falls back to the first entry.
    EXPECT_EQ(contextMenuResumeText(*list), "Resume track 1");
    auto track = insert(AudioEntityTypeTrack, "t1");
    // The hour appears only from 3600 seconds on, and minutes are padded to two digits only behind
    // an hour: 59 gives 0:59, 600 gives 10:00 and 3600 gives 1:00:00.
    for (const auto& [seconds, text] : std::vector<std::pair<int, std::string>>{
             {3725, "Resume at 1:02:05"}, {59, "Resume at 0:59"}, {3600, "Resume at 1:00:00"}, {600, "Resume at 10:00"}}) {
        track->setPlaybackPosition(seconds);
        EXPECT_EQ(contextMenuResumeText(*track), text);
    }
}

TEST_F(OptionsMenuVocabulary, CacheRowsReadTheCountedStatus) {
    struct Case {
        int cachedN, pendingN, uncachedN;
        ContextMenuCellType kind;
        const char* text;
        bool disclosure;
    };
    // Kind 16 picks its wording from the mix, and only the cached-and-queued mix gets a disclosure
    // mark. The other kinds keep to one action each. A count of one switches to wording without a
    // number. Each number covers its own group: 3 cached and 2 queued tracks give "Cancel 2
    // downloads", not 5, and 3 cached with 2 plain ones leave 2 to fetch.
    const std::vector<Case> cases = {
        {3, 2, 0, 16, "Partially cached", true},
        {0, 1, 0, 16, "Cancel download", false},
        {1, 0, 0, 16, "Remove from cache", false},
        {3, 0, 0, 16, "Remove 3 cached tracks", false},
        {0, 0, 2, 16, "Download to cache", false},
        {3, 0, 2, 17, "Fetch remaining 2 tracks", false},
        {0, 0, 2, 17, "Download to cache", false},
        {1, 0, 0, 18, "Remove from cache", false},
        {3, 0, 2, 18, "Remove 3 cached tracks", false},
        {0, 1, 0, 19, "Cancel download", false},
        {3, 2, 0, 39, "Cancel 2 downloads", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The running number gives each case its own album id (c0, c1 and so on), because the
        // albums of all cases live in the same library.
        auto a = cacheAlbum("c" + std::to_string(n++), c.cachedN, c.pendingN, c.uncachedN);
        auto status = counted(a);
        ContextMenuRowContext context;
        context.resolvedEntity = a.get();
        // The local shared pointer keeps the status alive for as long as the context points to it.
        context.cacheStatus = status.get();
        const auto content = contextMenuRowContent(c.kind, context);
        EXPECT_EQ(content.text, c.text) << c.cachedN << "/" << c.pendingN << "/" << c.uncachedN << " kind " << c.kind;
        EXPECT_EQ(content.disclosure, c.disclosure) << c.text;
    }
    // Nothing to cache: "Empty" once the item is loaded, "..." before.
    auto empty = album("empty", 0);
    empty->setFullyLoadedValue(true);
    auto status = counted(empty);
    // An album without tracks must settle at "not applicable"; the texts below depend on that
    // status, hence a fatal check.
    ASSERT_EQ(status->cacheStatus(), CacheStatusNotApplicable);
    EXPECT_EQ(contextMenuCacheStateContent(empty.get(), status.get()).text, "Empty");
    // The status is not counted again, so the loaded flag alone turns "Empty" back into "...".
    empty->setFullyLoadedValue(false);
    EXPECT_EQ(contextMenuCacheStateContent(empty.get(), status.get()).text, "...");
    EXPECT_EQ(contextMenuCacheStateContent(empty.get(), nullptr).text, "...") << "not counted yet";
}

}  // namespace
}  // namespace tonaric
