// The statuses, offline mode and delegate calls that follow from scripted reachability
// reports, the user's switches and the probe's answers.

#include "ConnectivityFixture.h"

#include "Model/server/SubsonicResponse.h"
#include "platform/net/UrlError.h"

#include <sstream>

using namespace tonaric;
using namespace tonaric::test;
using platform::net::NetworkStatus;

namespace {

// One action and everything that must hold after it. The calls are the exact list in order, so an
// empty list demands that the delegate hears nothing.
struct Step {
    std::string action;
    std::vector<std::string> calls;
    ConnectionStatus connection;
    ServerStatus server;
    bool offline;
};

// The steps share one manager, so each one starts from the state the step before it left behind.
struct Scenario {
    std::string name;
    std::vector<Step> steps;
};

// GoogleTest finds this overload by argument type and prints the scenario's name instead of a dump
// of its bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class ServerStatusSequence : public ConnectivityFixture {
protected:
    std::shared_ptr<MediaProvider> provider;

    // Actions: "start wifi|cell|none" (server and its interface set, first report), "bare ..."
    // (the same without a server interface), "wifi", "cell", "none" (reports), "force 0|1",
    // "cellular 0|1", "address" (addresses changed), "ping ok", "ping fail <domain> <code>"
    // (the server's one address answers), "retry=0|1", "retryIfNeeded=0|1".
    void perform(const std::string& action) {
        // Splits at blanks: "force 1" gives the verb "force" and the argument "1", while "retry=1"
        // has no blank and stays whole in the verb with an empty argument.
        std::istringstream in(action);
        std::string verb, arg;
        in >> verb >> arg;
        // Any word other than "wifi" and "cell" reads as not reachable, so a misspelt argument to
        // "start" is not caught here.
        auto status = [](const std::string& word) {
            return word == "wifi" ? NetworkStatus::ReachableViaWiFi
                   : word == "cell" ? NetworkStatus::ReachableViaWWAN
                                    : NetworkStatus::NotReachable;
        };
        if (verb == "start") {
            // The status is scripted before the server is set, so the first report already carries
            // it: "start cell" is heard as R:0>4.
            script->setStatus("nas.local", status(arg));
            provider = serverWithInterface("http://nas.local:4040/");
        } else if (verb == "bare") {
            script->setStatus("nas.local", status(arg));
            manager->setMediaProvider(server({"http://nas.local:4040/"}));
        } else if (verb == "wifi" || verb == "cell" || verb == "none") {
            // Only the script changes; the manager hears of it through its watch on nas.local, so
            // one of the start actions must have come first.
            script->setStatus("nas.local", status(verb));
        } else if (verb == "force") {
            manager->setForcedOfflineMode(arg == "1");
        } else if (verb == "cellular") {
            manager->setEnableUseOverCellularConnection(arg == "1");
        } else if (verb == "address") {
            manager->mediaProviderDidChangeAddress();
        } else if (verb == "ping" && arg == "ok") {
            // No error means that the ping succeeded.
            harvester->answer(std::nullopt);
        } else if (verb == "ping" && arg == "fail") {
            // The stream still holds the rest of the action: "ping fail NSURLErrorDomain -1004"
            // leaves the domain and then the signed code to read.
            std::string domain;
            long long code = 0;
            in >> domain >> code;
            harvester->answer(platform::Error(domain, code));
        } else if (verb.rfind("retry=", 0) == 0) {
            // The digit is the expected return value and not an input: 1 when a probe was begun, 0
            // when the call declined.
            EXPECT_EQ(manager->retryServerConnection(), verb.back() == '1');
        } else if (verb.rfind("retryIfNeeded=", 0) == 0) {
            EXPECT_EQ(manager->retryServerConnectionIfNeeded(), verb.back() == '1');
        } else {
            // FAIL returns from perform at once, which GoogleTest permits only in a function
            // returning void.
            FAIL() << "unknown action " << action;
        }
        // Reports and their consequences arrive on a turn of the run loop. Without this turn, the
        // calls of one step would be counted against the next.
        pump();
    }

