#ifndef TONAL_APE_H
#define TONAL_APE_H
/* The Monkey's Audio add-on: local Monkey's Audio files (8-, 16- and 24-bit as 8-bit, 16-bit or
 * float; wider files as float only). Files from the network are refused. Load it with
 * TONAL_PluginLoad((const char*)&TONAL_APEplugin, 0) (or by the name "TONAL_APE"). */

#include "AudioLibrary/tonal.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { TONAL_CTYPE_STREAM_APE = 0x10700 };

#define TONAL_APE_VERSION_WORD 0x02040200u

const void* TONAL_APEplugin(uint32_t face);

#ifdef __cplusplus
}
#endif

#endif /* TONAL_APE_H */
