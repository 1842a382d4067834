/*
 * Checks how reachability reports travel from a backend through the hub to a listener. The first
 * tests script the backend and pump the main run loop by hand, so each can look at the state
 * before and after delivery. The later ones use the netlink backend and its routing and look-up
 * helpers, with loopback addresses in place of a real network.
 */
#include "platform/net/NetlinkReachability.h"
#include "platform/net/Reachability.h"
#include "platform/net/ScriptedReachability.h"

#include "platform/foundation/RunLoop.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace platform::net;
using platform::RunLoop;

namespace {

struct Recorder : ReachabilityListener {
    std::vector<std::string> heard;
    // Keeps each report as text in order of arrival, such as "nas.local=WWAN", so one comparison
    // checks hosts, statuses, order and count.
    void reachabilityChanged(const ReachabilityRecord& r) override {
        heard.push_back(r.hostName + "=" + networkStatusWord(r.status));
    }
};

using Heard = std::vector<std::string>;

class ScriptedHub : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedReachability> script = std::make_shared<ScriptedReachability>();
    std::shared_ptr<Reachability> hub = std::make_shared<Reachability>(script);
    std::shared_ptr<Recorder> listener = std::make_shared<Recorder>();
    void pump() { RunLoop::main().runPending(); }
};

}  // namespace

TEST_F(ScriptedHub, FirstReportComesOnTheMainLoopThenOnlyChanges) {
    // Set before listening starts, so the first report already carries this status.
    script->setStatus("nas.local", NetworkStatus::ReachableViaWWAN);
    hub->startListening("nas.local", listener);
    EXPECT_TRUE(listener->heard.empty()) << "reports are never delivered inside startListening";
    pump();
    EXPECT_EQ(listener->heard, Heard{"nas.local=WWAN"});

    // Of these four calls two are heard: this one repeats the current status and the next concerns
    // a host without a listener. The last two are both delivered, not merged into the final
    // status.
    script->setStatus("nas.local", NetworkStatus::ReachableViaWWAN);
    script->setStatus("other", NetworkStatus::ReachableViaWiFi);
    script->setStatus("nas.local", NetworkStatus::ReachableViaWiFi);
    script->setAllStatuses(NetworkStatus::NotReachable);
    pump();
    EXPECT_EQ(listener->heard, (Heard{"nas.local=WWAN", "nas.local=WiFi", "nas.local=nothing"}));
}

TEST_F(ScriptedHub, NothingArrivesAfterStoppingOrOnceTheListenerIsGone) {
    hub->startListening("a", listener);
    hub->startListening("a", listener);  // one registration per host and listener
    hub->startListening("b", listener);
    // Two, not three: "a" was registered twice but counts once, and "b" adds the other.
    EXPECT_EQ(hub->listeningCount(listener.get()), 2u);
    EXPECT_EQ(script->watchCount("a"), 1u);
    pump();
    // No status was scripted for either host, so both start as not reachable.
    EXPECT_EQ(listener->heard, (Heard{"a=nothing", "b=nothing"}));

    // A report already on its way when listening stops is dropped too.
    script->setStatus("a", NetworkStatus::ReachableViaWiFi);
    // No pump has run since the change to WiFi, so "a=WiFi" must be missing from the list below.
    hub->stopListening("a", listener.get());
    EXPECT_EQ(script->watchCount("a"), 0u);
    script->setStatus("b", NetworkStatus::ReachableViaWiFi);
    pump();
    EXPECT_EQ(listener->heard, (Heard{"a=nothing", "b=nothing", "b=WiFi"}));

    script->setStatus("b", NetworkStatus::ReachableViaWWAN);
    listener.reset();
    pump();  // must not reach the destroyed listener
    // Listening to "b" was never stopped, so only the hub's destruction can end that watch; the
    // fixture's own pointer keeps the script alive to be asked.
    hub.reset();
    EXPECT_EQ(script->watchCount("b"), 0u) << "the hub ends its watches when it goes";
}

TEST(NetlinkRoutes, LoopbackAddressesGoThroughTheLoopbackInterface) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &v4.sin_addr);
    auto route = routeToAddress(reinterpret_cast<sockaddr*>(&v4));
    ASSERT_TRUE(route);
    EXPECT_EQ(route->interfaceName, "lo");
    EXPECT_TRUE(route->interfaceUp);

    // Only the family differs from a usable address, so the refusal has to come from that field.
    sockaddr_in none{};
    none.sin_family = AF_UNIX;
    EXPECT_FALSE(routeToAddress(reinterpret_cast<sockaddr*>(&none))) << "only IPv4 and IPv6 have routes";
}

TEST(NetlinkReachabilityTest, ReportsALocalPathForLoopbackAndNoPathForANameThatDoesNotResolve) {
    auto backend = std::make_shared<NetlinkReachability>([](const std::string& host) {
        // Names resolve without DNS here: the test decides what each one is.
        if (host == "nas.local") return NetlinkReachability::resolveWithSystem("127.0.0.1");
        return std::vector<sockaddr_storage>{};
    });
    auto hub = std::make_shared<Reachability>(backend);
    auto listener = std::make_shared<Recorder>();
    hub->startListening("nas.local", listener);
    hub->startListening("gone.example", listener);
    // The two hosts may report in either order, so the test waits for both and sorts before
    // comparing.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return listener->heard.size() >= 2; }));
    std::sort(listener->heard.begin(), listener->heard.end());
    // A route through loopback counts as WiFi; an empty address list gives "nothing".
    EXPECT_EQ(listener->heard, (Heard{"gone.example=nothing", "nas.local=WiFi"}));
}

TEST(NetlinkReachabilityTest, TheSystemLookUpTakesAddressLiteralsWithAndWithoutBrackets) {
    EXPECT_EQ(NetlinkReachability::resolveWithSystem("127.0.0.1").size(), 1u);
    auto v6 = NetlinkReachability::resolveWithSystem("[::1]");
    // Stops the test here if the list is empty, before its first element is read.
    ASSERT_EQ(v6.size(), 1u);
    EXPECT_EQ(v6[0].ss_family, AF_INET6);
    EXPECT_TRUE(NetlinkReachability::resolveWithSystem("").empty());
}
