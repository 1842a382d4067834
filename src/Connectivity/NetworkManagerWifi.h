#pragma once
// The connected Wi-Fi network from NetworkManager, asked over one system-bus connection that
// is kept between look-ups and opened again when it drops.
//
// Threads: one thread at a time (the Wi-Fi monitor's serial queue); every look-up blocks on
// D-Bus calls of at most a few seconds.

#include <functional>
#include <memory>

#include "Connectivity/ConnectedWifiNetwork.h"

namespace tonaric {

// One open connection to NetworkManager and the look-ups made over it.
class NetworkManagerConnection : public ConnectedWifiSource {
public:
    // False once the bus has closed the connection (the daemon restarted, the bus went away).
    virtual bool isOpen() const = 0;
};

// Opens a connection, or gives nothing when there is no bus to connect to.
using NetworkManagerConnector = std::function<std::unique_ptr<NetworkManagerConnection>()>;

class NetworkManagerWifiSource final : public ConnectedWifiSource {
public:
    explicit NetworkManagerWifiSource(NetworkManagerConnector connect);

    std::optional<ConnectedWifi> connectedWifi() override;
    std::optional<std::string> wirelessInterfaceName() override;

private:
    // The kept connection, opened first if there is none or the last one dropped.
    NetworkManagerConnection* connection();
    template <typename Lookup>
    auto lookUp(Lookup lookup) -> decltype(lookup(std::declval<NetworkManagerConnection&>()));

    NetworkManagerConnector connect_;
    std::unique_ptr<NetworkManagerConnection> connection_;
};

// The system bus's NetworkManager (nothing when sd-bus is not in this build).
NetworkManagerConnector systemBusNetworkManagerConnector();

}  // namespace tonaric
