// A remote player that finds, on its active route, that the device plays another queue takes
// that queue up after its delay, loading the tracks the library lacks from the server first.
#include "JukeboxFixture.h"
#include "AudioPlayback/Players/InertPlayer.h"

using namespace tonaric;
using namespace tonaric::test;
using testsupport::FakeReply;
using testsupport::FakeRequest;

namespace {

// A remote player whose device holds the queue the test sets.
class RemoteQueuePlayer final : public InertPlayer {
public:
    static std::shared_ptr<RemoteQueuePlayer> make() {
        auto p = std::make_shared<RemoteQueuePlayer>();
        // Runs on the finished object, already owned by a shared_ptr, which a constructor could
        // not offer.
        p->wire();
        return p;
    }
    std::vector<std::string> remoteIds;
    int category() const override { return kAudioPlayerCategoryGoogleCast; }
    std::vector<std::string> trackIdsForRemotePlaylist() const override { return remoteIds; }
    // The clock steps in the tests are measured against this one second.
    double delayBeforeEffectuatingRemotePlaylistChanges() const override { return 1.0; }
    void setStatus(std::uint64_t status) { setRemotePlaylistStatus(status); }
};

// Drives its own remote player on the inherited route; the fixture's jukebox player is built too
// but never connected.
class RemotePlaylistAdoptionTest : public JukeboxFixture {
protected:
    void SetUp() override {
        JukeboxFixture::SetUp();
        // Tracks by id come through a temporary playlist of the server.
        fake.setViewHandler("createPlaylist", [this](const FakeRequest& r) {
            // Echoes each requested id as an entry, so s9 comes back titled "Song s9" and the
            // reply holds exactly what was asked for.
            std::string entries;
            for (const auto& id : r.paramValues("songId"))
                entries += std::string(entries.empty() ? "" : ",") + R"({"id":")" + id + R"(","title":"Song )" + id +
                           R"(","isDir":false,"duration":100})";
            return FakeReply::json(fake.okJson(R"("playlist":{"id":"tmp1","name":")" + r.param("name").value_or("") +
                                               R"(","entry":[)" + entries + "]}"));
        });
        fake.setView("deletePlaylist", "");
        remote->setAudioEntityRepository(repo);
        remote->setMediaHarvester(client);
        remote->configureForRoute(route);
        route->setIsActive(true);
        // The starting queue, s1 then s2, set once the route is active.
        remote->setPlaylist(listOf({1, 2}));
    }
    // Takes the ids in playback order, so comparisons cover the order as well as the contents.
    std::vector<std::string> heldIds() const {
        std::vector<std::string> ids;
        for (const auto& item : remote->playlist()->allItemsInPlaybackOrder()) ids.push_back(item->providerIdValue());
        return ids;
    }
    // Compares playlist objects, not contents: taking up a queue installs a new one. The caller's
    // hold on the old list keeps its address from being reused.
    void waitForLists(const BasePlaylist::Ptr& before) {
        ASSERT_TRUE(pump([&] { return remote->playlist() != before; }));
    }

    std::shared_ptr<RemoteQueuePlayer> remote = RemoteQueuePlayer::make();
};

TEST_F(RemotePlaylistAdoptionTest, AfterItsDelayTheRemoteQueueIsTakenWithTheMissingTracksLoadedOnce) {
    const auto before = remote->playlist();
    remote->remoteIds = {"s2", "s9", "s1"};
    remote->setStatus(kRemotePlaylistStatusNotEqual);
    clock.advance(platform::seconds(0.6));
    remote->setStatus(kRemotePlaylistStatusEmpty);
    remote->setStatus(kRemotePlaylistStatusNotEqual);  // a burst is handled once, 1.0 s after its end
    // Now 1.5 s after the first report but only 0.9 s after the last. A delay counted from the
    // first would already have replaced the list.
    clock.advance(platform::seconds(0.9));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(remote->playlist(), before);
    EXPECT_TRUE(fake.requests("createPlaylist").empty());

    // Completes the full second since the last report; the list then changes once the server has
    // delivered s9.
    clock.advance(platform::seconds(0.1));
    waitForLists(before);
    EXPECT_EQ(heldIds(), (std::vector<std::string>{"s2", "s9", "s1"}));
    ASSERT_EQ(fake.requests("createPlaylist").size(), 1u);
    // s1 and s2 are in the library already, so s9 alone is requested.
    EXPECT_EQ(fake.requests("createPlaylist").front().paramValues("songId"), std::vector<std::string>{"s9"});
    EXPECT_EQ(server->tracksRoot()->fetchTrackWithId(platform::Value("s9"))->nameValue(), "Song s9");
}

// The three cases are the same queue, the same tracks swapped, and a longer queue that begins the
// same; only the first leaves the list object in place.
TEST_F(RemotePlaylistAdoptionTest, KnownTracksAreTakenOnlyWhenTheOrderDiffers) {
    struct Case {
        std::vector<std::string> remoteIds;
        bool replaced;
    } cases[] = {{{"s1", "s2"}, false}, {{"s2", "s1"}, true}, {{"s1", "s2", "s3"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remoteIds.size());
        remote->setPlaylist(listOf({1, 2}));
        const auto before = remote->playlist();
        remote->remoteIds = c.remoteIds;
        // The previous round ended by setting NotEqual; going through Unknown makes the next
        // report a change of status in every round.
        remote->setStatus(kRemotePlaylistStatusUnknown);
        remote->setStatus(kRemotePlaylistStatusNotEqual);
        // The unchanged case has no event to wait for, so each round passes the full delay before
        // looking.
        clock.advance(platform::seconds(1.0));  // lets the library lookup finish as well
        EXPECT_EQ(remote->playlist() != before, c.replaced);
        EXPECT_EQ(heldIds(), c.replaced ? c.remoteIds : (std::vector<std::string>{"s1", "s2"}));
    }
    // s1 to s3 are all in the library, so no round had to ask the server.
    EXPECT_TRUE(fake.requests("createPlaylist").empty());
}

TEST_F(RemotePlaylistAdoptionTest, OnlyAnActiveRouteTakesUpTheQueueAndWithoutALibraryTheRouteIsLeft) {
    const auto before = remote->playlist();
    remote->remoteIds = {"s2", "s1"};
    // The swapped queue would be taken up on an active route, so the route's state alone holds it
    // back here, even after twice the delay.
    route->setIsActive(false);
    remote->setStatus(kRemotePlaylistStatusNotEqual);
    clock.advance(platform::seconds(2));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(remote->playlist(), before);

    route->setIsActive(true);
    // Without the repository the ids cannot be turned into tracks: the player gives up the route
    // when the delay ends and keeps the queue it had.
    remote->setAudioEntityRepository(nullptr);
    remote->setStatus(kRemotePlaylistStatusUnknown);
    remote->setStatus(kRemotePlaylistStatusNotEqual);
    clock.advance(platform::seconds(1));
    EXPECT_FALSE(route->isActive());
    EXPECT_EQ(remote->playlist(), before);
}

}  // namespace
