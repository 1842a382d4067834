#ifndef TONAL_DSD_H
#define TONAL_DSD_H
/* The DSD add-on: 1-bit Direct Stream Digital audio from DSF and DSDIFF (".dff") files, and from
 * any raw DSD byte source through TONAL_CONFIG_DSD_RAWCREATOR. It converts DSD to PCM (float or
 * 16-bit) with a 200-tap low-pass filter, decimating by a power of two; or passes it through
 * unconverted (TONAL_DSD_RAW, 8-bit frames of one DSD byte per channel, decoding channels
 * only), or packed as DSD-over-PCM for an external converter (TONAL_DSD_DOP or
 * TONAL_DSD_DOP_AA, float output only: 24-bit words of a marker byte and two DSD bytes).
 * Load it with TONAL_PluginLoad((const char*)&TONALDSDplugin, 0) (or by the name "TONALDSD").
 *
 * Its channels answer tag types TONAL_TAG_DSD_ARTIST and TONAL_TAG_DSD_TITLE (DSDIFF "DIAR"
 * and "DITI" texts), 1 (a DSF file's ID3v2 tag) and TONAL_TAG_DSD_COMMENT + i (the i-th
 * DSDIFF comment: its 14-byte header in native byte order, then its text and a NUL). */

#include "AudioLibrary/tonal_addon.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { TONAL_CTYPE_STREAM_DSD = 0x11700 };

#define TONAL_DSD_VERSION_WORD 0x02040100u

enum {
    TONAL_DSD_RAW = 0x200,   /* pass the DSD bytes through (decoding channels without float) */
    TONAL_DSD_DOP = 0x400,   /* DSD over PCM with alternating 0x05/0xFA markers (float only) */
    TONAL_DSD_DOP_AA = 0x800 /* DSD over PCM with the constant 0xAA marker (float only) */
};

enum {
    TONAL_CONFIG_DSD_RAWCREATOR = 0x9000, /* pointer, get only: a TONAL_DSD_RawCreator */
    TONAL_CONFIG_DSD_FREQ = 0x10800,      /* the least PCM output rate (default 44100) */
    TONAL_CONFIG_DSD_GAIN = 0x10801       /* PCM conversion gain in dB, integer (default 6) */
};

enum {
    TONAL_ATTRIB_DSD_GAIN = 0x14000, /* PCM conversion gain in dB (PCM channels only) */
    TONAL_ATTRIB_DSD_RATE = 0x14001  /* the DSD bit rate per channel, read only */
};

enum {
    TONAL_TAG_DSD_ARTIST = 0x13000,
    TONAL_TAG_DSD_TITLE = 0x13001,
    TONAL_TAG_DSD_COMMENT = 0x13100
};

/* A channel over a raw DSD source: the whole file object is interleaved DSD bytes, most
 * significant bit first, at dsdRate bits per second per channel. flags as for a file; targetRate
 * the least PCM output rate (0: TONAL_CONFIG_DSD_FREQ). On success the channel owns the file
 * object; on failure (0, error set) it still belongs to the caller. */
typedef TONAL_Handle (*TONAL_DSD_RawCreator)(TONAL_File file, uint32_t dsdRate, uint32_t chans, uint32_t flags,
                                             uint32_t targetRate);

const void* TONALDSDplugin(uint32_t face);

#ifdef __cplusplus
}
#endif

#endif /* TONAL_DSD_H */
