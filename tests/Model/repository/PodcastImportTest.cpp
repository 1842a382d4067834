// What the library keeps of the server's podcasts and bookmarks: channels, their episodes,
// the newest episodes, bookmarks with the items they mark, and the local copies of bookmarks
// the bookmark controller writes.
#include "Model/repository/AudioEntityRepository.h"

#include "../server/ServerFixture.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/server/MediaHarvesterBase.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tonaric;
using platform::Value;

namespace {

// Each test hands parsed server records to the repository as a harvester would, waits for the
// background work, and then reads the outcome back through the main context. The harvester in
// client is passed along only as the sender the callbacks expect; the records come from the tests'
// own JSON, so no request is made.
class PodcastImportTest : public test::ServerFixture {
protected:
    AudioEntityRepository::Ptr repo;
    std::shared_ptr<MediaHarvesterBase> client;

    // The podcasts container is created and saved before the repository is built, so the
    // repository starts from a store that already holds it. The last settle lets any work begun by
    // the construction finish before a test adds its first records.
    void SetUp() override {
        test::ServerFixture::SetUp();
        createPodcastsContainerIfMissing(*ctx, *server);
        ctx->save();
        repo = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
        client = std::make_shared<MediaHarvesterBase>(server);
        settle();
    }

    // Waits until the repository's background work is stored in the main context.
    static void settle() { ASSERT_TRUE(platform::RunLoop::main().runUntilIdle()); }
    // Static, so that the captureless list lambda in the bookmark test can call it too.
    static platform::Array records(const std::string& json) { return platform::parseJson(json).arrayItems(); }

