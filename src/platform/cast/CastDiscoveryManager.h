#pragma once
// The devices the sender can cast to: the user's device settings (name, host, port,
// identifier), given with `setDevices`, followed by the receivers a service browser finds
// announced on the network, when one is set; listeners hear every change of the list.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cast/CastDevice.h"
#include "platform/foundation/Value.h"

namespace platform::cast {

class CastDiscoveryManagerListener {
public:
    virtual ~CastDiscoveryManagerListener() = default;
    virtual void didUpdateDeviceList() = 0;
};

class CastDiscoveryManager {
public:
    struct ServiceRecord;
    // What announces receivers on the network (a "_googlecast._tcp" browser); optional.
    class ServiceBrowser {
    public:
        using Changed = std::function<void(std::vector<ServiceRecord>)>;
        using Ended = std::function<void(std::string reason)>;
        virtual ~ServiceBrowser() = default;
        // Starts browsing; `changed` gets every record announced at the time, on the main
        // thread, whenever that changes, until `stop`. Returns why the network cannot be
        // browsed, or nothing when browsing is on its way. Browsing that fails later (the
        // daemon does not answer, or went away) ends: `ended` hears why, on the main thread,
        // and `changed` nothing more. Never waits for the daemon.
        virtual std::optional<std::string> start(Changed changed, Ended ended) = 0;
        // Ends browsing; neither callback is called after it. Harmless when not browsing.
        virtual void stop() = 0;
    };
    ~CastDiscoveryManager();
    // The browser that adds announced receivers to the user's list once discovery starts.
    void setServiceBrowser(std::unique_ptr<ServiceBrowser> browser);

    void addListener(const std::weak_ptr<CastDiscoveryManagerListener>& listener);
    // Lists the devices and starts the service browser, if any. Should the browser not start,
    // or end later, the list is the user's devices alone and `onBrowsingEnded` hears why.
    void startDiscovery();
    bool isDiscoveryActive() const { return active_; }
    // Whether a service browser adds announced receivers now.
    bool isBrowsing() const { return browsing_; }
    std::function<void(const std::string& reason)> onBrowsingEnded;

    std::size_t deviceCount() const { return devices_.size(); }
    std::shared_ptr<CastDevice> deviceAtIndex(std::size_t index) const;
    std::shared_ptr<CastDevice> deviceWithUniqueId(const std::string& uniqueId) const;

    // Replaces the user's list (announced receivers it does not name follow it). A device whose
    // identifier, name, address and port are unchanged keeps its object. Listeners hear the
    // change once discovery has started.
    void setDevices(std::vector<std::shared_ptr<CastDevice>> devices);
    // Devices from a setting: an array of dictionaries with "name", "host", "port" (8009 when
    // absent) and "id" (the host and port when absent). Entries without a host are skipped.
    static std::vector<std::shared_ptr<CastDevice>> devicesFromSetting(const Value& setting);

    // A receiver as the network announces it (a "_googlecast._tcp" service): its address, port
    // and TXT record ("id" identifier, "fn" friendly name, "md" model, "rs" what it shows).
    struct ServiceRecord {
        std::string serviceName;
        std::string host;
        std::uint16_t port = 0;
        std::map<std::string, std::string> txt;
    };
    // The device a service record names; null without an address or a port. The name falls
    // back to the service's, then to the address; the identifier to the address and port.
    static std::shared_ptr<CastDevice> deviceFromServiceRecord(const ServiceRecord& record);
    // The user's devices first, then the announced ones not named before them (by identifier,
    // or by address and port: a receiver announced on two interfaces is listed once).
    static std::vector<std::shared_ptr<CastDevice>> mergedDevices(std::vector<std::shared_ptr<CastDevice>> fromSetting,
                                                                  const std::vector<std::shared_ptr<CastDevice>>& announced);

    std::function<void()> onCountChanged;  // for the context's cast state

private:
    void publish();
    void browsingEnded(const std::string& reason);
    void notify();
    std::vector<std::shared_ptr<CastDevice>> own_;
    std::vector<std::shared_ptr<CastDevice>> announced_;
    std::unique_ptr<ServiceBrowser> browser_;
    bool active_ = false;
    bool browsing_ = false;
    std::vector<std::shared_ptr<CastDevice>> devices_;
    std::vector<std::weak_ptr<CastDiscoveryManagerListener>> listeners_;
};

}  // namespace platform::cast
