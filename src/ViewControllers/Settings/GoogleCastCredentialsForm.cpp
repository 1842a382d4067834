/*
 * Copies the Cast account of one server into two editable strings and writes each back when its
 * row's action runs. The constructor picks the server; both saves then pass the same gates in the
 * same order: a server must be held, and it must still be the one selectedServer returns. The user
 * name goes onto the server record and the main context is saved after it, while the password goes
 * through the record's own setter, which reports failure through an error. Every refusal or
 * failure is logged, and some are also shown through showErrorMessage.
 */
#include "ViewControllers/Settings/GoogleCastCredentialsForm.h"

#include "Logging/Log.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/TextField.h"

namespace tonaric {

namespace forms = platform::ui::forms;
using forms::Field;

GoogleCastCredentialsForm::GoogleCastCredentialsForm(ServerStatusServicesPtr services) : services_(std::move(services)) {
    // The services pointer and its selectedServer function may both be empty. Then server_ stays
    // null, both strings stay empty and each save ends at its first check.
    server_ = services_ && services_->selectedServer ? services_->selectedServer() : nullptr;
    if (!server_) return;
    chromeCastUsername = server_->googleCastUsername();
    chromeCastPassword = server_->googleCastPassword().value_or("");
}

const forms::FormClass& GoogleCastCredentialsForm::describedClass() {
    static const forms::FormClass cls =
        forms::FormClass("GoogleCastCredentialsForm")
            .property("chromeCastUsername", &GoogleCastCredentialsForm::chromeCastUsername)
            .property("chromeCastPassword", &GoogleCastCredentialsForm::chromeCastPassword);
    return cls;
}

std::vector<forms::FieldDescription> GoogleCastCredentialsForm::credentialFields() {
    // shared_from_this needs a form already owned by a shared_ptr, so this cannot be called from a
    // constructor. The actions capture a strong reference, so the form lives at least as long as
    // these rows do.
    auto self = std::static_pointer_cast<GoogleCastCredentialsForm>(shared_from_this());
    std::vector<forms::FieldDescription> rows;
    rows.push_back(Field("chromeCastUsername")
                       .title("Username")
                       .set("textField.autocapitalizationType", platform::ui::TextAutocapitalization::None)
                       .set("textField.autocorrectionType", platform::ui::TextAutocorrection::No)
                       .action([self](forms::FormBaseCell&) { self->saveChromeCastUsername(); }));
    rows.push_back(Field("chromeCastPassword").title("Password").footer(kCredentialsFooter).action([self](forms::FormBaseCell&) {
        self->saveChromeCastPassword();
    }));
    return rows;
}

std::optional<std::vector<forms::FieldDescription>> GoogleCastCredentialsForm::fields() { return credentialFields(); }

bool GoogleCastCredentialsForm::editsSelectedServer(const char* what) const {
    // With no server on either side the two are equal and the answer is true, which is why both
    // saves test server_ before they ask.
    const auto selected = services_ && services_->selectedServer ? services_->selectedServer() : nullptr;
    if (selected == server_) return true;
    TN_LOG("ui", kLogError, "[E] Google Cast: the %s is not saved: its server is no longer the selected one", what);
    if (services_ && services_->showErrorMessage) services_->showErrorMessage(kServerSwitched);
    return false;
}

void GoogleCastCredentialsForm::saveChromeCastUsername() {
    if (!server_) {
        TN_LOG("ui", kLogError, "[E] Google Cast: no server to hold the user name");
        return;
    }
    if (!editsSelectedServer("user name")) return;
    server_->setGoogleCastUsername(chromeCastUsername);
    // services_ needs no null test here: server_ is filled only through it, so a held server means
    // the services are there. The record already carries the new name at this point, and a failed
    // save does not put the old one back.
    auto context = services_->mainContext ? services_->mainContext() : nullptr;
    platform::Error error;
    if (context && !context->save(&error))
        TN_LOG("ui", kLogError, "[E] Google Cast: the user name was not saved: %s", error.description().c_str());
}

void GoogleCastCredentialsForm::saveChromeCastPassword() {
    if (!server_) {
        TN_LOG("ui", kLogError, "[E] Google Cast: no server to hold the password");
        return;
    }
    if (!editsSelectedServer("password")) return;
    // The secret store keeps the password under the user name: without one it would be
    // stored where no rename finds it.
    if (server_->googleCastUsername().empty()) {
        TN_LOG("ui", kLogError, "[E] Google Cast: a password needs a user name; nothing stored");
        if (services_->showErrorMessage) services_->showErrorMessage(kEnterUserNameFirst);
        return;
    }
    platform::Error error;
    if (!server_->setGoogleCastPassword(chromeCastPassword, &error)) {
        TN_LOG("ui", kLogError, "[E] Google Cast: the password was not stored: %s", error.description().c_str());
        if (services_->showErrorMessage) services_->showErrorMessage("The password could not be stored: " + error.description());
    }
}

}  // namespace tonaric
