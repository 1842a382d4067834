#ifndef TONAL_FX_H
#define TONAL_FX_H
/* TONAL_FX: the effects and tempo add-on. Its effect types are created with TONAL_ChannelSetFX
 * and parameterised with TONAL_FXSetParameters; tempo streams wrap a decoding channel and play it
 * faster or slower, with pitch and rate adjustable apart from the tempo.
 *
 * The add-on registers itself with the core when the program starts; including this header is
 * what links it in (see tonal_fx_anchor at the end). */

#include "AudioLibrary/tonal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* effect types */
enum {
    TONAL_FX_ROTATE = 0x10000,
    TONAL_FX_CROSS_ECHO = 0x10001,
    TONAL_FX_FLANGER = 0x10002,
    TONAL_FX_VOLUMEX = 0x10003,
    TONAL_FX_PEAKEQ = 0x10004,
    TONAL_FX_CROSS_REVERB = 0x10005,
    TONAL_FX_LOWPASS = 0x10006,
    TONAL_FX_MIX = 0x10007,
    TONAL_FX_DAMP = 0x10008,
    TONAL_FX_AUTOWAH = 0x10009,
    TONAL_FX_ECHO_FEEDBACK = 0x1000A,
    TONAL_FX_PHASER = 0x1000B,
    TONAL_FX_ECHO_SIMPLE = 0x1000C,
    TONAL_FX_CHORUS = 0x1000D,
    TONAL_FX_ALLPASS = 0x1000E,
    TONAL_FX_LIMITER = 0x1000F,
    TONAL_FX_DISTORTION = 0x10010,
    TONAL_FX_COMPRESSOR = 0x10011,
    TONAL_FX_VOLUME_ENV = 0x10012,
    TONAL_FX_BIQUAD = 0x10013,
    TONAL_FX_ECHO_STEREO = 0x10014,
    TONAL_FX_PITCHSHIFT = 0x10015,
    TONAL_FX_REVERB = 0x10016
};

/* A channel field is a mask: bit n selects channel n (modulo 32); -1 selects every channel. */

typedef struct TONAL_FXRotateParams {
    float fRate; /* Hz */
    int32_t lChannel;
} TONAL_FXRotateParams;

typedef struct TONAL_FXVolumeParams {
    int32_t lChannel; /* 0 = the overall level, otherwise a channel mask */
    float fVolume;    /* linear, >= 0 */
} TONAL_FXVolumeParams;

typedef struct TONAL_FXPeakEQParams {
    int32_t lBand;
    float fBandwidth; /* octaves; wins over fQ when above 0.1 */
    float fQ;
    float fCenter; /* Hz */
    float fGain;   /* dB */
    int32_t lChannel;
} TONAL_FXPeakEQParams;

typedef struct TONAL_FXMixParams {
    const int32_t* lChannel; /* one input mask per output channel */
} TONAL_FXMixParams;

typedef struct TONAL_FXDAmpParams {
    float fTarget, fQuiet, fRate, fGain, fDelay;
    int32_t lChannel;
} TONAL_FXDAmpParams;

typedef struct TONAL_FXLimiterParams {
    float fThreshold; /* linear */
    float fAttack, fRelease; /* ms */
    int32_t lChannel;
} TONAL_FXLimiterParams;

typedef struct TONAL_FXDistortionParams {
    float fDrive, fDryMix, fWetMix, fFeedback, fVolume;
    int32_t lChannel;
} TONAL_FXDistortionParams;

typedef struct TONAL_FXCompressorParams {
    float fGain, fThreshold; /* dB */
    float fRatio;
    float fAttack, fRelease; /* ms */
    int32_t lChannel;
} TONAL_FXCompressorParams;

/* A volume-envelope node; nodes are read with a stride of 12 bytes. */
#pragma pack(push, 4)
typedef struct TONAL_FXVolumeNode {
    double pos; /* seconds */
    float val;
} TONAL_FXVolumeNode;
#pragma pack(pop)

typedef struct TONAL_FXVolumeEnvParams {
    int32_t lChannel;
    int32_t lNodeCount;
    const TONAL_FXVolumeNode* pNodes;
    TONAL_Bool bFollow; /* follow the channel's position rather than counting frames */
} TONAL_FXVolumeEnvParams;

typedef struct TONAL_FXCrossEchoParams {
    float fLevel;
    int32_t lDelay; /* frames: 1200..30000 (cross reverb: 1200..10000) */
} TONAL_FXCrossEchoParams;
typedef TONAL_FXCrossEchoParams TONAL_FXCrossReverbParams;

typedef struct TONAL_FXFlangerParams {
    float fWetMix;
    float fSpeed; /* 0..0.09 */
    int32_t lChannel;
} TONAL_FXFlangerParams;

typedef struct TONAL_FXLowPassParams {
    float fResonance; /* 0.01..10 */
    float fCutOffFreq; /* Hz, up to half the rate */
    int32_t lChannel;
} TONAL_FXLowPassParams;

/* the phaser (0x1000B) and auto-wah (0x10009) */
typedef struct TONAL_FXSweepParams {
    float fDryMix, fWetMix, fFeedback;
    float fRate, fRange; /* open interval 0..10 */
    float fFreq;         /* Hz, open interval 0..1000 */
    int32_t lChannel;
} TONAL_FXSweepParams;
typedef TONAL_FXSweepParams TONAL_FXPhaserParams;
typedef TONAL_FXSweepParams TONAL_FXAutoWahParams;