    AudioEntity::Ptr podcasts() { return server->podcastsContainer(); }
    AudioEntity::Ptr episodes() { return server->podcastEpisodesContainer(); }
    AudioEntity::Ptr channel(const std::string& id) { return podcasts()->fetchPodcastWithId(Value(id)); }
    // Sorted, because the order of children is not part of what the tests check. Duplicates are
    // kept, so an item stored twice under one parent would break the comparison. A null parent
    // gives an empty list instead of a crash.
    std::vector<std::string> idsBelow(const AudioEntity::Ptr& parent) {
        std::vector<std::string> ids;
        if (parent)
            for (const auto& c : parent->children()) ids.push_back(c->providerIdValue());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Takes a JSON array that stands for the whole list of channels, which is why channels missing
    // from it may be deleted. It settles before returning, so the caller can check the result at
    // once.
    void listChannels(const std::string& json) {
        repo->harvesterBrowsedToPodcastsContainer(*client, podcasts(), records(json));
        settle();
    }
    // Takes one JSON object, a single channel, and passes the container of the channels as the
    // parent, not the channel itself. The channel may or may not be stored yet.
    void browseChannel(const std::string& json) {
        repo->harvesterBrowsedToPodcast(*client, platform::parseJson(json), podcasts());
        settle();
    }
};

// The channel record has no duration or count of its own, so the values the tests expect come from
// the episodes: 100 + 250 = 350 and two children. Only e1 has a description.
const char* kChannelOneWithEpisodes =
    R"({"id":"ch1","title":"One","description":"About one","episode":[)"
    R"({"id":"e1","title":"E1","duration":100,"description":"first","streamId":"s1"},)"
    R"({"id":"e2","title":"E2","duration":250,"streamId":"s2"}]})";

}  // namespace

TEST_F(PodcastImportTest, AChannelListRemovesVanishedChannelsButNeverTheEpisodesItDoesNotCarry) {
    listChannels(R"([{"id":"ch1","title":"One"},{"id":"ch2","title":"Two"},{"id":"ch3","title":"Three"}])");
    EXPECT_EQ(idsBelow(podcasts()), (std::vector<std::string>{"ch1", "ch2", "ch3"}));
    // A channel first listed without episodes does not claim to be complete.
    EXPECT_FALSE(channel("ch2")->fullyLoadedValue());

    // This answer carries an episode list, and that is what turns ch1, stored so far as a bare
    // entry, into a fully loaded channel.
    browseChannel(kChannelOneWithEpisodes);
    auto one = channel("ch1");
    EXPECT_EQ(idsBelow(one), (std::vector<std::string>{"e1", "e2"}));
    // An episode has two parents: its channel and the server's flat container of episodes. Both
    // have to be kept in step on every import.
    EXPECT_EQ(idsBelow(episodes()), (std::vector<std::string>{"e1", "e2"}));
    EXPECT_TRUE(one->fullyLoadedValue());
    EXPECT_EQ(one->durationValue(), 350);
    EXPECT_EQ(one->childCountValue(), 2);
    EXPECT_EQ(one->commentValue(), "About one");
    EXPECT_EQ(episodes()->fetchPodcastEpisodeWithId(Value("e1"))->commentValue(), "first");
    // The record names no genre; the import sets this value itself.
    EXPECT_EQ(episodes()->fetchPodcastEpisodeWithId(Value("e1"))->genreValue(), "podcast");

    // One channel with its episodes is the answer of a browse: the other channels stay.
    repo->processPodcasts(records(std::string("[") + kChannelOneWithEpisodes + "]"), podcasts()->objectID(),
                          episodes()->objectID(), ctx);
    // processPodcasts is called directly here, without the helpers that settle, so the wait has to
    // be written out.
    settle();
    EXPECT_EQ(idsBelow(podcasts()), (std::vector<std::string>{"ch1", "ch2", "ch3"}));

    // A list of that one channel, without episodes: the others went from the server; the
    // listed channel keeps its episodes, duration and completeness.
    listChannels(R"([{"id":"ch1","title":"One renamed"}])");
    EXPECT_EQ(idsBelow(podcasts()), (std::vector<std::string>{"ch1"}));
    // Looked up again after the import, so the checks below read the channel as it is found by its
    // id now.
    one = channel("ch1");
    EXPECT_EQ(one->nameValue(), "One renamed");
    EXPECT_EQ(idsBelow(one), (std::vector<std::string>{"e1", "e2"}));
    EXPECT_EQ(one->durationValue(), 350);
    EXPECT_TRUE(one->fullyLoadedValue());

    // A list that matches none of the stored channels (an empty one too) removes nothing.
    listChannels("[]");
    // ch9 matches nothing stored, so ch1 is not taken as deleted: the result is the old channel
    // plus the new one.
    listChannels(R"([{"id":"ch9","title":"New"}])");
    EXPECT_EQ(idsBelow(podcasts()), (std::vector<std::string>{"ch1", "ch9"}));
}

TEST_F(PodcastImportTest, BrowsingAChannelFollowsItsEpisodeListAndLeavesOtherChannelsAlone) {
    listChannels(R"([{"id":"ch1","title":"One"},{"id":"ch2","title":"Two"}])");
    browseChannel(kChannelOneWithEpisodes);
    // The server dropped e1; an episode list it leaves out when empty removes no channel.
    browseChannel(R"({"id":"ch1","title":"One","episode":[{"id":"e2","title":"E2","duration":250}]})");
    // ch2 comes without an episode key. That must not be read as a channel list holding ch2 alone,
    // which would delete ch1.
    browseChannel(R"({"id":"ch2","title":"Two"})");
    EXPECT_EQ(idsBelow(podcasts()), (std::vector<std::string>{"ch1", "ch2"}));
    auto one = channel("ch1");
    EXPECT_EQ(idsBelow(one), (std::vector<std::string>{"e2"}));
    // The sum is made anew from the remaining episodes: 350 less the 100 of e1 leaves 250.
    EXPECT_EQ(one->durationValue(), 250);
    EXPECT_EQ(one->childCountValue(), 1);
    // The dropped episode is gone from the flat container as well, not merely unlinked from its
    // channel.
    EXPECT_FALSE(episodes()->fetchPodcastEpisodeWithId(Value("e1")));
}

TEST_F(PodcastImportTest, NewestEpisodesJoinTheirStoredChannelAndMakeItIncomplete) {
    listChannels(R"([{"id":"ch1","title":"One"}])");
    browseChannel(kChannelOneWithEpisodes);
    ASSERT_TRUE(channel("ch1")->fullyLoadedValue());
    // Three cases in one call: e3 names a stored channel, x1 names one that is not stored, and e4
    // names none. Only e3 is kept, since the other two have no channel to join.
    repo->harvesterFoundPodcastEpisodes(
        *client, records(R"([{"id":"e3","channelId":"ch1","title":"E3","duration":50,"description":"new"},)"
                         R"({"id":"x1","channelId":"unknown","title":"X","duration":10},)"
                         R"({"id":"e4","title":"No channel"}])"));
    settle();
    auto one = channel("ch1");
    EXPECT_EQ(idsBelow(one), (std::vector<std::string>{"e1", "e2", "e3"}));
    EXPECT_EQ(idsBelow(episodes()), (std::vector<std::string>{"e1", "e2", "e3"}));
    // The new episode is added to the stored total: 100 + 250 + 50 = 400.
    EXPECT_EQ(one->durationValue(), 400);
    EXPECT_EQ(one->childCountValue(), 3);
    // The newest episodes are not a channel's full list, so a channel that gains one this way no
    // longer counts as complete.
    EXPECT_FALSE(one->fullyLoadedValue());
    EXPECT_EQ(episodes()->fetchPodcastEpisodeWithId(Value("e3"))->commentValue(), "new");

    // The same episodes again change nothing: the channel stays as it is.
    one->setFullyLoadedValue(true);
    // The import above cleared the flag. It is set and saved again so that the check at the end
    // can tell an untouched channel from one that was cleared a second time.
    ctx->save();
    repo->harvesterFoundPodcastEpisodes(*client,
                                        records(R"([{"id":"e3","channelId":"ch1","title":"E3","duration":50,"description":"new"}])"));
    settle();
    EXPECT_TRUE(channel("ch1")->fullyLoadedValue());
}

TEST_F(PodcastImportTest, BookmarksStoreTheItemsTheyMarkAndFollowTheServersList) {
    auto list = [](const std::string& entries) { return records("[" + entries + "]"); };
    const std::string song =
        R"({"position":61000,"changed":"2024-05-01T10:00:00Z","comment":"chorus","entry":{"id":"t1","title":"Song","type":"music","duration":200,"albumId":"al1"}})";
    const std::string episode =
        R"({"position":1200000,"entry":{"id":"s7","title":"Talk","type":"podcast","duration":3600}})";
    // The type inside each entry decides where the marked item is stored: "music" makes a track,
    // "podcast" an episode.
    repo->harvesterBrowsedToBookmarksContainer(*client, server->bookmarksContainer(), list(song + "," + episode));
    settle();
    auto bookmarks = server->bookmarksContainer();
    EXPECT_EQ(idsBelow(bookmarks), (std::vector<std::string>{"s7", "t1"}));
    auto songMark = bookmarks->fetchBookmarkWithId(Value("t1"));
    ASSERT_TRUE(songMark);
    // Positions arrive in thousandths and are stored in whole seconds: 61000 becomes 61.
    EXPECT_EQ(songMark->playbackPositionValue(), 61);
    EXPECT_EQ(songMark->commentValue(), "chorus");
    // The song is a track of this server; the episode lives in the episodes container only.
    auto track = server->tracksRoot()->fetchTrackWithId(Value("t1"));
    ASSERT_TRUE(track);
    EXPECT_EQ(track->nameValue(), "Song");
    auto talk = episodes()->fetchPodcastEpisodeWithId(Value("s7"));
    ASSERT_TRUE(talk);
    // The bookmark's entry names no channel, so the episode is stored without one.
    EXPECT_FALSE(talk->parentPodcast());
    EXPECT_FALSE(server->tracksRoot()->fetchTrackWithId(Value("s7")));
    // The bookmark carries the id of the item it marks, and resolving it gives the very track the
    // import stored, not a copy.
    EXPECT_EQ(AudioEntityRepository::resolvedAudioEntityFor(songMark), track);

    // The server dropped the episode's bookmark.
    repo->harvesterBrowsedToBookmarksContainer(*client, bookmarks, list(song));
    settle();
    EXPECT_EQ(idsBelow(bookmarks), (std::vector<std::string>{"t1"}));
}

TEST_F(PodcastImportTest, ABookmarkFindsItsTrackInItsOwnServerOnly) {
    // Another server, made first, has a track with the same id.
    auto other = createMediaProviderNamed(*ctx, "Other server", 1);
    // Created before the server's own track, so a search by id that ignored the server could come
    // upon this one first.
    auto foreign = createAudioEntity(*ctx, AudioEntityTypeTrack, Value("t1"), other->tracksRoot());
    auto own = createAudioEntity(*ctx, AudioEntityTypeTrack, Value("t1"), server->tracksRoot());
    auto mark = createAudioEntity(*ctx, AudioEntityTypeBookmark, Value("t1"), server->bookmarksContainer());
    mark->setPlaybackPositionValue(42);
    // The only track with the id t2 belongs to the other server, so this bookmark must resolve to
    // nothing.
    auto stray = createAudioEntity(*ctx, AudioEntityTypeBookmark, Value("t2"), server->bookmarksContainer());
    createAudioEntity(*ctx, AudioEntityTypeTrack, Value("t2"), other->tracksRoot());
    ctx->save();
    EXPECT_EQ(AudioEntityRepository::resolvedAudioEntityFor(mark), own);
    // The position was set on the bookmark alone. Resolving the bookmark hands it on to the track
    // it finds, while the track of the same id on the other server keeps 0.
    EXPECT_EQ(own->playbackPositionValue(), 42);
    EXPECT_EQ(foreign->playbackPositionValue(), 0);
    EXPECT_FALSE(AudioEntityRepository::resolvedAudioEntityFor(stray));
}

TEST_F(PodcastImportTest, ALocalBookmarkCopiesTheItemUnderItsStreamIdAndGoesByThatId) {
    // The episode has two ids, its own e1 and the stream id s1 set below. They differ so that the
    // test can see which one the bookmark is stored under.
    auto episode = createAudioEntity(*ctx, AudioEntityTypePodcastEpisode, Value("e1"), episodes());
    episode->setNameAndSortingForms("Talk");
    episode->setStreamId(std::string("s1"));
    episode->setDurationValue(3600);
    episode->setPlaybackPositionValue(1200);
    auto track = createAudioEntity(*ctx, AudioEntityTypeTrack, Value("t1"), server->tracksRoot());
    track->setNameAndSortingForms("Song");
    ctx->save();

    // Taken before the call as a lower bound for the bookmark's creation time.
    const platform::Date before = platform::Date::now();
    bool stored = false;
    repo->createOrUpdateBookmarkFor(episode, [&] { stored = true; });
    // The track has no stream id, so its bookmark falls back to the track's own id, t1. The
    // completion may be left out.
    repo->createOrUpdateBookmarkFor(track);
    settle();
    ASSERT_TRUE(stored);
    auto bookmarks = server->bookmarksContainer();
    EXPECT_EQ(idsBelow(bookmarks), (std::vector<std::string>{"s1", "t1"}));
    auto mark = bookmarks->fetchBookmarkWithId(Value("s1"));
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->type(), AudioEntityTypeBookmark);
    // The stream id has become the bookmark's own id and is not copied as a stream id as well.
    EXPECT_FALSE(mark->streamId());
    EXPECT_EQ(mark->nameValue(), "Talk");
    EXPECT_EQ(mark->durationValue(), 3600);
    EXPECT_EQ(mark->playbackPositionValue(), 1200);
    ASSERT_TRUE(mark->createdTime());
    EXPECT_GE(*mark->createdTime(), before);
    EXPECT_EQ(episode->type(), AudioEntityTypePodcastEpisode);  // the item itself is untouched

    // Again for the same item: still one bookmark, with the new position.
    episode->setPlaybackPositionValue(1500);
    // Saved first, so that the repository's work finds 1500 and not the earlier 1200.
    ctx->save();
    repo->createOrUpdateBookmarkFor(episode);
    settle();
    EXPECT_EQ(idsBelow(bookmarks), (std::vector<std::string>{"s1", "t1"}));
    EXPECT_EQ(bookmarks->fetchBookmarkWithId(Value("s1"))->playbackPositionValue(), 1500);

    stored = false;
    // Deletion goes by the bookmark's id, here the stream id s1; the episode's own id e1 would not
    // name this bookmark.
    repo->deleteBookmarkWithId("s1", [&] { stored = true; });
    settle();
    EXPECT_TRUE(stored);
    EXPECT_EQ(idsBelow(bookmarks), (std::vector<std::string>{"t1"}));
    EXPECT_FALSE(episode->isDeleted());
}
