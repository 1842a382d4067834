#pragma once
// The named icons and system symbols: the pictures of icons/catalog.txt (drawn from a free
// icon set by scripts/draw-icons.py), built into the library so that every program that links
// it, the app and the widgets alike, draws the same ones. `Image::named` finds the icons after
// the asset folders and the app's own artwork; `Image::systemNamed` finds the symbols. Both
// come as template images, drawn in the tint of the view that shows them.
//
// Threads: any.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Image.h"

namespace platform::graphics {

// The pictures as their files ("NAME@2x.png", "NAME@3x.png") with their PNG bytes (generated
// from icons/images and icons/symbols).
const std::vector<Image::BundledAsset>& namedIconImageFiles();
const std::vector<Image::BundledAsset>& namedIconSymbolFiles();

// Every name of the catalog, sorted: the icons `Image::named` finds and the symbols
// `Image::systemNamed` finds.
const std::vector<std::string>& namedIconNames();
const std::vector<std::string>& systemSymbolNames();

// The PNG bytes of a named icon (or symbol) drawn at the scale nearest to `preferredScale`
// from above (3 for a 2.5 screen), with that scale; nothing for a name not in the catalog.
struct NamedIconFile {
    std::string_view bytes;
    double scale = 1;
};
std::optional<NamedIconFile> namedIconFile(std::string_view name, double preferredScale);
std::optional<NamedIconFile> systemSymbolFile(std::string_view name, double preferredScale);

}  // namespace platform::graphics
