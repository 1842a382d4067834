/*
 * Probes a server with settings that are not saved yet and turns the answer into an outcome and a
 * message. `start` writes the settings into a draft record and `run` gives that draft a client and
 * a manager; the manager's delegate leads to `serverStatusChanged`, which picks the message and
 * calls `finish`. A deadline timer feeds the same path with a time-out error. `finish` copies what
 * it needs from client and draft, tears the run down and only then calls the report. A non-null
 * `manager_` marks a run in progress, so every way of ending one goes through `dropManager`.
 */
#include "ViewControllers/Settings/ServerConnectionTest.h"

#include "Connectivity/ServerConnectivityManager.h"
#include "Logging/Log.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/server/MediaHarvesterBase.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Url.h"
#include "platform/net/UrlError.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/store/ManagedObjectContext.h"

namespace tonaric {

namespace {

std::string serverTestFormat(const std::string& format, const std::string& value) {
    auto at = format.find("%@");
    return at == std::string::npos ? format : format.substr(0, at) + value + format.substr(at + 2);
}

// Reduces an address to its host for the log, so that a user name or password written into the
// address does not end up there. An address that does not parse gives "".
std::string serverTestHost(const std::string& address) {
    auto url = platform::Url::parse(address);
    return url ? std::string(url->host()) : std::string();
}

}  // namespace

// The manager holds its delegate strongly; this one reaches the test weakly.
class ServerConnectionTest::ManagerDelegate : public ServerConnectivityManagerDelegate {
public:
    // The test owns the manager and the manager owns this delegate, so a strong pointer here would
    // close a cycle and the test would never be destroyed.
    explicit ManagerDelegate(std::weak_ptr<ServerConnectionTest> test) : test_(std::move(test)) {}
    void connectivityManagerDidSetOfflineMode(ServerConnectivityManager&, bool) override {}
    void connectivityManagerDidChangeServerStatusFrom(ServerConnectivityManager&, ServerStatus, ServerStatus to) override {
        // The lock also keeps the test alive for the length of the call, even if the report makes
        // its owner let go of it.
        if (auto t = test_.lock()) t->serverStatusChanged(to);
    }
    void connectivityManagerDidAllowInsecureCertificates(ServerConnectivityManager&, bool) override {}
    void connectivityManagerDidUpdateRedirectionInfoForMediaProvider(ServerConnectivityManager&, const std::shared_ptr<MediaProvider>&,
                                                                      const std::string&, ConnectionStatus) override {}

private:
    std::weak_ptr<ServerConnectionTest> test_;
};

ServerConnectionTest::ServerConnectionTest(ServerStatusServicesPtr services, DraftLife life)
    : services_(std::move(services)), life_(life) {}

ServerConnectionTest::~ServerConnectionTest() {
    // The deadline is filed under this object's address, so it has to go before the address can be
    // reused. Neither step here asks for a shared pointer to the test, which can no longer be had
    // in the destructor.
    platform::cancelPreviousPerformRequests(this);
    dropManager();
}

bool ServerConnectionTest::start(Settings settings, Report report) {
    const bool reuse = life_ == DraftLife::Kept && draft_;
    // With a draft to reuse only the run ends. Otherwise `cancel` clears the draft, its context
    // and its passwords, and a new draft is made below. `cancel` clears `report_` too, so the new
    // report has to be stored after it.
    if (reuse)
        dropRun();
    else
        cancel();
    settings_ = std::move(settings);
    report_ = std::move(report);
    // Cleared before anything can fail, so that the getters do not show the previous run's results
    // when this start ends early.
    lastStatus_ = ServerStatusUnknown;
    serverTakesTokenAuth_ = false;
    serverApiLevel_.clear();
    if (!reuse && !makeDraft()) {
        finish(Outcome::Failed, "The library database is not open, so the server cannot be tested.");
        return false;
    }
    draft_->setName(settings_.name);
    draft_->setUsername(settings_.username);
    draft_->setAuthSchemeValue(settings_.tokenAuth ? 0 : 1);
    draft_->setAllowSelfSignedCertValue(settings_.allowSelfSignedCertificate);
    // A kept draft may still carry the key of an earlier start; with self-signed certificates
    // turned off it is wiped.
    draft_->setPinnedCertificateKeySha256(settings_.allowSelfSignedCertificate ? settings_.pinnedCertificateKeySha256 : "");
    draft_->setHttpBasicAuthEnabledValue(settings_.httpBasicAuth);
    draft_->setHttpBasicAuthUsername(settings_.httpBasicUsername);
    // A draft used before has its address object changed in place; a new one gets its address made
    // in the draft's own context.
    if (draft_->addressObject())
        draft_->setAddress(settings_.address);
    else
        addProviderAddress(*draftContext_, settings_.address, "", *draft_);
    platform::Error error;
    if (!draft_->setPassword(settings_.password, &error)) {
        finish(Outcome::Failed, "The password could not be kept for the test.\n" + error.description());
        return false;
    }
    if (settings_.httpBasicAuth) draft_->setHttpBasicAuthPassword(settings_.httpBasicPassword);
    return run();
}

// Makes the context, then the record in it, then the record's memory store. The store must be in
// place before `start` sets a password, or the password would go wherever the record keeps it by
// default. Without a main context nothing is made and the answer is false.
bool ServerConnectionTest::makeDraft() {
    auto main = services_ && services_->mainContext ? services_->mainContext() : nullptr;
    if (!main) return false;
    draftContext_ = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::MainQueue, main);
    draftContext_->name = "server test draft";
    draft_ = createMediaProviderNamed(*draftContext_, settings_.name, 1);
    draftPasswords_ = std::make_shared<platform::MemorySecretStore>();  // never leaves the test
    draft_->setSecretStore(draftPasswords_);
    return true;
}

