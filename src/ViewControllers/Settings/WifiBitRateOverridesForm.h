#pragma once
// The Wi-Fi bit-rate exceptions: a limit of its own for the Wi-Fi network the device is on and
// for every network already given one, which replaces the Wi-Fi default while connected to it.
// Reading the network's name needs the location permission, so the first row shows that
// permission and asks for it (or leads to the settings page once answered); the network rows
// appear only while it is granted, and the rows are made again 0.3 s after it changes.
//
// Threads: main thread only; the location manager calls its delegate there.

#include <memory>
#include <optional>
#include <string>

#include "Connectivity/WifiNetworkDatabase.h"
#include "platform/location/LocationManager.h"
#include "platform/ui/TableView.h"
#include "platform/ui/forms/Form.h"
#include "platform/ui/forms/FormBaseCell.h"

namespace tonaric {

class WifiBitRateOverridesForm : public platform::ui::forms::Form, public platform::location::LocationManagerDelegate {
public:
    static constexpr const char* kClassName = "WifiBitRateOverridesForm";
    static constexpr const char* kStatusKey = "authorizationStatus";
    static constexpr double kRebuildDelaySeconds = 0.3;

    // The form over the app's known networks, with a location manager of its own unless handed one.
    static std::shared_ptr<WifiBitRateOverridesForm> make(std::shared_ptr<WifiNetworkDatabase> knownWifiNetworks,
                                                          std::shared_ptr<platform::location::LocationManager> manager = nullptr);

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return std::string("Wifi Exceptions"); }

    // A network's limit by BSSID: its record's, else the connected network's new record's, else 0.
    platform::Value valueForUndefinedKey(const std::string& key) const override;
    bool storesUndefinedKeys() const override { return true; }
    // A limit chosen for a network: stored, or with "Use default" its record removed.
    void setValueForUndefinedKey(const std::string& key, const platform::Value& value) override;

    platform::ui::forms::FieldDescription fieldForLocationStatus();
    platform::ui::forms::FieldDescription fieldForNetwork(const WifiNetworkInfo& network);
    void updateWifiNetwork(WifiNetworkInfo network, std::uint64_t bitRateLimit);

    void authAction(platform::ui::forms::FormBaseCell& cell);
    void locationManagerDidChangeAuthorization(platform::location::LocationManager& manager) override;

    const std::shared_ptr<platform::location::LocationManager>& locationManager() const { return locationManager_; }

private:
    WifiBitRateOverridesForm(std::shared_ptr<WifiNetworkDatabase> known, std::shared_ptr<platform::location::LocationManager> manager)
        : locationManager_(std::move(manager)), knownWifiNetworks_(std::move(known)) {}
    bool mayReadNetwork() const;
    // The connected network's new record, when the BSSID is the connected one's.
    std::optional<WifiNetworkInfo> connectedRecordWithBSSID(const std::string& bssid) const;

    std::shared_ptr<platform::location::LocationManager> locationManager_;
    std::weak_ptr<platform::ui::TableView> tv_;
    std::weak_ptr<WifiNetworkDatabase> knownWifiNetworks_;
};

// The texts of the limits a network row offers.
std::string wifiBitRateLimitText(std::uint64_t limit);

}  // namespace tonaric
