// The playback verbs over the real library database: the play sequence (offline adaptation,
// defaults, random start), start positions, resume, queueing, the generated lists and the
// shuffle and repeat toggles with the play list as their one truth.

#include "VerbsFixture.h"

#include <set>

#include "Application/AppUseTracker.h"

namespace tonaric::test {
namespace {

// Each test builds albums whose tracks are named after the album and counted from 0, such as al-0,
// calls a verb on the application state and reads what reached a recording player: its list, its
// calls in order and the lists it was asked to queue. Where a verb needs the server, a fake client
// answers with the song ids the test gave it and notes each request. Default settings, queue flags
// and recorded calls carry over from step to step within a test, so the order of steps matters.
// Some verbs finish through the run loop, and their tests pump it before looking.
class PlaybackVerbs : public VerbsFixture {};

// The counters belong to the shared tracker and may already hold counts, so callers take a
// starting value and compare the difference.
std::int64_t usage(const char* metric) {
    return aut_valueForIntegerMetric(AppUseTracker::defaultTracker().currentVersionMetrics(), metric);
}

TEST_F(PlaybackVerbs, PlaySequenceAppliesDefaultsAndRandomStart) {
    std::vector<AudioEntity::Ptr> t;
    auto big = album("big", 20, &t);
    auto pair = album("pair", 2);
    auto single = album("one", 1);

    // the default shuffle shuffles without moving the current track
    state->setPlaylistDefaultRandomSetting(true);
    state->setPlaylistDefaultRepeatSetting(true);
    auto list = PlaylistFactory::playlistForAudioEntity(big);
    // Without a second argument the shuffle comes from the default set above; the calls below that
    // pass true or false override it.
    state->playPlaylist(list);
    ASSERT_EQ(player->list, list);
    EXPECT_TRUE(list->random());
    EXPECT_TRUE(list->repeat());
    EXPECT_EQ(list->current(), t[0]);
    EXPECT_EQ(player->calls, std::vector<std::string>{"playPlaylist"});

    // a random start track on three or more items; two items keep the current one
    bool moved = false;
    // A random start may land on the first track by chance, so one try proves nothing. If all 20
    // tracks are equally likely, twenty such starts in a row have a chance of 1 in 20 to the power
    // of 20.
    for (int i = 0; i < 20 && !moved; ++i) {
        auto l = PlaylistFactory::playlistForAudioEntity(big);
        state->playPlaylist(l, true);
        moved = l->current() != t[0];
    }
    EXPECT_TRUE(moved) << "twenty shuffled starts all began with the first track";
    auto two = PlaylistFactory::playlistForAudioEntity(pair);
    state->playPlaylist(two, true);
    EXPECT_TRUE(two->random());
    EXPECT_EQ(two->currentIndex(), 0u);

    // unshuffled: no random start even when asked
    auto plain = PlaylistFactory::playlistForAudioEntity(big);
    state->playPlaylist(plain, false, true);
    EXPECT_FALSE(plain->random());
    EXPECT_EQ(plain->current(), t[0]);

    // a one-item list keeps its own repeat whatever the default
    for (bool own : {false, true}) {
        auto one = PlaylistFactory::playlistForAudioEntity(single);
        one->setRepeat(own);
        // The default is set to the opposite of the list's own value, so a default that leaked
        // into the list would fail in either round.
        state->setPlaylistDefaultRepeatSetting(!own);
        state->playPlaylist(one, false);
        EXPECT_EQ(one->repeat(), own);
    }

    // the play-queue flags follow the list handed over
    state->setPlaylistDefaultRepeatSetting(true);
    state->playPlaylist(PlaylistFactory::playlistForAudioEntity(big), true);
    // The mask 3 covers the shuffle and repeat flags together: both are set after a shuffled,
    // repeating list and both are clear after a plain one.
    EXPECT_EQ(state->mediaPlayQueue()->flagsValue() & 3, 3);
    state->setPlaylistDefaultRepeatSetting(false);
    state->playPlaylist(PlaylistFactory::playlistForAudioEntity(big), false);
    EXPECT_EQ(state->mediaPlayQueue()->flagsValue() & 3, 0);
}

TEST_F(PlaybackVerbs, OfflinePlaysOnlyCachedTracks) {
    std::vector<AudioEntity::Ptr> t;
    auto a = album("al", 5, &t);
    t[1]->setCacheId("c1");
    t[3]->setCacheId("c3");
    state->setForcedOfflineMode(true);
    ASSERT_TRUE(state->effectiveOfflineMode());

    auto list = PlaylistFactory::playlistForAudioEntity(a);
    // Index 3 is al-3. With the uncached tracks removed it sits at index 1, so the current track
    // has to be carried over by identity and not by number.
    list->setCurrentIndex(3);
    state->playPlaylist(list, false);
    ASSERT_TRUE(player->list);
    EXPECT_EQ(ids(player->list->allItems()), (std::vector<std::string>{"al-1", "al-3"}));
    EXPECT_EQ(player->list->current(), t[3]) << "the cached current track stays current";

    state->setForcedOfflineMode(false);
    // The album still gives all five tracks, so the offline cut touched only the list that was
    // played.
    state->playPlaylist(PlaylistFactory::playlistForAudioEntity(a), false);
    EXPECT_EQ(player->list->count(), 5u);
}

TEST_F(PlaybackVerbs, StartPositions) {
    std::vector<AudioEntity::Ptr> t;
    auto a = album("al", 4, &t);
    auto track = t[1];
    // A position means two things: for a container it is the index of the track to start with, for
    // a single track it is seconds. A negative value means none, while 0 is a real position and
    // still causes a seek.
    struct Case {
        AudioEntity::Ptr item;
        double position;
        AudioEntity::Ptr current;
        std::vector<std::string> calls;
    } cases[] = {
        {a, 2, t[2], {"playPlaylist", "seek 20.000000"}},        // third track, at its saved position
        {track, 75.5, track, {"playPlaylist", "seek 75.500000"}},  // a single track seeks to the position
        {a, -1, t[0], {"playPlaylist"}},                         // no position: from the start
        {a, 0, t[0], {"playPlaylist", "seek 0.000000"}},         // first track, at its saved 0 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->providerIdValue() + " at " + std::to_string(c.position));
        // One player serves all cases, so its calls are cleared or they would add up.
        player->calls.clear();
        state->playAudioEntity(c.item, false, c.position);
        ASSERT_TRUE(player->list);
        EXPECT_EQ(player->list->current(), c.current);
        EXPECT_EQ(player->calls, c.calls);
    }
}

TEST_F(PlaybackVerbs, ResumeUsesTheSavedPosition) {
    auto podcast = insert(AudioEntityTypePodcast, "pod");
    podcast->addParent(state->podcastsRoot());
    auto episode = insert(AudioEntityTypePodcastEpisode, "ep");
    episode->addParent(podcast);
    std::vector<AudioEntity::Ptr> t;
    auto a = album("al", 3, &t);
    struct Case {
        AudioEntity::Ptr item;
        std::int32_t saved;
        AudioEntity::Ptr current;
        std::vector<std::string> calls;
    } cases[] = {
        {episode, 300, episode, {"playPlaylist", "seek 300.000000"}},
        {episode, -1, episode, {"playPlaylist"}},
        {a, 2, t[2], {"playPlaylist", "seek 20.000000"}},  // a container's position is a track index
        {a, -1, t[0], {"playPlaylist"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->providerIdValue() + " saved " + std::to_string(c.saved));
        // The verb is given no position below, so it has to read the one saved on the item. The
        // episode's 300 is taken as seconds, the album's 2 as the third track, which then seeks to
        // its own saved 20 s.
        c.item->setPlaybackPosition(c.saved);
        player->calls.clear();
        state->resumeAudioEntity(c.item);
        ASSERT_TRUE(player->list);
        EXPECT_FALSE(player->list->random());
        EXPECT_EQ(player->list->current(), c.current);
        EXPECT_EQ(player->calls, c.calls);
    }

    // resuming inside a container moves the container's list to the item
    player->calls.clear();
    // Here the position is passed in and belongs to the track: the album's list is played, moved
    // to al-1, and 42 is used as seconds.
    state->resumeAudioEntity(t[1], 42, a, false);
    EXPECT_EQ(player->list->current(), t[1]);
    EXPECT_EQ(player->calls, (std::vector<std::string>{"playPlaylist", "seek 42.000000"}));
}

TEST_F(PlaybackVerbs, ABookmarkResumesInItsAlbum) {
    std::vector<AudioEntity::Ptr> t;
    album("al", 4, &t);
    // The bookmark carries the same id as the third track, which is what links the two. Its 95
    // seconds are where that track starts.
    auto bookmark = insert(AudioEntityTypeBookmark, "al-2");
    bookmark->addParent(state->bookmarksRoot());
    bookmark->setPlaybackPosition(95);
    state->loadAndPlayBookmark(bookmark);
    // The track and its album are looked up before playing starts, so the run loop is drained
    // before the player is checked.
    platform::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(player->list);
    EXPECT_EQ(player->list->count(), 4u) << "the album plays around the marked track";
    EXPECT_EQ(player->list->current(), t[2]);
    EXPECT_FALSE(player->list->random());
    EXPECT_EQ(player->calls, (std::vector<std::string>{"playPlaylist", "seek 95.000000"}));
}

TEST_F(PlaybackVerbs, QueueVerbsInsertAndSave) {
    std::vector<AudioEntity::Ptr> t;
    auto a = album("al", 3, &t);
    state->queueAudioEntity(a);
    state->queueNextAudioEntity(t[2]);
    // An empty list of tracks is the case that must leave no trace: four calls are made here, but
    // the player sees three and the queue is saved three times.
    state->queueTracksNext({});
    state->queueTracksNext({t[1], t[0]});
    ASSERT_EQ(player->queued.size(), 3u);
    EXPECT_TRUE(player->queued[0].atEnd);
    EXPECT_EQ(player->queued[0].list->count(), 3u);
    EXPECT_FALSE(player->queued[1].atEnd);
    EXPECT_EQ(ids(player->queued[1].list->allItems()), std::vector<std::string>{"al-2"});
    // The tracks keep the order in which they were passed, not their order in the album.
    EXPECT_EQ(ids(player->queued[2].list->allItems()), (std::vector<std::string>{"al-1", "al-0"}));
    EXPECT_EQ(queue->saves, 3) << "an empty queueTracksNext changes and saves nothing";
}

TEST_F(PlaybackVerbs, GeneratedListsAskTheServer) {
    std::vector<AudioEntity::Ptr> t;
    album("al", 4, &t);
    auto artist = insert(AudioEntityTypeArtist, "ar1", "Artist One");
    auto item = insert(AudioEntityTypeAlbum, "y", "Year");
    item->setYear(1999);
    // Called for its effect: it makes the server client, which the test checks and scripts right
    // after.
    state->mediaHarvester();
    ASSERT_TRUE(client);
    // "gone" is not in the library. It has to be skipped while the other two keep the order of the
    // answer.
    client->songIds = {platform::Value("al-2"), platform::Value("gone"), platform::Value("al-0")};
    struct Filter final : MediaFilterService {
        AudioEntity::Ptr folder;
        const char* className() const override { return "MediaFilter"; }
        AudioEntity::Ptr focusMediaFolder() const override { return folder; }
    };
    auto filter = std::make_shared<Filter>();
    filter->folder = insert(AudioEntityTypeRoot, "3", "Folder 3");
    // The app makes its media filter through this factory, so the focused folder 3 turns up in the
    // requests below, as in "random 50 3 1990-1999".
    state->services().makePerServer[static_cast<int>(PerServerService::MediaFilter)] = [filter](const ServerContext&) {
        return filter;
    };

    // The item's year is rounded down to its decade: 1999 gives 1990 to 1999.
    state->startDecadeRadio(item);
    EXPECT_EQ(client->asked.back(), "random 50 3 1990-1999");
    EXPECT_EQ(ids(player->list->allItems()), (std::vector<std::string>{"al-2", "al-0"})) << "unknown songs are left out";
    EXPECT_FALSE(player->list->random());

    // A year passed directly is not rounded. It starts a span of ten years, so 1987 gives 1987 to
    // 1996.
    state->startDecadeRadioFromYear(1987);
    EXPECT_EQ(client->asked.back(), "random 50 3 1987-1996");

    state->startArtistRadio(artist);
    EXPECT_EQ(client->asked.back(), "similar ar1 50");
    EXPECT_EQ(player->list->playlistSource(), artist);
    EXPECT_EQ(player->list->count(), 2u);

    state->setPlaylistDefaultRandomSetting(true);
    state->startTopSongsForArtist(artist);
    // Top songs are asked for by the artist's name, while the artist radio above uses the id.
    EXPECT_EQ(client->asked.back(), "top Artist One 50");
    EXPECT_TRUE(player->list->random()) << "top songs follow the default shuffle";

    player->queued.clear();
    state->playTopSongsFromArtistNext(artist);
    state->playArtistRadioNext(artist);
    state->playDecadeRadioNext(item);
    ASSERT_EQ(player->queued.size(), 3u);
    for (const auto& q : player->queued) {
        EXPECT_FALSE(q.atEnd);
        // The default shuffle is still on from the step above, yet all three lists keep the
        // server's order.
        EXPECT_EQ(ids(q.list->allItems()), (std::vector<std::string>{"al-2", "al-0"}));
    }

    // a failed request passes no songs: nothing is queued
    client->songIds = {};
    player->queued.clear();
    state->playArtistRadioNext(artist);
    EXPECT_TRUE(player->queued.empty());
}

TEST_F(PlaybackVerbs, RandomTracksAreFilteredAndLimited) {
    std::vector<AudioEntity::Ptr> t;
    album("al", 80, &t);
    // One second over the ten-minute limit, with the next track exactly on it, so the test pins
    // down which side 600 falls on.
    t[0]->setDuration(601);
    t[1]->setDuration(600);
    t[2]->setGenre(std::string("Audiobook"));
    platform::Array songs;
    for (const auto& track : t) songs.push_back(platform::Value(track->providerIdValue()));
    state->mediaHarvester();
    client->songIds = songs;

    state->loadPlaylistWithRandomtracks(50, true);
    // For 50 tracks the app asks for 75, half as many again, which leaves room for songs the
    // filter drops.
    EXPECT_EQ(client->asked.back().rfind("random 75 ", 0), 0u) << client->asked.back();
    ASSERT_TRUE(player->list);
    EXPECT_EQ(player->list->count(), 50u);
    for (const auto& item : player->list->allItems()) {
        EXPECT_LE(item->durationValue(), 600);
        EXPECT_FALSE(item->isAudioBook());
    }
    // With al-0 dropped for its length, al-1 moves to the front, which also shows that the order
    // of the answer is kept.
    EXPECT_EQ(player->list->itemAtIndexedSubscript(0), t[1]) << "600 s itself stays";
    EXPECT_EQ(player->calls, (std::vector<std::string>{"setPlaylist", "play"}));

    // offline the library's cached songs are used, and nothing is asked
    for (int i = 3; i < 10; ++i) t[static_cast<std::size_t>(i)]->setCacheId("c" + std::to_string(i));
    // Seven tracks are cached, indexes 3 to 9, so the four wanted below can be filled from them.
    // The number of requests is noted next to show that it does not grow.
    state->connectivityManagerDidSetOfflineMode(true);
    const auto asked = client->asked.size();
    player->calls.clear();
    state->loadPlaylistWithRandomtracks(4, false);
    ASSERT_TRUE(pump([&] { return !player->calls.empty(); }));
    EXPECT_EQ(client->asked.size(), asked);
    EXPECT_EQ(player->list->count(), 4u);
    for (const auto& item : player->list->allItems()) EXPECT_TRUE(item->isCached());
    // The second argument decides whether playing starts: false only sets the list, where true
    // above was followed by "play".
    EXPECT_EQ(player->calls, std::vector<std::string>{"setPlaylist"});
}

TEST_F(PlaybackVerbs, NextVerbsQueueAfterTheCurrentTrack) {
    std::vector<AudioEntity::Ptr> small, big;
    auto a = album("al", 12, &small);
    auto b = album("big", 60, &big);
    small[2]->setStarredDate(platform::Date::now());
    small[5]->setStarredDate(platform::Date::now());
    small[7]->setStarredDate(platform::Date::now());
    // Both albums count as loaded, and the checks below read the queue straight after each call
    // without pumping.
    a->setFullyLoaded(true);
    b->setFullyLoaded(true);

    state->playRandomSongsFromAudioEntityNext(a);
    ASSERT_EQ(player->queued.size(), 1u);
    auto order = ids(player->queued[0].list->allItems());
    EXPECT_EQ(order.size(), 12u);
    // Putting the ids into a set removes duplicates, so 12 left over from 12 means that no track
    // was drawn twice.
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), 12u) << "every track once";
    state->playRandomSongsFromAudioEntityNext(b);
    // The random list is cut at 50, so 60 tracks give 50, while the 12 above stay whole.
    EXPECT_EQ(player->queued.back().list->count(), 50u);