bool ServerConnectionTest::run() {
    // `acceptCertificate` comes here a second time with the same draft, while the manager that
    // refused the certificate is still held.
    dropManager();
    client_ = services_->makeServerClient ? services_->makeServerClient(draft_) : nullptr;
    if (!client_) {
        finish(Outcome::Failed, "No server client can be made for this server.");
        return false;
    }
    // However slowly the server answers, the user gets an answer by then: each request ends by
    // it, and so does the run, whatever its requests (the check of the API level and the ping).
    client_->setRequestDeadlineSeconds(kTestSeconds);
    // A timer left from an earlier run would count from that run's start: set at 0 s, it would
    // fire 80 s into a run begun at 100 s.
    platform::cancelPreviousPerformRequests(this, kDeadlineSelector);
    std::weak_ptr<ServerConnectionTest> weak = weak_from_this();
    platform::performAfterDelay(this, kDeadlineSelector, platform::seconds(kTestSeconds), [weak] {
        if (auto self = weak.lock()) self->deadlinePassed();
    });
    manager_ = services_->makeConnectivityManager ? services_->makeConnectivityManager() : ServerConnectivityManager::create();
    // The delegate is set first and the provider last, so a status reported as soon as the
    // provider is set finds the client in place and reaches the test.
    manager_->setDelegate(std::make_shared<ManagerDelegate>(weak_from_this()));
    manager_->setEnableUseOverCellularConnection(true);
    TN_LOG("ui", kLogInfo, "Testing server: name=%s, host=%s, id=%s", draft_->name().c_str(),
           serverTestHost(settings_.address).c_str(), draft_->uuid().c_str());
    manager_->setMediaHarvester(client_);
    manager_->setMediaProvider(draft_);
    // True means that the run was set up; how it went comes through the report.
    return true;
}

// Asks the live manager, which is why `finish` keeps the run for an untrusted certificate. Once
// the manager is dropped the answer is "".
std::string ServerConnectionTest::presentedCertificateKeySha256() const {
    return manager_ ? manager_->presentedCertificateKeySha256() : std::string();
}

void ServerConnectionTest::acceptCertificate(const std::string& publicKeySha256) {
    if (!draft_) return;
    // Only the key the user saw is trusted; without one the next run asks again.
    TN_LOG("ui", kLogInfo, "Certificate accepted for server id=%s", draft_->uuid().c_str());
    // Stored in the settings as well as on the draft: `pinnedCertificateKeySha256()` reads it from
    // there and still can after the draft is gone.
    settings_.pinnedCertificateKeySha256 = publicKeySha256;
    draft_->setAllowSelfSignedCertValue(true);
    draft_->setPinnedCertificateKeySha256(publicKeySha256);
    // On the next turn: a manager reporting to us may still be inside its call.
    std::weak_ptr<ServerConnectionTest> weak = weak_from_this();
    platform::RunLoop::main().post([weak] {
        // The draft is looked at again because a `cancel` or `takeDraft` may have come in between.
        // The result of `run` can be ignored, since a failure to set up is reported by `run`
        // itself.
        if (auto self = weak.lock(); self && self->draft_) (void)self->run();
    });
}

// Drops the draft and the report along with the run, but leaves the settings and the last results,
// so the getters still answer afterwards.
void ServerConnectionTest::cancel() {
    dropRun();
    draft_.reset();
    draftContext_.reset();
    draftPasswords_.reset();
    report_ = nullptr;
}

ServerConnectionTest::Draft ServerConnectionTest::takeDraft() {
    // Copied out first, because `cancel` resets both members. The record travels with its context,
    // through which it has to be saved.
    Draft draft{draftContext_, draft_};
    cancel();
    return draft;
}

void ServerConnectionTest::dropRun() {
    platform::cancelPreviousPerformRequests(this, kDeadlineSelector);
    // The manager goes before the client: `dropManager` hands a copy of `client_` to the next
    // turn, so a client still inside a call outlives the reset below.
    dropManager();
    client_.reset();
}

