#pragma once
// Where the device's current Wi-Fi network is learned: NetworkManager over the system D-Bus
// in the app, a scripted source in tests.
//
// Threads: a source may block (NetworkManager answers over D-Bus): the app asks it only from
// the Wi-Fi monitor's serial queue (ConnectedWifiMonitor) and reads the monitor's last answer
// on the main thread.

#include <memory>
#include <optional>
#include <string>

namespace tonaric {

struct ConnectedWifi {
    std::string interfaceName;  // e.g. "wlan0"
    std::string ssid;
    std::string bssid;  // as NetworkManager gives it: upper-case hex pairs with ':'
};

class ConnectedWifiSource {
public:
    virtual ~ConnectedWifiSource() = default;
    // The Wi-Fi network the device is connected to, or nothing (no Wi-Fi, none connected, no
    // NetworkManager).
    virtual std::optional<ConnectedWifi> connectedWifi() = 0;
    // The name of the first wireless interface, connected or not, or nothing.
    virtual std::optional<std::string> wirelessInterfaceName() = 0;
};

// NetworkManager's view over the system bus; answers nothing when NetworkManager (or the
// bus, or sd-bus in this build) is absent.
std::shared_ptr<ConnectedWifiSource> networkManagerWifiSource();

}  // namespace tonaric
