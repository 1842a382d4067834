/*
 * Lets the user flip three integration switches and edit the Google Cast account rows inherited
 * from the credentials form. The constructor copies the stored switch states into plain members,
 * the form edits those members, and each row's action then passes its member to the matching
 * setter in the shared services. Services, or single callbacks in them, may be missing: such a
 * switch starts as off, and flipping it stores nothing.
 */
#include "ViewControllers/Settings/AudioRendererIntegrationsForm.h"

namespace tonaric {

namespace forms = platform::ui::forms;
using forms::Field;

namespace {
// An empty std::function would throw when called, so a reader that was not supplied counts as off.
bool integrationsSwitch(const std::function<bool()>& read) { return read && read(); }
}  // namespace

AudioRendererIntegrationsForm::AudioRendererIntegrationsForm(ServerStatusServicesPtr services)
    : GoogleCastCredentialsForm(std::move(services)) {
    // The parameter has been moved into the base class by now, so only the services_ member may be
    // read here. Without services the switches keep their false defaults.
    if (!services_) return;
    connectToLastUsedPlayer = integrationsSwitch(services_->connectToLastUsedPlayer);
    chromeCastEnabled = integrationsSwitch(services_->chromeCastEnabled);
    serverJukeboxEnabled = integrationsSwitch(services_->serverJukeboxEnabled);
}

const forms::FormClass& AudioRendererIntegrationsForm::describedClass() {
    // Naming the parent's class keeps the credential properties known to this form. The property
    // names must match the Field keys used in fields().
    static const forms::FormClass cls =
        forms::FormClass("AudioRendererIntegrationsForm", &GoogleCastCredentialsForm::describedClass())
            .property("connectToLastUsedPlayer", &AudioRendererIntegrationsForm::connectToLastUsedPlayer)
            .property("chromeCastEnabled", &AudioRendererIntegrationsForm::chromeCastEnabled)
            .property("serverJukeboxEnabled", &AudioRendererIntegrationsForm::serverJukeboxEnabled);
    return cls;
}

std::optional<std::vector<forms::FieldDescription>> AudioRendererIntegrationsForm::fields() {
    auto self = std::static_pointer_cast<AudioRendererIntegrationsForm>(shared_from_this());
    std::vector<forms::FieldDescription> rows;
    rows.push_back(Field("connectToLastUsedPlayer")
                       .header("On Startup")
                       .title("Connect Last Used Player")
                       .type(forms::FieldType::kBoolean)
                       .action([self](forms::FormBaseCell&) { self->saveConnectToLastUsedPlayer(); }));
    rows.push_back(Field("chromeCastEnabled")
                       .header("Google Cast")
                       .title("Enabled")
                       .type(forms::FieldType::kBoolean)
                       .action([self](forms::FormBaseCell&) { self->saveChromeCastEnabled(); }));
    // The inherited account rows go here so that they follow the Google Cast switch and come
    // before the jukebox.
    for (auto& row : credentialFields()) rows.push_back(std::move(row));
    rows.push_back(Field("serverJukeboxEnabled")
                       .header("Server Jukebox")
                       .title("Enabled")
                       .type(forms::FieldType::kBoolean)
                       .action([self](forms::FormBaseCell&) { self->saveServerJukeboxEnabled(); }));
    return rows;
}

void AudioRendererIntegrationsForm::saveConnectToLastUsedPlayer() {
    // Reads the member and not the cell, so the form must have written the new switch state before
    // the action runs.
    if (services_ && services_->setConnectToLastUsedPlayer) services_->setConnectToLastUsedPlayer(connectToLastUsedPlayer);
}

void AudioRendererIntegrationsForm::saveChromeCastEnabled() {
    if (services_ && services_->setChromeCastEnabled) services_->setChromeCastEnabled(chromeCastEnabled);
}

void AudioRendererIntegrationsForm::saveServerJukeboxEnabled() {
    if (services_ && services_->setServerJukeboxEnabled) services_->setServerJukeboxEnabled(serverJukeboxEnabled);
}

}  // namespace tonaric