    // A mismatch does not stop the play, so one early failure can bring further ones in later
    // steps; look at the first trace first.
    void play(const Scenario& scenario) {
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE(scenario.name + ": " + step.action);
            perform(step.action);
            // take empties the record as it returns it, so each step is compared with its own
            // calls only.
            EXPECT_EQ(delegate->take(), step.calls);
            EXPECT_EQ(manager->connectionStatus(), step.connection);
            // Compared by name, so that a mismatch prints readable statuses instead of numbers.
            EXPECT_EQ(serverStatusString(manager->serverStatus()), serverStatusString(step.server));
            EXPECT_EQ(manager->offlineMode(), step.offline);
        }
    }
};

const char* const kUrl = platform::net::kUrlErrorDomain;

// In the calls, R is reachability, C connection status, O offline mode and S server status. R and
// C give old>new: 0 unknown, 1 not reachable, 2 forced offline, 3 Wi-Fi, 4 cellular. A changed
// path tells R, O, C, S in that order, leaving out what did not change, while a ping's answer
// tells S before O. "force 1" on Wi-Fi tells O:1, C:3>2, S:Offline and no R, as the path
// underneath is the same. A retry after a failure stays offline while resolving, and only the good
// ping brings O:0.
const std::vector<Scenario> kScenarios = {
    {"wifi probe, network lost and found, probe fails then a retry succeeds",
     {
         {"start wifi", {"R:0>3", "O:0", "C:0>3", "S:Resolving"}, ConnectionStatusWiFi, ServerStatusResolving, false},
         {"ping ok", {"S:Online"}, ConnectionStatusWiFi, ServerStatusOnline, false},
         {"wifi", {}, ConnectionStatusWiFi, ServerStatusOnline, false},
         {"none", {"R:3>1", "O:1", "C:3>1", "S:Offline"}, ConnectionStatusNotReachable, ServerStatusOffline, true},
         {"wifi", {"R:1>3", "O:0", "C:1>3", "S:Resolving"}, ConnectionStatusWiFi, ServerStatusResolving, false},
         {"ping fail NSURLErrorDomain -1004", {"S:Offline", "O:1"}, ConnectionStatusWiFi, ServerStatusOffline, true},
         {"retryIfNeeded=1", {"S:Resolving"}, ConnectionStatusWiFi, ServerStatusResolving, true},
         {"ping ok", {"S:Online", "O:0"}, ConnectionStatusWiFi, ServerStatusOnline, false},
         {"retryIfNeeded=0", {}, ConnectionStatusWiFi, ServerStatusOnline, false},
         {"retry=1", {"S:Resolving"}, ConnectionStatusWiFi, ServerStatusResolving, false},
     }},
    {"cellular held back until Wi-Fi comes",
     {
         {"start cell", {"R:0>4", "O:0", "C:0>4", "S:OfflineDueToConnectionType"}, ConnectionStatusCellular,
          ServerStatusOfflineDueToConnectionType, false},
         {"retryIfNeeded=0", {}, ConnectionStatusCellular, ServerStatusOfflineDueToConnectionType, false},
         {"wifi", {"R:4>3", "C:4>3", "S:Resolving"}, ConnectionStatusWiFi, ServerStatusResolving, false},
         {"ping ok", {"S:Online"}, ConnectionStatusWiFi, ServerStatusOnline, false},
         // Online stays online when the path changes kind; only leaving the network takes it down.
         {"cell", {"R:3>4", "C:3>4"}, ConnectionStatusCellular, ServerStatusOnline, false},
     }},
    {"cellular held back until the user allows it; a login failure keeps the mode online",
     {
         {"start cell", {"R:0>4", "O:0", "C:0>4", "S:OfflineDueToConnectionType"}, ConnectionStatusCellular,
          ServerStatusOfflineDueToConnectionType, false},
         {"retry=1", {"S:Resolving"}, ConnectionStatusCellular, ServerStatusResolving, false},
         {"cellular 1", {}, ConnectionStatusCellular, ServerStatusResolving, false},
         {"none", {"R:4>1", "O:1", "C:4>1", "S:Offline"}, ConnectionStatusNotReachable, ServerStatusOffline, true},
         {"cell", {"R:1>4", "O:0", "C:1>4", "S:Resolving"}, ConnectionStatusCellular, ServerStatusResolving, false},
         {"ping fail MediaHarvesterError 40", {"S:AuthFailure"}, ConnectionStatusCellular, ServerStatusAuthFailure,
          false},
     }},
    {"switching cellular on while held back probes at once",
     {
         {"start cell", {"R:0>4", "O:0", "C:0>4", "S:OfflineDueToConnectionType"}, ConnectionStatusCellular,
          ServerStatusOfflineDueToConnectionType, false},
         {"cellular 0", {}, ConnectionStatusCellular, ServerStatusOfflineDueToConnectionType, false},
         {"cellular 1", {"S:Resolving"}, ConnectionStatusCellular, ServerStatusResolving, false},
         {"ping ok", {"S:Online"}, ConnectionStatusCellular, ServerStatusOnline, false},
     }},
    {"forced offline overrides reachability and survives an address change",
     {
         {"start wifi", {"R:0>3", "O:0", "C:0>3", "S:Resolving"}, ConnectionStatusWiFi, ServerStatusResolving, false},
         {"ping ok", {"S:Online"}, ConnectionStatusWiFi, ServerStatusOnline, false},
         {"force 1", {"O:1", "C:3>2", "S:Offline"}, ConnectionStatusForcedOffline, ServerStatusOffline, true},
         {"force 1", {}, ConnectionStatusForcedOffline, ServerStatusOffline, true},
         {"cell", {"R:3>4"}, ConnectionStatusForcedOffline, ServerStatusOffline, true},
         {"address", {"O:1", "C:0>2", "S:Offline", "R:0>4"}, ConnectionStatusForcedOffline, ServerStatusOffline,
          true},
         {"force 0", {"O:0", "C:2>4", "S:OfflineDueToConnectionType"}, ConnectionStatusCellular,
          ServerStatusOfflineDueToConnectionType, false},
     }},
    {"an address change starts over without telling, then the first report resolves again",
     {
         {"start wifi", {"R:0>3", "O:0", "C:0>3", "S:Resolving"}, ConnectionStatusWiFi, ServerStatusResolving, false},
         {"ping ok", {"S:Online"}, ConnectionStatusWiFi, ServerStatusOnline, false},
         {"address", {"R:0>3", "O:0", "C:0>3", "S:Resolving"}, ConnectionStatusWiFi, ServerStatusResolving, false},
     }},
    {"unknown failures take the mode offline, version failures do not",
     {
         {"start wifi", {"R:0>3", "O:0", "C:0>3", "S:Resolving"}, ConnectionStatusWiFi, ServerStatusResolving, false},
         {"ping fail MediaHarvesterError 30", {"S:ServerMustUpgrade"}, ConnectionStatusWiFi,
          ServerStatusServerMustUpgrade, false},
         {"retry=1", {"S:Resolving"}, ConnectionStatusWiFi, ServerStatusResolving, false},
         {"ping fail MediaHarvesterError 70", {"S:UnknownError", "O:1"}, ConnectionStatusWiFi,
          ServerStatusUnknownError, true},
         {"retry=1", {"S:Resolving"}, ConnectionStatusWiFi, ServerStatusResolving, true},
         {"ping fail NSURLErrorDomain -1202", {"S:AuthFailureSSL"}, ConnectionStatusWiFi, ServerStatusAuthFailureSSL,
          true},
         {"retry=1", {"S:Resolving"}, ConnectionStatusWiFi, ServerStatusResolving, true},
         {"ping ok", {"S:Online", "O:0"}, ConnectionStatusWiFi, ServerStatusOnline, false},
     }},
    {"without a server interface a due probe means offline",
     {
         {"bare wifi", {"R:0>3", "O:0", "C:0>3", "S:Offline"}, ConnectionStatusWiFi, ServerStatusOffline, false},
         {"retry=0", {}, ConnectionStatusWiFi, ServerStatusOffline, false},
         {"retryIfNeeded=0", {}, ConnectionStatusWiFi, ServerStatusOffline, false},
     }},
};

}  // namespace

