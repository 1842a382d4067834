/*
 * Changes to stations take one of two routes: a local station goes through the library's
 * repository, a server station through the server client, and the caller gets the operation back,
 * or null when nothing was asked. The server, client and repository are held weakly, so each call
 * locks what it needs and has to cope with it being gone. The icon search runs apart from that: it
 * keeps the stations without an icon, waits for the directory by calling itself again from
 * completion blocks, saves what the directory gave and then passes the list to the home page
 * resolver.
 */
#include "RadioDirectory/Stations/RadioStationsController.h"

#include "Categories/OperationChaining.h"
#include "Logging/Log.h"
#include "Categories/WebAddress.h"
#include "platform/foundation/DispatchQueue.h"

namespace tonaric {

std::shared_ptr<RadioStationsController> RadioStationsController::radioStationsControllerForServer(
    const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& serverInterface,
    const AudioEntityRepository::Ptr& repository) {
    // The constructor is private and out of reach for std::make_shared, hence the plain new. The
    // object has to live in a shared_ptr, as the icon search calls weak_from_this.
    return std::shared_ptr<RadioStationsController>(new RadioStationsController(server, serverInterface, repository));
}

RadioStationsController::RadioStationsController(const MediaProvider::Ptr& server,
                                                 const std::shared_ptr<MediaHarvesterBase>& serverInterface,
                                                 const AudioEntityRepository::Ptr& repository)
    : server_(server), serverInterface_(serverInterface), audioEntityRepository_(repository) {}

RadioStationsController::OperationPtr RadioStationsController::addRadioStation(const AudioEntity::Ptr& station,
                                                                               const AudioEntity::Ptr& container,
                                                                               StationCompletion completion) {
    auto client = serverInterface_.lock();
    // With null returned here the completion is never called, so a caller must check the result
    // before it waits for an answer.
    if (!station || !station->isRadioStation() || !client || !serverMayChangeStations()) return nullptr;
    // The closure is handed to the client itself; a strong pointer in it would keep the client
    // alive for as long as the closure is held.
    std::weak_ptr<MediaHarvesterBase> weakClient = client;
    std::weak_ptr<AudioEntityRepository> weakRepository = audioEntityRepository_;
    return client->createServerRadioStation(
        station, [weakClient, weakRepository, station, container, completion](const platform::Value&,
                                                                               const OptionalError& error) {
            // The reload is asked for before the error is looked at, so a failed request refreshes
            // the list too.
            if (auto c = weakClient.lock()) c->refeshRadioStations(container);
            if (error) {
                TN_LOG("radio", kLogError, "[E] createInternetRadioStation: %s", error->description().c_str());
            } else if (auto repository = weakRepository.lock()) {
                // The local copy may go only after the server reported no error; deleted any
                // earlier, the station would be lost when the request fails.
                repository->deleteRadioStation(station);
            }
            if (completion) completion(error);
        });
}

RadioStationsController::OperationPtr RadioStationsController::deleteRadioStation(const AudioEntity::Ptr& station,
                                                                                  const AudioEntity::Ptr& container,
                                                                                  StationCompletion completion) {
    if (!station || !station->isRadioStation()) return nullptr;
    // The local route comes before the check of the two flags, so a user without the radio admin
    // role can still delete local stations.
    if (station->isLocalRadioStation()) {
        auto repository = audioEntityRepository_.lock();
        auto operation = repository ? repository->deleteRadioStation(station) : nullptr;
        if (operation && completion)
            kwx_addCompletionBlock(operation, [completion] {
                // The block brings no error, so the completion gets none, and the hop to the main
                // queue keeps its promised thread wherever the operation ends.
                platform::DispatchQueue::main().async([completion] { completion(std::nullopt); });
            });
        return operation;
    }
    auto client = serverInterface_.lock();
    if (!client || !serverMayChangeStations()) return nullptr;
    std::weak_ptr<MediaHarvesterBase> weakClient = client;
    return client->deleteRadioStationWithId(
        station->providerIdValue(), [weakClient, container, completion](const platform::Value&, const OptionalError& error) {
            if (error) TN_LOG("radio", kLogError, "[E] deleteInternetRadioStation: %s", error->description().c_str());
            if (auto c = weakClient.lock()) c->refeshRadioStations(container);
            if (completion) completion(error);
        });
}

void RadioStationsController::resolveRadioStationIcons(const std::vector<AudioEntity::Ptr>& stations,
                                                       const std::shared_ptr<RadioStationRepositoryProtocol>& radioRepository,
                                                       const std::shared_ptr<RadioStationIconResolver>& onlineResolver) {
    std::vector<AudioEntity::Ptr> without;
    for (const auto& s : stations)
        if (s && s->coverArtUrlValue().empty()) without.push_back(s);
    // An empty list has to end here, because the save further on takes the first station without
    // checking.
    if (without.empty() || !radioRepository) return;
    resolveIconsOnceDirectoryLoaded(std::move(without), radioRepository, onlineResolver, kDirectoryLoadsWaitedFor);
}

// One round of the wait. Starting with 2, it loads and waits, comes back with 1, loads and waits
// again, and comes back with 0, where no load is asked for and the icons are looked up in whatever
// the directory holds. A null or already finished signal skips straight to the look-up.
void RadioStationsController::resolveIconsOnceDirectoryLoaded(std::vector<AudioEntity::Ptr> without,
                                                             const std::shared_ptr<RadioStationRepositoryProtocol>& radioRepository,
                                                             const std::shared_ptr<RadioStationIconResolver>& onlineResolver,
                                                             int loadsLeft) {
    // A load first reads the cache, and its end may start a fetch: a second load waits for
    // that. The waits are counted, as a load may well answer a signal that is not finished yet
    // every time it is asked (a directory that cannot be reached, a list that is up to date).
    auto signal = loadsLeft > 0 ? radioRepository->load() : nullptr;
    if (signal && !signal->isFinished()) {
        std::weak_ptr<RadioStationsController> weak = weak_from_this();
        // The block holds the list and the repository strongly but the controller weakly: if the
        // controller goes during the wait, the search ends there and no icon is set.
        kwx_addCompletionBlock(signal, [weak, without, radioRepository, onlineResolver, loadsLeft] {
            if (auto self = weak.lock())
                self->resolveIconsOnceDirectoryLoaded(without, radioRepository, onlineResolver, loadsLeft - 1);
        });
        return;
    }
    for (const auto& station : without) {
        auto icon = radioRepository->iconUrlForStreamUrl(station->streamUrlValue());
        // An icon address that is not http or https with a host is ignored, which leaves the
        // station without one for the home page search.
        if (icon && isWebAddress(*icon)) station->setCoverArtUrl(*icon);
    }
    // Only the first station's context is saved, so the stations passed in must share one. A
    // failed save is logged and the home page search still follows.
    if (auto context = without.front()->context(); context && context->hasChanges()) {
        platform::Error error;
        if (!context->save(&error))
            TN_LOG("radio", kLogError, "[E] RadioStationsController: saving the icons failed: %s",
                   error.description().c_str());
    }
    // The list still includes stations that got an icon just above; the resolver reads pages only
    // for those without one.
    if (onlineResolver) onlineResolver->resolve(without);
}

}  // namespace tonaric
