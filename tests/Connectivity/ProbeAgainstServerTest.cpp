// The probe end to end: a ping through the Subsonic server interface to a loopback server, with its
// logins and certificates.

#include "ConnectivityFixture.h"

#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/net/HttpClient.h"
#include "platform/net/TlsTrust.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/TestCertificates.h"

using namespace tonaric;
using namespace tonaric::test;
using platform::net::NetworkStatus;
using testsupport::FakeSubsonicServer;

namespace {

class ProbeAgainstServer : public ConnectivityFixture {
protected:
    // An empty pinnedKey stands for a login without a pin; probe derives the self-signed switch
    // from it.
    struct Login {
        std::string user, password, pinnedKey;
    };
    static Login login(const std::string& user, const std::string& password) { return {user, password, ""}; }

    // Probes the server over Wi-Fi; the server statuses the delegate heard.
    std::vector<std::string> probe(const std::string& address, const Login& login) {
        script->setStatus("127.0.0.1", NetworkStatus::ReachableViaWiFi);
        auto provider = server({address});
        provider->setSecretStore(std::make_shared<platform::MemorySecretStore>());
        provider->setUsername(login.user);
        provider->setPassword(login.password);
        // Self-signed certificates are allowed exactly when a key is pinned, so a login without a
        // pin meets ordinary certificate checking.
        provider->setAllowSelfSignedCertValue(!login.pinnedKey.empty());
        if (!login.pinnedKey.empty()) provider->setPinnedCertificateKeySha256(login.pinnedKey);
        // The harvester goes in before the provider, because a probe that falls due without a
        // server interface counts as offline.
        manager->setMediaHarvester(MediaHarvesterSubsonic::create(provider, std::make_shared<platform::net::HttpClient>()));
        manager->setMediaProvider(provider);
        // Unknown precedes the first report and Resolving means the ping is still out; any other
        // status, failures included, ends the wait.
        bool ended = platform::RunLoop::main().runUntil([&] {
            return manager->serverStatus() != ServerStatusUnknown && manager->serverStatus() != ServerStatusResolving;
        });
        EXPECT_TRUE(ended);
        std::vector<std::string> statuses;
        // Keeps only the server status calls: "S:Online" becomes "Online", while the R, O and C
        // calls are dropped.
        for (const auto& call : delegate->take())
            if (call.rfind("S:", 0) == 0) statuses.push_back(call.substr(2));
        return statuses;
    }


    using Statuses = std::vector<std::string>;
};

}  // namespace

TEST_F(ProbeAgainstServer, RightAndWrongCredentials) {
    FakeSubsonicServer fake;
    EXPECT_EQ(probe(fake.address(), login("admin", "sesame")), (Statuses{"Resolving", "Online"}));
    EXPECT_FALSE(manager->offlineMode());
    EXPECT_FALSE(fake.requests("ping").empty());

    // probe stops waiting at the first decided status, so one left over from the first login could
    // end the second wait before its ping.
    delegate->take();
    SetUp();
    EXPECT_EQ(probe(fake.address(), login("admin", "wrong")), (Statuses{"Resolving", "AuthFailure"}));
    EXPECT_FALSE(manager->offlineMode()) << "a login failure leaves the path's mode";
}

TEST_F(ProbeAgainstServer, AnUntrustedCertificateFailsUntilItsKeyIsPinned) {
    testsupport::TestPki pki((std::filesystem::path(std::getenv("TONARIC_HOME")) / "pki").string());
    auto cert = pki.selfSigned("nas", {}, {"127.0.0.1"});
    FakeSubsonicServer::Options options;
    options.tls = testsupport::FakeHttpServer::Tls{cert.certPath, cert.keyPath};
    FakeSubsonicServer fake(options);
    // Over plain http there would be no certificate to refuse, so the test stops here if the fake
    // did not come up with TLS.
    ASSERT_EQ(fake.address().rfind("https://", 0), 0u);

    EXPECT_EQ(probe(fake.address(), login("admin", "sesame")), (Statuses{"Resolving", "AuthFailureSSL"}));
    EXPECT_TRUE(fake.requests("ping").empty()) << "nothing may reach an untrusted server";
    // Both hashes have the same form, so the presented key can be pinned as it is.
    EXPECT_EQ(manager->presentedCertificateKeySha256(), platform::net::publicKeySha256FromPem(cert.certPem))
        << "the refused certificate's key is known for the question to the user";

    SetUp();
    Login pinned = login("admin", "sesame");
    pinned.pinnedKey = platform::net::publicKeySha256FromPem(cert.certPem);
    EXPECT_EQ(probe(fake.address(), pinned), (Statuses{"Resolving", "Online"}));
}

TEST_F(ProbeAgainstServer, NoServerListeningIsOffline) {
    std::string address;
    {
        // The fake lives only inside this block: its address stays well formed, but by the time of
        // the probe nobody listens on that port.
        FakeSubsonicServer gone;
        address = gone.address();
    }
    EXPECT_EQ(probe(address, login("admin", "sesame")), (Statuses{"Resolving", "Offline"}));
    // The path is still Wi-Fi here; it is the failed ping that takes the mode offline, which a
    // refused login does not do.
    EXPECT_TRUE(manager->offlineMode());
}
