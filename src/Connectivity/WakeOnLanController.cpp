/*
 * Sends Wake-on-LAN magic packets, in rounds while enabled or singly on request. A round goes to
 * the configured broadcast address, then to the current Wi-Fi's broadcast address and the WAN
 * address where these are set, and a timer repeats it until the controller is disabled or
 * destroyed. Each packet is sent from a serial queue, and its result is posted to the main run
 * loop, where the counter is raised and the delegate told. Timer and queue hold the controller
 * weakly, so it must be owned by a shared_ptr.
 */
#include "Connectivity/WakeOnLanController.h"

#include "Logging/Log.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

namespace {

WakeOnLanResult wakeOnLanResultForCode(int code) {
    switch (code) {
        case kMagicPacketSent: return WakeOnLanResultSent;
        case kMagicPacketNoSocket:
        case kMagicPacketNoBroadcast: return WakeOnLanResultSocketFailed;
        case kMagicPacketInvalidMac:
        case kMagicPacketBadPort: return WakeOnLanResultBadConfiguration;
        default: return WakeOnLanResultSendFailed;
    }
}

// A port the server record leaves unset (or 0) means the usual Wake-on-LAN port.
int wakeOnLanEffectivePort(std::optional<int> port) {
    // Only unset and 0 are replaced. Another value outside the range, such as 70000, is kept, so
    // that wakeOnLanIsUdpPort() turns it down later and the error names the configured port.
    return port && *port != 0 ? *port : kMagicPacketDefaultPort;
}

bool wakeOnLanIsUdpPort(int port) { return port >= 1 && port <= 65535; }

}  // namespace

std::shared_ptr<WakeOnLanController> WakeOnLanController::newWithMacAddress(const std::string& macAddress,
                                                                            const std::string& broadcastAddress,
                                                                            std::optional<int> port,
                                                                            std::optional<int> wanPort,
                                                                            std::shared_ptr<MagicPacketSender> sender) {
    return std::make_shared<WakeOnLanController>(macAddress, broadcastAddress, port, wanPort, std::move(sender));
}

WakeOnLanController::WakeOnLanController(std::string macAddress, std::string broadcastAddress,
                                         std::optional<int> port, std::optional<int> wanPort,
                                         std::shared_ptr<MagicPacketSender> sender)
    : macAddress_(std::move(macAddress)),
      broadcastAddress_(std::move(broadcastAddress)),
      broadcastPort_(port),
      wakeOnWanPort_(wanPort),
      startTime_(platform::Date::now()),
      sender_(sender ? std::move(sender) : SystemMagicPacketSender::shared()),
      sendQueue_(platform::DispatchQueue::serial("wakeonlan")) {}

WakeOnLanController::~WakeOnLanController() { cancelWakeOnLanRetry(); }

void WakeOnLanController::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    TN_LOG("wakeonlan", kLogInfo, "enabled: %s => %s", enabled_ ? "YES" : "NO", enabled ? "YES" : "NO");
    enabled_ = enabled;
    if (!enabled) {
        cancelWakeOnLanRetry();
        return;
    }
    // Each report carries the start time and the packet count, so both begin anew with every
    // enabling, before the first packet is asked for.
    startTime_ = platform::Date::now();
    numberOfPacketsSent_ = 0;
    if (!hasValidConfiguration()) {
        // No timer is started here, yet enabled_ stays true: after the configuration is corrected,
        // the controller has to be disabled and enabled again for a new start.
        report(WakeOnLanResultBadConfiguration);
        return;
    }
    performWakeSequence();
    TN_LOG("wakeonlan", kLogInfo, "schedule WOL retry timer");
    std::weak_ptr<WakeOnLanController> weak = weak_from_this();
    if (nextPacketTimer_) nextPacketTimer_->invalidate();
    nextPacketTimer_ = platform::Timer::scheduled(platform::seconds(kWakeOnLanRetryInterval), true, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->performWakeSequence();
    });
}

void WakeOnLanController::prepareForWake() {
    if (auto d = delegate_.lock()) d->wakeOnLanControllerPrepareForWake(*this);
}

