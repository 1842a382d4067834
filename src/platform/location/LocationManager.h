#pragma once
// One user of the location service: it answers the app's permission and asks for it, and
// tells its delegate whenever the answer changes.
//
// Threads: main thread only; the delegate is called on the main thread.

#include <memory>

#include "platform/location/LocationPermission.h"

namespace platform::location {

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void locationManagerDidChangeAuthorization(LocationManager& manager) = 0;
};

class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    static std::shared_ptr<LocationManager> make();

    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) { delegate_ = std::move(delegate); }
    AuthorizationStatus authorizationStatus() const { return LocationPermission::shared().status(); }
    // Shows the system's question unless it was answered.
    void requestWhenInUseAuthorization() { LocationPermission::shared().askWhenInUse(); }

    // The permission calls this after a change.
    void authorizationDidChange();

private:
    LocationManager() = default;
    std::weak_ptr<LocationManagerDelegate> delegate_;
};

}  // namespace platform::location
