#pragma once
// The "Wake On Lan" form of the server status screen: how the app wakes the selected server's
// machine. It edits the server record's Wake-on-LAN fields and hands every change at once to
// the application's Wake-on-LAN controller, whose delegate tells the user how a send went
// (the toasts). Each change is saved with the main context at once, so it survives the
// process ending before any other save.
//
// The MAC address is stored as typed; the row shows it as bare upper-case hex digits. An
// empty port means 9; an empty broadcast address means the Wi-Fi interface's broadcast address
// (its placeholder), possibly nothing.
//
// Threads: main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "Model/objects/MediaProvider.h"
#include "ViewControllers/Settings/ServerStatusServices.h"
#include "platform/ui/forms/Form.h"

namespace tonaric {

class ServerWakeOnLanForm : public platform::ui::forms::Form {
public:
    // Copies the values of the selected server (none: everything empty, switched off).
    explicit ServerWakeOnLanForm(ServerStatusServicesPtr services);

    bool wakeOnLanEnabled = false;
    std::string macAddress;
    std::string broadcastAddress;
    std::optional<std::int64_t> broadcastPort;
    std::optional<std::int64_t> wanPort;

    static constexpr int kDefaultPort = 9;
    static constexpr const char* kExperimentalHeader =
        "*** Experimental feature ***\nWake-On-LAN is an experiment!\nIf you have a problems with it, please get in "
        "touch.\nIf you have a working Wake-on-WAN setup, please get in touch.";

    // The text the MAC row shows: upper case, only hexadecimal digits.
    static std::string formatMacAddress(const std::string& typed);
    // The server the form was filled from; its values are the ones it edits.
    const MediaProvider::Ptr& server() const { return server_; }

    void saveMacAddress();
    void saveBroadcastAddress();
    void saveBroadcastPort();
    void saveWanPort();
    // The three LAN saves, then the switch (the WAN port is left as it is).
    void saveWakeOnLanEnabled();
    // The LAN saves, then one message to the broadcast address.
    void testWakeOnLan();
    // The LAN saves and the WAN port, then one message to the server's internet address.
    void testWakeOnWan();

    const platform::ui::forms::FormClass& formClass() const override;
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;

private:
    std::shared_ptr<WakeOnLanController> controller() const;
    std::optional<std::string> wifiBroadcastAddress() const;
    void saveRecord(const char* what);

    ServerStatusServicesPtr services_;
    MediaProvider::Ptr server_;
};

}  // namespace tonaric
