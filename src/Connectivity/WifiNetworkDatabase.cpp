/*
 * Loads the Wi-Fi records from the user defaults once, at construction, and works on that list in
 * memory from then on. Look-ups read the vector; adding and removing change it first and then
 * write it back through save(). The connected network is asked of the Wi-Fi source at each call,
 * so a record is found by the BSSID the device reports at that moment.
 */
#include "Connectivity/WifiNetworkDatabase.h"

#include <algorithm>
#include <cstdio>

#include "Logging/Log.h"

namespace tonaric {

WifiNetworkDatabase::WifiNetworkDatabase(std::shared_ptr<platform::UserDefaults> defaults,
                                         std::shared_ptr<ConnectedWifiSource> wifi)
    : defaults_(std::move(defaults)), wifi_(std::move(wifi)) {
    const platform::Value stored = defaults_->object(kWifiNetworksDefaultsKey);
    // A missing key is not an error: the list stays empty and nothing is logged.
    if (!stored.exists()) return;
    const platform::Array* items = stored.getArray();
    std::vector<WifiNetworkInfo> loaded;
    bool readable = items != nullptr;
    // One bad item rejects the whole array: if the second of three fails to decode, the loop stops
    // at i = 1 and the first is dropped too. Testing readable first also keeps a null items from
    // being dereferenced.
    for (std::size_t i = 0; readable && i < items->size(); ++i) {
        auto info = WifiNetworkInfo::decode((*items)[i]);
        if (info) loaded.push_back(*info);
        else readable = false;
    }
    if (!readable) {
        TN_LOG("reachability", kLogError, "[E] %s: the stored Wi-Fi networks cannot be read; starting empty",
               kWifiNetworksDefaultsKey);
        return;
    }
    wifiNetworks_ = std::move(loaded);
}

std::vector<WifiNetworkInfo> WifiNetworkDatabase::allNetworks() const {
    std::vector<WifiNetworkInfo> sorted = wifiNetworks_;
    // Sorts a copy, so the stored order is untouched. Strings compare by bytes: "Zoo" comes before
    // "attic".
    std::stable_sort(sorted.begin(), sorted.end(), [](const WifiNetworkInfo& a, const WifiNetworkInfo& b) {
        return a.ssid != b.ssid ? a.ssid < b.ssid : a.bssid < b.bssid;
    });
    return sorted;
}

void WifiNetworkDatabase::addNetwork(const std::optional<WifiNetworkInfo>& network) {
    if (!network) return;
    std::erase_if(wifiNetworks_, [&](const WifiNetworkInfo& n) { return n.bssid == network->bssid; });
    wifiNetworks_.push_back(*network);
    save();
}

void WifiNetworkDatabase::removeNetwork(const WifiNetworkInfo& network) {
    // Only the BSSID is compared; when nothing matches, nothing is written.
    if (std::erase_if(wifiNetworks_, [&](const WifiNetworkInfo& n) { return n.bssid == network.bssid; }) > 0) save();
}

std::optional<WifiNetworkInfo> WifiNetworkDatabase::networkWithBSSID(const std::string& bssid) const {
    for (const auto& n : wifiNetworks_)
        if (n.bssid == bssid) return n;
    return std::nullopt;
}

std::optional<WifiNetworkInfo> WifiNetworkDatabase::infoForConnectedWifiNetwork() const {
    auto connected = wifi_ ? wifi_->connectedWifi() : std::nullopt;
    return connected ? networkWithBSSID(connected->bssid) : std::nullopt;
}

std::optional<WifiNetworkInfo> WifiNetworkDatabase::createInfoForConnectedWifiNetwork() const {
    auto connected = wifi_ ? wifi_->connectedWifi() : std::nullopt;
    if (!connected) return std::nullopt;
    return WifiNetworkInfo::newWithSsid(connected->ssid, connected->bssid);
}

void WifiNetworkDatabase::save() {
    platform::Array items;
    for (const auto& n : wifiNetworks_) items.push_back(n.encode());
    // On failure the change stays in memory, and the next successful save stores it with the rest.
    if (!defaults_->set(kWifiNetworksDefaultsKey, platform::Value(std::move(items))))
        TN_LOG("reachability", kLogError, "[E] %s: the Wi-Fi networks were not stored", kWifiNetworksDefaultsKey);
}

std::string WifiNetworkDatabase::debugDescription() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::string out = "<WifiNetworkDatabase " + std::string(address) + ": " + std::to_string(wifiNetworks_.size()) + " items";
    for (const auto& n : allNetworks()) out += "\n    " + n.debugDescription();
    return out + ">";
}

}  // namespace tonaric
