#pragma once
// Told of every change of the connectivity manager's state. The application core is one
// delegate, the onboarding screen that tests a new server another.
//
// Threads: every call on the main thread.

#include "Connectivity/ServerStatus.h"

#include <memory>
#include <string>

namespace tonaric {

class MediaProvider;
class ServerConnectivityManager;

class ServerConnectivityManagerDelegate {
public:
    virtual ~ServerConnectivityManagerDelegate() = default;

    // The internal offline mode changed; `offlineMode` is the new derived value.
    virtual void connectivityManagerDidSetOfflineMode(ServerConnectivityManager& manager, bool offlineMode) = 0;
    virtual void connectivityManagerDidChangeServerStatusFrom(ServerConnectivityManager& manager, ServerStatus from, ServerStatus to) = 0;
    virtual void connectivityManagerDidAllowInsecureCertificates(ServerConnectivityManager& manager, bool allow) = 0;
    // The user accepted the certificate whose public key (SHA-256, hex) the server showed in
    // a refused handshake: trust that one key for the server. A delegate that keeps no keys
    // hears of the permission alone.
    virtual void connectivityManagerDidAcceptServerCertificate(ServerConnectivityManager& manager,
                                                               const std::string& publicKeySha256) {
        (void)publicKeySha256;
        connectivityManagerDidAllowInsecureCertificates(manager, true);
    }
    // A redirect host was stored on the active address; the delegate saves the record.
    virtual void connectivityManagerDidUpdateRedirectionInfoForMediaProvider(ServerConnectivityManager& manager,
                                          const std::shared_ptr<MediaProvider>& mediaProvider,
                                          const std::string& host, ConnectionStatus connectionStatus) = 0;

    virtual void connectivityManagerDidChangeReachabilityStatusFrom(ServerConnectivityManager&, ConnectionStatus, ConnectionStatus) {}
    virtual void connectivityManagerDidChangeConnectionStatusFrom(ServerConnectivityManager&, ConnectionStatus, ConnectionStatus) {}
};

}  // namespace tonaric
