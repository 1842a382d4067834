#pragma once
// The album and artist information controllers, the Wake-on-LAN controller and the known
// Wi-Fi networks as the application state keeps them.
//
// Threads: main thread.

#include <memory>
#include <utility>

#include "Application/ControllerServices.h"
#include "Connectivity/ConnectedWifiNetwork.h"
#include "Connectivity/WakeOnLanController.h"
#include "Connectivity/WifiNetworkDatabase.h"
#include "Model/server/AlbumInfoController.h"
#include "Model/server/ArtistInfoController.h"

namespace tonaric {

class ApplicationState;

class AlbumInfoService final : public ApplicationService {
public:
    explicit AlbumInfoService(std::shared_ptr<AlbumInfoController> c) : controller(std::move(c)) {}
    const char* className() const override { return "AlbumInfoController"; }
    const std::shared_ptr<AlbumInfoController> controller;
};

class ArtistInfoService final : public ApplicationService {
public:
    explicit ArtistInfoService(std::shared_ptr<ArtistInfoController> c) : controller(std::move(c)) {}
    const char* className() const override { return "ArtistInfoController"; }
    const std::shared_ptr<ArtistInfoController> controller;
};

class KnownWifiNetworksService final : public ApplicationService {
public:
    explicit KnownWifiNetworksService(std::shared_ptr<WifiNetworkDatabase> db) : database(std::move(db)) {}
    const char* className() const override { return "WifiNetworkDatabase"; }
    const std::shared_ptr<WifiNetworkDatabase> database;
};

// The controller of the selected server, with the application state as its delegate.
class WakeOnLanService final : public ApplicationService, public WakeOnLanControllerDelegate {
public:
    WakeOnLanService(std::shared_ptr<WakeOnLanController> c, std::weak_ptr<ApplicationState> state)
        : controller(std::move(c)), state_(std::move(state)) {}
    const char* className() const override { return "WakeOnLanController"; }
    void wakeOnLanControllerPrepareForWake(WakeOnLanController& controller) override;
    void wakeOnLanControllerDidSendWolPacket(WakeOnLanController& controller, WakeOnLanResult result,
                                             std::uint64_t numAttempts, platform::Date startTime) override;
    const std::shared_ptr<WakeOnLanController> controller;

private:
    std::weak_ptr<ApplicationState> state_;
};

// The user-default key naming the network interface whose IPv4 broadcast address gets the
// Wi-Fi Wake-on-LAN packet; when unset, the wireless interface NetworkManager reports.
inline constexpr const char* kWakeOnLanWifiInterfaceKey = "wakeOnLanWifiInterface";

}  // namespace tonaric
