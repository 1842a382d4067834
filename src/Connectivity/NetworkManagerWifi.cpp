// The connected Wi-Fi network as NetworkManager reports it on the system bus: its wireless
// devices (device type 2), the active access point of each, and that access point's SSID
// and hardware address.
#include "Connectivity/NetworkManagerWifi.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Logging/Log.h"

#ifdef TONARIC_HAVE_SDBUS
#include <systemd/sd-bus.h>
#endif

namespace tonaric {

#ifdef TONARIC_HAVE_SDBUS
namespace {

constexpr const char* kNmService = "org.freedesktop.NetworkManager";
constexpr const char* kNmDevice = "org.freedesktop.NetworkManager.Device";
constexpr const char* kNmWireless = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char* kNmAccessPoint = "org.freedesktop.NetworkManager.AccessPoint";
constexpr std::uint32_t kNmDeviceTypeWifi = 2;
// NetworkManager answers at once or not at all; a hung daemon must not hold the look-ups long.
constexpr std::uint64_t kNmCallTimeoutUsec = 2'000'000;

// Owns the connection: pending messages are flushed, then it is closed and released. It must not
// be copied, or the same bus would be released twice.
struct NmBus {
    sd_bus* bus = nullptr;
    ~NmBus() { sd_bus_flush_close_unref(bus); }
};
// Owns one reply. Strings and arrays read from a message point into it, so they must be copied
// before this goes out of scope.
struct NmMessage {
    sd_bus_message* m = nullptr;
    ~NmMessage() { sd_bus_message_unref(m); }
};
// sd-bus expects an error that is not yet set, so each call gets a fresh one.
struct NmError {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    ~NmError() { sd_bus_error_free(&e); }
};

std::optional<std::string> nmStringProperty(sd_bus* bus, const char* path, const char* interface, const char* name) {
    NmError error;
    char* value = nullptr;
    // sd-bus allocates the text and leaves it to the caller, hence the copy and the free below. A
    // failed call gives nothing, whereas an empty property gives an empty string.
    if (sd_bus_get_property_string(bus, kNmService, path, interface, name, &error.e, &value) < 0) return std::nullopt;
    std::string out(value ? value : "");
    free(value);
    return out;
}

std::optional<std::string> nmObjectPathProperty(sd_bus* bus, const char* path, const char* interface,
                                                const char* name) {
    NmError error;
    NmMessage reply;
    if (sd_bus_get_property(bus, kNmService, path, interface, name, &error.e, &reply.m, "o") < 0) return std::nullopt;
    const char* value = nullptr;
    if (sd_bus_message_read(reply.m, "o", &value) < 0 || !value) return std::nullopt;
    // Copied here because the path lives in the reply, which is released on return.
    return std::string(value);
}

std::optional<std::string> nmSsid(sd_bus* bus, const char* accessPoint) {
    NmError error;
    NmMessage reply;
    if (sd_bus_get_property(bus, kNmService, accessPoint, kNmAccessPoint, "Ssid", &error.e, &reply.m, "ay") < 0)
        return std::nullopt;
    const void* bytes = nullptr;
    size_t size = 0;
    if (sd_bus_message_read_array(reply.m, 'y', &bytes, &size) < 0) return std::nullopt;
    // An SSID is a run of arbitrary bytes, possibly with zeros and not necessarily UTF-8, so it is
    // built from its length rather than as a C string.
    return std::string(static_cast<const char*>(bytes), size);
}

// Asks for all devices and then for the type of each. A failed call gives an empty list, which
// callers treat as having no Wi-Fi device.
std::vector<std::string> nmWirelessDevices(sd_bus* bus) {
    std::vector<std::string> out;
    NmError error;
    NmMessage reply;
    if (sd_bus_call_method(bus, kNmService, "/org/freedesktop/NetworkManager", kNmService, "GetDevices", &error.e,
                           &reply.m, "") < 0)
        return out;
    if (sd_bus_message_enter_container(reply.m, 'a', "o") < 0) return out;
    const char* path = nullptr;
    // Ends at 0 (end of the array) or on a negative error, keeping what was found so far. The path
    // stays valid during the nested call because that call has its own reply.
    while (sd_bus_message_read(reply.m, "o", &path) > 0) {
        std::uint32_t type = 0;
        NmError typeError;
        // A device whose type cannot be read, for instance because it has just been removed, is
        // skipped without ending the search.
        if (sd_bus_get_property_trivial(bus, kNmService, path, kNmDevice, "DeviceType", &typeError.e, 'u', &type) >= 0 &&
            type == kNmDeviceTypeWifi)
            out.emplace_back(path);
    }
    return out;
}

class SdBusNetworkManagerConnection final : public NetworkManagerConnection {
public:
    // Takes over the caller's reference; bus_ closes it on destruction.
    explicit SdBusNetworkManagerConnection(sd_bus* bus) { bus_.bus = bus; }

    // sd_bus_is_open answers a negative number on error, which counts as not open.
    bool isOpen() const override { return sd_bus_is_open(bus_.bus) > 0; }

