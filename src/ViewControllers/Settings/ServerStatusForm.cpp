/*
 * Describes the status screen's rows and binds them to the values held by the form. formClass
 * names the properties that rows can show or open, and fields lays out the rows for the server
 * selected at that moment. The counts and the status are plain members that have to be filled from
 * outside, while the server and its scan ability are asked from the services. When the selection
 * changes, the rows must be built again and forgetSubFormsOfOtherServers drops detail forms that
 * belong to the earlier server.
 */
#include "ViewControllers/Settings/ServerStatusForm.h"

#include "Connectivity/ServerStatus.h"
#include "ViewControllers/Settings/GoogleCastCredentialsForm.h"
#include "ViewControllers/Settings/ServerConnectionForm.h"
#include "ViewControllers/Settings/ServerListForm.h"
#include "ViewControllers/Settings/ServerWakeOnLanForm.h"

namespace tonaric {

namespace forms = platform::ui::forms;
using forms::Field;
using forms::FieldType::kLabel;

ServerStatusForm::ServerStatusForm(ServerStatusServicesPtr services) : services_(std::move(services)) {}

// Built once and shared by all instances, which is why the sub-form makers receive the parent as
// an argument instead of capturing one. The names here must match the keys used in fields(), or a
// row finds no property behind it.
const forms::FormClass& ServerStatusForm::formClass() const {
    static const forms::FormClass cls = forms::FormClass("ServerStatusForm")
                                            .readOnly("connectionStatus", &ServerStatusForm::connectionStatus)
                                            .readOnly("artistCount", &ServerStatusForm::artistCount)
                                            .readOnly("albumCount", &ServerStatusForm::albumCount)
                                            .readOnly("trackCount", &ServerStatusForm::trackCount)
                                            .property("serverList", &ServerStatusForm::serverList)
                                            .property("serverSetup", &ServerStatusForm::serverSetup)
                                            .subForm("googleCastCredentialsForm", &ServerStatusForm::googleCastCredentialsForm,
                                                     [](const ServerStatusForm& parent) {
                                                         return std::make_shared<GoogleCastCredentialsForm>(parent.services_);
                                                     })
                                            .subForm("serverWakeOnLanForm", &ServerStatusForm::serverWakeOnLanForm,
                                                     [](const ServerStatusForm& parent) {
                                                         return std::make_shared<ServerWakeOnLanForm>(parent.services_);
                                                     });
    return cls;
}

// Takes the raw number because the status travels as an integer through the form's values. Both
// offline states share one text, and a number outside the list reads as "Unknown" instead of
// failing.
std::string ServerStatusForm::textForServerStatus(std::uint64_t status) {
    switch (status) {
        case ServerStatusUnknown: return "Unknown";
        case ServerStatusOffline:
        case ServerStatusOfflineDueToConnectionType: return "Offline";
        case ServerStatusResolving: return "Connecting";
        case ServerStatusServerNotFound: return "Not found";
        case ServerStatusExpiredServerLicense: return "Server license expired";
        case ServerStatusAuthFailure: return "Bad username or password";
        case ServerStatusAuthFailureSSL: return "Untrusted SSL certificate";
        case ServerStatusAuthFailureTokenAuthUnsupported: return "Token-based auth not supported";
        case ServerStatusServerMustUpgrade: return "Server upgrade needed";
        case ServerStatusClientMustUpgrade: return "Client upgrade needed";
        case ServerStatusUnknownError: return "Unknown error";
        case ServerStatusOnline: return "Online";
        default: return "Unknown";
    }
}

// The server is looked up once, so all rows of one call describe the same one. Without services or
// a selected server, name and address are empty and the rows still appear.
std::optional<std::vector<forms::FieldDescription>> ServerStatusForm::fields() {
    auto server = services_ && services_->selectedServer ? services_->selectedServer() : nullptr;
    const std::string address = server ? server->address() : std::string();
    const std::string name = server ? server->name() : std::string();
    const bool scanRows = services_ && services_->scanCapable && services_->scanCapable();

    std::vector<forms::FieldDescription> rows;
    // A server named "Home" is shown as "Home"; one without a name is shown by its full address.
    rows.push_back(Field("serverList").header("Selected server").title(!name.empty() ? name : address));
    rows.push_back(Field("serverWebPage")
                       .header("Server Web Page")
                       .title(address)
                       .action("visitServerWebPage")
                       .set("accessoryType", platform::ui::TableViewCellAccessoryType::DisclosureIndicator)
                       .set("textLabel.textAlignment", platform::ui::TextAlignment::Left));
    // The property holds a number, so the transformer turns it into text for display. A value that
    // holds no integer is treated as 0.
    rows.push_back(Field(kStatusKey).title("Connection Status").type(kLabel).header("Status").valueTransformer(
        [](const platform::Value& v) {
            return platform::Value(textForServerStatus(static_cast<std::uint64_t>(v.getInteger().value_or(0))));
        }));
    rows.push_back(Field("artistCount").title("Artist Count").type(kLabel));
    rows.push_back(Field("albumCount").title("Album Count").type(kLabel));
    rows.push_back(Field("reloadMedia").title("Reload Media").action("reloadMedia"));
    // The scan count and the button that starts a scan appear together or not at all. They carry
    // no header, so they continue the status section.
    if (scanRows) {
        rows.push_back(Field("trackCount").title("Server Scan Count").type(kLabel));
        rows.push_back(Field("startServerScan").title("Reload Server Media").action("startServerScan"));
    }
    rows.push_back(Field("serverSetup").header("Server setup").title("Server Setup"));
    rows.push_back(Field("googleCastCredentialsForm").title("Google Cast Credentials"));
    // The row's own value is the sub-form, which says nothing about the setting, so it is ignored
    // and the flag is read from the captured server. The read happens whenever the transformer
    // runs, so a changed flag shows without new rows. No server gives "Off".
    rows.push_back(Field("serverWakeOnLanForm").title("Wake On Lan").valueTransformer([server](const platform::Value&) {
        return platform::Value(server && server->boolValue("wakeOnLanEnabled") ? "On" : "Off");
    }));
    return rows;
}

// Servers are compared by identity, not by address or name. With nothing selected, a sub-form made
// for a server is dropped too. Once reset, the property is empty and the maker in formClass can
// build a form for the present server.
void ServerStatusForm::forgetSubFormsOfOtherServers() {
    auto selected = services_ && services_->selectedServer ? services_->selectedServer() : nullptr;
    if (googleCastCredentialsForm && googleCastCredentialsForm->server() != selected) googleCastCredentialsForm.reset();
    if (serverWakeOnLanForm && serverWakeOnLanForm->server() != selected) serverWakeOnLanForm.reset();
}

}  // namespace tonaric
