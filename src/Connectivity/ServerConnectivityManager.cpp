/*
 * Turns changes of the network path and answers from the server into a server status and an
 * offline mode. Reachability reports and the forced offline setting meet in setConnectionStatus(),
 * which derives the internal offline mode and, where needed, has resolveServerStatus() start a
 * ping or settle the server status without one. The ping's answer sets the server status and can
 * correct the offline mode; errors of single requests go through the same table. The private
 * setters ignore an unchanged value and store a new one before calling the delegate, so a delegate
 * that reads the manager back sees the new state.
 */
#include "Connectivity/ServerConnectivityManager.h"

#include "Logging/Log.h"
#include "Model/objects/MediaProvider.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Url.h"
#include "platform/net/UrlError.h"

namespace tonaric {

namespace {
constexpr const char* kTag = "reachability";

// Gives nothing just for a code of kMediaHarvesterErrorDomain that the table does not list, and
// the caller then leaves the status alone: 40 gives ServerStatusAuthFailure, 55 gives nothing. An
// error from a domain not handled here still gives ServerStatusUnknownError.
std::optional<ServerStatus> statusForError(const platform::Error& error) {
    namespace ue = platform::net::urlerror;
    if (error.domain == kMediaHarvesterErrorDomain) {
        switch (error.code) {
            case 0:
            case 10:
            case 50:
            case 70: return ServerStatusUnknownError;
            case 20: return ServerStatusClientMustUpgrade;
            case 30: return ServerStatusServerMustUpgrade;
            case 40: return ServerStatusAuthFailure;
            case 41: return ServerStatusAuthFailureTokenAuthUnsupported;
            case 60: return ServerStatusExpiredServerLicense;
            case 1000: return ServerStatusServerNotFound;
            default: return std::nullopt;
        }
    }
    if (error.domain == platform::net::kUrlErrorDomain) {
        switch (error.code) {
            case ue::kServerCertificateUntrusted:
            case ue::kServerCertificateHasUnknownRoot:
            case ue::kUserCancelledAuthentication: return ServerStatusAuthFailureSSL;
            case ue::kTimedOut:
            case ue::kCannotConnectToHost:
            case ue::kNotConnectedToInternet: return ServerStatusOffline;
            default: return ServerStatusUnknownError;
        }
    }
    if (error.domain == platform::net::kResponseDecodingErrorDomain) return ServerStatusOffline;
    return ServerStatusUnknownError;
}
}  // namespace

// The manager has to be owned by a shared_ptr, as it is here: listening, the harvester's hooks and
// the ping callback use weak_from_this(), which is empty for an object owned in another way.
std::shared_ptr<ServerConnectivityManager> ServerConnectivityManager::create(
    std::shared_ptr<platform::net::Reachability> reachability) {
    return std::make_shared<ServerConnectivityManager>(std::move(reachability));
}

ServerConnectivityManager::ServerConnectivityManager(std::shared_ptr<platform::net::Reachability> reachability)
    : reachability_(reachability ? std::move(reachability) : platform::net::Reachability::shared()) {}

ServerConnectivityManager::~ServerConnectivityManager() { stopListening(); }

// Hands over the raw pointer because the destructor calls this too, when weak_from_this() has
// already expired. Clearing the list makes a second call do nothing.
void ServerConnectivityManager::stopListening() {
    for (const auto& host : reachabilityHosts_) reachability_->stopListening(host, this);
    reachabilityHosts_.clear();
}

// ---- settings

void ServerConnectivityManager::setForcedOfflineMode(bool forced) {
    if (forced == forcedOfflineMode_) return;
    forcedOfflineMode_ = forced;
    // Reachability reports keep updating reachabilityStatus_ while offline mode is forced, so
    // leaving it goes straight to the present path: if Wi-Fi was reported meanwhile, the status
    // moves from ForcedOffline to WiFi and the server is probed without a new report.
    setConnectionStatus(forced ? ConnectionStatusForcedOffline : reachabilityStatus_);
}

void ServerConnectivityManager::setEnableUseOverCellularConnection(bool enable) {
    bool was = enableUseOverCellularConnection_;
    enableUseOverCellularConnection_ = enable;
    // A server held back only by the cellular permission is tried as soon as it is given.
    if (enable && !was && serverStatus_ == ServerStatusOfflineDueToConnectionType) resolveServerStatus();
}

void ServerConnectivityManager::setAllowInsecureCertificates(bool allow) {
    if (allow == allowInsecureCertificates_) return;
    allowInsecureCertificates_ = allow;
    if (delegate_) delegate_->connectivityManagerDidAllowInsecureCertificates(*this, allow);
}

void ServerConnectivityManager::acceptServerCertificate(const std::string& publicKeySha256) {
    allowInsecureCertificates_ = true;
    if (delegate_) delegate_->connectivityManagerDidAcceptServerCertificate(*this, publicKeySha256);
}

// ---- server record and interface

void ServerConnectivityManager::setMediaProvider(std::shared_ptr<MediaProvider> provider) {
    mediaProvider_ = std::move(provider);
    mediaProviderDidChangeAddress();
}

void ServerConnectivityManager::setMediaHarvester(std::shared_ptr<MediaHarvesterBase> harvester) {
    mediaHarvester_ = std::move(harvester);
    if (!mediaHarvester_) return;
    // The manager owns the harvester, so hooks that held the manager strongly could keep both
    // alive for good.
    std::weak_ptr<ServerConnectivityManager> weak = weak_from_this();
    mediaHarvester_->setErrorReportingBlock([weak](MediaHarvesterBase&, const platform::Error& error) {
        if (auto self = weak.lock()) self->mapReportedErrorToServerStatus(error);
    });
    mediaHarvester_->setRedirectBlock([weak](MediaHarvesterBase& harvester, const std::string& host) {
        if (auto self = weak.lock()) self->registerRedirectToAddress(host, harvester);
    });
}

void ServerConnectivityManager::mediaProviderDidChangeAddress() {
    ConnectionStatus previous = connectionStatus_;
    stopListening();
    // Assigned directly, not through the setters, so the delegate hears nothing of the reset.
    // Starting from Unknown also makes the next report count as a change: if the old server was
    // reached over Wi-Fi and the new one is too, Unknown to WiFi passes the equality check and the
    // new server is probed.
    internalOfflineMode_ = InternalOfflineModeUndecided;
    reachabilityStatus_ = ConnectionStatusUnknown;
    serverStatus_ = ServerStatusUnknown;
    connectionStatus_ = ConnectionStatusUnknown;
    presentedCertificateKeySha256_.clear();  // it was another server's
    if (mediaProvider_) {
        for (const auto& address : mediaProvider_->addresses()) {
            std::string host = platform::net::urlHost(address->address());
            if (host.empty()) continue;
            reachabilityHosts_.push_back(host);
            reachability_->startListening(host, weak_from_this());
        }
    }
    // Raised on every change, also when hosts were found, so that a waiting task is outdated by
    // it: one posted with generation 5 does nothing once a second change has made it 6.
    const std::uint64_t generation = ++addressGeneration_;
    if (mediaProvider_ && reachabilityHosts_.empty()) {
        // Reported on a later turn, as reachability reports come: the caller (a connection
        // test, say) may still be setting things up and must not hear of it from within.
        std::weak_ptr<ServerConnectivityManager> weak = weak_from_this();
        platform::RunLoop::main().post([weak, generation] {
            if (auto self = weak.lock(); self && self->addressGeneration_ == generation && self->mediaProvider_)
                self->noHostToReach();
        });
    }
    // The reset dropped the forced mode with the rest. Putting it back through the setter moves
    // Unknown to ForcedOffline, which also takes the internal mode to offline and the server
    // status to ServerStatusOffline.
    if (previous == ConnectionStatusForcedOffline) setConnectionStatus(ConnectionStatusForcedOffline);
}

// Takes the same steps as a not-reachable report from the network; while offline mode is forced,
// only the reachability status moves. mediaProvider_ must be set, as its name is logged, and the
// posted task checks that first.
void ServerConnectivityManager::noHostToReach() {
    TN_LOG(kTag, kLogError, "[E] Reachability: no address of server '%s' names a host",
           mediaProvider_->name().c_str());
    setReachabilityStatus(ConnectionStatusNotReachable);
    if (connectionStatus_ != ConnectionStatusForcedOffline) setConnectionStatus(reachabilityStatus_);
}

// ---- reachability and connection status

void ServerConnectivityManager::reachabilityChanged(const platform::net::ReachabilityRecord& record) {
    TN_LOG(kTag, kLogInfo, "Reachability changed: %s reachable via %s (%d)", record.hostName.c_str(),
           platform::net::networkStatusWord(record.status), static_cast<int>(record.status));
    // The manager keeps one path for the whole server: the latest report sets it, whichever host
    // it names.
    switch (record.status) {
        case platform::net::NetworkStatus::NotReachable: setReachabilityStatus(ConnectionStatusNotReachable); break;
        case platform::net::NetworkStatus::ReachableViaWWAN: setReachabilityStatus(ConnectionStatusCellular); break;
        case platform::net::NetworkStatus::ReachableViaWiFi: setReachabilityStatus(ConnectionStatusWiFi); break;
    }
    // A forced offline mode outranks the report, which then waits in reachabilityStatus_ until the
    // mode is lifted.
    if (connectionStatus_ != ConnectionStatusForcedOffline) setConnectionStatus(reachabilityStatus_);
}

void ServerConnectivityManager::setReachabilityStatus(ConnectionStatus status) {
    if (status == reachabilityStatus_) return;
    ConnectionStatus old = reachabilityStatus_;
    TN_LOG(kTag, kLogInfo, "ReachabilityStatus: %d => %d", static_cast<int>(old), static_cast<int>(status));
    reachabilityStatus_ = status;
    if (delegate_) delegate_->connectivityManagerDidChangeReachabilityStatusFrom(*this, old, status);
}

void ServerConnectivityManager::setConnectionStatus(ConnectionStatus status) {
    if (status == connectionStatus_) return;
    ConnectionStatus old = connectionStatus_;
    TN_LOG(kTag, kLogInfo, "ConnectionStatus: %d => %d", static_cast<int>(old), static_cast<int>(status));
    connectionStatus_ = status;

    // Read before the switch can overwrite it, for the comparison further down.
    InternalOfflineMode before = internalOfflineMode_;
    switch (status) {
        case ConnectionStatusUnknown: setInternalOfflineMode(InternalOfflineModeUndecided); break;
        case ConnectionStatusNotReachable:
        case ConnectionStatusForcedOffline: setInternalOfflineMode(InternalOfflineModeOffline); break;
        case ConnectionStatusWiFi:
        case ConnectionStatusCellular: setInternalOfflineMode(InternalOfflineModeOnline); break;
    }
    if (delegate_) delegate_->connectivityManagerDidChangeConnectionStatusFrom(*this, old, status);

    // Only a step into or out of Online crosses. A failed ping can leave the mode offline while
    // the path is Wi-Fi; a change to cellular then sets the mode online again, which crosses and
    // has the server looked at anew. Undecided to Offline does not cross, but a server status of
    // Unknown is resolved all the same.
    bool crossed = (before == InternalOfflineModeOnline) != (internalOfflineMode_ == InternalOfflineModeOnline);
    // A server held back by the kind of network is looked at again whenever the path changes,
    // or it would stay held back on Wi-Fi.
    if (crossed || serverStatus_ == ServerStatusUnknown || serverStatus_ == ServerStatusOfflineDueToConnectionType)
        resolveServerStatus();
}

// Undecided and Offline both read as offlineMode() true, so a step between them calls the delegate
// although the value it gets is the same as before.
void ServerConnectivityManager::setInternalOfflineMode(InternalOfflineMode mode) {
    if (mode == internalOfflineMode_) return;
    TN_LOG(kTag, kLogInfo, "internalOfflineMode: %d => %d", static_cast<int>(internalOfflineMode_),
           static_cast<int>(mode));
    internalOfflineMode_ = mode;
    if (delegate_) delegate_->connectivityManagerDidSetOfflineMode(*this, offlineMode());
}

bool ServerConnectivityManager::connectionAllowsUse() const {
    return connectionStatus_ == ConnectionStatusWiFi ||
           (connectionStatus_ == ConnectionStatusCellular && enableUseOverCellularConnection_);
}

// Pings only over a path that may be used; the other cases settle the status at once. Cellular
// without permission gives OfflineDueToConnectionType, the mark by which
// setEnableUseOverCellularConnection() and setConnectionStatus() know to try again.
void ServerConnectivityManager::resolveServerStatus() {
    switch (connectionStatus_) {
        case ConnectionStatusUnknown:
        case ConnectionStatusNotReachable:
        case ConnectionStatusForcedOffline: setServerStatus(ServerStatusOffline); break;
        case ConnectionStatusWiFi:
        case ConnectionStatusCellular:
            if (connectionAllowsUse())
                probeServerConnection();
            else
                setServerStatus(ServerStatusOfflineDueToConnectionType);
            break;
    }
}

// ---- server status

void ServerConnectivityManager::setServerStatus(ServerStatus status) {
    if (status == serverStatus_) return;
    ServerStatus old = serverStatus_;
    serverStatus_ = status;
    TN_LOG(kTag, kLogInfo, "ServerStatus: %s => %s", serverStatusString(old).c_str(), serverStatusString(status).c_str());
    if (delegate_) delegate_->connectivityManagerDidChangeServerStatusFrom(*this, old, status);
}

// True means that a ping was started, not that the server answered; the outcome shows in
// serverStatus(). OfflineDueToConnectionType is left alone because a ping would use a network the
// user has not permitted.
bool ServerConnectivityManager::retryServerConnectionIfNeeded() {
    if (!mediaHarvester_ || !mediaProvider_) return false;
    if (serverStatus_ == ServerStatusOnline || serverStatus_ == ServerStatusOfflineDueToConnectionType) return false;
    probeServerConnection();
    return true;
}

bool ServerConnectivityManager::retryServerConnection() {
    if (!mediaHarvester_ || !mediaProvider_) return false;
    probeServerConnection();
    return true;
}

void ServerConnectivityManager::probeServerConnection() {
    if (!mediaHarvester_) {
        setServerStatus(ServerStatusOffline);
        return;
    }
    // Passing through Resolving makes each outcome a change, so the delegate also hears of a
    // second failure of the same kind.
    setServerStatus(ServerStatusResolving);
    std::weak_ptr<ServerConnectivityManager> weak = weak_from_this();
    mediaHarvester_->ping([weak](const std::shared_ptr<MediaProvider>&, std::int32_t result,
                                 const std::shared_ptr<MediaProviderAddress>&,
                                 const std::optional<platform::Error>& error, bool) {
        auto self = weak.lock();
        if (!self) return;
        if (error) {
            TN_LOG(kTag, kLogError, "[E] Error probing server: %s", error->description().c_str());
            self->mapMediaHarvesterErrorToServerStatus(*error);
            // These two take the internal mode offline although the path is still there. Other
            // failures, such as ServerStatusAuthFailure, leave the mode as it was.
            if (self->serverStatus_ == ServerStatusOffline || self->serverStatus_ == ServerStatusUnknownError)
                self->setInternalOfflineMode(InternalOfflineModeOffline);
        } else if (result == 2) {
            self->setServerStatus(ServerStatusOnline);
            // Undoes an earlier failed ping. The path may have stayed on Wi-Fi throughout, and as
            // setConnectionStatus() returns early on an unchanged status, another Wi-Fi report
            // would not bring the mode back.
            self->setInternalOfflineMode(InternalOfflineModeOnline);
        }
    });
}

// An error the table leaves out changes neither the status nor the stored key. The key is replaced
// at each certificate refusal and otherwise kept until the server's address changes, so it can
// still be read after the status has moved on.
void ServerConnectivityManager::mapMediaHarvesterErrorToServerStatus(const platform::Error& error) {
    auto status = statusForError(error);
    if (!status) return;
    // Known before the delegate hears of the status, which may ask the user about it.
    if (*status == ServerStatusAuthFailureSSL)
        presentedCertificateKeySha256_ = platform::net::serverKeySha256OfError(error);
    setServerStatus(*status);
}

void ServerConnectivityManager::mapReportedErrorToServerStatus(const platform::Error& error) {
    if (error.domain == kMediaHarvesterErrorDomain &&
        (error.code == harvestererror::kNotAuthorized || error.code == harvestererror::kNotFound))
        return;
    mapMediaHarvesterErrorToServerStatus(error);
}

// ---- redirects

void ServerConnectivityManager::registerRedirectToAddress(const std::optional<std::string>& host,
                                                          const MediaHarvesterBase& harvester) {
    // The kind of network picks the field, so without Wi-Fi or cellular there is no place to store
    // the host.
    if (connectionStatus_ != ConnectionStatusWiFi && connectionStatus_ != ConnectionStatusCellular) return;
    if (!host) return;
    auto address = harvester.activeAddress();
    if (!address) return;
    const char* field = connectionStatus_ == ConnectionStatusWiFi ? "lanRedirectAddress" : "wanRedirectAddress";
    auto stored = address->value(field);
    // Storing the same host again would have the delegate save an unchanged record.
    if (stored.exists() && stored.string() == *host) return;
    if (connectionStatus_ == ConnectionStatusWiFi)
        address->setLanRedirectAddress(*host);
    else
        address->setWanRedirectAddress(*host);
    if (delegate_)
        delegate_->connectivityManagerDidUpdateRedirectionInfoForMediaProvider(*this, mediaProvider_, *host,
                                                                               connectionStatus_);
}

}  // namespace tonaric
