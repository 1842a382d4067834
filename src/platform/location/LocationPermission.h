#pragma once
// The app's location permission as the system keeps it: one answer, kept in the app's settings
// ("LocationAuthorizationStatus", not determined until asked). Asking shows the system's
// question as an alert ("Allow" / "Don't Allow") over the screen in front; the app's page of
// the system settings (the kit's settings address) shows the same choice with the current
// answer. Every location manager hears each change of the answer on the main thread.
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"

namespace platform::location {

enum class AuthorizationStatus : int {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    AuthorizedAlways = 3,
    AuthorizedWhenInUse = 4,
};

inline bool isAuthorized(AuthorizationStatus s) {
    return s == AuthorizationStatus::AuthorizedAlways || s == AuthorizationStatus::AuthorizedWhenInUse;
}

class LocationManager;

class LocationPermission {
public:
    static constexpr const char* kDefaultsKey = "LocationAuthorizationStatus";
    static constexpr const char* kAllow = "Allow";
    static constexpr const char* kDontAllow = "Don't Allow";

    static LocationPermission& shared();

    // The stored answer; a stored value that is no status reads as not determined.
    AuthorizationStatus status() const;
    // Stores the answer; when it changed, every live manager is told on the next turn.
    void setStatus(AuthorizationStatus status);

    // Where the answer is kept (the standard settings when null).
    void setDefaults(std::shared_ptr<UserDefaults> defaults) { defaults_ = std::move(defaults); }
    // The question's title and the app's reason, as the app's bundle would give them.
    void setPrompt(std::string title, std::string reason);

    // The system's question, shown only while nothing was answered; false (logged) when no
    // screen can show it.
    bool askWhenInUse();
    // The settings page's choice; false (logged) when no screen can show it.
    bool showSettingsPage();

    // Managers register themselves when made.
    void addManager(const std::shared_ptr<LocationManager>& manager);

private:
    LocationPermission();
    bool presentChoice(const std::string& title, const std::string& message, bool withCancel);
    std::shared_ptr<UserDefaults> defaults() const;

    std::shared_ptr<UserDefaults> defaults_;
    std::vector<std::weak_ptr<LocationManager>> managers_;
    std::string promptTitle_ = "Allow this app to use your location?";
    std::string promptReason_;
    bool asking_ = false;
};

// The text the settings page gives an answer.
std::string authorizationStatusText(AuthorizationStatus status);

}  // namespace platform::location
