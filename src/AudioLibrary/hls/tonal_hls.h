#ifndef TONAL_HLS_H
#define TONAL_HLS_H
/* The HLS add-on: HTTP Live Streaming playlists (master and media, on demand or live) whose
 * segments are MPEG transport streams or bare audio, optionally AES-128 encrypted, and bare
 * MPEG transport stream files. It registers no formats: the format probe reaches it with the
 * files the earlier decoders refused. Load it with
 * TONAL_PluginLoad((const char*)&TONALHLSplugin, 0) (or by the name "TONALHLS").
 *
 * Its channels answer tag types 1 (the current segment's ID3v2 tag), 15 (the extra request
 * headers) and the TONAL_TAG_HLS_* texts below; TONAL_StreamGetFilePosition mode
 * TONAL_FILEPOS_HLS_SEGMENT gives the media sequence number of the segment being read; a sync
 * of type TONAL_SYNC_HLS_SEGMENT fires (mix-time) whenever a new segment is opened. */

#include "AudioLibrary/tonal.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TONAL_HLS_VERSION_WORD 0x02040200u

enum {
    /* non-zero: a segment's leading bytes that the core skipped (an ID3v2 tag) go to the
     * download callback too */
    TONAL_CONFIG_HLS_DOWNLOADTAGS = 0x10900,
    /* the preferred bandwidth in bits per second when choosing a variant; 0 = the first that opens */
    TONAL_CONFIG_HLS_BANDWIDTH = 0x10901,
    /* live streams start this many seconds of playlist before its end (default 30) */
    TONAL_CONFIG_HLS_DELAY = 0x10902
};

enum {
    TONAL_TAG_HLS_EXTINF = 0x14000,        /* the current segment's "#EXTINF:" value */
    TONAL_TAG_HLS_STREAMINF = 0x14001,     /* the chosen variant's "#EXT-X-STREAM-INF:" attributes */
    TONAL_TAG_HLS_DATE = 0x14002           /* the "#EXT-X-PROGRAM-DATE-TIME:" value */
};

enum { TONAL_SYNC_HLS_SEGMENT = 0x10300 };
enum { TONAL_FILEPOS_HLS_SEGMENT = 0x10000 };

const void* TONALHLSplugin(uint32_t face);

#ifdef __cplusplus
}
#endif

#endif /* TONAL_HLS_H */
