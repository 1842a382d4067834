#ifndef TONAL_WEBM_H
#define TONAL_WEBM_H
/* The WebM add-on: the audio of WebM and Matroska files (".webm", ".mkv", ".mka"). It does not
 * decode: the packets of the first audio track that opens are re-wrapped into a stream the core
 * decodes (Vorbis and Opus into Ogg pages, AAC frames behind ADTS headers, any other codec's
 * frames as they are, MPEG audio say) and fed to an inner channel; the channel the caller gets
 * pulls decoded samples from it and reports the inner channel's type.
 * Load it with TONAL_PluginLoad((const char*)&TONALWEBMplugin, 0) (or by the name "TONALWEBM").
 * Its channels answer tag types TONAL_TAG_WEBM ("Name=value" strings of the file's Matroska
 * tags, each NUL-ended, with one more NUL after the last) and TONAL_TAG_WEBM_TRACK (the same for
 * the playing track), any other tag type from the inner channel, and these read-only attributes:
 *   TONAL_ATTRIB_WEBM_TRACK    the playing track's number (its position in the file, from 1)
 *   TONAL_ATTRIB_WEBM_TRACKS   the number of tracks in the file
 *   TONAL_ATTRIB_BITRATE       the inner channel's bit rate */

#include "AudioLibrary/tonal.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { TONAL_TAG_WEBM = 0x15000, TONAL_TAG_WEBM_TRACK = 0x15001 };
enum { TONAL_ATTRIB_WEBM_TRACK = 0x16000, TONAL_ATTRIB_WEBM_TRACKS = 0x16001 };
/* No audio track in the file. */
enum { TONAL_ERROR_WEBM_NOAUDIO = 17 };

#define TONAL_WEBM_VERSION_WORD 0x00000006u
#define TONAL_CTYPE_WEBM_ROW 0xFFFFFFFFu

const void* TONALWEBMplugin(uint32_t face);

#ifdef __cplusplus
}
#endif

#endif /* TONAL_WEBM_H */
