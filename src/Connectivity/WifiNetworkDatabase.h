#pragma once
// The known Wi-Fi networks with their bit-rate limits, kept in the user defaults under
// "WifiNetworksDB" as an array of dictionaries (see WifiNetworkInfo). At most one record per
// BSSID; every change writes the whole list. A stored value that cannot be read gives an
// empty list, which the next change overwrites.
//
// Threads: main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Connectivity/ConnectedWifiNetwork.h"
#include "Connectivity/WifiNetworkInfo.h"
#include "platform/foundation/UserDefaults.h"

namespace tonaric {

inline constexpr const char* kWifiNetworksDefaultsKey = "WifiNetworksDB";

class WifiNetworkDatabase {
public:
    WifiNetworkDatabase(std::shared_ptr<platform::UserDefaults> defaults, std::shared_ptr<ConnectedWifiSource> wifi);

    // Sorted by SSID, then BSSID.
    std::vector<WifiNetworkInfo> allNetworks() const;
    // Replaces a record with the same BSSID; the record goes to the end of the stored order.
    void addNetwork(const std::optional<WifiNetworkInfo>& network);
    // Removes the record with the network's BSSID, if there is one.
    void removeNetwork(const WifiNetworkInfo& network);
    std::optional<WifiNetworkInfo> networkWithBSSID(const std::string& bssid) const;

    // The stored record of the network the device is connected to, or nothing.
    std::optional<WifiNetworkInfo> infoForConnectedWifiNetwork() const;
    // A new record (limit not set, not stored) for the connected network, or nothing.
    std::optional<WifiNetworkInfo> createInfoForConnectedWifiNetwork() const;

    // The list in stored order.
    const std::vector<WifiNetworkInfo>& wifiNetworks() const { return wifiNetworks_; }
    std::string debugDescription() const;

private:
    void save();

    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<ConnectedWifiSource> wifi_;
    std::vector<WifiNetworkInfo> wifiNetworks_;
};

}  // namespace tonaric
