#pragma once
// The address of a server: its base address, a label, probing order and reachability, and the
// addresses the server redirected the app to on Wi-Fi and on the cellular network.
//
// Threads: used on its context's queue.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/store/ManagedObject.h"

namespace tonaric {

class MediaProvider;

class MediaProviderAddress : public platform::ManagedObject {
public:
    static const std::string& entityName();

    std::string address() const { return stringValue("address"); }
    void setAddress(const std::string& v) { setValue("address", v); }
    std::string name() const { return stringValue("name"); }
    void setName(const std::string& v) { setValue("name", v); }
    std::int16_t priorityValue() const { return static_cast<std::int16_t>(int64Value("priority")); }
    void setPriorityValue(std::int16_t v) { setValue("priority", static_cast<int>(v)); }
    bool reachableValue() const { return boolValue("reachable"); }
    void setReachableValue(bool v) { setValue("reachable", v); }
    std::string lanRedirectAddress() const { return stringValue("lanRedirectAddress"); }
    void setLanRedirectAddress(const std::string& v) { setValue("lanRedirectAddress", v); }
    std::string wanRedirectAddress() const { return stringValue("wanRedirectAddress"); }
    void setWanRedirectAddress(const std::string& v) { setValue("wanRedirectAddress", v); }
    std::shared_ptr<MediaProvider> addressForMediaProvider() const;
};

}  // namespace tonaric
