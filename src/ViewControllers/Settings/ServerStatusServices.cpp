/*
 * Fills a table of functions through which the settings screens reach the application state
 * without depending on it directly. The state-backed functions hold it weakly and lock it for the
 * length of one call; once it is gone, queries give null, 0, false or an unknown status, and
 * commands do nothing. Observers hand back a token, which is empty when there is nothing to
 * observe. At the end the table is also offered to the state as the source of its server list
 * model.
 */
#include "ViewControllers/Settings/ServerStatusServices.h"

#include <limits>

#include "Application/AppInformation.h"
#include "Application/ApplicationState.h"
#include "Application/NetworkControllerServices.h"
#include "Application/ServerScanService.h"
#include "Connectivity/ServerConnectivityManager.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/ServerCapabilities.h"
#include "Themes/ToastMessages.h"
#include "ViewControllers/Settings/MediaProviderListViewModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"

namespace tonaric {

namespace {

// The state hands out its scan controller under a general type, and the real controller sits
// inside the service. A missing state, a missing service or one of another type gives null, which
// the callers below check.
ServerScanController::Ptr statusScreenScanController(const std::shared_ptr<ApplicationState>& state) {
    auto service = state ? std::dynamic_pointer_cast<ServerScanService>(state->serverScanController()) : nullptr;
    return service ? service->controller : nullptr;
}

// A root that does not exist yet counts as 0 children.
std::uint64_t statusScreenChildCount(const AudioEntity::Ptr& container) {
    return container ? static_cast<std::uint64_t>(container->countOf("children")) : 0;
}

}  // namespace

// A null state is accepted: the state-backed functions then give their neutral results and no list
// factory is installed.
ServerStatusServicesPtr serverStatusServices(const std::shared_ptr<ApplicationState>& state) {
    std::weak_ptr<ApplicationState> weak = state;
    auto s = std::make_shared<ServerStatusServices>();
    s->selectedServer = [weak]() -> MediaProvider::Ptr {
        auto st = weak.lock();
        return st ? st->selectedMediaProvider() : nullptr;
    };
    s->serverStatus = [weak]() -> std::uint64_t {
        auto st = weak.lock();
        auto manager = st ? st->serverConnectivityManager() : nullptr;
        return manager ? static_cast<std::uint64_t>(manager->serverStatus()) : ServerStatusUnknown;
    };
    s->artistCount = [weak] {
        auto st = weak.lock();
        return st ? statusScreenChildCount(st->mediaRoot()) : 0;
    };
    s->albumCount = [weak] {
        auto st = weak.lock();
        return st ? statusScreenChildCount(st->albumsRoot()) : 0;
    };
    // False until state, client and capabilities are all there, so a server whose abilities are
    // not yet known counts as unable to scan.
    s->scanCapable = [weak] {
        auto st = weak.lock();
        auto client = st ? st->mediaHarvester() : nullptr;
        auto capabilities = client ? client->serverCapabilities() : nullptr;
        return capabilities && capabilities->scanStatus();
    };
    s->scanStatus = [weak]() -> std::uint64_t {
        auto scan = statusScreenScanController(weak.lock());
        return scan ? scan->scanStatus() : ScanStatusUnknown;
    };
    // The count is not known before the server's first answer: nothing scanned yet.
    s->scanCount = [weak]() -> std::uint64_t {
        auto scan = statusScreenScanController(weak.lock());
        // The largest signed 64-bit number marks the unknown count. Passed on as it is, it would
        // appear on the screen as a count of 9223372036854775807.
        if (!scan || scan->scanCount() == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
        return scan->scanCount();
    };
    s->updateScanStatus = [weak] {
        // The result is dropped on purpose; the outcome is read through scanStatus and scanCount,
        // with observeScan telling when to look.
        if (auto scan = statusScreenScanController(weak.lock())) (void)scan->updateScanStatus();
    };
    s->startServerScan = [weak] {
        if (auto scan = statusScreenScanController(weak.lock())) (void)scan->startScan();
    };
    s->reloadMedia = [weak] {
        if (auto st = weak.lock()) st->userRequestedMediaReload();
    };
    // Asks for new values only, so a caller that needs the present status reads serverStatus as
    // well. A change that does not carry the expected integer type is ignored.
    s->observeServerStatus = [weak](std::function<void(std::uint64_t)> changed) -> platform::ObserverToken {
        auto st = weak.lock();
        if (!st) return {};
        return st->observe("serverStatus", platform::ObserveOptions::New, [changed](const platform::ObservedChange& c) {
            if (const auto* status = c.value<std::uint64_t>()) changed(*status);
        });
    };
    // Bound to the server selected at the time of the call. After a switch it goes on watching the
    // earlier server, so the observer has to be set up again, for which observeSelectedServer
    // gives the signal.
    s->observeIndexing = [weak](std::function<void()> changed) -> platform::ObserverToken {
        auto st = weak.lock();
        auto server = st ? st->selectedMediaProvider() : nullptr;
        if (!server) return {};
        return server->observe("indexing", [changed](const platform::ObservedChange&) { changed(); });
    };
    // Needs no state, since scan changes are announced through the notification centre. The
    // callback receives no values and has to read status and count itself.
    s->observeScan = [](std::function<void()> changed) -> platform::ObserverToken {
        return platform::NotificationCenter::defaultCenter().addObserver(
            kServerScanStatusDidChangeNotification, [changed](const platform::Notification&) { changed(); });
    };
    s->observeSelectedServer = [weak](std::function<void()> changed) -> platform::ObserverToken {
        auto st = weak.lock();
        if (!st) return {};
        return st->observe("selectedMediaProvider", platform::ObserveOptions::New, [changed](const platform::ObservedChange&) { changed(); });
    };
    s->mainContext = [weak]() -> std::shared_ptr<platform::ManagedObjectContext> {
        auto st = weak.lock();
        // Both the state and the environment's own function may be missing; either case gives a
        // null context.
        return st && st->environment().mainContext ? st->environment().mainContext() : nullptr;
    };
    // Null means that no operation was started, so callers must check the result before they wait
    // on it. The same holds for deleteServer and switchToServer.
    s->activateServer = [weak](const MediaProvider::Ptr& server) -> std::shared_ptr<platform::Operation> {
        auto st = weak.lock();
        return st ? st->setActiveMediaProvider(server) : nullptr;
    };
    s->deleteServer = [weak](const MediaProvider::Ptr& server) -> std::shared_ptr<platform::Operation> {
        auto st = weak.lock();
        return st ? st->deleteMediaProvider(server) : nullptr;
    };
    // Gives null when the state's list is of another type, in which case the server picker makes a
    // model of its own.
    s->serverListViewModel = [weak]() -> std::shared_ptr<MediaProviderListViewModel> {
        auto st = weak.lock();
        return st ? std::dynamic_pointer_cast<MediaProviderListViewModel>(st->mediaProviderListViewModel()) : nullptr;
    };
    s->dismissPresented = [weak](bool animated) {
        auto st = weak.lock();
        if (st && st->services().tabBar) st->services().tabBar->dismissPresented(animated);
    };
    s->findServer = [weak](const std::string& address, const std::string& username) -> MediaProvider::Ptr {
        auto st = weak.lock();
        return st ? st->findMediaProviderWithUrl(address, username) : nullptr;
    };
    // The completion is handed over to the state. If the state is gone it is never called, and the
    // null result is the only sign of that.
    s->switchToServer = [weak](const ServerSwitchRequest& request,
                               std::function<void(bool)> completion) -> std::shared_ptr<platform::Operation> {
        auto st = weak.lock();
        return st ? st->switchToServer(request, std::move(completion)) : nullptr;
    };
    s->makeConnectivityManager = [] { return ServerConnectivityManager::create(); };
    // Works from the given record and not from the selected server, so a client can be made for a
    // server that is not active.
    s->makeServerClient = [](const MediaProvider::Ptr& provider) {
        return MediaHarvesterFactory::defaultFactory().createMediaHarvesterForProvider(provider);
    };
    s->showErrorMessage = [](const std::string& message) { showMiniErrorMessage(message); };
    // A plain string read once when the table is built, unlike the functions around it, which ask
    // anew at each call.
    s->appDisplayName = AppDisplayName().value_or("Tonaric");
    // Unwrapped from its service in the same way as the scan controller, with null for a missing
    // or different service.
    s->wakeOnLanController = [weak]() -> std::shared_ptr<WakeOnLanController> {
        auto st = weak.lock();
        auto service = st ? std::dynamic_pointer_cast<WakeOnLanService>(st->wakeOnLanController()) : nullptr;
        return service ? service->controller : nullptr;
    };
    s->setWakeOnLanEnabled = [weak](bool enabled) {
        if (auto st = weak.lock()) st->setWakeOnLanEnabled(enabled);
    };
    // False covers both a refusal by the state and a state that is gone; the caller cannot tell
    // them apart.
    s->connectToLastUsedPlayer = [weak] {
        auto st = weak.lock();
        return st && st->connectToLastUsedPlayer();
    };
    s->chromeCastEnabled = [weak] {
        auto st = weak.lock();
        return st && st->chromeCastEnabled();
    };
    s->serverJukeboxEnabled = [weak] {
        auto st = weak.lock();
        return st && st->subsonicJukeboxEnabled();
    };
    // The setters drop the change silently when the state is gone, so a switch that must show the
    // real setting reads it back through the matching query.
    s->setConnectToLastUsedPlayer = [weak](bool on) {
        if (auto st = weak.lock()) st->setConnectToLastUsedPlayer(on);
    };
    s->setChromeCastEnabled = [weak](bool on) {
        if (auto st = weak.lock()) st->setChromeCastEnabled(on);
    };
    s->setServerJukeboxEnabled = [weak](bool on) {
        if (auto st = weak.lock()) st->setSubsonicJukeboxEnabled(on);
    };
    s->wifiBroadcastAddress = [weak]() -> std::optional<std::string> {
        auto st = weak.lock();
        return st ? st->wifiBroadcastAddress() : std::nullopt;
    };
    // The application state's list of servers for pickers is this one.
    if (state && !state->services().makeMediaProviderListViewModel) {
        // The services hold the state weakly, so this keeps no cycle.
        ServerStatusServicesPtr services = s;
        // Installed only when the state has no factory yet, so a second table built for the same
        // state leaves the first in place. The factory owns this table and keeps it alive as long
        // as the state holds the factory, even if the caller drops the returned pointer. Each call
        // makes a new model.
        state->services().makeMediaProviderListViewModel = [services]() -> std::shared_ptr<ServerListTarget> {
            return std::make_shared<MediaProviderListViewModel>(services);
        };
    }
    return s;
}

}  // namespace tonaric
