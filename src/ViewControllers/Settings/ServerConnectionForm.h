#pragma once
// The connection settings of a server as the user edits them: the "Server Setup" form of the
// server status screen, filled from the selected server, and its subclass the "Add Server"
// form of the server list, which starts from the pattern "http://host:port". Nothing is
// stored while the user types; the "Save" row's action ("connectServer", "addServer") is
// answered by the server status screen.
//
// The address row keeps the typed text when it spells a URL, or a bare host and port that
// the add form completes with "http://"; anything else leaves the address empty.
//
// Threads: main thread only.

#include <string>

#include "platform/ui/forms/Form.h"

namespace tonaric {

class ServerConnectionForm : public platform::ui::forms::Form {
public:
    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::vector<platform::ui::forms::FieldDescription> extraFields() override;

    // The address as typed (see above), or "".
    const std::string& serverAddress() const { return serverAddress_; }
    void setServerAddress(const std::string& text);

    std::string serverName;
    std::string username;
    std::string password;
    bool allowSelfSignedCertificate = false;
    bool disableTokenBasedAuth = false;
    bool enableHttpBasicAuth = false;
    std::string httpBasicAuthUsername;
    std::string httpBasicAuthPassword;

    // Whether an address names a web scheme, whatever the case of its letters ("HTTPS://").
    static bool hasWebScheme(const std::string& address);
    // Whether the password crosses the network readable: plain http with token
    // authentication off, or with basic authentication (whose password is only encoded).
    bool sendsPasswordReadable() const;
    // The basic-authentication values go together: both or neither.
    bool hasUsableBasicAuth() const { return !httpBasicAuthUsername.empty() && !httpBasicAuthPassword.empty(); }
    // Everything a save needs: a http or https address with a host, a user name and a
    // password, and both basic-authentication values or neither.
    bool isComplete() const;

private:
    std::string serverAddress_;
};

class AddServerForm : public ServerConnectionForm {
public:
    static constexpr const char* kAddressPattern = "http://host:port";
    AddServerForm();

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::vector<platform::ui::forms::FieldDescription> extraFields() override;

    // Leaving the address row: an address without "http://" or "https://" (in any case)
    // gets "http://" put before it. True when it changed.
    bool completeServerAddress();
};

}  // namespace tonaric
