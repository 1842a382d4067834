#pragma once
// RadioStationsController: the radio stations of one server as the user changes them. It
// shares a local station with the server's list, deletes stations (local ones only here,
// server ones on the server), and finds icons for stations that have none: first in the
// public directory by stream address, then on the stations' home pages.
//
// The server is asked only when its radio API is there and the user may administer radio
// (the owner sets both flags from the server's capabilities and the user record).
//
// Threads: main thread. The server client's completions arrive there.

#include "Model/objects/AudioEntity.h"
#include "Model/objects/MediaProvider.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterBase.h"
#include "RadioDirectory/RadioBrowser/RadioBrowserRepository.h"
#include "RadioDirectory/Stations/RadioStationIconResolver.h"

#include <functional>
#include <memory>
#include <vector>

namespace tonaric {

class RadioStationsController : public std::enable_shared_from_this<RadioStationsController> {
public:
    using OperationPtr = std::shared_ptr<platform::Operation>;
    // How a change ended: the server's error, or none. Runs once on the main thread when the
    // operation returned ends (never when nothing was returned: nothing was asked).
    using StationCompletion = std::function<void(const OptionalError& error)>;

    static std::shared_ptr<RadioStationsController> radioStationsControllerForServer(
        const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& serverInterface,
        const AudioEntityRepository::Ptr& repository);

    // The server client it was made for (nothing once that client is gone).
    std::shared_ptr<MediaHarvesterBase> serverInterface() const { return serverInterface_.lock(); }

    bool serverRadioApiAvailable() const { return serverRadioApiAvailable_; }
    void setServerRadioApiAvailable(bool available) { serverRadioApiAvailable_ = available; }
    bool userHasRadioAdminRole() const { return userHasRadioAdminRole_; }
    void setUserHasRadioAdminRole(bool admin) { userHasRadioAdminRole_ = admin; }

    // Creates the station on the server; when that worked the local copy goes, and the
    // server's list is loaded again in any case. Nothing (and no request) without both flags.
    OperationPtr addRadioStation(const AudioEntity::Ptr& station, const AudioEntity::Ptr& container,
                                 StationCompletion completion = {});
    // A local station: deleted from the library (the repository's operation, which ends
    // without error). A server station: deleted on the server, then the server's list is
    // loaded again whatever the outcome; nothing without both flags.
    OperationPtr deleteRadioStation(const AudioEntity::Ptr& station, const AudioEntity::Ptr& container,
                                    StationCompletion completion = {});
    // Icons for the stations without one: the directory's first (waiting for it to load),
    // then the home pages through the resolver.
    void resolveRadioStationIcons(const std::vector<AudioEntity::Ptr>& stations,
                                  const std::shared_ptr<RadioStationRepositoryProtocol>& radioRepository,
                                  const std::shared_ptr<RadioStationIconResolver>& onlineResolver);

private:
    RadioStationsController(const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& serverInterface,
                            const AudioEntityRepository::Ptr& repository);
    bool serverMayChangeStations() const { return serverRadioApiAvailable_ && userHasRadioAdminRole_; }
    static constexpr int kDirectoryLoadsWaitedFor = 2;
    void resolveIconsOnceDirectoryLoaded(std::vector<AudioEntity::Ptr> without,
                                         const std::shared_ptr<RadioStationRepositoryProtocol>& radioRepository,
                                         const std::shared_ptr<RadioStationIconResolver>& onlineResolver, int loadsLeft);

    bool serverRadioApiAvailable_ = false;
    bool userHasRadioAdminRole_ = false;
    std::weak_ptr<MediaProvider> server_;
    std::weak_ptr<MediaHarvesterBase> serverInterface_;
    std::weak_ptr<AudioEntityRepository> audioEntityRepository_;
};

}  // namespace tonaric
