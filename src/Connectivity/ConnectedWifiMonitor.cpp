/*
 * Keeps a blocking Wi-Fi source off the main thread. A refresh starts a look-up on the serial
 * queue, which posts its answer back to the main run loop, where it is stored and the waiting
 * callbacks run. Since the flags and callback lists are touched only on the main thread, they need
 * no lock.
 */
#include "Connectivity/ConnectedWifiMonitor.h"

#include "platform/foundation/RunLoop.h"

namespace tonaric {

ConnectedWifiMonitor::ConnectedWifiMonitor(std::shared_ptr<ConnectedWifiSource> source)
    : source_(std::move(source)), queue_(platform::DispatchQueue::serial("wifi.lookup")) {}

void ConnectedWifiMonitor::refresh(std::function<void()> done) {
    if (running_) {
        // The running look-up may have started before the network changed: one more follows.
        again_ = true;
        if (done) nextCallbacks_.push_back(std::move(done));
        return;
    }
    if (done) runningCallbacks_.push_back(std::move(done));
    startLookUp();
}

void ConnectedWifiMonitor::startLookUp() {
    running_ = true;
    // The monitor must be owned by a shared_ptr. The look-up holds it weakly, so a monitor
    // destroyed meanwhile just loses the answer, while the source is kept alive.
    std::weak_ptr<ConnectedWifiMonitor> weak = weak_from_this();
    queue_.async([weak, source = source_] {
        auto connected = source->connectedWifi();
        auto interfaceName = source->wirelessInterfaceName();
        platform::RunLoop::main().post([weak, connected = std::move(connected), interfaceName = std::move(interfaceName)] {
            if (auto self = weak.lock()) self->lookUpFinished(connected, interfaceName);
        });
    });
}

void ConnectedWifiMonitor::lookUpFinished(std::optional<ConnectedWifi> connected,
                                          std::optional<std::string> interfaceName) {
    connected_ = std::move(connected);
    interfaceName_ = std::move(interfaceName);
    answered_ = true;
    running_ = false;
    auto callbacks = std::move(runningCallbacks_);
    runningCallbacks_.clear();
    if (again_) {
        again_ = false;
        runningCallbacks_ = std::move(nextCallbacks_);
        nextCallbacks_.clear();
        startLookUp();
    }
    // Run last, from a local list, because a callback may call refresh and change the member
    // lists.
    for (auto& callback : callbacks) callback();
}

}  // namespace tonaric
