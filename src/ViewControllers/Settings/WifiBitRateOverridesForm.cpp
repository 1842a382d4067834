/*
 * Builds a form whose rows come from data: one for the location permission, then one per network,
 * keyed by BSSID. As none of these keys is a declared property, values are read and written
 * through valueForUndefinedKey() and setValueForUndefinedKey(), which look the record up in the
 * network database each time. The database is held weakly, so each use locks it first and does
 * without it when it is gone. A tap on the permission row remembers the table view, and a later
 * change of permission uses it to give the screen its form again.
 */
#include "ViewControllers/Settings/WifiBitRateOverridesForm.h"

#include <cmath>

#include "Logging/Log.h"
#include "Themes/KitExtensions.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/forms/FormViewController.h"

namespace tonaric {

namespace forms = platform::ui::forms;
namespace location = platform::location;
using forms::Field;
using location::AuthorizationStatus;
using platform::Value;

namespace {
constexpr const char* kFooter =
    "WiFi bitrate exceptions requires information about the current WiFi network.\n"
    "This requires location permission due to privacy concerns.\n"
    "Tonaric never use or share your GPS location.";

// The two special limits come after the real rates. They are built with fromUnsigned because "use
// default" does not fit a signed integer.
std::vector<Value> limitOptions() {
    std::vector<Value> options;
    for (std::uint64_t kbps : {64, 96, 128, 160, 192, 256, 320}) options.push_back(Value::fromUnsigned(kbps));
    options.push_back(Value::fromUnsigned(WifiNetworkInfo::kBitRateLimitUnlimited));
    options.push_back(Value::fromUnsigned(WifiNetworkInfo::kBitRateLimitNotSet));
    return options;
}

// The all-ones "use default" travels as a double, past the signed range.
std::optional<std::uint64_t> limitOf(const Value& value) {
    // A negative integer is refused, as the cast would turn it into a huge limit: 128 gives 128,
    // -1 gives nothing.
    if (auto i = value.getInteger()) return *i < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(*i));
    // All ones is about 1.84e19 as a double, and the signed range ends near 9.22e18, so the
    // threshold of 9.2e18 catches it without an exact comparison. NaN and infinity are refused,
    // and a smaller double gives nothing.
    if (auto d = value.getDouble(); d && std::isfinite(*d) && *d >= 9.2e18) return WifiNetworkInfo::kBitRateLimitNotSet;
    return std::nullopt;
}

std::string statusText(AuthorizationStatus status) {
    switch (status) {
        case AuthorizationStatus::Restricted: return "Restricted";
        case AuthorizationStatus::Denied: return "Denied";
        case AuthorizationStatus::AuthorizedAlways: return "Always";
        case AuthorizationStatus::AuthorizedWhenInUse: return "When in use";
        // Leaves the switch for the empty text below, which shows that there is no answer yet.
        case AuthorizationStatus::NotDetermined: break;
    }
    return "";
}
}  // namespace

// The special limits are tested first, since they would otherwise be printed as rates; an ordinary
// 128 gives "128 kbps".
std::string wifiBitRateLimitText(std::uint64_t limit) {
    if (limit == WifiNetworkInfo::kBitRateLimitNotSet) return "Use default";
    if (limit == WifiNetworkInfo::kBitRateLimitUnlimited) return "No limit";
    return std::to_string(limit) + " kbps";
}

// The delegate is set only after construction, because setDelegate() is given the shared_ptr that
// owns the form. The manager is copied into the form, not moved, as it is still needed for that
// call.
std::shared_ptr<WifiBitRateOverridesForm> WifiBitRateOverridesForm::make(std::shared_ptr<WifiNetworkDatabase> knownWifiNetworks,
                                                                         std::shared_ptr<location::LocationManager> manager) {
    if (!manager) manager = location::LocationManager::make();
    std::shared_ptr<WifiBitRateOverridesForm> form(new WifiBitRateOverridesForm(std::move(knownWifiNetworks), manager));
    manager->setDelegate(form);
    return form;
}

const forms::FormClass& WifiBitRateOverridesForm::describedClass() {
    // No properties are registered, so the status key and the BSSIDs are all left to the
    // undefined-key methods.
    static const forms::FormClass cls(kClassName);
    return cls;
}

// Asks the manager each time and keeps no copy, so a permission withdrawn meanwhile counts at the
// next call.
bool WifiBitRateOverridesForm::mayReadNetwork() const { return location::isAuthorized(locationManager_->authorizationStatus()); }

std::optional<std::vector<forms::FieldDescription>> WifiBitRateOverridesForm::fields() {
    std::vector<forms::FieldDescription> rows;
    rows.push_back(fieldForLocationStatus());
    auto known = knownWifiNetworks_.lock();
    // The permission row is already in the list, so the user can still grant access when no
    // network may be listed.
    if (!known || !mayReadNetwork()) return rows;
    // A saved record is preferred because it carries the chosen limit; a new one is made only when
    // there is none. If both come back empty, the section is left out.
    auto connected = known->infoForConnectedWifiNetwork();
    if (!connected) connected = known->createInfoForConnectedWifiNetwork();
    if (connected) {
        auto row = fieldForNetwork(*connected);
        row.header = "Current network";
        rows.push_back(std::move(row));
    }
    bool first = true;
    for (const auto& network : known->allNetworks()) {
        auto row = fieldForNetwork(network);
        // Only the first row carries the header, so that it heads the whole group; with no saved
        // networks there is no header either.
        if (first) row.header = "Saved networks";
        first = false;
        rows.push_back(std::move(row));
    }
    return rows;
}

