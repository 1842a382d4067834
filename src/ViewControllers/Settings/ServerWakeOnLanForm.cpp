/*
 * Copies the selected server's Wake-on-LAN values into form members once, at construction, and
 * writes them back from the row actions. Each address or port save takes the same path: the value
 * goes to the server record, then to the controller, and the main context is saved last. The
 * switch and the two test rows run those saves first, so they act on what the form holds now.
 * Server, controller and context may each be absent, and a missing one skips only its own step.
 */
#include "ViewControllers/Settings/ServerWakeOnLanForm.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "Connectivity/WakeOnLanController.h"
#include "Logging/Log.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/TextField.h"

namespace tonaric {

namespace forms = platform::ui::forms;
using forms::Field;

namespace {

// A stored 0 counts as no port, so the row starts empty and shows its placeholder; a stored 4000
// comes back as 4000.
std::optional<std::int64_t> wakeOnLanFormPort(const MediaProvider& server, const char* key) {
    const std::int64_t port = server.int64Value(key);
    return port == 0 ? std::nullopt : std::optional<std::int64_t>(port);
}

// The clamp comes before the narrowing because a plain cast could wrap into a valid port: with a
// 32-bit int, 4294967305 would turn into 9, while clamped it becomes 2147483647 and is still
// recognisable as no port.
int wakeOnLanFormPortOrDefault(const std::optional<std::int64_t>& port) {
    if (!port) return ServerWakeOnLanForm::kDefaultPort;
    // A number that is no port stays one: the controller refuses it as a bad configuration.
    return static_cast<int>(std::clamp<std::int64_t>(*port, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

ServerWakeOnLanForm::ServerWakeOnLanForm(ServerStatusServicesPtr services) : services_(std::move(services)) {
    // Reads the member, because the parameter has already been moved from. The record found here
    // is kept for the form's whole life, so a later change of selection does not redirect its
    // edits.
    server_ = services_ && services_->selectedServer ? services_->selectedServer() : nullptr;
    if (!server_) return;
    wakeOnLanEnabled = server_->boolValue("wakeOnLanEnabled");
    macAddress = server_->stringValue("wakeOnLanMac");
    broadcastAddress = server_->stringValue("wakeOnLanBroadcastAddress");
    broadcastPort = wakeOnLanFormPort(*server_, "wakeOnLanBroadcastPort");
    wanPort = wakeOnLanFormPort(*server_, "wakeOnWanPort");
}

// The description is built on the first call and shared by all instances. The property names must
// equal the keys used in fields(); the two test rows have no property, as they only run an action.
const forms::FormClass& ServerWakeOnLanForm::formClass() const {
    static const forms::FormClass cls = forms::FormClass("ServerWakeOnLanForm")
                                            .property("wakeOnLanEnabled", &ServerWakeOnLanForm::wakeOnLanEnabled)
                                            .property("macAddress", &ServerWakeOnLanForm::macAddress)
                                            .property("broadcastAddress", &ServerWakeOnLanForm::broadcastAddress)
                                            .property("broadcastPort", &ServerWakeOnLanForm::broadcastPort)
                                            .property("wanPort", &ServerWakeOnLanForm::wanPort);
    return cls;
}

// The text "aa:bb-0c" gives "AABB0C". Length is not checked, so a partly typed address stays
// partial. The unsigned char casts matter because the character functions are undefined for
// negative values, which non-ASCII bytes can be.
std::string ServerWakeOnLanForm::formatMacAddress(const std::string& typed) {
    std::string out;
    for (char c : typed) {
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (std::isxdigit(static_cast<unsigned char>(upper))) out.push_back(upper);
    }
    return out;
}

// The form must already be owned by a shared_ptr when this is called, since shared_from_this
// throws otherwise.
std::optional<std::vector<forms::FieldDescription>> ServerWakeOnLanForm::fields() {
    // The actions keep the form alive while a row of it can still fire.
    auto self = std::static_pointer_cast<ServerWakeOnLanForm>(shared_from_this());
    // Wraps a member function as a row action. The cell is ignored: the saves read the form's
    // members, so they use whatever those hold when the action fires.
    auto run = [self](void (ServerWakeOnLanForm::*method)()) {
        return [self, method](forms::FormBaseCell&) { ((*self).*method)(); };
    };
    const auto bold = platform::ui::Font::boldSystemFont(18);
    std::vector<forms::FieldDescription> rows;
    rows.push_back(Field("wakeOnLanEnabled")
                       .header(kExperimentalHeader)
                       .footer("When enabled, try to wake up an unreachable server by sending Wake-On-LAN messages "
                               "periodically.")
                       .title("Enabled")
                       .action(run(&ServerWakeOnLanForm::saveWakeOnLanEnabled)));
    rows.push_back(Field("macAddress")
                       .title("MAC Address")
                       .valueTransformer([](const platform::Value& v) { return platform::Value(formatMacAddress(v.string())); })
                       .set("textField.autocapitalizationType", platform::ui::TextAutocapitalization::AllCharacters)
                       .set("textField.autocorrectionType", platform::ui::TextAutocorrection::No)
                       .action(run(&ServerWakeOnLanForm::saveMacAddress)));
    // The placeholder is fixed when the rows are built, whereas saveBroadcastAddress asks for the
    // interface address again, so the two can differ after a network change.
    rows.push_back(Field("broadcastAddress")
                       .header("Wake On LAN Setup")
                       .title("Broadcast Address")
                       .placeholder(wifiBroadcastAddress().value_or(""))
                       .set("textField.autocapitalizationType", platform::ui::TextAutocapitalization::None)
                       .set("textField.autocorrectionType", platform::ui::TextAutocorrection::No)
                       .action(run(&ServerWakeOnLanForm::saveBroadcastAddress)));
    // The "9" here and in the WAN row mirrors kDefaultPort, which is what an empty field is saved
    // as; change them together.
    rows.push_back(Field("broadcastPort").title("Port").placeholder("9").action(run(&ServerWakeOnLanForm::saveBroadcastPort)));
    rows.push_back(Field("wakeOnLanTest").title("Test").set("textLabel.font", bold).action(run(&ServerWakeOnLanForm::testWakeOnLan)));
    rows.push_back(Field("wanPort")
                       .header("Wake On WAN Setup")
                       .title("Port")
                       .placeholder("9")
                       .action(run(&ServerWakeOnLanForm::saveWanPort)));
    rows.push_back(Field("wakeOnWanTest").title("Test").set("textLabel.font", bold).action(run(&ServerWakeOnLanForm::testWakeOnWan)));
    return rows;
}

// Asked for on every use and not cached. Both the services and the callable are tested, because
// calling an empty std::function throws.
std::shared_ptr<WakeOnLanController> ServerWakeOnLanForm::controller() const {
    return services_ && services_->wakeOnLanController ? services_->wakeOnLanController() : nullptr;
}

std::optional<std::string> ServerWakeOnLanForm::wifiBroadcastAddress() const {
    return services_ && services_->wifiBroadcastAddress ? services_->wifiBroadcastAddress() : std::nullopt;
}

// Must run after the record has been changed. A failed save is only logged: the record in memory
// and the controller keep the new value, and the caller is not told.
void ServerWakeOnLanForm::saveRecord(const char* what) {
    auto context = services_ && services_->mainContext ? services_->mainContext() : nullptr;
    if (!context) return;
    platform::Error error;
    if (!context->save(&error))
        TN_LOG("ui", kLogError, "[E] Wake-on-LAN: the %s was not saved: %s", what, error.description().c_str());
}

void ServerWakeOnLanForm::saveMacAddress() {
    if (server_) server_->setValue("wakeOnLanMac", macAddress);
    if (auto c = controller()) c->setMacAddress(macAddress);
    saveRecord("MAC address");
}

// For an empty field the interface's address is resolved now and stored as a fixed value, so a
// form opened later shows it as if typed. The member itself stays empty, so further saves from
// this form resolve it again.
void ServerWakeOnLanForm::saveBroadcastAddress() {
    const std::string address = !broadcastAddress.empty() ? broadcastAddress : wifiBroadcastAddress().value_or("");
    if (server_) server_->setValue("wakeOnLanBroadcastAddress", address);
    if (auto c = controller()) c->setBroadcastAddress(address);
    saveRecord("broadcast address");
}

// An empty field writes 9 to the record while the member stays empty; the next form built from
// that record therefore shows 9 as a value, not as a placeholder.
void ServerWakeOnLanForm::saveBroadcastPort() {
    const int port = wakeOnLanFormPortOrDefault(broadcastPort);
    if (server_) server_->setValue("wakeOnLanBroadcastPort", port);
    if (auto c = controller()) c->setBroadcastPort(port);
    saveRecord("port");
}

void ServerWakeOnLanForm::saveWanPort() {
    const int port = wakeOnLanFormPortOrDefault(wanPort);
    if (server_) server_->setValue("wakeOnWanPort", port);
    if (auto c = controller()) c->setWakeOnWanPort(port);
    saveRecord("WAN port");
}

// Address and port reach the controller before it is switched on; the other way round it could
// start with the previous settings. Each of the three saves also saves the context itself, so the
// last saveRecord only has the switch left to cover.
void ServerWakeOnLanForm::saveWakeOnLanEnabled() {
    saveMacAddress();
    saveBroadcastAddress();
    saveBroadcastPort();
    if (services_ && services_->setWakeOnLanEnabled) services_->setWakeOnLanEnabled(wakeOnLanEnabled);
    if (auto c = controller()) c->setEnabled(wakeOnLanEnabled);
    saveRecord("switch");
}

// The switch is not consulted, so a test can be sent while the feature is off. Without a
// controller the values are still stored and nothing is sent.
void ServerWakeOnLanForm::testWakeOnLan() {
    saveMacAddress();
    saveBroadcastAddress();
    saveBroadcastPort();
    if (auto c = controller()) c->sendWakeOnLanPacket();
}

// The WAN port is handed over before the send, so the controller has the number now in the form.
void ServerWakeOnLanForm::testWakeOnWan() {
    saveMacAddress();
    saveBroadcastAddress();
    saveBroadcastPort();
    saveWanPort();
    if (auto c = controller()) c->sendWakeOnWanPacket();
}

}  // namespace tonaric
