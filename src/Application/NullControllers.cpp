/*
 * Fills the slots from which the application state makes its controllers, touching only those that
 * are still empty. Makers set earlier are kept, and a second run changes nothing. Only factories
 * are stored here; a controller comes into being when its maker is called.
 */
#include "Application/NullControllers.h"

#include "Application/ApplicationState.h"
#include "Application/MediaFilter.h"

namespace tonaric {

namespace {

// Slot and maker have separate types so that a lambda can be passed directly and converts on
// assignment.
template <class F, class M>
void fill(F& slot, M make) {
    if (!slot) slot = std::move(make);
}

}  // namespace

void installNullControllers(ApplicationServiceSlots& s) {
    auto perServer = [&](PerServerService k, std::function<std::shared_ptr<ApplicationService>(const ServerContext&)> make) {
        fill(s.makePerServer[static_cast<int>(k)], std::move(make));
    };
    // The media filter is the real one (it needs nothing but the server's folders).
    perServer(PerServerService::MediaFilter, [](const ServerContext& c) -> std::shared_ptr<ApplicationService> {
        // Without a server the filter is still made, over a null container.
        return MediaFilter::initWithMediaFolders(c.server ? c.server->mediaFolders() : nullptr);
    });

    auto& c = s.controllers;
    fill(c.serverScan, [](const ServerContext&) { return std::make_shared<NullService>("ServerScanController"); });
    fill(c.themeManager, [] { return std::make_shared<NullThemes>(); });
    fill(c.jukeboxController,
         [](const std::shared_ptr<MediaHarvesterBase>&) { return std::make_shared<NullService>("JukeboxController"); });
    fill(c.chromeCastController, [] { return std::make_shared<NullSwitch>(); });
    fill(c.jukeboxDetector, [] { return std::make_shared<NullSwitch>(); });
    fill(c.deepLinkHandler, [] { return std::make_shared<NullSwitch>(); });
    fill(c.quickActions, [] { return std::make_shared<NullQuickActions>(); });
}

}  // namespace tonaric
