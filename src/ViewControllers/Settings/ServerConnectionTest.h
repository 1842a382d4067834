#pragma once
// Tests connection settings before anything is stored: a draft server record in a child of
// the main context (never saved; its passwords in memory only), probed by a connectivity
// manager and a server client of the test's own. The outcome is reported once per run;
// accepting the certificate the server presented pins exactly its key on the draft and runs
// the test again. A test dropped (or replaced) reports nothing more.
//
// Threads: main thread only; the connectivity manager calls back there.

#include <functional>
#include <memory>
#include <string>

#include "Connectivity/ServerStatus.h"
#include "ViewControllers/Settings/ServerStatusServices.h"

namespace platform {
class SecretStore;
}

namespace tonaric {

class ServerConnectionTest : public std::enable_shared_from_this<ServerConnectionTest> {
public:
    struct Settings {
        std::string address;  // with its final "/"
        std::string name, username, password;
        bool allowSelfSignedCertificate = false;
        bool tokenAuth = true;
        std::string httpBasicUsername, httpBasicPassword;
        std::string pinnedCertificateKeySha256;  // a key accepted before, or ""
    };
    enum class Outcome { Online, Failed, UntrustedCertificate };
    // The outcome and, for a failure, the message that names its cause.
    using Report = std::function<void(Outcome, const std::string& message)>;

    explicit ServerConnectionTest(ServerStatusServicesPtr services);
    ~ServerConnectionTest();

    // Starts a test; false (with the report called with Failed) when it cannot run.
    bool start(Settings settings, Report report);
    // The server's certificate key refused in the last run ("" when none could be read).
    std::string presentedCertificateKeySha256() const;
    // The key accepted in this test (pinned on the draft), or the one it started with.
    const std::string& pinnedCertificateKeySha256() const { return settings_.pinnedCertificateKeySha256; }
    // The user trusts the certificate with this key: pinned, and the test runs again.
    void acceptCertificate(const std::string& publicKeySha256);
    // Ends the test: no report follows.
    void cancel();
    bool isRunning() const { return manager_ != nullptr; }

    // The manager's report of a new server status (public for the tests).
    void serverStatusChanged(ServerStatus to);
    // The draft record being tested, while a test runs.
    const MediaProvider::Ptr& draft() const { return draft_; }

private:
    class ManagerDelegate;
    bool run();
    void dropManager();
    void finish(Outcome outcome, const std::string& message);

    ServerStatusServicesPtr services_;
    Settings settings_;
    Report report_;
    std::shared_ptr<platform::ManagedObjectContext> draftContext_;
    MediaProvider::Ptr draft_;
    std::shared_ptr<platform::SecretStore> draftPasswords_;
    std::shared_ptr<ServerConnectivityManager> manager_;
    std::shared_ptr<MediaHarvesterBase> client_;
};

}  // namespace tonaric
