// Load-time check, registration and unload of the effects add-on, its version, and the release
// functions of beat and BPM detection.
#include "AudioLibrary/fx/FxAddon.h"

#include "AudioLibrary/fx/tonal_fx.h"

#include <cstdio>

namespace tonalfx {

namespace {

struct Addon {
    const TONAL_AddonFunctions* svc = nullptr;
    bool hookRegistered = false;

    Addon() {
        // The core is a function-local singleton, so it is usable from a static initialiser.
        if ((TONAL_GetVersion() >> 16) != 0x0204) {
            std::fputs("TONAL_FX: Incorrect TONAL version (2.4 is required)", stderr);
            return;
        }
        svc = static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions));
        if (!svc) {
            std::fputs("TONAL_FX: Incorrect TONAL version (2.4 is required)", stderr);
            return;
        }
        svc->registerHook(reinterpret_cast<void*>(&createEffect), 2);
        hookRegistered = true;
    }
    ~Addon() {
        if (hookRegistered) svc->registerHook(reinterpret_cast<void*>(&createEffect), 3);
    }
};

Addon& addon() {
    static Addon a;
    return a;
}

// Registers the add-on when the program starts, as loading the shared add-on would.
[[maybe_unused]] const bool kLoaded = (addon(), true);

}  // namespace

const TONAL_AddonFunctions* services() { return addon().svc; }

std::recursive_mutex& addonLock() {
    static auto* m = new std::recursive_mutex();
    return *m;
}

}  // namespace tonalfx

using namespace tonalfx;

extern "C" uint32_t TONAL_FX_GetVersion(void) { return 0x02040C01u; }

// Nothing in this system creates beat or BPM detection state, so no handle has any: only the
// reserved "all entries" value succeeds.
extern "C" TONAL_Bool TONAL_FX_BPM_Free(TONAL_Handle handle) {
    if (handle == TONAL_FX_BPM_ALL) return ok<TONAL_Bool>(1);
    return fail<TONAL_Bool>(TONAL_ERROR_HANDLE, 0);
}

extern "C" TONAL_Bool TONAL_FX_BPM_BeatFree(TONAL_Handle handle) {
    if (handle == TONAL_FX_BPM_ALL) return ok<TONAL_Bool>(1);
    return fail<TONAL_Bool>(TONAL_ERROR_HANDLE, 0);
}
