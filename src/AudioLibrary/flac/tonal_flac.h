#ifndef TONAL_FLAC_H
#define TONAL_FLAC_H
/* The FLAC add-on: FLAC in its own container and in Ogg (chained Ogg FLAC included), decoded by
 * libFLAC. Load it with TONAL_PluginLoad((const char*)&TONALFLACplugin, 0) (or by the name
 * "TONALFLAC"); the format probe then offers it every file. Its channels answer these tag
 * types with TONAL_ChannelGetTags:
 *   TONAL_TAG_OGG (2)                 the Vorbis comments: "KEY=value" strings, each NUL-ended,
 *                                     with one more NUL after the last
 *   TONAL_TAG_VENDOR (9)              the comment block's vendor string
 *   TONAL_TAG_FLAC_CUE (12)           TONAL_FLACCueSheet
 *   TONAL_TAG_FLAC_PICTURE + i        TONAL_FLACPicture (i from 0; at most 1023)
 *   TONAL_TAG_FLAC_APPLICATION + i    TONAL_FLACApplication (i from 0; at most 1023)
 * Every record and what it points to belongs to the channel. */

#include "AudioLibrary/tonal.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TONAL_CTYPE_STREAM_FLAC = 0x10900,
    TONAL_CTYPE_STREAM_FLAC_OGG = 0x10901
};

enum {
    TONAL_TAG_OGG = 2,
    TONAL_TAG_VENDOR = 9,
    TONAL_TAG_FLAC_CUE = 12,
    TONAL_TAG_FLAC_PICTURE = 0x12000,
    TONAL_TAG_FLAC_APPLICATION = 0x12400
};

#define TONAL_FLAC_VERSION_WORD 0x02040400u

typedef struct TONAL_FLACPicture {
    uint32_t apic; /* picture type */
    const char* mime;
    const char* desc;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t colors;
    uint32_t length;
    const void* data;
} TONAL_FLACPicture;

typedef struct TONAL_FLACApplication {
    uint32_t id;
    uint32_t length;
    const void* data;
} TONAL_FLACApplication;

typedef struct TONAL_FLACCueIndex {
    uint64_t offset; /* samples, from the track's offset */
    uint32_t number;
} TONAL_FLACCueIndex;

typedef struct TONAL_FLACCueTrack {
    uint64_t offset; /* samples */
    uint8_t number;
    const char* isrc;
    uint32_t type : 1; /* 0 audio, 1 not audio */
    uint32_t pre : 1;  /* pre-emphasis */
    uint32_t nindexes;
    const TONAL_FLACCueIndex* indexes;
} TONAL_FLACCueTrack;

typedef struct TONAL_FLACCueSheet {
    const char* catalog;
    uint64_t leadin;
    uint32_t iscd;
    uint32_t ntracks;
    const TONAL_FLACCueTrack* tracks;
} TONAL_FLACCueSheet;

/* The add-on's plug-in entry (face 0: its TONAL_PluginInfo; face 1: its file-stream opener). */
const void* TONALFLACplugin(uint32_t face);

#ifdef __cplusplus
}
#endif

#endif /* TONAL_FLAC_H */