typedef struct TONAL_FXEchoFeedbackParams {
    float fDryMix, fWetMix, fFeedback;
    float fDelay; /* seconds */
    int32_t lChannel;
} TONAL_FXEchoFeedbackParams;

typedef struct TONAL_FXEchoSimpleParams {
    float fDryMix, fWetMix;
    float fDelay; /* seconds */
    int32_t lChannel;
} TONAL_FXEchoSimpleParams;

typedef struct TONAL_FXChorusParams {
    float fDryMix, fWetMix, fFeedback;
    float fMinSweep, fMaxSweep; /* ms, 0..6000 */
    float fRate;
    int32_t lChannel;
} TONAL_FXChorusParams;

typedef struct TONAL_FXAllPassParams {
    float fGain;  /* -1..1 */
    float fDelay; /* seconds */
    int32_t lChannel;
} TONAL_FXAllPassParams;

/* biquad filter kinds */
enum {
    TONAL_BIQUAD_LOWPASS = 0,
    TONAL_BIQUAD_HIGHPASS = 1,
    TONAL_BIQUAD_BANDPASS = 2,   /* 0 dB peak */
    TONAL_BIQUAD_BANDPASS_Q = 3, /* peak gain Q */
    TONAL_BIQUAD_NOTCH = 4,
    TONAL_BIQUAD_ALLPASS = 5,
    TONAL_BIQUAD_PEAKINGEQ = 6,
    TONAL_BIQUAD_LOWSHELF = 7,
    TONAL_BIQUAD_HIGHSHELF = 8
};

typedef struct TONAL_FXBiquadParams {
    int32_t lFilter;
    float fCenter;    /* Hz */
    float fGain;      /* dB */
    float fBandwidth; /* octaves; wins over fQ from 0.1 */
    float fQ;
    float fS; /* shelf slope 0.1..1 (shelves only) */
    int32_t lChannel;
} TONAL_FXBiquadParams;

typedef struct TONAL_FXStereoEchoParams {
    float fDryMix, fWetMix, fFeedback;
    float fDelay; /* seconds */
    TONAL_Bool bStereo; /* each side of a pair echoes the other */
    int32_t lChannel;
} TONAL_FXStereoEchoParams;

typedef struct TONAL_FXPitchShiftParams {
    float fPitchShift; /* factor; 0 takes fSemitones */
    float fSemitones;
    int64_t lFFTsize; /* power of two up to 8192 */
    int64_t lOsamp;   /* at least 4 */
    int32_t lChannel;
} TONAL_FXPitchShiftParams;

typedef struct TONAL_FXReverbParams {
    float fDryMix;  /* 0..1 */
    float fWetMix;  /* 0..3 */
    float fRoomSize;
    float fDamp;    /* 0..1 */
    float fWidth;
    int32_t lMode;  /* bit 0: freeze */
    int32_t lChannel;
} TONAL_FXReverbParams;

/* tempo-stream attributes */
enum {
    TONAL_ATTRIB_TEMPO = 0x10000,
    TONAL_ATTRIB_TEMPO_PITCH = 0x10001,
    TONAL_ATTRIB_TEMPO_FREQ = 0x10002,
    TONAL_ATTRIB_TEMPO_OPTION_USE_AA_FILTER = 0x10010,
    TONAL_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH = 0x10011,
    TONAL_ATTRIB_TEMPO_OPTION_USE_QUICKALGO = 0x10012,
    TONAL_ATTRIB_TEMPO_OPTION_SEQUENCE_MS = 0x10013,
    TONAL_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS = 0x10014,
    TONAL_ATTRIB_TEMPO_OPTION_OVERLAP_MS = 0x10015,
    TONAL_ATTRIB_TEMPO_OPTION_PREVENT_CLICK = 0x10016
};

/* tempo-stream creation flags, combined with the channel flags of tonal.h */
#define TONAL_FX_FREESOURCE 0x10000u
#define TONAL_FX_TEMPO_ALGO_LINEAR 0x200u
#define TONAL_FX_TEMPO_ALGO_CUBIC 0x400u
#define TONAL_FX_TEMPO_ALGO_SHANNON 0x800u

#define TONAL_CTYPE_STREAM_TEMPO 0x1F200u
#define TONAL_FX_BPM_ALL 0x87BE4BFFu

uint32_t TONAL_FX_GetVersion(void);
TONAL_Handle TONAL_FX_TempoCreate(TONAL_Handle source, uint32_t flags);
TONAL_Handle TONAL_FX_TempoGetSource(TONAL_Handle handle);
TONAL_Bool TONAL_FX_BPM_Free(TONAL_Handle handle);
TONAL_Bool TONAL_FX_BPM_BeatFree(TONAL_Handle handle);

#ifdef __cplusplus
}
#endif

/* The add-on lives in a static library: this reference makes every program that uses its
 * header link the object that registers it. */
static uint32_t (*const tonal_fx_anchor)(void) __attribute__((used)) = &TONAL_FX_GetVersion;

#endif /* TONAL_FX_H */
