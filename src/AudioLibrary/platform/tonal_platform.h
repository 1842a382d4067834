#ifndef TONAL_PLATFORM_H
#define TONAL_PLATFORM_H
/* Streams decoded by the platform's decoders (AAC and HE-AAC in MPEG-4 or ADTS, Apple
 * Lossless, AC-3, µ-law, A-law and PCM in MPEG-4 or CAF): the format probe's last resort.
 * Their channels answer tag type TONAL_TAG_CA_CODEC with a TONAL_TagCaCodec record, and
 * TONAL_ATTRIB_BITRATE (read only) with the file's bit rate in kbit/s (0 for ADTS). */

#include "AudioLibrary/tonal.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { TONAL_CTYPE_STREAM_CA = 0x10007 };
enum { TONAL_TAG_CA_CODEC = 11 };

typedef struct TONAL_TagCaCodec {
    uint32_t ftype; /* file type code, e.g. 'm4af' */
    uint32_t atype; /* audio format code, e.g. 'aac ' */
    const char* name;
} TONAL_TagCaCodec;

#ifdef __cplusplus
}
#endif

#endif /* TONAL_PLATFORM_H */
