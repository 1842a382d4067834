#pragma once
// The form of the server status screen: the selected server (which opens the server list),
// its web page, the connection status, the artist and album counts with "Reload Media", and,
// when the server reports its own scan, the scan count with "Reload Server Media"; then the
// server's connection settings, its Google Cast account and its Wake-on-LAN.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "ViewControllers/Settings/ServerStatusServices.h"
#include "platform/ui/forms/Form.h"

namespace tonaric {

class GoogleCastCredentialsForm;
class ServerConnectionForm;
class ServerListForm;
class ServerWakeOnLanForm;

class ServerStatusForm : public platform::ui::forms::Form {
public:
    explicit ServerStatusForm(ServerStatusServicesPtr services = nullptr);

    std::uint64_t connectionStatus = 0;  // a ServerStatus
    std::uint64_t artistCount = 0;
    std::uint64_t albumCount = 0;
    std::uint64_t trackCount = 0;  // items the server's own scan has read
    // Made by the screen; reads its servers when it is first shown.
    std::shared_ptr<ServerListForm> serverList;
    // The selected server's connection settings; made by the screen, filled each time it is shown.
    std::shared_ptr<ServerConnectionForm> serverSetup;
    // Made when their rows are first opened, for the server selected then.
    std::shared_ptr<GoogleCastCredentialsForm> googleCastCredentialsForm;
    std::shared_ptr<ServerWakeOnLanForm> serverWakeOnLanForm;
    // Drops the sub-forms made for another server than the selected one.
    void forgetSubFormsOfOtherServers();

    // The status row's text for a ServerStatus.
    static std::string textForServerStatus(std::uint64_t status);
    // The key of the first row of the status section.
    static constexpr const char* kStatusKey = "connectionStatus";

    const platform::ui::forms::FormClass& formClass() const override;
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;

private:
    ServerStatusServicesPtr services_;
};

}  // namespace tonaric
