#pragma once
// ConnectedWifiMonitor: the last answer of a Wi-Fi source that may block, looked up again on
// a serial queue of its own whenever someone asks for a refresh. The main thread reads the
// last answer and never waits for NetworkManager.
//
// Threads: every method on the main thread; the source is asked on the monitor's serial queue
// only, one look-up at a time; the answer is stored, and the refresh callbacks run, on the
// main thread.

#include <functional>
#include <memory>
#include <vector>

#include "Connectivity/ConnectedWifiNetwork.h"
#include "platform/foundation/DispatchQueue.h"

namespace tonaric {

class ConnectedWifiMonitor final : public ConnectedWifiSource,
                                   public std::enable_shared_from_this<ConnectedWifiMonitor> {
public:
    explicit ConnectedWifiMonitor(std::shared_ptr<ConnectedWifiSource> source);

    // The last answers (nothing before the first look-up has come back).
    std::optional<ConnectedWifi> connectedWifi() override { return connected_; }
    std::optional<std::string> wirelessInterfaceName() override { return interfaceName_; }
    bool hasAnswer() const { return answered_; }

    // Asks the source again. `done` runs on the main thread once an answer asked for after this
    // call is stored. Refreshes asked for while a look-up runs share the one that follows it.
    void refresh(std::function<void()> done = {});

private:
    void startLookUp();
    void lookUpFinished(std::optional<ConnectedWifi> connected, std::optional<std::string> interfaceName);

    std::shared_ptr<ConnectedWifiSource> source_;
    platform::DispatchQueue queue_;
    std::optional<ConnectedWifi> connected_;
    std::optional<std::string> interfaceName_;
    bool answered_ = false;
    bool running_ = false;
    bool again_ = false;
    std::vector<std::function<void()>> runningCallbacks_;
    std::vector<std::function<void()>> nextCallbacks_;
};

}  // namespace tonaric
