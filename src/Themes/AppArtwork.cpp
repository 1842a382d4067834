#include "Themes/AppArtwork.h"

#include <mutex>

#include "Themes/NavigationBarTitleTap.h"

namespace tonaric {

void installAppArtwork() {
    static std::once_flag installed;
    std::call_once(installed, [] { platform::graphics::Image::addBundledAssets(appArtworkFiles()); });
}

const std::vector<std::string>& appArtworkNames() {
    static const std::vector<std::string> names = {
        // The built-in themes' cover placeholders.
        "DefaultCover", "DefaultCoverSmall", "DefaultCoverDark2018", "DefaultCoverDark2018Small",
        // The generic server icon and the icon of every server variant the app recognises.
        "subsonic-server", "madsonic-server", "airsonic-server", "libresonic-server", "ampache-server",
        "funkwhale-server", "booksonic-server", "navidrome-server", "gonic-server",
        // The server list's add row.
        "add-server-icon",
        kTitleTapArrowAsset,
    };
    return names;
}

platform::graphics::ImagePtr appImageNamed(const std::string& name) {
    installAppArtwork();
    return platform::graphics::Image::named(name);
}

}  // namespace tonaric
