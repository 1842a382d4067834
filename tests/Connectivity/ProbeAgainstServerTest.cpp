// The probe end to end: a ping through the Subsonic client to a loopback server, with its
// logins and certificates.

#include "ConnectivityFixture.h"

#include "Model/server/SubsonicClient.h"
#include "platform/net/HttpClient.h"
#include "platform/net/TlsTrust.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/TestCertificates.h"

using namespace tonaric;
using namespace tonaric::test;
using platform::net::NetworkStatus;
using testsupport::FakeSubsonicServer;

namespace {

// A server interface whose ping goes through the Subsonic client to the address being pinged.
class SubsonicPingHarvester : public MediaHarvesterBase {
public:
    SubsonicPingHarvester(std::shared_ptr<MediaProvider> provider, SubsonicServerSettings settings)
        : MediaHarvesterBase(std::move(provider)),
          client_(std::make_shared<SubsonicClient>(std::make_shared<platform::net::HttpClient>(), settings)) {}

protected:
    void impl_ping(HookSuccess ok, HookFailure fail) override {
        client_->ping(
            pingAddress()->address(), [ok](SubsonicClient&, const platform::Value& reply) { ok(reply); },
            [fail](SubsonicClient&, const platform::Error& error) { fail(error); });
    }

private:
    std::shared_ptr<SubsonicClient> client_;
};

class ProbeAgainstServer : public ConnectivityFixture {
protected:
    // Probes the server over Wi-Fi; the server statuses the delegate heard.
    std::vector<std::string> probe(const std::string& address, SubsonicServerSettings settings) {
        script->setStatus("127.0.0.1", NetworkStatus::ReachableViaWiFi);
        auto provider = server({address});
        settings.address = address;
        manager->setMediaHarvester(std::make_shared<SubsonicPingHarvester>(provider, settings));
        manager->setMediaProvider(provider);
        bool ended = platform::RunLoop::main().runUntil([&] {
            return manager->serverStatus() != ServerStatusUnknown && manager->serverStatus() != ServerStatusResolving;
        });
        EXPECT_TRUE(ended);
        std::vector<std::string> statuses;
        for (const auto& call : delegate->take())
            if (call.rfind("S:", 0) == 0) statuses.push_back(call.substr(2));
        return statuses;
    }

    static SubsonicServerSettings login(const std::string& user, const std::string& password) {
        SubsonicServerSettings s;
        s.username = user;
        s.password = password;
        return s;
    }

    using Statuses = std::vector<std::string>;
};

}  // namespace

TEST_F(ProbeAgainstServer, RightAndWrongCredentials) {
    FakeSubsonicServer fake;
    EXPECT_EQ(probe(fake.address(), login("admin", "sesame")), (Statuses{"Resolving", "Online"}));
    EXPECT_FALSE(manager->offlineMode());
    EXPECT_FALSE(fake.requests("ping").empty());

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
    ASSERT_EQ(fake.address().rfind("https://", 0), 0u);

    EXPECT_EQ(probe(fake.address(), login("admin", "sesame")), (Statuses{"Resolving", "AuthFailureSSL"}));
    EXPECT_TRUE(fake.requests("ping").empty()) << "nothing may reach an untrusted server";

    SetUp();
    SubsonicServerSettings pinned = login("admin", "sesame");
    pinned.pinnedCertificateKeySha256 = platform::net::publicKeySha256FromPem(cert.certPem);
    EXPECT_EQ(probe(fake.address(), pinned), (Statuses{"Resolving", "Online"}));
}

TEST_F(ProbeAgainstServer, NoServerListeningIsOffline) {
    std::string address;
    {
        FakeSubsonicServer gone;
        address = gone.address();
    }
    EXPECT_EQ(probe(address, login("admin", "sesame")), (Statuses{"Resolving", "Offline"}));
    EXPECT_TRUE(manager->offlineMode());
}
