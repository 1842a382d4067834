#pragma once
// The servers as pickers list them: in server list order (the selected server first, then the
// most recently used), with names that tell apart servers of the same name ("Home (anna)",
// "Home (ben)"), and activation by position. The application state keeps one and updates it
// when a server becomes the selected one and after a deletion is saved.
//
// Threads: main thread only.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "Application/ApplicationServices.h"
#include "Model/objects/MediaProvider.h"
#include "ViewControllers/Settings/ServerStatusServices.h"

namespace platform {
class ManagedObjectContext;
}

namespace tonaric {

// The servers the user has not deleted: the selected one first, then by the time they were
// last selected or deselected, the latest first; servers never selected come last.
std::vector<MediaProvider::Ptr> serverListOrder(platform::ManagedObjectContext& context);

// A server's name; without one, the host of its address; without that, the address.
std::string serverListName(const MediaProvider& server);

class MediaProviderListViewModel : public ServerListTarget {
public:
    explicit MediaProviderListViewModel(ServerStatusServicesPtr services);

    // Reads the servers again.
    void update() override;

    const std::vector<MediaProvider::Ptr>& servers() const { return servers_; }
    std::size_t count() const { return servers_.size(); }
    // The list name, with the user name in brackets when another server has the same name.
    std::string displayNameForMediaProviderIndex(std::size_t index) const;
    bool isActivateMediaProvider(std::size_t index) const;
    // Makes the server the selected one; false (and nothing done) when it already is, or when
    // the switch did not start.
    bool activateMediaProviderIndex(std::size_t index);

private:
    ServerStatusServicesPtr services_;
    std::vector<MediaProvider::Ptr> servers_;
    std::map<std::string, int> nameCounts_;
};

}  // namespace tonaric