    state->playAudioEntityNext(a);
    EXPECT_EQ(ids(player->queued.back().list->allItems()), ids(small)) << "in list order";

    // The track passed as second argument is left out of the starred ones: 2, 5 and 7 become 2 and
    // 7. With null, as below, all three are queued.
    state->playStarredSongsFromAlbumNext(a, small[5]);
    EXPECT_EQ(ids(player->queued.back().list->allItems()), (std::vector<std::string>{"al-2", "al-7"}));
    state->playStarredSongsFromAlbumNext(a, nullptr);
    EXPECT_EQ(player->queued.back().list->count(), 3u);
    for (const auto& q : player->queued) EXPECT_FALSE(q.atEnd);
}

TEST_F(PlaybackVerbs, StarredSongsOfAnArtistIncludeTheTracksOfItsStarredAlbums) {
    auto artist = insert(AudioEntityTypeArtist, "ar", "Artist");
    artist->addParent(state->mediaRoot());
    std::vector<AudioEntity::Ptr> first, second;
    auto a = album("a1", 3, &first);
    auto b = album("a2", 2, &second);
    for (const auto& item : {a, b}) {
        item->addParent(artist);
        item->setFullyLoaded(true);
    }
    artist->setFullyLoaded(true);
    first[1]->setStarredDate(platform::Date::now());
    // The second album is starred but its tracks are not. Both of them must be queued, along with
    // the one starred track of the first album.
    b->setStarredDate(platform::Date::now());

    state->playStarredSongsFromArtistNext(artist);
    ASSERT_TRUE(pump([&] { return !player->queued.empty(); }));
    EXPECT_EQ(ids(player->queued.back().list->allItems()), (std::vector<std::string>{"a1-1", "a2-0", "a2-1"}));
    EXPECT_FALSE(player->queued.back().atEnd);
}

TEST_F(PlaybackVerbs, ShuffleAndRepeatFollowTheList) {
    album("al", 5);
    auto list = PlaylistFactory::playlistForAudioEntity(state->albumsRoot()->children().front());
    state->playPlaylist(list, false);
    int remoteUpdates = 0;
    state->connectivityServices().remoteCommandsStatusChanged = [&] { ++remoteUpdates; };
    const auto shuffles = usage("didUseShuffleCount");
    const auto repeats = usage("didUseRepeatCount");

    // the flag disagrees with the list: the list decides what the toggle gives
    state->mediaPlayQueue()->setFlag(AudioEntityFlagRandom, true);
    // The list is unshuffled while the flag was just set by hand. A toggle that read the flag
    // would turn shuffle off; reading the list turns it on, and flag and default setting then
    // follow.
    state->togglePlayerShuffle();
    EXPECT_TRUE(list->random());
    EXPECT_TRUE(state->mediaPlayQueue()->hasFlag(AudioEntityFlagRandom));
    EXPECT_TRUE(state->playlistDefaultRandomSetting());
    EXPECT_EQ(remoteUpdates, 1);
    EXPECT_EQ(usage("didUseShuffleCount"), shuffles + 1);

    state->setPlayerShuffle(true);  // already shuffled: nothing
    EXPECT_EQ(remoteUpdates, 1);
    EXPECT_EQ(usage("didUseShuffleCount"), shuffles + 1);
    state->setPlayerShuffle(false);
    EXPECT_FALSE(list->random());
    EXPECT_FALSE(state->mediaPlayQueue()->hasFlag(AudioEntityFlagRandom));
    EXPECT_FALSE(state->playlistDefaultRandomSetting());

    state->togglePlayerRepeat();
    EXPECT_EQ(list->repeat(), state->mediaPlayQueue()->hasFlag(AudioEntityFlagRepeat));
    EXPECT_EQ(list->repeat(), state->playlistDefaultRepeatSetting());
    EXPECT_TRUE(list->repeat());
    // Repeat is on already, so this call is not counted, and the total stays one above the
    // starting value.
    state->setPlayerRepeat(true);
    EXPECT_EQ(usage("didUseRepeatCount"), repeats + 1);
    state->setPlayerRepeat(false);
    EXPECT_FALSE(list->repeat());
    EXPECT_FALSE(state->playlistDefaultRepeatSetting());
    // Four updates come from the four real changes: shuffle on, shuffle off, repeat on and repeat
    // off. The two calls that asked for the value already set add none.
    EXPECT_EQ(remoteUpdates, 4);
}

TEST_F(PlaybackVerbs, TransportGoesToTheActivePlayer) {
    state->play();
    state->pause();
    state->togglePlaying();
    state->playNext();
    state->playPrev();
    // The player's names differ from the verbs: playNext() arrives as moveNext and playPrev() as
    // movePrev. No list has been loaded, and the commands are still passed on.
    EXPECT_EQ(player->calls, (std::vector<std::string>{"play", "pause", "togglePlayPause", "moveNext", "movePrev"}));
}

}  // namespace
}  // namespace tonaric::test
