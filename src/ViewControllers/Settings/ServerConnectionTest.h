#pragma once
// Tests connection settings before anything is stored: a draft server record in a child of
// the main context (never saved; its passwords in memory only), probed by a connectivity
// manager and a server client of the test's own. The outcome is reported once per run, within
// 180 s however slowly the server answers (then as a server not found); accepting the
// certificate the server presented pins exactly its key on the draft and runs the test again.
// A test dropped (or replaced) reports nothing more.
//
// A test of DraftLife::PerTest drafts anew at each start and drops the draft with its outcome
// (but for an untrusted certificate). One of DraftLife::Kept keeps a single draft from start
// to start, each start writing the new settings into it, until `takeDraft` hands it over to
// be saved (or `cancel` drops it); its failures end the run but keep the draft.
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
    // How long a run waits for the server: the requests' own time-out, as a bound on the whole
    // run, so that a server that answers a byte now and then still gets an answer shown.
    static constexpr double kTestSeconds = 180;

    struct Settings {
        std::string address;  // with its final "/"
        std::string name, username, password;
        bool allowSelfSignedCertificate = false;
        bool tokenAuth = true;
        // Basic authentication in front of the server; without a user name and password of its
        // own it sends the server's.
        bool httpBasicAuth = false;
        std::string httpBasicUsername, httpBasicPassword;
        std::string pinnedCertificateKeySha256;  // a key accepted before, or ""
        // A certificate that does not validate is put to the user (UntrustedCertificate) even
        // while self-signed certificates are not allowed.
        bool askAboutAnyUntrustedCertificate = false;
    };
    enum class DraftLife { PerTest, Kept };
    struct Draft {
        std::shared_ptr<platform::ManagedObjectContext> context;  // a child of the main context
        MediaProvider::Ptr record;
    };
    enum class Outcome { Online, Failed, UntrustedCertificate };
    // The outcome and, for a failure, the message that names its cause.
    using Report = std::function<void(Outcome, const std::string& message)>;

    explicit ServerConnectionTest(ServerStatusServicesPtr services, DraftLife life = DraftLife::PerTest);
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
    // Ends the test and hands over its draft, to be saved by the caller (empty when none).
    Draft takeDraft();

    // What the last outcome came from, for the report to look at: the server status that
    // ended the run, and whether the server, as the run came to know it, takes token
    // authentication.
    ServerStatus lastStatus() const { return lastStatus_; }
    // The API level the server reported in the last run ("" when it reported none): the
    // draft keeps it in memory only, so whoever stores the settings stores it with them.
    const std::string& serverApiLevel() const { return serverApiLevel_; }
    bool serverTakesTokenAuth() const { return serverTakesTokenAuth_; }
    // The running test's connectivity manager (null when none runs).
    const std::shared_ptr<ServerConnectivityManager>& manager() const { return manager_; }

    // The manager's report of a new server status (public for the tests).
    void serverStatusChanged(ServerStatus to);
    // The draft record being tested, while a test runs.
    const MediaProvider::Ptr& draft() const { return draft_; }

private:
    class ManagerDelegate;
    bool run();
    bool makeDraft();
    void dropManager();
    void dropRun();
    void finish(Outcome outcome, const std::string& message);
    // The run's bound passed without an answer.
    void deadlinePassed();
    static constexpr const char* kDeadlineSelector = "serverTestDeadline";

    ServerStatusServicesPtr services_;
    DraftLife life_;
    Settings settings_;
    ServerStatus lastStatus_ = ServerStatusUnknown;
    std::string serverApiLevel_;
    bool serverTakesTokenAuth_ = false;
    Report report_;
    std::shared_ptr<platform::ManagedObjectContext> draftContext_;
    MediaProvider::Ptr draft_;
    std::shared_ptr<platform::SecretStore> draftPasswords_;
    std::shared_ptr<ServerConnectivityManager> manager_;
    std::shared_ptr<MediaHarvesterBase> client_;
};

}  // namespace tonaric
