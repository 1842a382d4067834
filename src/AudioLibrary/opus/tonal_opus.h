#ifndef TONAL_OPUS_H
#define TONAL_OPUS_H
/* The Opus add-on: Ogg Opus files and streams (chained ones too), decoded by libopus at 48 kHz.
 * Load it with TONAL_PluginLoad((const char*)&TONALOPUSplugin, 0) (or by the name "TONALOPUS").
 * Its channels answer tag types 2 (the comments: "KEY=value" strings, each NUL-ended, with one
 * more NUL after the last) and 9 (the vendor string), and these attributes:
 *   TONAL_ATTRIB_OPUS_ORIGFREQ   the input sample rate the header names (read only)
 *   TONAL_ATTRIB_OPUS_GAIN       the output gain in dB (the header's gain until set) */

#include "AudioLibrary/tonal.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { TONAL_CTYPE_STREAM_OPUS = 0x11200 };
enum { TONAL_ATTRIB_OPUS_ORIGFREQ = 0x13000, TONAL_ATTRIB_OPUS_GAIN = 0x13001 };

#define TONAL_OPUS_VERSION_WORD 0x0204010Cu

const void* TONALOPUSplugin(uint32_t face);

#ifdef __cplusplus
}
#endif

#endif /* TONAL_OPUS_H */
