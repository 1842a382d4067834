// The server client's podcast, bookmark and radio-station hooks against a loopback server:
// what each sends, what reaches the browse consumer, and what callers hear when the server
// fails or lacks the feature.
#include "Model/server/MediaHarvesterSubsonic.h"

#include "Model/server/SubsonicResponse.h"
#include "ServerFixture.h"
#include "support/lib/FakeSubsonicServer.h"

#include <gtest/gtest.h>

using namespace tonaric;
using platform::Value;
using testsupport::FakeSubsonicServer;

namespace {

// A null entity prints as "-", so a hook called without an item still leaves a line that can be
// compared.
std::string servicesIdOf(const HarvestEntity& e) { return e ? e->providerIdValue() : "-"; }

// The podcast, bookmark and station calls of the browse consumer, one line each.
class ServicesRecorder : public MediaHarvesterDelegate {
public:
    // Lines stand in the order of the calls. Tests with several requests under way sort a copy
    // before comparing.
    std::vector<std::string> lines;

    void harvesterBrowsedToPodcastsContainer(Client&, const HarvestEntity& c, const Array& channels) override {
        lines.push_back("channels " + servicesIdOf(c) + " " + std::to_string(channels.size()));
    }
    void harvesterBrowsedToPodcast(Client&, const Value& channel, const HarvestEntity& c) override {
        // A channel that is not a dictionary is written as "(none)" instead of being asked for an
        // id.
        lines.push_back("channel " + servicesIdOf(c) + " " + (channel.isDictionary() ? channel["id"].string() : "(none)"));
    }
    void harvesterFoundPodcasts(Client&, const Array& channels) override {
        lines.push_back("foundChannels " + std::to_string(channels.size()));
    }
    void harvesterFoundPodcastEpisodes(Client&, const Array& episodes) override {
        lines.push_back("newestEpisodes " + std::to_string(episodes.size()));
    }
    void harvesterBrowsedToBookmarksContainer(Client&, const HarvestEntity& c, const Array& bookmarks) override {
        lines.push_back("bookmarks " + servicesIdOf(c) + " " + std::to_string(bookmarks.size()));
    }
    void harvesterFoundRadioStations(Client&, const Array& stations) override {
        lines.push_back("stations " + std::to_string(stations.size()));
    }
    void harvesterFailedToBrowse(Client&, const HarvestEntity& item, const platform::Error& e) override {
        // The line names the entity the failure is reported for, which tells a failed channel
        // browse from a failed container browse with the same code.
        lines.push_back("failed " + servicesIdOf(item) + " " + std::to_string(e.code));
    }
};

// What one completion heard. The counter shows a missing or a repeated call, while result and
// error hold the values of the last call.
struct ServicesAnswer {
    int calls = 0;
    Value result;
    OptionalError error;
};

// The completion keeps a reference to the answer, so the answer must outlive the request. Tests
// declare it first and wait for its call before they return.
MediaHarvesterBase::ResultCompletion noteInto(ServicesAnswer& a) {
    return [&a](const Value& result, const OptionalError& error) {
        ++a.calls;
        a.result = result;
        a.error = error;
    };
}

class ServerServicesTest : public test::FakeServerFixture {
protected:
    std::shared_ptr<MediaHarvesterSubsonic> client;
    std::shared_ptr<ServicesRecorder> consumer = std::make_shared<ServicesRecorder>();

    void SetUp() override {
        test::FakeServerFixture::SetUp();
        client = onlineClient();
        client->setBrowseMediaConsumer(consumer);
    }

    // Every request but the ping, as "view k=v k=v" with the keys in the order given.
    std::vector<std::string> sent(const std::vector<std::string>& keys) {
        // With the keys id and position, a bookmark request gives "createBookmark id=t2
        // position=5000". A key that was not sent adds nothing, a repeated one adds a piece for
        // each value, and an empty key list leaves the bare view names, which is enough for
        // counting.
        std::vector<std::string> out;
        for (const auto& r : fake.requests()) {
            std::string view = FakeSubsonicServer::viewOf(r);
            // The ping of SetUp is in the server's record too and would shift the counts the tests
            // expect.
            if (view == "ping") continue;
            for (const auto& k : keys)
                for (const auto& v : r.paramValues(k)) view += " " + k + "=" + v;
            out.push_back(view);
        }
        return out;
    }
};

}  // namespace

