#pragma once
// The app's own artwork, built into the program: the cover placeholders of the themes, the
// generic server icon and one per server variant, the server list's add-server icon, and the
// arrow under a navigation bar's title. `installAppArtwork` makes them the kit's named images (after any asset folder, so a
// folder can override one); the themes and the image helpers install it before they name an
// image, and programs do so at start.
//
// Threads: main thread.

#include <string>
#include <vector>

#include "platform/graphics/Image.h"

namespace tonaric {

// Every picture as its asset file ("NAME@2x.png", "NAME@3x.png") with its PNG bytes.
const std::vector<platform::graphics::Image::BundledAsset>& appArtworkFiles();

// Makes the artwork available to Image::named; only the first call does anything.
void installAppArtwork();

// The names the app's code asks the kit for; each has its artwork.
const std::vector<std::string>& appArtworkNames();

// `Image::named` after installing the artwork.
platform::graphics::ImagePtr appImageNamed(const std::string& name);

}  // namespace tonaric