void ServerConnectionTest::deadlinePassed() {
    // No outcome is set here. The manager turns the error into a status, which returns through the
    // delegate to `serverStatusChanged`.
    if (!manager_) return;
    TN_LOG("ui", kLogError, "[E] server test: no answer within %d s from server id=%s", static_cast<int>(kTestSeconds),
           draft_ ? draft_->uuid().c_str() : "");
    // As a request that timed out: the server counts as offline, with the message of that.
    manager_->mapMediaHarvesterErrorToServerStatus(platform::net::urlError(platform::net::urlerror::kTimedOut));
}

void ServerConnectionTest::dropManager() {
    if (!manager_) return;
    // The delegate is taken away first, so nothing set off by clearing the provider can reach the
    // test.
    manager_->setDelegate(nullptr);
    manager_->setMediaProvider(nullptr);
    // It may be reporting to us right now: it goes on the next turn.
    platform::RunLoop::main().post([manager = std::move(manager_), client = client_] {});
    manager_.reset();
}

void ServerConnectionTest::finish(Outcome outcome, const std::string& message) {
    // Answered: an untrusted certificate now waits for the user, not for the server.
    platform::cancelPreviousPerformRequests(this, kDeadlineSelector);
    // A copy, since `cancel` below clears `report_` and the report itself may start a new test
    // that replaces it.
    auto report = report_;
    if (client_)
        if (auto capabilities = client_->serverCapabilities())
            serverTakesTokenAuth_ = capabilities->authByMd5OfPassworAndSalt();
    // Both results are read while client and draft still exist; the teardown below may drop the
    // two.
    if (draft_) serverApiLevel_ = draft_->serverApiLevel();
    // An untrusted certificate keeps the run, whose manager knows the key the server showed.
    // Otherwise the run ends; a draft kept across tests stays for the next start (or to be
    // taken), else it goes with its passwords and a later start drafts from its settings again.
    if (outcome != Outcome::UntrustedCertificate) {
        if (life_ == DraftLife::Kept)
            dropRun();
        else
            cancel();
    }
    // Comes last, when the members have settled, so the report may call `start`, `cancel` or
    // `takeDraft` straight away.
    if (report) report(outcome, message);
}

void ServerConnectionTest::serverStatusChanged(ServerStatus to) {
    if (!draft_) return;
    // Set before `finish`, so the report can tell apart statuses that share the outcome Failed.
    lastStatus_ = to;
    const std::string& address = settings_.address;
    switch (to) {
        case ServerStatusOffline:
        case ServerStatusUnknownError:
            finish(Outcome::Failed, serverTestFormat("Subsonic server not found at %@", address));
            return;
        case ServerStatusServerNotFound:
            finish(Outcome::Failed, serverTestFormat("Server not found\nUnable to communicate or find server at %@", address));
            return;
        case ServerStatusExpiredServerLicense:
            finish(Outcome::Failed, "Server license expired\nServer reports expired license (server trial license expired?)");
            return;
        case ServerStatusAuthFailure:
            finish(Outcome::Failed, "Server login failed\nBad username and/or password.");
            return;
        case ServerStatusAuthFailureTokenAuthUnsupported:
            finish(Outcome::Failed,
                   "Server login failed\nThe server does not take token authentication: turn on \"Disable Token Based Auth\".");
            return;
        case ServerStatusAuthFailureSSL:
            // Fails only when both settings are off. With self-signed certificates not allowed but
            // `askAboutAnyUntrustedCertificate` on, the outcome is UntrustedCertificate and the
            // run waits for the user.
            if (!settings_.allowSelfSignedCertificate && !settings_.askAboutAnyUntrustedCertificate) {
                finish(Outcome::Failed,
                       "Server SSL certificate untrusted.\nTurn on \"Accept Self Signed Certificates\" to review the "
                       "server's certificate and trust it.");
                return;
            }
            finish(Outcome::UntrustedCertificate, "");
            return;
        case ServerStatusServerMustUpgrade:
            finish(Outcome::Failed, serverTestFormat("Server too old\n%@ requires a newer version of the server to function.",
                                                     services_->appDisplayName));
            return;
        case ServerStatusClientMustUpgrade:
            finish(Outcome::Failed,
                   serverTestFormat("%@ too old\nServer requires a newer version of this app.", services_->appDisplayName));
            return;
        case ServerStatusOnline:
            finish(Outcome::Online, "");
            return;
        // These are not answers: the run goes on until a later status or the deadline ends it.
        case ServerStatusUnknown:
        case ServerStatusOfflineDueToConnectionType:
        case ServerStatusResolving:
            return;
    }
    // The switch has no default, so a compiler that warns about unlisted enumerators can point out
    // a new status. Without a case of its own it is logged here and the run goes on.
    TN_LOG("ui", kLogError, "[E] server test: unknown server status %s", serverStatusString(to).c_str());
}

}  // namespace tonaric
