// Errors the server interface reports, redirects, and the insecure-certificate switch.

#include "ConnectivityFixture.h"

#include "Model/server/SubsonicResponse.h"
#include "platform/net/UrlError.h"

using namespace tonaric;
using namespace tonaric::test;
using platform::net::NetworkStatus;

namespace {

// Starts each test from a known state: the server online, its probe answered and the delegate's
// record empty. Tests then drive the manager through the scripted harvester and the scripted
// network path.
class ErrorsAndRedirects : public ConnectivityFixture {
protected:
    std::shared_ptr<MediaProvider> provider;

    // Online on the given path, the probe answered.
    void online(NetworkStatus path) {
        // Allowed up front so that a cellular path doesn't take the server offline, here or when a
        // test switches paths later.
        manager->setEnableUseOverCellularConnection(true);
        script->setStatus("nas.local", path);
        provider = serverWithInterface("http://nas.local:4040/");
        // Runs the work queued on the main run loop; after it a ping must be waiting, or answer()
        // fails.
        pump();
        harvester->answer(std::nullopt);
        ASSERT_EQ(manager->serverStatus(), ServerStatusOnline);
        // Drops the calls made on the way online, so tests compare only their own.
        delegate->take();
    }
};

struct ErrorCase {
    const char* domain;
    long long code;
    ServerStatus probe;     // as the probe maps it (no change: Online)
    ServerStatus reported;  // as a single request's report maps it
};

const char* const MH = kMediaHarvesterErrorDomain;
const char* const URL = platform::net::kUrlErrorDomain;

// The two columns differ only for codes 50 and 70. Online in a column means that the error leaves
// the status as it was, so the expected value depends on the status before it.
const ErrorCase kErrors[] = {
    {MH, 0, ServerStatusUnknownError, ServerStatusUnknownError},
    {MH, 10, ServerStatusUnknownError, ServerStatusUnknownError},
    {MH, 20, ServerStatusClientMustUpgrade, ServerStatusClientMustUpgrade},
    {MH, 30, ServerStatusServerMustUpgrade, ServerStatusServerMustUpgrade},
    {MH, 40, ServerStatusAuthFailure, ServerStatusAuthFailure},
    {MH, 41, ServerStatusAuthFailureTokenAuthUnsupported, ServerStatusAuthFailureTokenAuthUnsupported},
    // One missing or forbidden item says nothing about the server.
    {MH, 50, ServerStatusUnknownError, ServerStatusOnline},
    {MH, 70, ServerStatusUnknownError, ServerStatusOnline},
    {MH, 60, ServerStatusExpiredServerLicense, ServerStatusExpiredServerLicense},
    {MH, 1000, ServerStatusServerNotFound, ServerStatusServerNotFound},
    {MH, 1001, ServerStatusOnline, ServerStatusOnline},
    {MH, 3328, ServerStatusOnline, ServerStatusOnline},
    {URL, -1202, ServerStatusAuthFailureSSL, ServerStatusAuthFailureSSL},
    {URL, -1203, ServerStatusAuthFailureSSL, ServerStatusAuthFailureSSL},
    {URL, -1012, ServerStatusAuthFailureSSL, ServerStatusAuthFailureSSL},
    {URL, -1001, ServerStatusOffline, ServerStatusOffline},
    {URL, -1004, ServerStatusOffline, ServerStatusOffline},
    {URL, -1009, ServerStatusOffline, ServerStatusOffline},
    {URL, -1003, ServerStatusUnknownError, ServerStatusUnknownError},
    {URL, -999, ServerStatusUnknownError, ServerStatusUnknownError},
    {platform::net::kResponseDecodingErrorDomain, 404, ServerStatusOffline, ServerStatusOffline},
    {"NSCocoaErrorDomain", 4, ServerStatusUnknownError, ServerStatusUnknownError},
};

}  // namespace

// Each row goes through three connection attempts: one fails with the error, one succeeds so that
// the same error can be reported from Online, and one restores Online for the next row.
TEST_F(ErrorsAndRedirects, EveryErrorMapsAsTheTableSaysThroughTheProbeAndThroughReports) {
    online(NetworkStatus::ReachableViaWiFi);
    for (const ErrorCase& c : kErrors) {
        SCOPED_TRACE(std::string(c.domain) + " " + std::to_string(c.code));
        platform::Error error(c.domain, c.code);

        ASSERT_TRUE(manager->retryServerConnection());
        harvester->answer(error);
        // The retry has already set Resolving, so an error that changes nothing leaves that
        // status, not Online. Code 1001 is such a row.
        ServerStatus afterProbe = c.probe == ServerStatusOnline ? ServerStatusResolving : c.probe;
        EXPECT_EQ(serverStatusString(manager->serverStatus()), serverStatusString(afterProbe));
        // Only these two outcomes of a probe switch to offline mode; an authentication failure,
        // for example, changes the status but leaves the mode off.
        bool offlineAfter = c.probe == ServerStatusOffline || c.probe == ServerStatusUnknownError;
        EXPECT_EQ(manager->offlineMode(), offlineAfter);

        ASSERT_TRUE(manager->retryServerConnection());  // back online for the reported error
        harvester->answer(std::nullopt);
        ASSERT_EQ(manager->serverStatus(), ServerStatusOnline);
        // Takes the path of an ordinary request's failure, without a ping. An error without effect
        // therefore leaves Online here.
        harvester->reportError(error);
        EXPECT_EQ(serverStatusString(manager->serverStatus()), serverStatusString(c.reported));
        EXPECT_FALSE(manager->offlineMode()) << "a reported error never changes the offline mode";
        ASSERT_TRUE(manager->retryServerConnection());
        harvester->answer(std::nullopt);
    }
}