// Adds the table parameter to the shared fixture in a class of its own, so that the plain test
// below can use the fixture without a parameter.
class ServerStatusScenario : public ServerStatusSequence, public ::testing::WithParamInterface<Scenario> {};

// Each table entry runs as a separate test with its own fixture, so no state passes from one
// scenario to another.
TEST_P(ServerStatusScenario, ScriptedReportsSwitchesAndProbes) { play(GetParam()); }

// Registers one test for each entry of kScenarios; a new entry in the table needs no change here.
INSTANTIATE_TEST_SUITE_P(Table, ServerStatusScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and the scenario names have blanks and commas. The index
                             // serves instead, counted from 0, so reordering the table renames the
                             // tests.
                             return "Scenario" + std::to_string(info.index);
                         });

// A server none of whose addresses names a host is listened to nowhere and reported not
// reachable, so offline, on the next turn: a watch that cannot start never leaves its owner
// waiting for a status that would not come.
TEST_F(ServerStatusSequence, ANewManagerIsUndecidedAndAServerWithoutAHostIsReportedUnreachable) {
    EXPECT_EQ(manager->connectionStatus(), ConnectionStatusUnknown);
    EXPECT_EQ(manager->serverStatus(), ServerStatusUnknown);
    EXPECT_EQ(manager->internalOfflineMode(), InternalOfflineModeUndecided);
    // Undecided reads as offline to callers: before the first report the manager does not claim to
    // be online.
    EXPECT_TRUE(manager->offlineMode());
    EXPECT_FALSE(manager->retryServerConnection()) << "no server record, no interface";

    for (const char* address : {"just words", "localhost:34973", "http://", ""}) {
        SCOPED_TRACE(address);
        // Takes the manager back to unknown and throws away what was told, so every round begins
        // at 0 and can expect the same R:0>1.
        manager->setMediaProvider(nullptr);
        pump();
        delegate->take();
        serverWithInterface(address);
        EXPECT_EQ(delegate->take(), std::vector<std::string>{}) << "nothing is told from within the change";
        // Every host is scripted as reachable, so the not reachable status below can only come
        // from the lack of a host to watch.
        script->setAllStatuses(NetworkStatus::ReachableViaWiFi);
        pump();
        EXPECT_TRUE(manager->reachabilityHosts().empty());
        EXPECT_EQ(manager->connectionStatus(), ConnectionStatusNotReachable);
        EXPECT_EQ(manager->serverStatus(), ServerStatusOffline);
        // The same order as for a lost network, only starting from unknown, so a delegate needs no
        // special case for a bad address.
        EXPECT_EQ(delegate->take(), (std::vector<std::string>{"R:0>1", "O:1", "C:0>1", "S:Offline"}));
        // The server interface is there and could be asked, yet with no reachable path no probe is
        // started.
        EXPECT_EQ(harvester->pings, 0);
    }
    // Replaced before the turn came: only the addresses in force count, and no record, no report.
    serverWithInterface("just words");
    // The not reachable report for "just words" is still pending at this point and must not be
    // applied to the new server, whose Wi-Fi status comes from the script set in the loop.
    manager->setMediaProvider(server({"https://music.example.org/"}));
    pump();
    EXPECT_EQ(manager->connectionStatus(), ConnectionStatusWiFi);
    // Here the record is gone before the pending report is due, so the status must stay unknown
    // instead of turning offline.
    manager->setMediaProvider(server({"no host"}));
    manager->setMediaProvider(nullptr);
    pump();
    EXPECT_EQ(manager->serverStatus(), ServerStatusUnknown);
    // Forced offline stays in force.
    manager->setForcedOfflineMode(true);
    manager->setMediaProvider(server({"no host"}));
    pump();
    EXPECT_EQ(manager->connectionStatus(), ConnectionStatusForcedOffline);
    // The forced mode covers the connection status only; reachability keeps following the server
    // underneath, ready for when the switch is turned off.
    EXPECT_EQ(manager->reachabilityStatus(), ConnectionStatusNotReachable);
    manager->setForcedOfflineMode(false);
    delegate->take();

    manager->setMediaProvider(server({"https://[::1]:4443/music/"}));
    // The watched host is the URL without scheme, port and path, and an IPv6 address keeps its
    // brackets.
    EXPECT_EQ(manager->reachabilityHosts(), std::vector<std::string>{"[::1]"});
    manager->setMediaProvider(server({"https://music.example.org/"}));
    EXPECT_EQ(manager->reachabilityHosts(), std::vector<std::string>{"music.example.org"});
    EXPECT_EQ(script->watchCount("[::1]"), 0u) << "the old host is let go";
    EXPECT_EQ(script->watchCount("music.example.org"), 1u);
    // The manager must end its watch when it is destroyed. The script outlives it, so the count
    // can still be read afterwards.
    manager.reset();
    EXPECT_EQ(script->watchCount("music.example.org"), 0u);
}