void WakeOnLanController::performWakeSequence() {
    // Comes before the addresses are read, so what the delegate changes during this call already
    // counts for this round.
    prepareForWake();
    // Only this packet notifies, which gives the delegate one report per round however many
    // addresses are set.
    sendPacket(broadcastAddress_, true, broadcastPort_, true);
    if (currentWiFiBroadcastAddress_) sendPacket(*currentWiFiBroadcastAddress_, true, broadcastPort_, false);
    if (addressForWakeOnWAN_) sendPacket(*addressForWakeOnWAN_, false, wakeOnWanPort_, false);
}

void WakeOnLanController::sendWakeOnLanPacket() { sendPacket(broadcastAddress_, true, broadcastPort_, true); }

void WakeOnLanController::sendWakeOnLanPacketOnCurrentWiFi() {
    if (currentWiFiBroadcastAddress_) sendPacket(*currentWiFiBroadcastAddress_, true, broadcastPort_, false);
}

void WakeOnLanController::sendWakeOnWanPacket() {
    prepareForWake();
    if (addressForWakeOnWAN_) sendPacket(*addressForWakeOnWAN_, false, wakeOnWanPort_, true);
}

// Stops further rounds only: enabled_ is not touched, and packets already handed to the queue are
// not called back.
void WakeOnLanController::cancelWakeOnLanRetry() {
    TN_LOG("wakeonlan", kLogInfo, "Stopping WOL retry timer");
    if (nextPacketTimer_) nextPacketTimer_->invalidate();
    nextPacketTimer_.reset();
}

void WakeOnLanController::report(WakeOnLanResult result) {
    if (auto d = delegate_.lock()) d->wakeOnLanControllerDidSendWolPacket(*this, result, numberOfPacketsSent_, startTime_);
}

void WakeOnLanController::sendPacket(const std::string& address, bool broadcast, std::optional<int> port,
                                     bool notify) {
    // Every packet takes the same road through the send queue, also one that cannot be sent,
    // so the delegate hears of the packets in the order they were asked for.
    const int udpPort = wakeOnLanEffectivePort(port);
    const bool portValid = wakeOnLanIsUdpPort(udpPort);
    // Decided here, on the caller's side, from the configuration as it is now; a later change does
    // not affect a packet already queued.
    const bool attempt = hasValidConfiguration() && !address.empty() && portValid;
    if (hasValidConfiguration() && !address.empty() && !portValid)
        TN_LOG("wakeonlan", kLogError, "[E] sendWakePacketToAddress: a=%s, p=%d => not a UDP port (1 to 65535)",
               address.c_str(), udpPort);
    std::weak_ptr<WakeOnLanController> weak = weak_from_this();
    // The address and the MAC are copied and the sender is shared, so the work on the queue never
    // reads the controller's own fields. If the controller is gone when the result arrives, the
    // result is dropped.
    sendQueue_.async([weak, attempt, address, broadcast, udpPort, notify, mac = macAddress_, sender = sender_] {
        const int code = attempt ? sendMagicPacket(address.c_str(), mac.c_str(), udpPort, broadcast, *sender) : -1;
        platform::RunLoop::main().post([weak, attempt, code, address, udpPort, notify] {
            auto self = weak.lock();
            if (!self) return;
            if (!attempt) {
                if (notify) self->report(WakeOnLanResultBadConfiguration);
                return;
            }
            self->packetWasSent(code, address, udpPort, notify);
        });
    });
}

void WakeOnLanController::packetWasSent(int code, const std::string& address, int port, bool notify) {
    // Counts failed sends too, but not packets held back for bad configuration, which never get
    // here. Raised before the report, so the first one says 1. With all three addresses set and
    // usable, a round takes numbers 1 to 3 and only the first is reported, so the delegate hears
    // 1, then 4 from the next round.
    ++numberOfPacketsSent_;
    if (notify) report(wakeOnLanResultForCode(code));
    const std::string count = std::to_string(numberOfPacketsSent_);
    if (code == kMagicPacketSent)
        TN_LOG("wakeonlan", kLogInfo, "sendWakePacketToAddress: a=%s, mac=%s, p=%s, #%s => SUCCESS", address.c_str(),
               macAddress_.c_str(), std::to_string(port).c_str(), count.c_str());
    else
        TN_LOG("wakeonlan", kLogError, "[E] sendWakePacketToAddress: a=%s, mac=%s, p=%s, #%s => error=%d",
               address.c_str(), macAddress_.c_str(), std::to_string(port).c_str(), count.c_str(), code);
}

}  // namespace tonaric
