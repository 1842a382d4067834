/*
 * Exercises the part of a harvester that does not depend on a server protocol: walking addresses
 * in a ping, offline guards, refresh throttling, shared loads, playlist deletion and
 * notifications. A subclass with scripted hooks replaces the server and logs the browse, load and
 * delete calls that reach it, so a test can tell a suppressed request from one that was sent.
 * Cases that need those hooks first go online through a successful ping, because the guarded calls
 * stop short of them while the client is offline. Cases that depend on time install a virtual
 * clock before they create the client, then advance it by hand.
 */
#include "Model/server/MediaHarvesterBase.h"

#include "Model/server/SubsonicResponse.h"
#include "ServerFixture.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <deque>

using namespace tonaric;
using platform::Value;

namespace {

// A client whose hooks answer from scripts and record what reached them.
class StubHarvester : public MediaHarvesterBase {
public:
    using MediaHarvesterBase::MediaHarvesterBase;

    // Handed to the base class as it stands, so a test can swap the list between two pings of the
    // same client.
    std::vector<AddressPtr> addresses;
    // Per ping: true answers, false fails; answered at once or when `deferPings` is set, later.
    std::deque<bool> pingAnswers;
    bool deferPings = false;
    // Each entry has its answer and both callbacks bound; invoking it is what lets a held ping
    // sequence go on.
    std::vector<std::function<void()>> deferred;
    // An entry proves that the base class let the call through. Pings are not logged here.
    std::vector<std::string> calls;
    // Stays null unless a test sets it, and then loadAlbum hands out a null operation.
    std::shared_ptr<platform::Operation> nextLoad;
    int playlistDeleteCode = 0;  // 0: success

protected:
    std::vector<AddressPtr> pingAddresses() const override { return addresses; }
    // The answer is popped before any callback runs, so a further ping started from inside `fail`
    // reads the next entry. With {false, true} the first call takes false and the nested one takes
    // true. An exhausted script counts as a failure.
    void impl_ping(HookSuccess ok, HookFailure fail) override {
        bool answer = pingAnswers.empty() ? false : pingAnswers.front();
        if (!pingAnswers.empty()) pingAnswers.pop_front();
        // Captured by value because a deferred run outlives this call and its parameters.
        auto run = [=] {
            if (answer)
                ok(Value());
            else
                fail(platform::Error("NSURLErrorDomain", -1004));
        };
        if (deferPings)
            deferred.push_back(run);
        else
            run();
    }
    void impl_browseArtists(const EntityPtr&) override { calls.push_back("browseArtists"); }
    void impl_browseFolder(const EntityPtr& f) override { calls.push_back("browseFolder " + f->providerIdValue()); }
    void impl_getMedia(const ConsumerPtr&) override { calls.push_back("getMedia"); }
    OperationPtr impl_loadAlbum(const EntityPtr& album) override {
        calls.push_back("loadAlbum " + album->providerIdValue());
        return nextLoad;
    }
    // Reports before it returns, so callers can check the outcome without waiting. Code 0 leaves
    // the error empty, which means success.
    void impl_deletePlaylist(const std::string& id, PlaylistHookResult result) override {
        calls.push_back("deletePlaylist " + id);
        OptionalError e;
        if (playlistDeleteCode) e = platform::Error(kMediaHarvesterErrorDomain, playlistDeleteCode);
        result(mediaProvider(), id, e);
    }
};

// One progress callback of a ping, flattened so that a whole sequence can be compared in a single
// expectation.
struct PingReport {
    std::int32_t status;
    std::string address;
    bool error;
    bool finished;
    bool operator==(const PingReport&) const = default;
};

// Lets GoogleTest print readable values on a mismatch. It has to live in the namespace of
// PingReport to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const PingReport& r) {
    return os << "{" << r.status << "," << r.address << "," << r.error << "," << r.finished << "}";
}

class MediaHarvesterBaseTest : public test::ServerFixture {
protected:
    std::shared_ptr<StubHarvester> makeClient() { return std::make_shared<StubHarvester>(server); }