forms::FieldDescription WifiBitRateOverridesForm::fieldForLocationStatus() {
    const auto status = locationManager_->authorizationStatus();
    std::string title;
    if (status == AuthorizationStatus::NotDetermined) title = "Grant permission";
    else if (status >= AuthorizationStatus::Restricted && status <= AuthorizationStatus::AuthorizedWhenInUse) title = "Change/revoke permissions";
    std::weak_ptr<WifiBitRateOverridesForm> weak = std::static_pointer_cast<WifiBitRateOverridesForm>(shared_from_this());
    // The transformer below keeps the manager itself, so it needs no form. It ignores the value
    // passed in and reads the status when it runs, not when the row was built.
    auto manager = locationManager_;
    Field row(kStatusKey);
    // Once answered, the answer goes under the long title rather than cutting it short beside it.
    if (status != AuthorizationStatus::NotDetermined) row.style(platform::ui::TableViewCellStyle::Subtitle);
    return row.title(title)
        .type(forms::FieldType::kLabel)
        .header("Location Permissions")
        .footer(kFooter)
        .valueTransformer([manager](const Value&) { return Value(statusText(manager->authorizationStatus())); })
        .action([weak](forms::FormBaseCell& cell) {
            if (auto self = weak.lock()) self->authAction(cell);
        });
}

forms::FieldDescription WifiBitRateOverridesForm::fieldForNetwork(const WifiNetworkInfo& network) {
    // The BSSID is the key and the name only the title, so two access points with the same name
    // keep separate limits.
    return Field(network.bssid).title(network.ssid).options(limitOptions()).valueTransformer([](const Value& v) {
        auto limit = limitOf(v);
        return Value(limit ? wifiBitRateLimitText(*limit) : std::string());
    });
}

std::optional<WifiNetworkInfo> WifiBitRateOverridesForm::connectedRecordWithBSSID(const std::string& bssid) const {
    auto known = knownWifiNetworks_.lock();
    // Without permission nothing is asked of the database about the connected network.
    if (!known || !mayReadNetwork()) return std::nullopt;
    auto connected = known->createInfoForConnectedWifiNetwork();
    return connected && connected->bssid == bssid ? connected : std::nullopt;
}

Value WifiBitRateOverridesForm::valueForUndefinedKey(const std::string& key) const {
    if (key == kStatusKey) return Value(static_cast<std::int64_t>(locationManager_->authorizationStatus()));
    auto known = knownWifiNetworks_.lock();
    auto record = known ? known->networkWithBSSID(key) : std::nullopt;
    // Serves the current network's row before any limit has been saved for it.
    if (!record) record = connectedRecordWithBSSID(key);
    return Value::fromUnsigned(record ? record->bitRateLimit : 0);
}

void WifiBitRateOverridesForm::setValueForUndefinedKey(const std::string& key, const Value& value) {
    auto known = knownWifiNetworks_.lock();
    auto limit = limitOf(value);
    // The status key names no network, so it must not reach the database; an unreadable limit is
    // dropped as well.
    if (!known || !limit || key == kStatusKey) return;
    auto record = known->networkWithBSSID(key);
    if (!record) record = connectedRecordWithBSSID(key);
    // The network's name and the limit only: its BSSID tells where the user is.
    TN_LOG("settings", kLogInfo, "%s => %s", record ? record->ssid.c_str() : "(unknown network)",
           wifiBitRateLimitText(*limit).c_str());
    // A key that is neither saved nor connected has been logged but changes nothing.
    if (record) updateWifiNetwork(*record, *limit);
}

// Takes the record by value, so setting the limit below does not touch the caller's copy.
void WifiBitRateOverridesForm::updateWifiNetwork(WifiNetworkInfo network, std::uint64_t bitRateLimit) {
    auto known = knownWifiNetworks_.lock();
    if (!known) return;
    if (bitRateLimit == WifiNetworkInfo::kBitRateLimitNotSet) {
        known->removeNetwork(network);
        return;
    }
    network.bitRateLimit = bitRateLimit;
    known->addNetwork(network);
}

void WifiBitRateOverridesForm::authAction(forms::FormBaseCell& cell) {
    // Remembered before the request, because the answer arrives later through the delegate, which
    // is given no cell.
    if (auto* table = kwx_findTableView(cell)) tv_ = std::static_pointer_cast<platform::ui::TableView>(table->sharedView());
    const auto status = locationManager_->authorizationStatus();
    if (status == AuthorizationStatus::NotDetermined) {
        // Asks only while there is no answer yet; after that the settings page is opened instead.
        locationManager_->requestWhenInUseAuthorization();
    } else if (status <= AuthorizationStatus::AuthorizedWhenInUse) {
        platform::ui::Application::shared().openURL(platform::ui::Application::kOpenSettingsUrl, [](bool) {});
    }
}

void WifiBitRateOverridesForm::locationManagerDidChangeAuthorization(location::LocationManager&) {
    std::weak_ptr<WifiBitRateOverridesForm> weak = std::static_pointer_cast<WifiBitRateOverridesForm>(shared_from_this());
    // The form may be gone when the delay ends, so the callback locks it afresh instead of using
    // this.
    platform::performAfterDelay(platform::RunLoop::main(), this, "rebuildForAuthorization", platform::seconds(kRebuildDelaySeconds), [weak] {
        auto self = weak.lock();
        auto table = self ? self->tv_.lock() : nullptr;
        // The table is unknown until the permission row has been tapped; a change before that
        // rebuilds nothing.
        if (!table) return;
        auto* screen = static_cast<forms::FormViewController*>(kwx_findNextResponderWithClass(*table, forms::FormViewController::kClassName));
        // The form is set before the reload, so the table reloads with the rows of the form just
        // given.
        if (screen) screen->setForm(self);
        table->reloadData();
    });
}

}  // namespace tonaric
