#pragma once
// Decides whether the selected server can be used. It combines the reachability of the hosts
// of the server's addresses, the user's forced offline mode and permission to use the
// cellular network, and the outcome of a ping through the server interface into a
// connection status, an internal offline mode and a server status, and tells its delegate
// of every change. Errors the server interface reports become a server status too, and the
// hosts the server redirected to are recorded on the active address per kind of network.
//
// Threads: every method on the main thread; reachability reports, the ping callback and the
// server interface's hooks arrive there. No locks.

#include "Connectivity/ServerConnectivityManagerDelegate.h"
#include "Connectivity/ServerStatus.h"
#include "Model/server/MediaHarvesterBase.h"
#include "platform/foundation/Error.h"
#include "platform/net/Reachability.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonaric {

class MediaProvider;

class ServerConnectivityManager : public platform::net::ReachabilityListener,
                                  public std::enable_shared_from_this<ServerConnectivityManager> {
public:
    // Listens through `reachability`; the process-wide hub when none is given.
    static std::shared_ptr<ServerConnectivityManager> create(
        std::shared_ptr<platform::net::Reachability> reachability = nullptr);
    explicit ServerConnectivityManager(std::shared_ptr<platform::net::Reachability> reachability);
    ~ServerConnectivityManager() override;

    // ---- settings
    bool forcedOfflineMode() const { return forcedOfflineMode_; }
    void setForcedOfflineMode(bool forced);
    bool enableUseOverCellularConnection() const { return enableUseOverCellularConnection_; }
    void setEnableUseOverCellularConnection(bool enable);
    bool allowInsecureCertificates() const { return allowInsecureCertificates_; }
    void setAllowInsecureCertificates(bool allow);
    // The SHA-256 (hex) of the public key a server showed when its certificate was last
    // refused; "" when no refusal named one.
    const std::string& presentedCertificateKeySha256() const { return presentedCertificateKeySha256_; }
    // The user accepts the certificate with this key: certificates that do not validate are
    // allowed, and the delegate is told which key to trust (every time, so that a changed
    // certificate accepted again is pinned anew).
    void acceptServerCertificate(const std::string& publicKeySha256);

    // ---- what it works on (held strongly)
    const std::shared_ptr<ServerConnectivityManagerDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<ServerConnectivityManagerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<MediaProvider>& mediaProvider() const { return mediaProvider_; }
    void setMediaProvider(std::shared_ptr<MediaProvider> provider);
    const std::shared_ptr<MediaHarvesterBase>& mediaHarvester() const { return mediaHarvester_; }
    void setMediaHarvester(std::shared_ptr<MediaHarvesterBase> harvester);

    // Listens to the hosts of the server's current addresses again; every status starts over.
    // A server none of whose addresses names a host has no path to it: on the next turn it is
    // reported not reachable (so offline), as a host the network cannot reach would be.
    void mediaProviderDidChangeAddress();

    // ---- state
    ConnectionStatus connectionStatus() const { return connectionStatus_; }
    ConnectionStatus reachabilityStatus() const { return reachabilityStatus_; }
    ServerStatus serverStatus() const { return serverStatus_; }
    InternalOfflineMode internalOfflineMode() const { return internalOfflineMode_; }
    bool offlineMode() const { return internalOfflineMode_ != InternalOfflineModeOnline; }
    const std::vector<std::string>& reachabilityHosts() const { return reachabilityHosts_; }

    // Probes unless the server is online or held back by the kind of network; whether it probes.
    bool retryServerConnectionIfNeeded();
    // Probes; false without a server interface or server record.
    bool retryServerConnection();

    // The whole error table, as for the probe's own errors.
    void mapMediaHarvesterErrorToServerStatus(const platform::Error& error);
    // Errors that single requests report. "Not authorised" and "not found" concern the one
    // item asked for, not the server, and leave the status alone.
    void mapReportedErrorToServerStatus(const platform::Error& error);
    void registerRedirectToAddress(const std::optional<std::string>& host, const MediaHarvesterBase& harvester);

    // ---- reachability
    void reachabilityChanged(const platform::net::ReachabilityRecord& record) override;

private:
    void stopListening();
    void setReachabilityStatus(ConnectionStatus status);
    void setConnectionStatus(ConnectionStatus status);
    void setInternalOfflineMode(InternalOfflineMode mode);
    void setServerStatus(ServerStatus status);
    void resolveServerStatus();
    void probeServerConnection();
    // The server's addresses name no host to listen to.
    void noHostToReach();
    // True when the current path may carry the server's traffic.
    bool connectionAllowsUse() const;

    std::shared_ptr<platform::net::Reachability> reachability_;
    std::shared_ptr<ServerConnectivityManagerDelegate> delegate_;
    std::shared_ptr<MediaProvider> mediaProvider_;
    std::shared_ptr<MediaHarvesterBase> mediaHarvester_;
    bool forcedOfflineMode_ = false;
    bool enableUseOverCellularConnection_ = false;
    bool allowInsecureCertificates_ = false;
    std::string presentedCertificateKeySha256_;
    ConnectionStatus connectionStatus_ = ConnectionStatusUnknown;
    ConnectionStatus reachabilityStatus_ = ConnectionStatusUnknown;
    ServerStatus serverStatus_ = ServerStatusUnknown;
    InternalOfflineMode internalOfflineMode_ = InternalOfflineModeUndecided;
    std::vector<std::string> reachabilityHosts_;
    // Counts the changes of addresses, so that a report for addresses since replaced is dropped.
    std::uint64_t addressGeneration_ = 0;
};

}  // namespace tonaric