    std::vector<PingReport> reports;
    // Each call of the returned closure appends to `reports`, so a test that pings a second client
    // clears the list first. A missing address is recorded as "-", which no real address can be
    // mistaken for.
    MediaHarvesterBase::PingResult recorder() {
        return [this](const auto&, std::int32_t status, const auto& address, const OptionalError& error, bool finished) {
            reports.push_back({status, address ? address->address() : "-", error.has_value(), finished});
        };
    }
    // A client that went online through one successful ping.
    std::shared_ptr<StubHarvester> onlineClient() {
        auto c = makeClient();
        c->addresses = {address("http://a.test")};
        c->pingAnswers = {true};
        c->ping(nullptr);
        // An EXPECT rather than an ASSERT, since fatal assertions do not compile in a function
        // that returns a value.
        EXPECT_TRUE(c->isOnline());
        return c;
    }
};

}  // namespace

TEST_F(MediaHarvesterBaseTest, PingWalksTheAddressesUntilOneAnswers) {
    auto c = makeClient();
    auto first = address("http://first.test"), second = address("http://second.test");
    c->addresses = {first, second};
    c->pingAnswers = {false, true};
    c->ping(recorder());
    // The failed address gives an unfinished report with status 3 and an error, and the walk goes
    // on; the answering one gives status 2 and ends it. Addresses are reported with a trailing
    // slash although they were created without one.
    EXPECT_EQ(reports, (std::vector<PingReport>{{3, "http://first.test/", true, false},
                                                {2, "http://second.test/", false, true}}));
    EXPECT_EQ(c->activeAddress(), second);
    EXPECT_EQ(c->providerStatus(), ProviderStatusReachable);
    EXPECT_EQ(server->statusValue(), 2);
    EXPECT_FALSE(first->reachableValue());
    EXPECT_TRUE(second->reachableValue());
    EXPECT_TRUE(c->isOnline());
    // Offline mode wins over a reachable address: the client goes offline without another ping.
    c->setOfflineMode(true);
    EXPECT_FALSE(c->isOnline());
}

TEST_F(MediaHarvesterBaseTest, ASmallerPriorityNumberTakesOverTheActiveAddress) {
    struct Case {
        int activePriority;
        int laterPriority;
        bool laterBecomesActive;
    };
    // The takeover needs a strictly smaller number: 1 replaces 5, but an equal 3 leaves the active
    // address in place, as does a larger 5 after 1.
    for (const Case& k : {Case{5, 1, true}, Case{3, 3, false}, Case{1, 5, false}}) {
        auto c = makeClient();
        auto a = address("http://a.test", static_cast<std::int16_t>(k.activePriority));
        auto b = address("http://b.test", static_cast<std::int16_t>(k.laterPriority));
        c->addresses = {a};
        c->pingAnswers = {true};
        c->ping(nullptr);
        ASSERT_EQ(c->activeAddress(), a);
        // The second ping sees only the new address, so the old one can stay active only because
        // the client remembers it.
        c->addresses = {b};
        c->pingAnswers = {true};
        c->ping(nullptr);
        EXPECT_EQ(c->activeAddress(), k.laterBecomesActive ? b : a) << k.activePriority << " vs " << k.laterPriority;
    }
}

TEST_F(MediaHarvesterBaseTest, APingDuringASequenceIsIgnoredAndNoAddressMeansNotReachable) {
    auto c = makeClient();
    c->addresses = {address("http://a.test")};
    c->deferPings = true;
    c->pingAnswers = {true};
    c->ping(recorder());
    // The held answer keeps the sequence open, which is the state the second ping has to run into.
    EXPECT_EQ(c->providerStatus(), ProviderStatusPinging);
    bool secondCalled = false;
    c->ping([&](auto&&...) { secondCalled = true; });
    // One held answer after two calls shows that the second ping never reached the hook.
    ASSERT_EQ(c->deferred.size(), 1u);
    c->deferred[0]();
    EXPECT_FALSE(secondCalled);
    EXPECT_EQ(reports, (std::vector<PingReport>{{2, "http://a.test/", false, true}}));

    auto none = makeClient();
    reports.clear();
    none->ping(recorder());
    // With nothing to try there is still one closing report, so a caller waiting for the end is
    // released. It carries status 3, no address and no error.
    EXPECT_EQ(reports, (std::vector<PingReport>{{3, "-", false, true}}));
    EXPECT_EQ(none->providerStatus(), ProviderStatusNotReachable);
    EXPECT_FALSE(none->isOnline());
}