// Follows one address through Wi-Fi, cellular, no network and forced offline mode. The redirect is
// stored in the LAN or WAN field according to the current connection, and the delegate hears of it
// only when the host is new.
TEST_F(ErrorsAndRedirects, RedirectsAreStoredPerKindOfNetworkAndReportedOncePerHost) {
    online(NetworkStatus::ReachableViaWiFi);
    auto address = provider->addressObject();
    ASSERT_EQ(harvester->activeAddress(), address);
    harvester->handleRedirectToHost(std::string("lan.example"));
    harvester->handleRedirectToHost(std::string("lan.example"));
    // A missing host neither clears the stored redirect nor reaches the delegate.
    manager->registerRedirectToAddress(std::nullopt, *harvester);
    EXPECT_EQ(address->lanRedirectAddress(), "lan.example");
    EXPECT_EQ(address->wanRedirectAddress(), "");
    harvester->handleRedirectToHost(std::string("lan2.example"));
    // Four calls with a host or none give two reports: the repeat and the empty one are silent.
    // The number after "@" is the connection status, 3 on Wi-Fi and 4 on cellular below.
    EXPECT_EQ(delegate->take(), (std::vector<std::string>{"D:lan.example@3", "D:lan2.example@3"}));

    script->setStatus("nas.local", NetworkStatus::ReachableViaWWAN);
    pump();
    // The path change itself makes delegate calls; they are dropped so that the next comparison
    // sees redirects only.
    delegate->take();
    harvester->handleRedirectToHost(std::string("wan.example"));
    EXPECT_EQ(address->wanRedirectAddress(), "wan.example");
    EXPECT_EQ(address->lanRedirectAddress(), "lan2.example");
    EXPECT_EQ(delegate->take(), std::vector<std::string>{"D:wan.example@4"});

    script->setStatus("nas.local", NetworkStatus::NotReachable);
    pump();
    delegate->take();
    // Without a connection there is no kind of network to file the redirect under, so it is
    // ignored.
    harvester->handleRedirectToHost(std::string("elsewhere.example"));
    EXPECT_EQ(delegate->take(), std::vector<std::string>{});
    // Forced offline mode has the same effect even though Wi-Fi is back. The two checks at the end
    // show that neither attempt touched the stored hosts.
    manager->setForcedOfflineMode(true);
    script->setStatus("nas.local", NetworkStatus::ReachableViaWiFi);
    pump();
    delegate->take();
    harvester->handleRedirectToHost(std::string("elsewhere.example"));
    EXPECT_EQ(delegate->take(), std::vector<std::string>{});
    EXPECT_EQ(address->lanRedirectAddress(), "lan2.example");
    EXPECT_EQ(address->wanRedirectAddress(), "wan.example");
}

TEST_F(ErrorsAndRedirects, HooksHoldTheManagerWeaklyAndInsecureCertificatesAreToldOnChangeOnly) {
    // False is already the initial value, so this makes no call; of the four settings only the two
    // real changes are told.
    manager->setAllowInsecureCertificates(false);
    manager->setAllowInsecureCertificates(true);
    manager->setAllowInsecureCertificates(true);
    manager->setAllowInsecureCertificates(false);
    EXPECT_EQ(delegate->take(), (std::vector<std::string>{"I:1", "I:0"}));

    online(NetworkStatus::ReachableViaWiFi);
    // Leaves a ping waiting on purpose, so that its answer can arrive after the manager is gone.
    ASSERT_TRUE(manager->retryServerConnection());
    EXPECT_EQ(delegate->take(), std::vector<std::string>{"S:Resolving"});
    std::weak_ptr<ServerConnectivityManager> weak = manager;
    // The fixture holds the only lasting owner, so the manager must be destroyed here; a hook that
    // captured it strongly would keep it alive.
    manager.reset();
    EXPECT_TRUE(weak.expired()) << "the server interface must not keep the manager alive";
    // Tries all three ways back in: a reported error, a redirect and the pending ping's answer.
    // Each must find the manager gone and do nothing. The fixture still owns the delegate, so a
    // stray call would be recorded.
    harvester->reportError(platform::Error(kMediaHarvesterErrorDomain, 40));
    harvester->handleRedirectToHost("lan.example");
    harvester->answer(platform::Error(kMediaHarvesterErrorDomain, 40));
    EXPECT_EQ(delegate->take(), std::vector<std::string>{});
}

TEST(ServerStatusNames, NamesAndTheFormOfUnknownValues) {
    EXPECT_EQ(serverStatusString(ServerStatusUnknown), "ServerStatusUnknown");
    EXPECT_EQ(serverStatusString(ServerStatusOfflineDueToConnectionType), "ServerStatusOfflineDueToConnectionType");
    EXPECT_EQ(serverStatusString(ServerStatusAuthFailureTokenAuthUnsupported),
              "ServerStatusAuthFailureTokenAuthUnsupported");
    EXPECT_EQ(serverStatusString(ServerStatusOnline), "ServerStatusOnline");
    // A value without a name keeps the "ServerStatus" prefix, which the recording delegate cuts
    // off by length.
    EXPECT_EQ(serverStatusString(13), "ServerStatus=13");
}
