#pragma once
// The "Integrations" settings: whether the app reconnects to the last used player at start,
// whether Google Cast and the server's jukebox are offered, and the selected server's Google
// Cast account (the rows of the credentials form). Each switch is stored at once, when flipped.
//
// Threads: main thread only.

#include "ViewControllers/Settings/GoogleCastCredentialsForm.h"

namespace tonaric {

class AudioRendererIntegrationsForm : public GoogleCastCredentialsForm {
public:
    explicit AudioRendererIntegrationsForm(ServerStatusServicesPtr services);

    bool connectToLastUsedPlayer = false;
    bool chromeCastEnabled = false;
    bool serverJukeboxEnabled = false;

    void saveConnectToLastUsedPlayer();
    void saveChromeCastEnabled();
    void saveServerJukeboxEnabled();

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
};

}  // namespace tonaric
