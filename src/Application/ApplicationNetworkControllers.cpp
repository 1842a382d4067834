// The album and artist information controllers, the Wake-on-LAN controller of the selected
// server with the application state as its delegate, and the known Wi-Fi networks with the
// bit-rate limit of the connected one.
//
// Threads: main thread.

#include <algorithm>
#include <limits>

#include "Application/ApplicationState.h"
#include "Application/NetworkControllerServices.h"
#include "Connectivity/ConnectedWifiMonitor.h"
#include "Connectivity/InterfaceBroadcast.h"
#include "Logging/Log.h"
#include "Model/objects/MediaProviderAddress.h"
#include "platform/foundation/Url.h"
#include "platform/location/LocationPermission.h"

namespace tonaric {

namespace {

// The connected network's name and BSSID tell where the device is: they are read only while
// the app holds the location permission. The interface name is no such secret.
class LocationGuardedWifiSource final : public ConnectedWifiSource {
public:
    explicit LocationGuardedWifiSource(std::shared_ptr<ConnectedWifiSource> source) : source_(std::move(source)) {}
    std::optional<ConnectedWifi> connectedWifi() override {
        // The permission is asked at each call and not kept, so granting or withdrawing it while
        // the app runs counts from the next read. Without it the caller gets the same empty result
        // as with no network.
        if (!platform::location::isAuthorized(platform::location::LocationPermission::shared().status())) return std::nullopt;
        return source_->connectedWifi();
    }
    std::optional<std::string> wirelessInterfaceName() override { return source_->wirelessInterfaceName(); }

private:
    std::shared_ptr<ConnectedWifiSource> source_;
};

// Gives null when the state is gone, when there is no controller, or when the slot holds a service
// of another type; callers then do nothing.
std::shared_ptr<WakeOnLanService> wakeOnLanServiceOf(const std::weak_ptr<ApplicationState>& weak) {
    auto self = weak.lock();
    return self ? std::dynamic_pointer_cast<WakeOnLanService>(self->wakeOnLanController()) : nullptr;
}

// The host of an address that may be a URL or a bare host name.
std::string wakeOnLanHostOf(const std::string& address) {
    auto url = platform::Url::parse(address);
    if (url && url->hasAuthority() && !url->host().empty()) return std::string(url->host());
    return address;
}

// A port of the server record: nothing when unset; a value beyond int stays out of range for
// the controller to refuse, rather than wrapping into some other port.
std::optional<int> wakeOnLanPortOf(const MediaProvider& server, const char* key) {
    const std::int64_t port = server.int64Value(key);
    if (port == 0) return std::nullopt;
    // For example 4294967305 is 2^32 + 9: a plain cast to a 32-bit int would make it port 9, while
    // the clamp gives 2147483647, which is still no valid port.
    return static_cast<int>(std::clamp<std::int64_t>(port, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

// The controller's callbacks reach the application state through a weak reference, so a callback
// that arrives after the state is gone ends here.
void WakeOnLanService::wakeOnLanControllerPrepareForWake(WakeOnLanController& c) {
    if (auto state = state_.lock()) state->wakeOnLanControllerPrepareForWake(c);
}

void WakeOnLanService::wakeOnLanControllerDidSendWolPacket(WakeOnLanController&, WakeOnLanResult result,
                                                           std::uint64_t numAttempts, platform::Date startTime) {
    if (auto state = state_.lock())
        state->wakeOnLanControllerDidSendWolPacket(static_cast<int>(result), static_cast<int>(numAttempts), startTime);
}

// Fills only the slots that are still empty: a factory installed earlier wins, and a second call
// changes nothing. The factories do not run here but later, with the context of the server they
// are to serve.
void ApplicationState::installNetworkControllers() {
    auto& album = services_.makePerServer[static_cast<int>(PerServerService::AlbumInfoController)];
    if (!album)
        album = [](const ServerContext& c) -> std::shared_ptr<ApplicationService> {
            return std::make_shared<AlbumInfoService>(
                AlbumInfoController::albumInfoControllerForServer(c.client, c.repository));
        };
    auto& artist = services_.makePerServer[static_cast<int>(PerServerService::ArtistInfoController)];
    if (!artist)
        artist = [](const ServerContext& c) -> std::shared_ptr<ApplicationService> {
            return std::make_shared<ArtistInfoService>(
                ArtistInfoController::artistInfoControllerForServer(c.client, c.repository));
        };

    // The closures below are stored inside the state itself. A strong pointer in them would make
    // the state own itself and never be freed.
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    auto& wake = services_.makePerServer[static_cast<int>(PerServerService::WakeOnLanController)];
    if (!wake)
        wake = [weak](const ServerContext& c) -> std::shared_ptr<ApplicationService> {
            auto self = weak.lock();
            // The addresses and ports come from the server record, so without one there is no
            // controller to make.
            if (!self || !c.server) return nullptr;
            auto controller = WakeOnLanController::newWithMacAddress(
                c.server->stringValue("wakeOnLanMac"), c.server->stringValue("wakeOnLanBroadcastAddress"),
                wakeOnLanPortOf(*c.server, "wakeOnLanBroadcastPort"), wakeOnLanPortOf(*c.server, "wakeOnWanPort"),
                self->services_.magicPacketSender);
            auto service = std::make_shared<WakeOnLanService>(controller, weak);
            // The service needs the controller to be constructed and the controller reports to the
            // service, so this link can only be set once both exist.
            controller->setDelegate(service);
            return service;
        };
    if (!connectivityServices_.wakeOnLan)
        connectivityServices_.wakeOnLan = [weak](bool enable, bool wifiMode) {
            auto service = wakeOnLanServiceOf(weak);
            if (!service) return;
            // The mode goes first, so that the controller already has it when it is switched on.
            service->controller->setWiFiMode(wifiMode);
            service->controller->setEnabled(enable);
        };
    if (!connectivityServices_.cancelWakeOnLanRetry)
        connectivityServices_.cancelWakeOnLanRetry = [weak] {
            if (auto service = wakeOnLanServiceOf(weak)) service->controller->cancelWakeOnLanRetry();
        };

    if (!services_.controllers.knownWifiNetworks)
        services_.controllers.knownWifiNetworks = [weak]() -> std::shared_ptr<ApplicationService> {
            auto self = weak.lock();
            if (!self) return nullptr;
            // The database looks at the network through the permission guard, while the guard
            // wraps the one monitor that the broadcast look-up shares.
            return std::make_shared<KnownWifiNetworksService>(
                std::make_shared<WifiNetworkDatabase>(self->env_.defaults,
                                                      std::make_shared<LocationGuardedWifiSource>(self->connectedWifiSource())));
        };
}

// Made on first use and then kept, so that its users share what the last look-up learned. A source
// supplied in services_ is used before the default one, and the first refresh starts at once.
std::shared_ptr<ConnectedWifiMonitor> ApplicationState::connectedWifiSource() {
    if (!wifiMonitor_) {
        if (!services_.connectedWifi) services_.connectedWifi = networkManagerWifiSource();
        wifiMonitor_ = std::make_shared<ConnectedWifiMonitor>(services_.connectedWifi);
        wifiMonitor_->refresh();
    }
    return wifiMonitor_;
}

// An interface name stored in the settings is used as it stands and the monitor is not touched. An
// empty stored name counts as none, and with no name from either place there is no broadcast
// address.
std::optional<std::string> ApplicationState::wifiBroadcastAddress() {
    std::string interfaceName = defaults().stringForKey(kWakeOnLanWifiInterfaceKey).value_or("");
    if (interfaceName.empty()) {
        // The interface learned by the last look-up; the next call gets what this one finds.
        auto monitor = connectedWifiSource();
        // The name is read before the refresh, so this call answers from what was already known.
        interfaceName = monitor->wirelessInterfaceName().value_or("");
        monitor->refresh();
    }
    return interfaceName.empty() ? std::nullopt : ipv4BroadcastAddressOfInterface(interfaceName);
}

// Gives the controller the addresses for the coming wake. They are worked out anew each time,
// because the network and the active address may have changed since the last one.
void ApplicationState::wakeOnLanControllerPrepareForWake(WakeOnLanController& controller) {
    controller.setCurrentWiFiBroadcastAddress(wifiBroadcastAddress());
    std::string host;
    // The redirect address of the connection in use comes first. The selected server's own address
    // serves when there is no harvester, no active address or an empty redirect.
    if (auto client = mediaHarvester())
        if (const auto& active = client->activeAddress()) host = active->wanRedirectAddress();
    if (host.empty() && selectedMediaProvider_) host = selectedMediaProvider_->address();
    // Either source may hold a full URL, so the reduction to a host comes after the choice. An
    // empty result is passed on as no address at all, not as an empty string.
    host = host.empty() ? host : wakeOnLanHostOf(host);
    controller.setAddressForWakeOnWAN(host.empty() ? std::nullopt : std::optional<std::string>(host));
}

// An empty result covers three cases that the caller cannot tell apart: no database service, no
// entry for the connected network, and an entry whose limit is not set.
std::optional<std::int64_t> ApplicationState::connectedWifiNetworkBitRateLimit() {
    auto service = std::dynamic_pointer_cast<KnownWifiNetworksService>(knownWifiNetworks());
    auto info = service ? service->database->infoForConnectedWifiNetwork() : std::nullopt;
    // The marker for an unset limit is a plain value of the field, so it must be filtered here or
    // it would be taken for a real bit rate.
    if (!info || info->bitRateLimit == WifiNetworkInfo::kBitRateLimitNotSet) return std::nullopt;
    return static_cast<std::int64_t>(info->bitRateLimit);
}

}  // namespace tonaric