    std::optional<ConnectedWifi> connectedWifi() override {
        for (const auto& device : nmWirelessDevices(bus_.bus)) {
            auto accessPoint = nmObjectPathProperty(bus_.bus, device.c_str(), kNmWireless, "ActiveAccessPoint");
            // D-Bus has no null object path, so "/" stands for no active access point.
            if (!accessPoint || *accessPoint == "/") continue;
            auto ssid = nmSsid(bus_.bus, accessPoint->c_str());
            auto bssid = nmStringProperty(bus_.bus, accessPoint->c_str(), kNmAccessPoint, "HwAddress");
            // The properties come from separate calls, so the access point can vanish in between;
            // the next device is then tried. An empty SSID is accepted, an empty hardware address
            // is not.
            if (!ssid || !bssid || bssid->empty()) continue;
            auto name = nmStringProperty(bus_.bus, device.c_str(), kNmDevice, "Interface");
            // A missing interface name doesn't spoil the answer; it is left empty.
            return ConnectedWifi{name.value_or(""), *ssid, *bssid};
        }
        return std::nullopt;
    }

    // Doesn't ask for an access point, so an unconnected device counts as well.
    std::optional<std::string> wirelessInterfaceName() override {
        for (const auto& device : nmWirelessDevices(bus_.bus))
            if (auto name = nmStringProperty(bus_.bus, device.c_str(), kNmDevice, "Interface"); name && !name->empty())
                return name;
        return std::nullopt;
    }

private:
    NmBus bus_;
};

}  // namespace

NetworkManagerConnector systemBusNetworkManagerConnector() {
    // Nothing is opened until the connector is called, which happens at the first look-up.
    return []() -> std::unique_ptr<NetworkManagerConnection> {
        sd_bus* bus = nullptr;
        // Opens a connection of its own rather than the thread's shared default one, so closing it
        // disturbs no other user of the bus.
        const int r = sd_bus_open_system(&bus);
        if (r < 0) {
            // A machine without a system bus stays without one: each look at the Wi-Fi network
            // would say so again.
            static std::atomic<bool> told{false};
            // exchange returns the earlier value, so only the first failure is logged, even with
            // several threads. sd-bus returns negative errno values, hence strerror(-r).
            if (!told.exchange(true))
                TN_LOG("reachability", kLogWarning, "no system bus for the Wi-Fi network: %s", strerror(-r));
            return nullptr;
        }
        sd_bus_set_method_call_timeout(bus, kNmCallTimeoutUsec);
        return std::make_unique<SdBusNetworkManagerConnection>(bus);
    };
}

#else

// Has the same signature as the sd-bus variant, so the source below needs no conditional code; the
// null connection makes its look-ups answer nothing.
NetworkManagerConnector systemBusNetworkManagerConnector() {
    return []() -> std::unique_ptr<NetworkManagerConnection> {
        TN_LOG("reachability", kLogWarning, "built without sd-bus: the Wi-Fi network is not known");
        return nullptr;
    };
}

#endif

NetworkManagerWifiSource::NetworkManagerWifiSource(NetworkManagerConnector connect) : connect_(std::move(connect)) {}

// Gives the open connection, making one if needed. The pointer is borrowed and may dangle after
// the next call, which can replace a closed connection. A failed connect leaves connection_ null,
// so the next look-up tries again.
NetworkManagerConnection* NetworkManagerWifiSource::connection() {
    if (connection_ && !connection_->isOpen()) {
        TN_LOG("reachability", kLogInfo, "the system bus connection for the Wi-Fi network closed; opening another");
        connection_.reset();
    }
    if (!connection_) connection_ = connect_();
    return connection_.get();
}

// A connection that drops during a look-up is opened again and asked once more.
template <typename Lookup>
auto NetworkManagerWifiSource::lookUp(Lookup lookup) -> decltype(lookup(std::declval<NetworkManagerConnection&>())) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto* c = connection();
        if (!c) return std::nullopt;
        auto answer = lookup(*c);
        // An empty answer over a connection that is still open is genuine: no Wi-Fi. Over a closed
        // one it may only mean that the calls failed, so the second round lets connection() open
        // another. The limit of two rounds keeps a bus that drops every time from looping forever.
        if (answer || c->isOpen()) return answer;
    }
    return std::nullopt;
}

std::optional<ConnectedWifi> NetworkManagerWifiSource::connectedWifi() {
    return lookUp([](NetworkManagerConnection& c) { return c.connectedWifi(); });
}

std::optional<std::string> NetworkManagerWifiSource::wirelessInterfaceName() {
    return lookUp([](NetworkManagerConnection& c) { return c.wirelessInterfaceName(); });
}

// An sd-bus connection must not be used by several threads at once and the source takes no lock,
// so its look-ups must come one at a time.
std::shared_ptr<ConnectedWifiSource> networkManagerWifiSource() {
    return std::make_shared<NetworkManagerWifiSource>(systemBusNetworkManagerConnector());
}

}  // namespace tonaric
