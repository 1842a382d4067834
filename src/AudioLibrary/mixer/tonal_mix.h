#ifndef TONAL_MIX_H
#define TONAL_MIX_H
/* The TONAL mixer add-on: a channel that pulls any number of decoding channels (its sources),
 * converts them to its own rate, applies per-source gains, ramps and envelopes and sums them. */

#include "AudioLibrary/tonal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* mixer creation flags */
enum {
    TONAL_MIXER_RESUME = 0x1000,    /* refill at once when a source is added while stalled */
    TONAL_MIXER_POSEX = 0x2000,     /* keep source position records on a decoding mixer */
    TONAL_MIXER_END = 0x10000,      /* end when no source can produce data any more */
    TONAL_MIXER_NONSTOP = 0x20000   /* always output the full length, silence where needed */
};

/* source add flags */
enum {
    TONAL_MIXER_CHAN_ABSOLUTE = 0x1000,  /* the start is an absolute mixer position */
    TONAL_MIXER_CHAN_BUFFER = 0x2000,
    TONAL_MIXER_CHAN_LIMIT = 0x4000,     /* the mixer outputs no more than this source produced */
    TONAL_MIXER_CHAN_MATRIX = 0x10000,
    TONAL_MIXER_CHAN_PAUSE = 0x20000,
    TONAL_MIXER_CHAN_DOWNMIX = 0x400000,
    TONAL_MIXER_CHAN_NORAMPIN = 0x800000
};

enum {
    TONAL_CTYPE_STREAM_MIXER = 0x10800,
    TONAL_CTYPE_STREAM_SPLIT = 0x10801
};

enum { TONAL_ATTRIB_MIXER_LATENCY = 0x15000 };

enum {
    TONAL_CONFIG_MIXER_BUFFER = 0x10601,
    TONAL_CONFIG_MIXER_POSEX = 0x10602,
    TONAL_CONFIG_SPLIT_BUFFER = 0x10610
};

/* envelope types and flags */
enum {
    TONAL_MIXER_ENV_FREQ = 1,
    TONAL_MIXER_ENV_VOL = 2,
    TONAL_MIXER_ENV_PAN = 3,
    TONAL_MIXER_ENV_LOOP = 0x10000,
    TONAL_MIXER_ENV_REMOVE = 0x20000
};

/* one envelope node; arrays of them are read with a stride of 16 bytes */
typedef struct TONAL_MixerNode {
    uint64_t pos; /* bytes of mixer output */
    float value;
} TONAL_MixerNode;

TONAL_Handle TONAL_Mixer_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags);
TONAL_Bool TONAL_Mixer_StreamAddChannel(TONAL_Handle mixer, TONAL_Handle source, uint32_t flags);
TONAL_Bool TONAL_Mixer_StreamAddChannelEx(TONAL_Handle mixer, TONAL_Handle source, uint32_t flags, uint64_t start,
                                          uint64_t length);
TONAL_Bool TONAL_Mixer_ChannelRemove(TONAL_Handle source);
TONAL_Bool TONAL_Mixer_ChannelSetEnvelope(TONAL_Handle source, uint32_t type, const TONAL_MixerNode* nodes,
                                          uint32_t count);

/* Test hooks. Returns once the free thread has freed every source queued before the call. */
void TONALX_MixerFreeBarrier(void);
/* The input frame (fractional) that the source's next output frame is centred on; -1 if unknown. */
double TONALX_MixerSourceInputPosition(TONAL_Handle source);
/* Taps of the source's resampling filter (0 if unknown). */
uint32_t TONALX_MixerSourceFilterLength(TONAL_Handle source);

#ifdef __cplusplus
}
#endif

#endif /* TONAL_MIX_H */
