#pragma once
// A Cast device as discovery sees it.
//
// Threads: main thread only (the status text is the only mutable field).

#include <cstdint>
#include <memory>
#include <string>

namespace platform::cast {

enum CastDeviceType : std::int64_t {
    kCastDeviceTypeGeneric = 0,
    kCastDeviceTypeTV = 1,
    kCastDeviceTypeSpeaker = 2,
    kCastDeviceTypeSpeakerGroup = 3,
    kCastDeviceTypeNearbyUnpaired = 4,
};

// The identifier of the guest-mode pseudo device, which no network device ever has.
inline constexpr const char* kCastGuestModeDeviceSuffix = ":guestModeDeviceID";

class CastDevice {
public:
    CastDevice(std::string uniqueId, std::string friendlyName, std::string host, std::uint16_t port,
               std::string modelName = {}, std::int64_t type = kCastDeviceTypeGeneric)
        : uniqueId_(std::move(uniqueId)), friendlyName_(std::move(friendlyName)), host_(std::move(host)),
          port_(port), modelName_(std::move(modelName)), type_(type) {}

    const std::string& uniqueId() const { return uniqueId_; }
    const std::string& friendlyName() const { return friendlyName_; }
    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }
    const std::string& modelName() const { return modelName_; }
    std::int64_t type() const { return type_; }

    // What the sender shows about the device; kept locally, a receiver takes none from us.
    const std::string& statusText() const { return statusText_; }
    void setStatusText(std::string text) { statusText_ = std::move(text); }

private:
    std::string uniqueId_;
    std::string friendlyName_;
    std::string host_;
    std::uint16_t port_;
    std::string modelName_;
    std::int64_t type_;
    std::string statusText_;
};

}  // namespace platform::cast
