/*
 * Registers each new manager with the shared permission, which holds it weakly, and passes a
 * changed answer on to a living delegate.
 */
#include "platform/location/LocationManager.h"

namespace platform::location {

std::shared_ptr<LocationManager> LocationManager::make() {
    std::shared_ptr<LocationManager> manager(new LocationManager());
    LocationPermission::shared().addManager(manager);
    return manager;
}

void LocationManager::authorizationDidChange() {
    if (auto delegate = delegate_.lock()) delegate->locationManagerDidChangeAuthorization(*this);
}

}  // namespace platform::location
