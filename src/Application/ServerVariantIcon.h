#pragma once
// The icon of the selected server's variant, for the server lists and the server selector.
//
// Threads: main thread only.

#include "platform/graphics/Image.h"

namespace tonaric {

class ApplicationState;

// The variant icon of the state's selected server; the generic template icon without one.
platform::graphics::ImagePtr tn_serverVariantImageForCurrentMediaProvider(const ApplicationState& state);

}  // namespace tonaric