TEST_F(MediaHarvesterBaseTest, ARefreshExactlyAtTheMaximumAgeDoesNotRun) {
    platform::ScopedVirtualClock clock;
    auto c = onlineClient();
    auto artists = item(AudioEntityTypeRoot, "");
    c->browseArtists(artists);
    // The first browse runs at 0 s. At 60 s its age equals the limit and the call is dropped; at
    // 61 s it runs again. The dropped call must not renew the timestamp, or the age at 61 s would
    // be just 1 s.
    clock.advance(platform::seconds(60));
    c->browseArtists(artists);
    EXPECT_EQ(c->calls.size(), 1u);
    clock.advance(platform::seconds(1));
    c->browseArtists(artists);
    EXPECT_EQ(c->calls, (std::vector<std::string>{"browseArtists", "browseArtists"}));
}

TEST_F(MediaHarvesterBaseTest, OfflineBrowsesStoreNothingSoTheFirstOnlineBrowseRuns) {
    platform::ScopedVirtualClock clock;
    auto c = onlineClient();
    c->setOfflineMode(true);
    auto folder = item(AudioEntityTypeFolder, "f1");
    c->browseFolder(folder);
    EXPECT_TRUE(c->calls.empty());
    // A timestamp left by the offline attempt would suppress the browse below, because the clock
    // does not move between the two.
    EXPECT_FALSE(c->hasRefreshTimestamp("f1-fo"));
    c->setOfflineMode(false);
    c->browseFolder(folder);
    EXPECT_EQ(c->calls, (std::vector<std::string>{"browseFolder f1"}));
    EXPECT_TRUE(c->hasRefreshTimestamp("f1-fo"));
}

TEST_F(MediaHarvesterBaseTest, OfflineGuardsAnswerWithErrorThousand) {
    auto c = makeClient();  // never pinged: offline
    std::optional<platform::Error> licenseError, userError;
    c->getLicense([&](auto&, const Value&, const OptionalError& e) { licenseError = e; });
    c->getUser([&](auto&, const auto& user, const OptionalError& e) {
        userError = e;
        EXPECT_EQ(user, nullptr);
    });
    // Both callbacks have already run by now: the offline guards answer within the call, so
    // nothing is pumped.
    ASSERT_TRUE(licenseError && userError);
    EXPECT_TRUE(licenseError->is(kMediaHarvesterErrorDomain, 1000));
    EXPECT_TRUE(userError->is(kMediaHarvesterErrorDomain, 1000));

    struct Consumer : MediaHarvesterDelegate {
        std::vector<std::string> seen;
        void harvesterWillBegin(Client&) override { seen.push_back("begin"); }
        void harvesterDidFinish(Client&, const OptionalError& e) override {
            // Code 0 in the log stands for a finish without an error.
            seen.push_back("finish " + std::to_string(e ? e->code : 0));
        }
    };
    auto consumer = std::make_shared<Consumer>();
    c->getMedia(consumer);
    c->getUpdatedMedia(consumer);
    // Two calls leave a single begin and finish pair, so one of them stays silent towards its
    // consumer while offline.
    EXPECT_EQ(consumer->seen, (std::vector<std::string>{"begin", "finish 1000"}));
    EXPECT_TRUE(c->calls.empty());
}

