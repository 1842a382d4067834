// A self-signed server end to end: the real connectivity manager and server client probe a
// loopback HTTPS server, the app asks about the certificate in a sheet that shows its
// fingerprint, the driver accepts, and exactly that certificate is trusted from then on.

#include "ServerFixture.h"

#include <filesystem>

#include "Application/ServerConnectivityErrorHandler.h"
#include "Connectivity/ServerConnectivityManager.h"
#include "Model/objects/MediaProviderAddress.h"
#include "platform/net/Reachability.h"
#include "platform/net/ScriptedReachability.h"
#include "platform/net/TlsTrust.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/TestCertificates.h"

namespace tonaric::test {
namespace {

using platform::net::NetworkStatus;
using testsupport::FakeSubsonicServer;

// Serves twice: as the expected sheet title and as the title that picks which alert the driver
// answers, so an answer cannot land on some other alert.
const std::string kUntrustedTitle = "Server SSL certificate untrusted.\nAllow in-secure certificates?";

// Builds options that make the fake server speak TLS with the given certificate and key files.
// Both servers in the test are set up through here, so they differ in nothing but the certificate.
FakeSubsonicServer::Options certificateQuestionServer(const testsupport::TestCertificate& cert) {
    FakeSubsonicServer::Options options;
    options.tls = testsupport::FakeHttpServer::Tls{cert.certPath, cert.keyPath};
    return options;
}

class CertificateQuestion : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        // The main screens as the app shows them: a tab bar presented over the start screen.
        auto tabs = std::make_shared<platform::ui::TabBarController>();
        tabs->setViewControllers({std::make_shared<platform::ui::NavigationController>(
            std::make_shared<platform::ui::ViewController>())});
        // A false result is what success looks like here, so a refused presentation ends the
        // setup. settle() then lets it finish before a test looks for the screen on top.
        ASSERT_FALSE(kit.root()->present(tabs, false));
        kit.driver().settle();
    }

    // The sheet on screen once the probe has ended in one.
    std::shared_ptr<platform::ui::AlertController> awaitSheet() {
        std::shared_ptr<platform::ui::AlertController> sheet;
        // The handler can hold a sheet before it is on screen, so the wait also asks for a
        // presenting controller. After a timeout the last value seen is returned, possibly null,
        // which is why callers assert it before use.
        EXPECT_TRUE(pump([&] {
            sheet = state->serverConnectivityErrorDelegate()->presentedActionSheet();
            return sheet && sheet->presentingViewController();
        })) << "no sheet came";
        return sheet;
    }

    bool awaitStatus(ServerStatus status) {
        return pump([&] { return state->serverConnectivityManager()->serverStatus() == status; });
    }

    platform::ui::KitHarness kit;
    // Initialised when the fixture is constructed, before SetUp runs, so TONARIC_HOME has to be
    // set by then.
    testsupport::TestPki pki{(std::filesystem::path(std::getenv("TONARIC_HOME")) / "pki").string()};
    std::shared_ptr<ApplicationState> state;
};

TEST_F(CertificateQuestion, AcceptingPinsThePresentedCertificateAndAnotherIsRefusedLater) {
    auto cert = pki.selfSigned("nas", {}, {"127.0.0.1"});
    // The expected key hash is worked out from the PEM text, independently of the handshake, so a
    // match shows that the sheet and the pin describe the certificate the server really holds.
    const std::string key = platform::net::publicKeySha256FromPem(cert.certPem);
    FakeSubsonicServer fake(certificateQuestionServer(cert));
    auto server = addServer("NAS", fake.address(), "admin", true);
    server->setSecretStore(std::make_shared<platform::MemorySecretStore>());
    server->setPassword("sesame");
    ASSERT_TRUE(save());
    auto script = std::make_shared<platform::net::ScriptedReachability>();
    script->setStatus("127.0.0.1", NetworkStatus::ReachableViaWiFi);
    state = start();
    state->useServerConnectivityManager(std::make_shared<platform::net::Reachability>(script));
    ASSERT_EQ(state->loadSelectedMediaProvider(), server);

    auto sheet = awaitSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->alertTitle().value_or(""), kUntrustedTitle);
    const std::string fingerprint = ServerConnectivityErrorHandler::formattedFingerprint(key);
    EXPECT_NE(sheet->message().value_or("").find(fingerprint), std::string::npos)
        << "the sheet shows the presented certificate's fingerprint: " << sheet->message().value_or("");
    EXPECT_TRUE(fake.requests("ping").empty()) << "nothing reached the untrusted server";
    EXPECT_TRUE(server->pinnedCertificateKeySha256().empty());

    // Earlier setup has saved as well, so the count is taken here and later compared for growth,
    // not for an exact number.
    const int savesBefore = saves;
    ASSERT_TRUE(kit.driver().answerAlert("Use insecure certificate", kUntrustedTitle));
    // The answer leads to a save and a new probe, neither of them finished when the tap returns,
    // so the pin is checked after Online is reached.
    ASSERT_TRUE(awaitStatus(ServerStatusOnline));
    EXPECT_EQ(server->pinnedCertificateKeySha256(), key);
    EXPECT_TRUE(server->allowSelfSignedCertValue());
    EXPECT_GT(saves, savesBefore) << "the pin is saved with the record";
    EXPECT_FALSE(fake.requests("ping").empty());
    EXPECT_TRUE(kit.driver().alertTitles().empty());

    // The server now shows another certificate: refused, and the user is told it changed.
    auto other = pki.selfSigned("impostor", {}, {"127.0.0.1"});
    FakeSubsonicServer impostor(certificateQuestionServer(other));
    server->addressObject()->setAddress(impostor.address());
    state->serverConnectivityManager()->retryServerConnection();
    sheet = awaitSheet();
    ASSERT_TRUE(sheet);
    const std::string message = sheet->message().value_or("");
    EXPECT_NE(message.find("not the certificate you accepted before"), std::string::npos) << message;
    EXPECT_NE(message.find(ServerConnectivityErrorHandler::formattedFingerprint(
                  platform::net::publicKeySha256FromPem(other.certPem))),
              std::string::npos)
        << message;
    EXPECT_TRUE(impostor.requests().empty()) << "no request reached the other certificate's server";
    ASSERT_TRUE(kit.driver().answerAlert("No", kUntrustedTitle));
    EXPECT_EQ(server->pinnedCertificateKeySha256(), key) << "declining keeps the accepted certificate";
    // Declining starts no new probe: the status is read at once, without pumping, and is still the
    // SSL failure.
    EXPECT_EQ(state->serverConnectivityManager()->serverStatus(), ServerStatusAuthFailureSSL);
}

}  // namespace
}  // namespace tonaric::test
