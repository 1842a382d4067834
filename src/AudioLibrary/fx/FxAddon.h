#pragma once
// The effects add-on's link to the core: the service table it got at load, its own lock and the
// error helper its operations use.

#include "AudioLibrary/tonal.h"
#include "AudioLibrary/tonal_addon.h"

#include <mutex>

namespace tonalfx {

// The core's services; null when the load-time check failed.
const TONAL_AddonFunctions* services();

// Guards the add-on's global lists (tempo streams). Recursive: a tempo stream's free may run
// while the list is walked.
std::recursive_mutex& addonLock();

// Sets the thread's error code through the core and returns r.
template <typename T>
inline T fail(int32_t code, T r) {
    if (const TONAL_AddonFunctions* s = services()) s->setError(code);
    return r;
}
template <typename T>
inline T ok(T r) {
    return fail(TONAL_OK, r);
}

// The effect-creation hook the add-on registers with the core (defined with the effect types).
uint32_t createEffect(TONAL_Handle channel, uint32_t type, int32_t priority);

}  // namespace tonalfx
