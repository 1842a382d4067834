// Internet radio in the application state: the selected server's radio-stations controller
// and what the item and playback verbs reach through it (sharing and deleting stations) and
// through the repository (the station of a directory entry).
#include "Application/ApplicationState.h"
#include "Application/RadioStationsControllerService.h"
#include "Logging/Log.h"
#include "RadioDirectory/RadioBrowser/RadioBrowserRepository.h"
#include "RadioDirectory/Stations/RadioStationIconResolver.h"

namespace tonaric {

// Fills callback slots for the radio verbs, so that callers need no knowledge of the controller
// behind them. Each slot is filled only while it is empty, which lets a service put there
// beforehand stay. The callbacks hold the state weakly and look up the controller or the
// repository when they are called, so they follow a change of server without being installed
// again. For icons, refreshRadioIcons collects the stations under the radio container and passes
// them to the icon slot, so installRadioDefaults, or another provider of that slot, has to come
// first.
std::shared_ptr<RadioBrowserRepository> ApplicationState::radioStationRepository() const {
    return RadioBrowserRepository::sharedInstance();
}

void ApplicationState::installRadioDefaults() {
    if (!services_.controllers.radioStations) {
        services_.controllers.radioStations = [](const ServerContext& c) -> std::shared_ptr<RadioStationsService> {
            // A context without a client gets no service, since the controller is looked up by
            // server and client together.
            if (!c.client) return nullptr;
            return std::make_shared<RadioStationsControllerService>(
                RadioStationsController::radioStationsControllerForServer(c.server, c.client, c.repository));
        };
    }
    // Needs a state that a shared_ptr already owns, so this cannot run from its constructor. The
    // slots are members of the state; a strong capture in them would keep the state alive forever.
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    // The selected server's controller: one made for the client of an earlier server is replaced.
    auto controller = [weak]() -> std::shared_ptr<RadioStationsController> {
        auto self = weak.lock();
        if (!self) return nullptr;
        // A service of another type, installed from outside, fails the cast, and the slots below
        // then act as if there were no controller.
        auto service = std::dynamic_pointer_cast<RadioStationsControllerService>(self->radioStationsController());
        // Clients are compared by identity. If the service was made for client A and
        // mediaHarvester() now returns B, the slot is emptied and the getter is asked once more.
        if (service && service->controller->serverInterface() != self->mediaHarvester()) {
            self->services_.radioStationsController.reset();
            service = std::dynamic_pointer_cast<RadioStationsControllerService>(self->radioStationsController());
        }
        return service ? service->controller : nullptr;
    };
    auto& slots = connectivityServices_;
    if (!slots.addRadioStation) {
        slots.addRadioStation = [controller](const AudioEntity::Ptr& station, const AudioEntity::Ptr& container,
                                             ApplicationConnectivityServices::RadioStationCompletion done) {
            auto c = controller();
            // Without a controller the caller gets null instead of an operation.
            return c ? c->addRadioStation(station, container, std::move(done)) : nullptr;
        };
    }
    if (!slots.deleteRadioStation) {
        slots.deleteRadioStation = [controller](const AudioEntity::Ptr& station, const AudioEntity::Ptr& container,
                                             ApplicationConnectivityServices::RadioStationCompletion done) {
            auto c = controller();
            return c ? c->deleteRadioStation(station, container, std::move(done)) : nullptr;
        };
    }
    if (!slots.resolveRadioStationIcons) {
        slots.resolveRadioStationIcons = [controller](const std::vector<AudioEntity::Ptr>& stations) {
            if (auto c = controller())
                c->resolveRadioStationIcons(stations, RadioBrowserRepository::sharedInstance(),
                                            RadioStationIconResolver::sharedInstance());
        };
    }
    if (!slots.resolveRadioStation) {
        slots.resolveRadioStation = [weak](const RadioStationMetadata& station,
                                           std::function<void(const AudioEntity::Ptr&)> completion) {
            auto self = weak.lock();
            // The repository is looked up at call time, which also makes it if the selected server
            // has none yet.
            auto repository = self ? self->audioEntityRepository() : nullptr;
            if (!repository) {
                TN_LOG("app", kLogError, "[E] radio station %s: no server is selected",
                       station.streamUrl().value_or("").c_str());
                return;
            }
            repository->resolveRadioStationForMetadata(station, std::move(completion));
        };
    }
}

void ApplicationState::refreshRadioIcons() {
    // radioStations() creates the container when the selected server has none, so null here mostly
    // means that no server is selected.
    auto container = radioStations();
    if (!container || !connectivityServices_.resolveRadioStationIcons) return;
    std::vector<AudioEntity::Ptr> stations;
    // Children that are null or no radio station are left out; an empty list is still passed on.
    for (const auto& child : container->children())
        if (child && child->isRadioStation()) stations.push_back(child);
    connectivityServices_.resolveRadioStationIcons(stations);
}

}  // namespace tonaric
