#pragma once
// How the application state makes what it knows of the store: the app's store record, the
// tip jar over the store of this build, and the tips-and-tricks document, each from the
// settings in the state's defaults.
//
// Threads: main thread.

#include <memory>

#include "platform/foundation/UserDefaults.h"

namespace tonaric {

struct ApplicationServiceSlots;

// The tip products, smallest tip first.
inline constexpr const char* kTipProductIds[] = {"TONARIC_TIP_TRACK", "TONARIC_TIP_EP", "TONARIC_TIP_ALBUM"};

// Fills the empty store makers.
void installStoreControllers(ApplicationServiceSlots& slots, std::shared_ptr<platform::UserDefaults> defaults);

}  // namespace tonaric
