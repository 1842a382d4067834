#ifndef TONAL_MPC_H
#define TONAL_MPC_H
/* The Musepack add-on: Musepack (SV7 and SV8) files and streams, decoded by libmpcdec. Load it
 * with TONAL_PluginLoad((const char*)&TONAL_MPCplugin, 0) (or by the name "TONAL_MPC"). */

#include "AudioLibrary/tonal.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { TONAL_CTYPE_STREAM_MPC = 0x10A00 };

#define TONAL_MPC_VERSION_WORD 0x02040102u

const void* TONAL_MPCplugin(uint32_t face);

#ifdef __cplusplus
}
#endif

#endif /* TONAL_MPC_H */
