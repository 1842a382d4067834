#pragma once
// AudioOutputDeviceDescription: one output route (this device, the server's jukebox, a Google
// Cast receiver) as the route list shows it and a player binds to it. Routes are compared by
// identity: two records with the same name are two routes.
//
// "isActive", "isConnected" and "name" are observable; the other fields are plain.
// Header only: the players bind to routes, the route manager sits above the players.
//
// Threads: main thread.

#include <any>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/Observable.h"

namespace tonaric {

// The kind of a player and of the route it plays to.
enum AudioPlayerCategory : std::uint64_t {
    kAudioPlayerCategoryBase = 0,
    kAudioPlayerCategoryThisDevice = 1,
    kAudioPlayerCategorySonos = 2,
    kAudioPlayerCategoryJukebox = 3,
    kAudioPlayerCategoryGoogleCast = 4,
    kAudioPlayerCategoryAlexa = 5,
};

class AudioOutputDeviceDescription : public platform::Observable {
public:
    using Ptr = std::shared_ptr<AudioOutputDeviceDescription>;

    AudioOutputDeviceDescription(std::string name, std::uint64_t category, std::any additionalData)
        : category_(category), additionalData_(std::move(additionalData)), createdAt_(platform::Date::now()) {
        name_.set(std::move(name));
    }
    static Ptr newWithName(std::string name, std::uint64_t category, std::any additionalData = {}) {
        return std::make_shared<AudioOutputDeviceDescription>(std::move(name), category, std::move(additionalData));
    }

    std::string name() const { return name_(); }
    void setName(std::string name) { name_.setIfChanged(std::move(name)); }
    virtual std::string detail() const { return detail_; }
    void setDetail(std::string detail) { detail_ = std::move(detail); }
    std::uint64_t category() const { return category_; }
    bool isActive() const { return isActive_(); }
    void setIsActive(bool active) { isActive_.setIfChanged(active); }
    virtual bool isConnected() const { return isConnected_(); }
    void setIsConnected(bool connected) { isConnected_.setIfChanged(connected); }
    const std::any& additionalData() const { return additionalData_; }
    // A source may refresh the object behind its route (a rediscovered Cast device).
    void setAdditionalData(std::any data) { additionalData_ = std::move(data); }
    const std::string& uniqueID() const { return uniqueID_; }
    void setUniqueID(std::string id) { uniqueID_ = std::move(id); }
    platform::Date createdAt() const { return createdAt_; }
    std::optional<platform::Date> disappearedAt() const { return disappearedAt_; }
    void setDisappearedAt(std::optional<platform::Date> when) { disappearedAt_ = when; }
    bool isUnavailable() const { return isUnavailable_; }
    void setIsUnavailable(bool unavailable) { isUnavailable_ = unavailable; }
    const std::optional<std::string>& unavailabilityReason() const { return unavailabilityReason_; }
    void setUnavailabilityReason(std::optional<std::string> reason) { unavailabilityReason_ = std::move(reason); }
    virtual bool canPlayNetRadio() const { return false; }
    virtual bool canDisconnect() const { return true; }

    std::string debugDescription() const {
        char address[32];
        std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
        auto yesNo = [](bool b) { return b ? "YES" : "NO"; };
        return std::string("<AudioOutputDevice ") + address + ": " + name() + ", a=" + yesNo(isActive()) +
               ", c=" + yesNo(isConnected()) + ", u=" + yesNo(isUnavailable_) +
               ", r=" + unavailabilityReason_.value_or("(null)") + ">";
    }

private:
    platform::Observed<std::string> name_{this, "name"};
    platform::Observed<bool> isActive_{this, "isActive", false};
    platform::Observed<bool> isConnected_{this, "isConnected", false};
    std::string detail_;
    std::uint64_t category_;
    std::any additionalData_;
    std::string uniqueID_;
    platform::Date createdAt_;
    std::optional<platform::Date> disappearedAt_;
    bool isUnavailable_ = false;
    std::optional<std::string> unavailabilityReason_;
};

}  // namespace tonaric
