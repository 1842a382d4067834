#pragma once
// The Google Cast account of the selected server: when a user name and password are given,
// the stream addresses handed to Cast receivers carry them instead of the server user's.
// The user name is stored on the server record (saved with the main context at once); the
// password goes to the secret store under that name, so a password can only be set once a
// user name is, and renaming moves the stored password to the new name. The form edits the
// server it was filled from only while that server is the selected one: after a switch to
// another server, a save is refused with a message, never written to the server left.
//
// Threads: main thread only.

#include <string>

#include "Model/objects/MediaProvider.h"
#include "ViewControllers/Settings/ServerStatusServices.h"
#include "platform/ui/forms/Form.h"

namespace tonaric {

class GoogleCastCredentialsForm : public platform::ui::forms::Form {
public:
    // Copies the selected server's Cast user name and password.
    explicit GoogleCastCredentialsForm(ServerStatusServicesPtr services);

    std::string chromeCastUsername;
    std::string chromeCastPassword;

    static constexpr const char* kEnterUserNameFirst = "Enter the user name first";
    static constexpr const char* kServerSwitched =
        "Another server was selected since these credentials were opened: open them again to edit its account";
    static constexpr const char* kCredentialsFooter =
        "If username and password is given, these will be used when streaming to the Google Cast device.";

    // The server the form was filled from; its values are the ones it edits.
    const MediaProvider::Ptr& server() const { return server_; }

    void saveChromeCastUsername();
    // Refused, with an error banner, while the server has no Cast user name.
    void saveChromeCastPassword();

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;

protected:
    // The user name and password rows, the footer closing their section.
    std::vector<platform::ui::forms::FieldDescription> credentialFields();
    ServerStatusServicesPtr services_;

private:
    // Whether the form's server is still the selected one; says so to the user when not.
    bool editsSelectedServer(const char* what) const;
    MediaProvider::Ptr server_;
};

}  // namespace tonaric