TEST_F(MediaHarvesterBaseTest, TwoCallersShareOneLoadWhichIsClearedTenMillisecondsAfterItEnds) {
    platform::ScopedVirtualClock clock;
    auto c = onlineClient();
    auto album = item(AudioEntityTypeAlbum, "al1");
    // Not started yet, so the load stays in flight while the second caller arrives.
    auto gate = std::make_shared<platform::Operation>();
    c->nextLoad = gate;
    int done = 0;
    auto op1 = c->loadEntity(album, [&](const auto& e) { EXPECT_EQ(e, album); ++done; });
    auto op2 = c->loadEntity(album, [&](const auto&) { ++done; });
    EXPECT_EQ(op1, gate);
    EXPECT_EQ(op2, gate);
    // Both callers hold the same operation, yet the hook was reached once.
    EXPECT_EQ(c->calls, (std::vector<std::string>{"loadAlbum al1"}));
    EXPECT_EQ(MediaHarvesterBase::loadOperationOf(album), gate);
    EXPECT_EQ(done, 0);

    gate->start();
    // Completions are waited for by pumping rather than expected as soon as the operation starts.
    ASSERT_TRUE(pump([&] { return done == 2; }));
    EXPECT_EQ(MediaHarvesterBase::loadOperationOf(album), gate);  // not yet: 10 ms later
    // Steps of 9 ms and 1 ms pin the release to exactly 10 ms after the end of the load.
    clock.advance(platform::seconds(0.009));
    EXPECT_EQ(MediaHarvesterBase::loadOperationOf(album), gate);
    clock.advance(platform::seconds(0.001));
    EXPECT_EQ(MediaHarvesterBase::loadOperationOf(album), nullptr);

    // A bookmark loads nothing: the completion runs at once.
    auto bookmark = item(AudioEntityTypeBookmark, "b1");
    bool called = false;
    EXPECT_EQ(c->loadEntity(bookmark, [&](const auto&) { called = true; }), nullptr);
    EXPECT_TRUE(called);
}

TEST_F(MediaHarvesterBaseTest, BitrateLimitText) {
    auto c = makeClient();
    struct Case {
        std::uint64_t kbps;
        std::optional<std::string> text;
    };
    // A limit of 1 gives no text, just like 0, while the numeric getter still returns 1. The
    // smallest limit with a text is 2.
    for (const Case& k : {Case{128, "128"}, Case{1, std::nullopt}, Case{2, "2"}, Case{0, std::nullopt}}) {
        c->setBitrateLimitKbps(k.kbps);
        EXPECT_EQ(c->bitrateLimitString(), k.text) << k.kbps;
        EXPECT_EQ(c->bitrateLimitKbps(), k.kbps);
    }
}

TEST_F(MediaHarvesterBaseTest, DeletingAPlaylist) {
    auto c = onlineClient();
    auto container = server->playlistContainer();
    struct Case {
        std::string providerId;  // "" for one never written to the server
        int serverCode;
        bool expectError;
        bool expectRequest;
    };
    // An empty id succeeds without a request, as the server has nothing to delete. Code 70 from
    // the server is taken as success, while code 50 reaches the caller as an error.
    for (const Case& k : {Case{"", 0, false, false}, Case{"p1", 70, false, true}, Case{"p2", 50, true, true}}) {
        auto playlist = item(AudioEntityTypePlaylist, k.providerId, container);
        playlist->playlist_markDeleted();
        // The client is shared by all rounds, so the log must be emptied or an earlier request
        // would count for this one.
        c->calls.clear();
        c->playlistDeleteCode = k.serverCode;
        // The outer optional tells whether the callback ran, the inner one whether it carried an
        // error.
        std::optional<OptionalError> result;
        c->deletePlaylist(playlist, [&](const auto&, const OptionalError& e) { result = e; });
        ASSERT_TRUE(result) << k.providerId;
        EXPECT_EQ(result->has_value(), k.expectError) << k.providerId;
        EXPECT_EQ(!c->calls.empty(), k.expectRequest) << k.providerId;
    }
}

TEST_F(MediaHarvesterBaseTest, NotificationUserInfoRoundTrips) {
    std::vector<std::pair<std::uint64_t, std::int64_t>> seen;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kMediaHarvesterNotification, MediaHarvesterNotification::notificationObject(),
        [&](const platform::Notification& n) {
            auto m = MediaHarvesterNotification::newWithNotification(&n);
            seen.emplace_back(m.notificationType(), m.count());
        });
    MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypeAlbumsFound, 500);
    MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypeFinished, 0);
    // The observer has seen both notifications by the time the send calls return, in sending
    // order.
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::int64_t>>{{2, 500}, {11, 0}}));

    // A notification without a payload reads as type 0 and count 0 instead of failing.
    platform::Notification bare{kMediaHarvesterNotification, nullptr, nullptr};
    auto empty = MediaHarvesterNotification::newWithNotification(&bare);
    EXPECT_EQ(empty.notificationType(), 0u);
    EXPECT_EQ(empty.count(), 0);
}
