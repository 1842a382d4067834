#ifndef TONAL_WV_H
#define TONAL_WV_H
/* The WavPack add-on: WavPack files of integer or float PCM, lossless or lossy, with their
 * correction file ("<name>c" beside a local file) for hybrid files, and DSD content, which it
 * converts through the DSD add-on (that add-on must be loaded, else error 44). Load it with
 * TONAL_PluginLoad((const char*)&TONALWVplugin, 0) (or by the name "TONALWV"). It also keeps
 * direct creation functions, which fail with 43 when the add-on is disabled. */

#include "AudioLibrary/tonal_addon.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { TONAL_CTYPE_STREAM_WV = 0x10500 };

#define TONAL_WV_VERSION_WORD 0x02040600u

/* pointer, get only: the add-on's opener over a core file object, a TONAL_WV_Opener */
enum { TONAL_CONFIG_WV_OPENER = 0x9001 };

typedef TONAL_Handle (*TONAL_WV_Opener)(TONAL_File file, uint32_t flags, uint32_t extra);

TONAL_Handle TONAL_WV_StreamCreateFile(uint32_t mem, const void* file, uint64_t offset, uint64_t length, uint32_t flags);
TONAL_Handle TONAL_WV_StreamCreateURL(const char* url, uint32_t offset, uint32_t flags, TONAL_DownloadProc proc, void* user);
TONAL_Handle TONAL_WV_StreamCreateFileUser(uint32_t system, uint32_t flags, const TONAL_FileProcs* procs, void* user);

const void* TONALWVplugin(uint32_t face);

#ifdef __cplusplus
}
#endif

#endif /* TONAL_WV_H */
