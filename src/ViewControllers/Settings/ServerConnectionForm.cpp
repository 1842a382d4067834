#include "ViewControllers/Settings/ServerConnectionForm.h"

#include <cctype>

#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/ui/TextField.h"
#include "platform/ui/forms/FormValueCells.h"

namespace tonaric {

namespace forms = platform::ui::forms;
using forms::Field;

namespace {

// Compares upper and lower case as different, so callers that look for a scheme lowercase the text
// first.
bool serverFormStartsWith(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A bare "host:port" (or "host"), which the add form completes with "http://".
bool isBareHostAddress(const std::string& text) {
    if (text.empty() || text.find("://") != std::string::npos) return false;
    auto url = platform::Url::parse("http://" + text);
    return url && !url->host().empty();
}

// A scheme, "://" and more, without blanks: an address still being written, like the
// pattern "http://host:port" (a save checks it in full).
bool looksLikeAddress(const std::string& text) {
    auto at = text.find("://");
    if (at == std::string::npos || at == 0 || at + 3 >= text.size()) return false;
    // The cast matters: isalpha is undefined for a negative char, which a byte of a non-ASCII
    // letter can be.
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    // Refuses control characters, blanks and delete. Bytes above 0x7f pass, so a host name written
    // in UTF-8 is kept.
    for (unsigned char c : text)
        if (c <= ' ' || c == 0x7f) return false;
    return true;
}

}  // namespace

const forms::FormClass& ServerConnectionForm::describedClass() {
    // The address is a computed property while the others are plain members, so an edit in the
    // form goes through setServerAddress and its tests. Reading it back can therefore give an
    // empty text where the user typed something.
    static const forms::FormClass cls =
        forms::FormClass("ServerConnectionForm")
            .computed(
                "serverAddress", forms::FormPropertyType::Url,
                [](const forms::Form& f) { return platform::Value(static_cast<const ServerConnectionForm&>(f).serverAddress()); },
                [](forms::Form& f, const platform::Value& v) {
                    static_cast<ServerConnectionForm&>(f).setServerAddress(v.string());
                })
            .property("serverName", &ServerConnectionForm::serverName)
            .property("username", &ServerConnectionForm::username)
            .property("password", &ServerConnectionForm::password)
            .property("allowSelfSignedCertificate", &ServerConnectionForm::allowSelfSignedCertificate)
            .property("disableTokenBasedAuth", &ServerConnectionForm::disableTokenBasedAuth)
            .property("enableHttpBasicAuth", &ServerConnectionForm::enableHttpBasicAuth)
            .property("httpBasicAuthUsername", &ServerConnectionForm::httpBasicAuthUsername)
            .property("httpBasicAuthPassword", &ServerConnectionForm::httpBasicAuthPassword)
            .rowOverride("serverAddress",
                         [](forms::Form&) {
                             // A value that is not a string is shown as empty text.
                             return Field().title("Server Address").valueTransformer([](const platform::Value& v) {
                                 return v.isString() ? v : platform::Value(std::string());
                             });
                         })
            .rowOverride("serverName",
                         [](forms::Form&) { return Field().title("Server Name").placeholder("Friendly name for server"); })
            .rowOverride("username",
                         [](forms::Form&) {
                             return Field()
                                 .title("Username")
                                 .set("textField.autocapitalizationType", platform::ui::TextAutocapitalization::None)
                                 .set("textField.autocorrectionType", platform::ui::TextAutocorrection::No);
                         })
            .rowOverride("password", [](forms::Form&) { return Field().title("Password"); })
            .rowOverride("allowSelfSignedCertificate",
                         [](forms::Form&) { return Field().title("Accept Self Signed Certificates"); })
            .rowOverride("disableTokenBasedAuth", [](forms::Form&) { return Field().title("Disable Token Based Auth"); })
            .rowOverride("enableHttpBasicAuth", [](forms::Form&) { return Field().title("Use HTTP Basic Auth"); })
            .rowOverride("httpBasicAuthUsername", [](forms::Form&) { return Field().title("Basic Auth Username"); })
            .rowOverride("httpBasicAuthPassword", [](forms::Form&) { return Field().title("Basic Auth Password"); });
    return cls;
}

std::vector<forms::FieldDescription> ServerConnectionForm::extraFields() {
    return {Field("save").title("Save").action("connectServer")};
}

void ServerConnectionForm::setServerAddress(const std::string& text) {
    // Text that fails all three tests empties the stored address; the earlier one is not kept.
    serverAddress_ = platform::Url::parse(text) || isBareHostAddress(text) || looksLikeAddress(text) ? text : "";
}

bool ServerConnectionForm::hasWebScheme(const std::string& address) {
    const std::string lower = platform::text::lowercased(address);
    return serverFormStartsWith(lower, "http://") || serverFormStartsWith(lower, "https://");
}

bool ServerConnectionForm::sendsPasswordReadable() const {
    if (!serverFormStartsWith(platform::text::lowercased(serverAddress_), "http://")) return false;
    return disableTokenBasedAuth || hasUsableBasicAuth();
}

bool ServerConnectionForm::isComplete() const {
    auto url = platform::Url::parse(serverAddress_);
    if (!url || !hasWebScheme(serverAddress_) || url->host().empty()) return false;
    if (username.empty() || password.empty()) return false;
    // The basic auth name and password must be both given or both empty: a name with no password
    // compares false with true and is refused. The enableHttpBasicAuth switch plays no part, so a
    // half-filled pair blocks completion even while it is off.
    return httpBasicAuthUsername.empty() == httpBasicAuthPassword.empty();
}

// --- the add form -----------------------------------------------------------------------------

AddServerForm::AddServerForm() {
    if (serverAddress().empty()) setServerAddress(kAddressPattern);
}

const forms::FormClass& AddServerForm::describedClass() {
    // Passing the base's described class makes its properties available here too; only the address
    // row gets an override of its own.
    static const forms::FormClass cls =
        forms::FormClass("AddServerForm", &ServerConnectionForm::describedClass())
            .rowOverride("serverAddress", [](forms::Form& form) {
                // The action holds the form weakly, so the row does not keep it alive. Once the
                // form is gone the cast below yields null and the action ends.
                std::weak_ptr<forms::Form> weak = form.weak_from_this();
                return Field().action([weak](forms::FormBaseCell& cell) {
                    auto self = std::dynamic_pointer_cast<AddServerForm>(weak.lock());
                    // The visible text is rewritten only when completion changed the stored
                    // address, so an entry that already has a web scheme is left as typed.
                    if (!self || !self->completeServerAddress()) return;
                    if (auto* textCell = dynamic_cast<forms::FormTextFieldCell*>(&cell))
                        if (auto field = textCell->textField()) field->setText(self->serverAddress());
                });
            });
    return cls;
}

std::vector<forms::FieldDescription> AddServerForm::extraFields() {
    return {Field("save").title("Save").action("addServer")};
}

bool AddServerForm::completeServerAddress() {
    const std::string typed = serverAddress();
    if (typed.empty() || hasWebScheme(typed)) return false;
    setServerAddress("http://" + typed);
    return serverAddress() != typed;
}

}  // namespace tonaric
