// The WavPack add-on's plug-in entry, its opener option and its direct creation functions.
#include "AudioLibrary/addon/FormatAddon.h"
#include "AudioLibrary/wavpack/WvStream.h"
#include "AudioLibrary/wavpack/tonal_wv.h"

namespace {

const TONAL_PluginFormat kWvFormats[] = {{TONAL_CTYPE_STREAM_WV, "WavPack", "*.wv"}};
const TONAL_PluginInfo kWvInfo = {TONAL_WV_VERSION_WORD, 1, kWvFormats};

// Declared ahead because the add-on object below takes the addresses of both functions, while
// their bodies use that object.
TONAL_Handle openWvFile(TONAL_File file, uint32_t flags);
TONAL_Bool wvConfigHook(uint32_t option, uint32_t mode, void* value);

const tonal::addon::FormatAddon g_wvAddon({"TONALWV", true, &kWvInfo, &openWvFile, nullptr, &wvConfigHook}, &TONALWVplugin);

// The probe never asks for raw DSD.
TONAL_Handle openWvFile(TONAL_File file, uint32_t flags) {
    return tonal::wv::WvStream::open(g_wvAddon.services(), file, flags & ~0x200u);
}

TONAL_Handle openWvFileExtra(TONAL_File file, uint32_t flags, uint32_t) {
    // Unlike the probe's opener this one passes the flags on unchanged, so 0x200 gets through. The
    // third argument is ignored.
    return tonal::wv::WvStream::open(g_wvAddon.services(), file, flags);
}

TONAL_Bool wvConfigHook(uint32_t option, uint32_t mode, void* value) {
    // Returning 0 tells that nothing was written, be it for a foreign option, another mode or a
    // null target.
    if (option != TONAL_CONFIG_WV_OPENER || mode != 2 || !value) return 0;  // a pointer, read only
    *static_cast<void**>(value) = reinterpret_cast<void*>(static_cast<TONAL_WV_Opener>(&openWvFileExtra));
    return 1;
}

// Runs the opener over a file object just opened; a file object it refuses is closed again.
TONAL_Handle openWvOver(TONAL_File file, uint32_t flags) {
    // There is nothing to close here, and the error code is left as the failed open set it.
    if (!file) return 0;
    const TONAL_Handle h = tonal::wv::WvStream::open(g_wvAddon.services(), file, flags);
    if (!h) {
        // Closing the file may change the error code, so the opener's own is read first and set
        // again afterwards.
        const int32_t err = TONAL_ErrorGetCode();
        g_wvAddon.services().fileClose(file);
        g_wvAddon.services().setError(err);
    }
    return h;
}

bool wvDisabled() {
    if (!g_wvAddon.disabled()) return false;
    // The function table is asked from the core directly here; if it gives none, the call still
    // fails but sets no error.
    if (const auto* core = static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions)))
        core->setError(TONAL_ERROR_VERSION);
    return true;
}

}  // namespace

extern "C" const void* TONALWVplugin(uint32_t face) { return g_wvAddon.face(face); }

extern "C" TONAL_Handle TONAL_WV_StreamCreateFile(uint32_t mem, const void* file, uint64_t offset, uint64_t length,
                                                 uint32_t flags) {
    if (wvDisabled()) return 0;
    const TONAL_AddonFunctions& svc = g_wvAddon.services();
    // The same flags go to the file object and to the opener, and openWvOver() closes the file if
    // the opener refuses it.
    return openWvOver(svc.fileOpen(mem, file, offset, length, flags, 1), flags);
}

extern "C" TONAL_Handle TONAL_WV_StreamCreateURL(const char* url, uint32_t offset, uint32_t flags, TONAL_DownloadProc proc,
                                                void* user) {
    if (wvDisabled()) return 0;
    const TONAL_AddonFunctions& svc = g_wvAddon.services();
    return openWvOver(svc.fileOpenUrl(url, offset, flags, proc, user, 1), flags);
}

extern "C" TONAL_Handle TONAL_WV_StreamCreateFileUser(uint32_t system, uint32_t flags, const TONAL_FileProcs* procs,
                                                     void* user) {
    if (wvDisabled()) return 0;
    const TONAL_AddonFunctions& svc = g_wvAddon.services();
    // Checked before a file object is opened, so there is nothing to close on this path.
    if (system != 0) {
        svc.setError(TONAL_ERROR_ILLPARAM);
        return 0;
    }
    return openWvOver(svc.fileOpenUser(system, flags, procs, user, 1), flags);
}