TEST_F(ServerServicesTest, EachHookSendsItsViewAndHandsTheReplyOn) {
    fake.setView("getPodcasts", R"("podcasts":{"channel":[{"id":"ch1","title":"One"},{"id":"ch2","title":"Two"}]})");
    fake.setView("getBookmarks", R"("bookmarks":{"bookmark":[{"position":1000,"entry":{"id":"t1","title":"T"}}]})");
    // The single station is a bare object and not a list, yet the consumer must get an array of
    // one, noted below as "stations 1".
    fake.setView("getInternetRadioStations",
                 R"("internetRadioStations":{"internetRadioStation":{"id":"r1","name":"R","streamUrl":"http://r/"}})");
    for (const char* view : {"downloadPodcastEpisode", "createBookmark", "deleteBookmark", "createInternetRadioStation",
                             "deleteInternetRadioStation"})
        fake.setView(view, "");
    auto podcasts = item(AudioEntityTypeRoot, "podcasts");
    auto channel = item(AudioEntityTypePodcast, "ch2", podcasts);
    auto episode = item(AudioEntityTypePodcastEpisode, "ep7", channel);
    auto bookmarks = item(AudioEntityTypeRoot, "bookmarks");
    auto stations = item(AudioEntityTypeRoot, "stations");
    auto station = item(AudioEntityTypeRadioStation, "");
    // The ampersand separates form fields, so the name arrives whole only if it was encoded on the
    // way.
    station->setNameAndSortingForms("Night & Day");
    station->setStreamUrl(std::string("http://radio.example/stream"));

    ServicesAnswer created, createdEmpty, deleted, stationCreated, stationDeleted;
    client->browsePodcasts(podcasts);
    // This uses the same view as the container browse above. The two requests are told apart by
    // their parameters: id=ch2 here, includeEpisodes=false there.
    client->browsePodcast(channel, podcasts);
    client->downloadPodcastEpisode(episode);
    client->browseBookmarks(bookmarks);
    client->browseRadioStations(stations);
    // The writes return true when the request goes out. The outcome comes later through the
    // completion.
    EXPECT_TRUE(client->createBookmarkWithEntityId("t1", 1200000, "at the bridge", noteInto(created)));
    // For an empty comment the parameter is left out altogether, as the expected line for t2
    // shows.
    EXPECT_TRUE(client->createBookmarkWithEntityId("t2", 5000, "", noteInto(createdEmpty)));
    EXPECT_TRUE(client->deleteBookmarkWithEntityId("t3", noteInto(deleted)));
    EXPECT_TRUE(client->createServerRadioStation(station, noteInto(stationCreated)));
    EXPECT_TRUE(client->deleteRadioStationWithId("r9", noteInto(stationDeleted)));
    // Five reads and downloads plus five writes make ten requests. Four lines are expected because
    // only the four browse calls report to the consumer; the download adds none and the writes
    // answer their own completions.
    ASSERT_TRUE(pump([&] { return sent({}).size() == 10 && consumer->lines.size() == 4 && stationDeleted.calls && stationCreated.calls; }));
    // Turning the loop until it is idle lets a surplus line or a second completion show up before
    // the counts are checked.
    platform::RunLoop::main().runUntilIdle();

    // The key list also sets the order inside each line, so streamUrl stands before name whatever
    // order the client sent them in.
    auto requests = sent({"includeEpisodes", "id", "position", "comment", "streamUrl", "name", "homepageUrl"});
    // Requests started together may arrive in any order, so both sides are compared sorted.
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(requests, (std::vector<std::string>{
                            "createBookmark id=t1 position=1200000 comment=at the bridge",
                            "createBookmark id=t2 position=5000",
                            "createInternetRadioStation streamUrl=http://radio.example/stream name=Night & Day",
                            "deleteBookmark id=t3",
                            "deleteInternetRadioStation id=r9",
                            "downloadPodcastEpisode id=ep7",
                            "getBookmarks",
                            "getInternetRadioStations",
                            "getPodcasts id=ch2",
                            "getPodcasts includeEpisodes=false",
                        }));
    auto lines = consumer->lines;
    std::sort(lines.begin(), lines.end());
    // A browse of one channel hands on the first channel of the reply, with the container.
    EXPECT_EQ(lines, (std::vector<std::string>{"bookmarks bookmarks 1", "channel podcasts ch1", "channels podcasts 2",
                                               "stations 1"}));
    for (auto* a : {&created, &createdEmpty, &deleted, &stationDeleted}) {
        EXPECT_EQ(a->calls, 1);
        EXPECT_FALSE(a->error);
    }
    // The bookmark writes and the station deletion hand back the id they were called with, while
    // creating a station hands back a dictionary with its name.
    EXPECT_EQ(created.result.string(), "t1");
    EXPECT_EQ(deleted.result.string(), "t3");
    EXPECT_EQ(stationDeleted.result.string(), "r9");
    EXPECT_EQ(stationCreated.result["name"].string(), "Night & Day");
}

TEST_F(ServerServicesTest, FailuresReachTheConsumerOrTheCaller) {
    // Six failing views make seven failures, since getPodcasts serves both the container and the
    // single channel: four go to the consumer and three to the completions.
    for (const char* view : {"getPodcasts", "getBookmarks", "getInternetRadioStations", "createBookmark", "deleteBookmark",
                             "deleteInternetRadioStation"})
        fake.setViewError(view, 70, "Not found");
    auto podcasts = item(AudioEntityTypeRoot, "podcasts");
    auto channel = item(AudioEntityTypePodcast, "ch2", podcasts);
    auto bookmarks = item(AudioEntityTypeRoot, "bookmarks");
    auto stations = item(AudioEntityTypeRoot, "stations");
    ServicesAnswer created, deleted, stationDeleted;
    client->browsePodcasts(podcasts);
    client->browsePodcast(channel, podcasts);
    client->browseBookmarks(bookmarks);
    client->browseRadioStations(stations);
    client->createBookmarkWithEntityId("t1", 1000, "", noteInto(created));
    client->deleteBookmarkWithEntityId("t1", noteInto(deleted));
    client->deleteRadioStationWithId("r1", noteInto(stationDeleted));
    // The failures are spread over two routes, so the wait covers both the consumer's lines and
    // each completion.
    ASSERT_TRUE(pump([&] { return consumer->lines.size() == 4 && created.calls && deleted.calls && stationDeleted.calls; }));
    auto lines = consumer->lines;
    std::sort(lines.begin(), lines.end());
    // A failed browse of one channel names the channel.
    EXPECT_EQ(lines, (std::vector<std::string>{"failed bookmarks 70", "failed ch2 70", "failed podcasts 70",
                                               "failed stations 70"}));
    for (auto* a : {&created, &deleted, &stationDeleted}) {
        ASSERT_TRUE(a->error);
        // The server's own code is kept as it came and put in the harvester's error domain.
        EXPECT_TRUE(a->error->is(kMediaHarvesterErrorDomain, 70));
    }
    // The id comes along with the error too, so a caller can tell which entity the failed write
    // was for.
    EXPECT_EQ(created.result.string(), "t1");
}

TEST_F(ServerServicesTest, ChannelsAndNewestEpisodesAfterAHarvestEndInTheirSignal) {
    const std::string twoChannels = R"("podcasts":{"channel":[{"id":"ch1"},{"id":"ch2"}]})";
    // One run of the load: the channel reply, the number of episodes asked for, the consumer lines
    // in order and how many requests for new episodes may follow.
    struct Case {
        const char* name;
        std::string channels;  // "" : getPodcasts fails
        std::uint64_t count;
        std::vector<std::string> expected;
        std::size_t newestRequests;
    };
    // The second request depends on the first. It goes out when the channel list arrived with at
    // least one channel and the count is not zero, which holds for the first case alone.
    const Case cases[] = {
        {"twenty newest", twoChannels, 20, {"foundChannels 2", "newestEpisodes 1"}, 1},
        {"none asked", twoChannels, 0, {"foundChannels 2"}, 0},
        {"no channels", R"("podcasts":{})", 20, {"foundChannels 0"}, 0},
        {"channel list failed", "", 20, {}, 0},
    };
    // This reply stays in place for all cases, so where no episode request is seen, the client
    // chose not to send one.
    fake.setView("getNewestPodcasts", R"("newestPodcasts":{"episode":[{"id":"ep1","channelId":"ch1"}]})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Client, consumer and server are shared by the cases, so what the last one left has to be
        // cleared.
        consumer->lines.clear();
        if (c.channels.empty())
            fake.setViewError("getPodcasts", 0, "Unknown method");
        else
            fake.setView("getPodcasts", c.channels);
        // The server's record of requests keeps growing, so each case counts its own as the
        // difference from this number.
        const std::size_t newestBefore = fake.requests("getNewestPodcasts").size();
        auto signal = client->impl_loadPodcastChannelsIncludingNewestEpisodes(c.count);
        ASSERT_TRUE(signal);
        // The signal must finish in all four cases, including the one whose channel list fails, or
        // whoever waits on it would hang.
        ASSERT_TRUE(pump([&] { return signal->isFinished(); }));
        platform::RunLoop::main().runUntilIdle();
        // Compared unsorted on purpose: the channels have to reach the consumer before the
        // episodes that belong to them.
        EXPECT_EQ(consumer->lines, c.expected);
        auto newest = fake.requests("getNewestPodcasts");
        ASSERT_EQ(newest.size() - newestBefore, c.newestRequests);
        if (c.newestRequests) {
            EXPECT_EQ(newest.back().param("count"), std::to_string(c.count));
        }
        EXPECT_EQ(fake.requests("getPodcasts").back().param("includeEpisodes"), "false");
    }
}

namespace {

// A server of API 1.7.0: before podcasts, bookmarks and internet radio.
class OldServerServicesTest : public test::ServerFixture {
protected:
    // Created with the fixture, so its address can be put into the record during SetUp.
    FakeSubsonicServer old{FakeSubsonicServer::Options{.version = "1.7.0"}};
    std::shared_ptr<MediaHarvesterSubsonic> client;
    std::shared_ptr<ServicesRecorder> consumer = std::make_shared<ServicesRecorder>();

    void SetUp() override {
        test::ServerFixture::SetUp();
        // The base is ServerFixture and not FakeServerFixture, so the old server is the record's
        // one address and the ping can reach no newer one.
        addProviderAddress(*ctx, old.address(), "home", *server);
        client = MediaHarvesterSubsonic::create(server, std::make_shared<platform::net::HttpClient>());
        bool pinged = false;
        client->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
        ASSERT_TRUE(pump([&] { return pinged; }));
        // Being online rules out a lost connection as the reason for the refusals in the test:
        // they come from the server's level.
        ASSERT_TRUE(client->isOnline());
        client->setBrowseMediaConsumer(consumer);
    }
};

}  // namespace

TEST_F(OldServerServicesTest, NothingIsSentAndTheWritesHear3328BeforeTheyReturn) {
    auto podcasts = item(AudioEntityTypeRoot, "podcasts");
    auto channel = item(AudioEntityTypePodcast, "ch1", podcasts);
    auto episode = item(AudioEntityTypePodcastEpisode, "ep1", channel);
    auto station = item(AudioEntityTypeRadioStation, "r1");
    station->setStreamUrl(std::string("http://radio.example/stream"));
    // Counted after SetUp, so the ping is included here and the comparison at the end covers the
    // test's own calls alone.
    const std::size_t before = old.requests().size();

    client->browsePodcasts(podcasts);
    client->browsePodcast(channel, podcasts);
    client->downloadPodcastEpisode(episode);
    client->browseBookmarks(item(AudioEntityTypeRoot, "bookmarks"));
    client->browseRadioStations(item(AudioEntityTypeRoot, "stations"));
    // Without podcasts on the server there is no signal to wait on, so a caller has to expect
    // null.
    EXPECT_FALSE(client->impl_loadPodcastChannelsIncludingNewestEpisodes(20));
    ServicesAnswer created, deleted, stationCreated, stationDeleted;
    // False means that nothing was sent. The completion is called all the same, so a caller that
    // waits only for it is not left hanging.
    EXPECT_FALSE(client->createBookmarkWithEntityId("t1", 1000, "", noteInto(created)));
    EXPECT_FALSE(client->deleteBookmarkWithEntityId("t1", noteInto(deleted)));
    EXPECT_FALSE(client->createServerRadioStation(station, noteInto(stationCreated)));
    EXPECT_FALSE(client->deleteRadioStationWithId("r1", noteInto(stationDeleted)));
    // Answered before returning, once each.
    for (auto* a : {&created, &deleted, &stationCreated, &stationDeleted}) {
        EXPECT_EQ(a->calls, 1);
        ASSERT_TRUE(a->error);
        EXPECT_TRUE(a->error->is(kMediaHarvesterErrorDomain, harvestererror::kFeatureUnsupported));
    }
    // A request or report that was merely queued would get through here, before the two checks
    // that expect none.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(old.requests().size(), before);
    // An unsupported browse is silent: the consumer hears neither a result nor a failure.
    EXPECT_TRUE(consumer->lines.empty());
}
