#pragma once
// What the server status screen and the server lists need of the application: the selected
// server and its connection, the library counts, the server's own scan, the server records
// and the verbs that activate and delete them. `serverStatusServices` fills it from the
// application state; tests fill it with their own.
//
// Threads: main thread only; every observation calls back on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Application/ServerSwitchRequest.h"
#include "Model/objects/MediaProvider.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/Operation.h"

namespace platform {
class ManagedObjectContext;
}

namespace tonaric {

class ApplicationState;
class MediaHarvesterBase;
class MediaProviderListViewModel;
class ServerConnectivityManager;
class WakeOnLanController;

struct ServerStatusServices {
    // ---- the selected server
    std::function<MediaProvider::Ptr()> selectedServer;
    std::function<std::uint64_t()> serverStatus;  // a ServerStatus
    std::function<std::uint64_t()> artistCount, albumCount;
    // Whether the server reports the progress of its own scan, its scan status
    // (ScanStatus) and the items it has scanned.
    std::function<bool()> scanCapable;
    std::function<std::uint64_t()> scanStatus, scanCount;
    std::function<void()> updateScanStatus, startServerScan;
    // A full library harvest when the server is online and none runs.
    std::function<void()> reloadMedia;
    // Each change of the server status, of the selected server's harvest flag, of the scan.
    std::function<platform::ObserverToken(std::function<void(std::uint64_t status)>)> observeServerStatus;
    std::function<platform::ObserverToken(std::function<void()>)> observeIndexing;
    std::function<platform::ObserverToken(std::function<void()>)> observeScan;
    // Each change of the selected server (a switch, from wherever it came).
    std::function<platform::ObserverToken(std::function<void()>)> observeSelectedServer;

    // ---- the server records
    std::function<std::shared_ptr<platform::ManagedObjectContext>()> mainContext;
    // The application state's verbs: nothing when they refuse (the selected server, or no
    // save possible), else an operation that starts once the change is saved.
    std::function<std::shared_ptr<platform::Operation>(const MediaProvider::Ptr&)> activateServer;
    std::function<std::shared_ptr<platform::Operation>(const MediaProvider::Ptr&)> deleteServer;
    // The picker's list of servers, kept by the application state.
    std::function<std::shared_ptr<MediaProviderListViewModel>()> serverListViewModel;
    // Dismisses what the main tab bar presents.
    std::function<void(bool animated)> dismissPresented;

    // ---- the server forms
    // The record, not deleted by the user, with that address (with or without its final "/")
    // and user name.
    std::function<MediaProvider::Ptr(const std::string& address, const std::string& username)> findServer;
    // Stores the server and makes it the selected one (the application state's switch):
    // nothing when it refuses or nothing changed, else an operation; the completion hears
    // whether the record was saved.
    std::function<std::shared_ptr<platform::Operation>(const ServerSwitchRequest&, std::function<void(bool)>)>
        switchToServer;
    // What a connection test of unsaved settings runs on: a connectivity manager and a
    // server client of its own.
    std::function<std::shared_ptr<ServerConnectivityManager>()> makeConnectivityManager;
    std::function<std::shared_ptr<MediaHarvesterBase>(const MediaProvider::Ptr&)> makeServerClient;
    // The one-line error banner.
    std::function<void(const std::string& message)> showErrorMessage;

    // ---- Wake-on-LAN of the selected server
    // The application state's controller (nothing without a selected server); its delegate
    // tells the user how each send went.
    std::function<std::shared_ptr<WakeOnLanController>()> wakeOnLanController;
    // Stores the selected server's flag and starts or stops the wake sequence as the server
    // status asks.
    std::function<void(bool enabled)> setWakeOnLanEnabled;
    // The IPv4 broadcast address of the Wi-Fi interface now, when there is one.
    std::function<std::optional<std::string>()> wifiBroadcastAddress;

    // ---- the output integrations: switches the application state keeps in user defaults
    std::function<bool()> connectToLastUsedPlayer, chromeCastEnabled, serverJukeboxEnabled;
    std::function<void(bool on)> setConnectToLastUsedPlayer, setChromeCastEnabled, setServerJukeboxEnabled;
    std::string appDisplayName = "Tonaric";
};

using ServerStatusServicesPtr = std::shared_ptr<const ServerStatusServices>;

ServerStatusServicesPtr serverStatusServices(const std::shared_ptr<ApplicationState>& state);

}  // namespace tonaric
