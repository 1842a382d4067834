#pragma once
// The pictures of the car's rows: named assets tinted with the active theme's tint colour,
// and the root rows of the sources (a container with the class name as identifier).
//
// Threads: main thread.

#include <string>

#include "CarPlaySupport/TNContentItem.h"
#include "platform/graphics/Color.h"

namespace tonaric {

// The active theme's tint colour (the system blue before any theme is active).
platform::graphics::Color carPlayTintColor();
// The asset tinted with the tint colour; nothing without the asset.
ImagePtr carPlayTintedImage(const std::string& name);
// A root row: the identifier, the title, container, not playable, the tinted asset as artwork.
platform::carplay::ContentItemPtr carPlayRootItem(const std::string& identifier, const std::string& title,
                                                  const std::string& iconName);

}  // namespace tonaric
