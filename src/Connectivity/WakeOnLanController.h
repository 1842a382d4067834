#pragma once
// WakeOnLanController: wakes a sleeping server machine with Wake-on-LAN magic packets: to the
// broadcast address of the server's network, to the broadcast address of the Wi-Fi network
// the device is on, and to the server's address on the internet. While enabled it repeats the
// sequence every 10 s.
//
// Threads: every method on the main thread; the retry timer runs on the main run loop. Name
// look-ups and sends run on the controller's serial queue, so a slow resolver never holds
// the main thread; their results come back to the main thread in send order, where the packet
// count moves on and the delegate hears of them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Connectivity/MagicPacket.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Timer.h"

namespace tonaric {

enum WakeOnLanResult : std::uint64_t {
    WakeOnLanResultSent = 0,              // the whole packet was handed to the network
    WakeOnLanResultSendFailed = 1,        // the datagram was not sent whole
    WakeOnLanResultBadConfiguration = 2,  // invalid MAC address, empty destination or a port out of range
    WakeOnLanResultSocketFailed = 3,      // no UDP socket, or no broadcast option
};

class WakeOnLanController;

class WakeOnLanControllerDelegate {
public:
    virtual ~WakeOnLanControllerDelegate() = default;
    // Before every sequence and every internet test packet: the delegate sets
    // currentWiFiBroadcastAddress and addressForWakeOnWAN.
    virtual void wakeOnLanControllerPrepareForWake(WakeOnLanController& controller) = 0;
    virtual void wakeOnLanControllerDidSendWolPacket(WakeOnLanController& controller, WakeOnLanResult result,
                                                     std::uint64_t numAttempts, platform::Date startTime) = 0;
};

inline constexpr double kWakeOnLanRetryInterval = 10.0;

class WakeOnLanController : public std::enable_shared_from_this<WakeOnLanController> {
public:
    // A controller that is not enabled. Without a sender it uses the system's look-up and
    // sockets. A port that is unset or 0 means port 9; one outside 1 to 65535 sends nothing and
    // is reported as WakeOnLanResultBadConfiguration.
    static std::shared_ptr<WakeOnLanController> newWithMacAddress(const std::string& macAddress,
                                                                  const std::string& broadcastAddress,
                                                                  std::optional<int> port,
                                                                  std::optional<int> wanPort,
                                                                  std::shared_ptr<MagicPacketSender> sender = nullptr);
    WakeOnLanController(std::string macAddress, std::string broadcastAddress, std::optional<int> port,
                        std::optional<int> wanPort, std::shared_ptr<MagicPacketSender> sender);
    ~WakeOnLanController();

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool hasValidConfiguration() const { return mac_isValidMacAddress(macAddress_); }

    void performWakeSequence();
    void sendWakeOnLanPacket();
    void sendWakeOnLanPacketOnCurrentWiFi();
    void sendWakeOnWanPacket();
    void cancelWakeOnLanRetry();

    bool wiFiMode() const { return wiFiMode_; }
    void setWiFiMode(bool v) { wiFiMode_ = v; }
    const std::string& macAddress() const { return macAddress_; }
    void setMacAddress(std::string v) { macAddress_ = std::move(v); }
    const std::string& broadcastAddress() const { return broadcastAddress_; }
    void setBroadcastAddress(std::string v) { broadcastAddress_ = std::move(v); }
    std::optional<int> broadcastPort() const { return broadcastPort_; }
    void setBroadcastPort(std::optional<int> v) { broadcastPort_ = v; }
    std::optional<int> wakeOnWanPort() const { return wakeOnWanPort_; }
    void setWakeOnWanPort(std::optional<int> v) { wakeOnWanPort_ = v; }
    const std::optional<std::string>& addressForWakeOnWAN() const { return addressForWakeOnWAN_; }
    void setAddressForWakeOnWAN(std::optional<std::string> v) { addressForWakeOnWAN_ = std::move(v); }
    const std::optional<std::string>& currentWiFiBroadcastAddress() const { return currentWiFiBroadcastAddress_; }
    void setCurrentWiFiBroadcastAddress(std::optional<std::string> v) { currentWiFiBroadcastAddress_ = std::move(v); }
    std::shared_ptr<WakeOnLanControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<WakeOnLanControllerDelegate>& d) { delegate_ = d; }
    platform::Date startTime() const { return startTime_; }
    std::uint64_t numberOfPacketsSent() const { return numberOfPacketsSent_; }
    bool hasRetryTimer() const { return nextPacketTimer_ != nullptr; }

private:
    void prepareForWake();
    void sendPacket(const std::string& address, bool broadcast, std::optional<int> port, bool notify);
    void packetWasSent(int code, const std::string& address, int port, bool notify);
    void report(WakeOnLanResult result);

    bool enabled_ = false;
    bool wiFiMode_ = false;
    std::weak_ptr<WakeOnLanControllerDelegate> delegate_;
    std::string macAddress_, broadcastAddress_;
    std::optional<int> broadcastPort_, wakeOnWanPort_;
    std::optional<std::string> addressForWakeOnWAN_, currentWiFiBroadcastAddress_;
    platform::Date startTime_;
    std::uint64_t numberOfPacketsSent_ = 0;
    std::shared_ptr<platform::Timer> nextPacketTimer_;
    std::shared_ptr<MagicPacketSender> sender_;
    platform::DispatchQueue sendQueue_;
};

}  // namespace tonaric
