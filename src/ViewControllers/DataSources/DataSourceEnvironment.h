#pragma once
// What the list data sources reach outside themselves, set once by the application (tests set
// their own): the user defaults that keep each list's sub types, the repository's browse
// focus, the theme's cover placeholder, the cover loader the collage header uses and the
// application state the server lists ask. Empty
// slots fall back to the standard defaults, no focus, no placeholder and the app's cover-art
// loading.
//
// Threads: set and read on the main thread.

#include <functional>
#include <memory>

#include "Application/CoverArt/CoverArtLoading.h"
#include "Model/objects/AudioEntity.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"

namespace tonaric {

class ApplicationState;

struct DataSourceEnvironment {
    // The application state the server lists ask (offline mode, server client, roots).
    std::function<std::shared_ptr<ApplicationState>()> applicationState;
    std::function<std::shared_ptr<platform::UserDefaults>()> defaults;
    // -[AudioEntityRepository setBrowseFocus:] of the selected server.
    std::function<void(const AudioEntity::Ptr&)> setBrowseFocus;
    std::function<platform::graphics::ImagePtr()> coverArtPlaceholderImage;
    // Loads an item's cover into an image view; the completion sees every result.
    std::function<void(platform::ui::ImageView&, const AudioEntity&, TNCoverArtCompletion)> loadCoverArt;

    static const DataSourceEnvironment& current();
    static void set(DataSourceEnvironment environment);

    // The slots with their fallbacks.
    static std::shared_ptr<platform::UserDefaults> userDefaults();
    static platform::graphics::ImagePtr placeholder();
    static std::shared_ptr<ApplicationState> application();
};

}  // namespace tonaric
