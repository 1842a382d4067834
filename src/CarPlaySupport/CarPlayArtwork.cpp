/*
 * Colours named assets with the active theme's tint and builds container rows that can carry such
 * an image.
 */
#include "CarPlaySupport/CarPlayArtwork.h"

#include "Themes/TNTheme.h"

namespace tonaric {

platform::graphics::Color carPlayTintColor() {
    auto theme = TNTheme::activeTheme();
    // A missing theme and a theme without a tint colour both end at system blue.
    if (theme) {
        if (auto tint = theme->color(ThemeColor::tintColor)) return *tint;
    }
    return platform::graphics::Color::systemBlue();
}

ImagePtr carPlayTintedImage(const std::string& name) { return TNTheme::imageNamed(name, carPlayTintColor()); }

platform::carplay::ContentItemPtr carPlayRootItem(const std::string& identifier, const std::string& title,
                                                  const std::string& iconName) {
    auto root = std::make_shared<TNContentItem>(identifier);
    root->setTitle(title);
    root->setContainer(true);
    root->setPlayable(false);
    // An empty icon name leaves the row without artwork.
    if (!iconName.empty()) root->setArtworkFromImage(carPlayTintedImage(iconName));
    return root;
}

}  // namespace tonaric
