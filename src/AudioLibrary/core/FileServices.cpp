// File-object services of the add-on table. File streams arrive with the format probe; until a
// file object exists every call fails quietly as the table's contract asks for unknown files.
#include "AudioLibrary/core/Internal.h"
#include "AudioLibrary/tonal_addon.h"

namespace tonal {

// The open services refuse without looking at their arguments: an add-on gets a null file and an
// error code, and the calls below answer for whatever handle it then passes.
TONAL_File svcFileOpen(TONAL_Bool, const void*, uint64_t, uint64_t, uint32_t, uint32_t) {
    return fail<TONAL_File>(TONAL_ERROR_NOTAVAIL, nullptr);
}
TONAL_File svcFileOpenUrl(const char*, uint32_t, uint32_t, TONAL_DownloadProc, void*, uint32_t) {
    return fail<TONAL_File>(TONAL_ERROR_NONET, nullptr);
}
TONAL_File svcFileOpenUser(uint32_t, uint32_t, const TONAL_FileProcs*, void*, uint32_t) {
    return fail<TONAL_File>(TONAL_ERROR_NOTAVAIL, nullptr);
}
void svcFileClose(TONAL_File) {}
// Clears the encoding flag although there is no name, so a caller that tests it after the null
// result finds 0 and not leftover data. isUtf16 itself may be null.
const char* svcFileGetName(TONAL_File, uint32_t* isUtf16) {
    if (isUtf16) *isUtf16 = 0;
    return nullptr;
}
TONAL_Bool svcFileSetStream(TONAL_File, TONAL_Handle) { return 0; }
uint32_t svcFileGetFlags(TONAL_File) { return 0; }
void svcFileSetFlags(TONAL_File, uint32_t) {}
uint32_t svcFileRead(TONAL_File, void*, uint32_t) { return 0; }
TONAL_Bool svcFileSeek(TONAL_File, uint64_t) { return 0; }
uint64_t svcFileGetPosition(TONAL_File, uint32_t) { return ~0ull; }
// Reports the end to match svcFileRead, which brings 0 bytes: a loop that reads until the end
// stops instead of spinning.
TONAL_Bool svcFileAtEnd(TONAL_File) { return 1; }
const char* svcFileGetTags(TONAL_File, uint32_t) { return nullptr; }
TONAL_Bool svcFileStartBuffering(TONAL_File, uint32_t, uint32_t) { return 0; }
TONAL_Bool svcFileCanResume(TONAL_File) { return 1; }

}  // namespace tonal

extern "C" TONAL_Handle TONAL_StreamCreateFileUser(uint32_t system, uint32_t flags, const TONAL_FileProcs* procs,
                                                   void* user) {
    using namespace tonal;
    // The device is checked before the system number: without a device, system 5 gives
    // TONAL_ERROR_INIT, not TONAL_ERROR_ILLPARAM.
    if (!currentDevice()) return fail(TONAL_ERROR_INIT, 0u);
    if (system > 2) return fail(TONAL_ERROR_ILLPARAM, 0u);
    (void)flags;
    (void)procs;
    (void)user;
    return fail(TONAL_ERROR_FILEFORM, 0u);
}

extern "C" uint32_t TONAL_StreamPutFileData(TONAL_Handle handle, const void*, uint32_t) {
    using namespace tonal;
    ChannelRef ref(handle);
    // Fails with 0xFFFFFFFF because 0 could pass for a count of bytes.
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0xFFFFFFFFu);
    return fail(TONAL_ERROR_NOTAVAIL, 0xFFFFFFFFu);
}
