#ifndef TONAL_H
#define TONAL_H
/* The TONAL audio library: a plain C function interface over the library's streams, decoders,
 * mixer and output. Every call sets the calling thread's error code (TONAL_ErrorGetCode). */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t TONAL_Handle;
typedef int32_t TONAL_Bool;

#define TONAL_VERSION_WORD 0x02040F01u

/* error codes */
enum {
    TONAL_OK = 0,
    TONAL_ERROR_MEM = 1,
    TONAL_ERROR_FILEOPEN = 2,
    TONAL_ERROR_DRIVER = 3,
    TONAL_ERROR_BUFLOST = 4,
    TONAL_ERROR_HANDLE = 5,
    TONAL_ERROR_FORMAT = 6,
    TONAL_ERROR_POSITION = 7,
    TONAL_ERROR_INIT = 8,
    TONAL_ERROR_START = 9,
    TONAL_ERROR_SSL = 10,
    TONAL_ERROR_ALREADY = 14,
    TONAL_ERROR_NOCHAN = 18,
    TONAL_ERROR_ILLTYPE = 19,
    TONAL_ERROR_ILLPARAM = 20,
    TONAL_ERROR_NO3D = 21,
    TONAL_ERROR_NOEAX = 22,
    TONAL_ERROR_DEVICE = 23,
    TONAL_ERROR_NOPLAY = 24,
    TONAL_ERROR_FREQ = 25,
    TONAL_ERROR_NOTFILE = 27,
    TONAL_ERROR_NOHW = 29,
    TONAL_ERROR_EMPTY = 31,
    TONAL_ERROR_NONET = 32,
    TONAL_ERROR_CREATE = 33,
    TONAL_ERROR_NOFX = 34,
    TONAL_ERROR_NOTAVAIL = 37,
    TONAL_ERROR_DECODE = 38,
    TONAL_ERROR_DX = 39,
    TONAL_ERROR_TIMEOUT = 40,
    TONAL_ERROR_FILEFORM = 41,
    TONAL_ERROR_SPEAKER = 42,
    TONAL_ERROR_VERSION = 43,
    TONAL_ERROR_CODEC = 44,
    TONAL_ERROR_ENDED = 45,
    TONAL_ERROR_BUSY = 46,
    TONAL_ERROR_UNKNOWN = -1
};

/* configuration options (TONAL_ConfigOption) */
enum {
    TONAL_CONFIG_BufferMs = 0,
    TONAL_CONFIG_UpdatePeriodMs = 1,
    TONAL_CONFIG_GlobalSampleVolume = 4,
    TONAL_CONFIG_GlobalStreamVolume = 5,
    TONAL_CONFIG_GlobalMusicVolume = 6,
    TONAL_CONFIG_LogVolumeCurve = 7,
    TONAL_CONFIG_LogPanCurve = 8,
    TONAL_CONFIG_FloatDsp = 9,
    TONAL_CONFIG_Stereo3D = 10,
    TONAL_CONFIG_NetTimeoutMs = 11,
    TONAL_CONFIG_NetBufferMs = 12,
    TONAL_CONFIG_PauseStopsOutput = 13,
    TONAL_CONFIG_NetPrebufferPercent = 15,
    TONAL_CONFIG_NetAgent = 16,
    TONAL_CONFIG_NetProxy = 17,
    TONAL_CONFIG_FtpPassive = 18,
    TONAL_CONFIG_NetPlaylist = 21,
    TONAL_CONFIG_ProbeWindowBytes = 23,
    TONAL_CONFIG_UpdateThreads = 24,
    TONAL_CONFIG_AudioSessionFlags = 34,
    TONAL_CONFIG_MpegFlags = 35,
    TONAL_CONFIG_NetReadTimeoutMs = 37,
    TONAL_CONFIG_PlayAndRecordSpeaker = 39,
    TONAL_CONFIG_HandleCount = 41,
    /* Sample-rate conversion quality: 0 interpolates linearly, 1-4 use ever longer sinc filters;
     * the default is 1. Quality 1 is cheap but keeps only about
     * 78 dB of a 1 kHz tone clean of aliasing and images, and 28 dB at 14 kHz; music playback
     * wants 3 (about 109 dB at 1 kHz, 113 dB at 14 kHz), which costs more CPU per channel. */
    TONAL_CONFIG_ResampleQuality = 43,
    TONAL_CONFIG_AsyncFileBufferBytes = 45,
    TONAL_CONFIG_SessionNotify = 46,
    TONAL_CONFIG_OggPrescan = 47,
    TONAL_CONFIG_KeepOutputRunning = 50,
    TONAL_CONFIG_AudioSessionUntouched = 51,
    TONAL_CONFIG_NetProbeWindowBytes = 52,
    TONAL_CONFIG_IoBufferMs = 53,
    TONAL_CONFIG_Mp4MoovLimitBytes = 56,
    TONAL_CONFIG_RiffDataUnlimited = 57,
    TONAL_CONFIG_PlaylistDepth = 59,
    TONAL_CONFIG_NetWaitPrebuffer = 60,
    TONAL_CONFIG_ThreadNetTimeoutMs = 0x4000000B,
    TONAL_CONFIG_ThreadNetReadTimeoutMs = 0x40000025,
    TONAL_CONFIG_AddonFunctions = 0x8000,
    TONAL_CONFIG_ThreadActivity = 0x8001,
    TONAL_CONFIG_DeviceClosing = 0x8003
};

/* channel flags */
enum {
    TONAL_SAMPLE_8BITS = 0x1,
    TONAL_SAMPLE_MONO = 0x2,
    TONAL_SAMPLE_LOOP = 0x4,
    TONAL_SAMPLE_3D = 0x8,
    TONAL_SAMPLE_BUFFERED = 0x10,
    TONAL_SAMPLE_FLOAT = 0x100,
    TONAL_STREAM_PRESCAN = 0x20000,
    TONAL_STREAM_AUTOFREE = 0x40000,
    TONAL_STREAM_RESTRATE = 0x80000,
    TONAL_STREAM_BLOCK = 0x100000,
    TONAL_STREAM_DECODE = 0x200000,
    TONAL_STREAM_STATUS = 0x800000,
    TONAL_SPEAKER_PAIRMASK = 0xF000000,
    TONAL_SPEAKER_LEFT = 0x10000000,
    TONAL_SPEAKER_RIGHT = 0x20000000,
    TONAL_ASYNCFILE = 0x40000000,
    TONAL_UNICODE = (int)0x80000000
};

/* init flags */
enum {
    TONAL_DEVICE_MONO = 0x2,
    TONAL_DEVICE_3D = 0x4,
    TONAL_DEVICE_KEEP_SPEAKER_ORDER = 0x1000,
    TONAL_DEVICE_PREFERRED_RATE = 0x4000,
    TONAL_DEVICE_STEREO = 0x8000
};

/* channel states */
enum {
    TONAL_ACTIVE_STOPPED = 0,
    TONAL_ACTIVE_PLAYING = 1,
    TONAL_ACTIVE_STALLED = 2,
    TONAL_ACTIVE_PAUSED = 3,
    TONAL_ACTIVE_PAUSED_DEVICE = 4
};

/* channel types */
enum {
    TONAL_CTYPE_STREAM = 0x10000,
    TONAL_CTYPE_STREAM_VORBIS = 0x10002,
    TONAL_CTYPE_STREAM_MP1 = 0x10003,
    TONAL_CTYPE_STREAM_MP2 = 0x10004,
    TONAL_CTYPE_STREAM_MP3 = 0x10005,
    TONAL_CTYPE_STREAM_AIFF = 0x10006,
    TONAL_CTYPE_STREAM_NOPROC = 0x18000,
    TONAL_CTYPE_STREAM_DEVICE = 0x18001,
    TONAL_CTYPE_STREAM_WAV = 0x50000
};

/* attributes */
enum {
    TONAL_ATTRIB_FREQ = 1,
    TONAL_ATTRIB_VOL = 2,
    TONAL_ATTRIB_PAN = 3,
    TONAL_ATTRIB_EAXMIX = 4,
    TONAL_ATTRIB_NOBUFFER = 5,
    TONAL_ATTRIB_VBR = 6,
    TONAL_ATTRIB_CPU = 7,
    TONAL_ATTRIB_SRC = 8,
    TONAL_ATTRIB_NET_RESUME = 9,
    TONAL_ATTRIB_NORAMP = 11,
    TONAL_ATTRIB_BITRATE = 12,
    TONAL_ATTRIB_BUFFER = 13,
    TONAL_ATTRIB_GRANULE = 14
};

/* position modes and flags */
enum {
    TONAL_POS_BYTE = 0,
    TONAL_POS_OGG = 3,
    TONAL_POS_RESET = 0x2000000,
    TONAL_POS_RELATIVE = 0x4000000,
    TONAL_POS_INEXACT = 0x8000000,
    TONAL_POS_DECODE = 0x10000000,
    TONAL_POS_DECODETO = 0x20000000,
    TONAL_POS_SCAN = 0x40000000
};

/* TONAL_ChannelGetData length flags */
enum {
    TONAL_DATA_AVAILABLE = 0,
    TONAL_DATA_FLOAT = 0x40000000,
    TONAL_DATA_FFT256 = (int)0x80000000
};

/* sync types and flags */
enum {
    TONAL_SYNC_POS = 0,
    TONAL_SYNC_END = 2,
    TONAL_SYNC_META = 4,
    TONAL_SYNC_SLIDE = 5,
    TONAL_SYNC_STALL = 6,
    TONAL_SYNC_DOWNLOAD = 7,
    TONAL_SYNC_FREE = 8,
    TONAL_SYNC_SETPOS = 11,
    TONAL_SYNC_OGG_CHANGE = 12,
    TONAL_SYNC_ATTRIB = 13,
    TONAL_SYNC_DEV_FAIL = 14,
    TONAL_SYNC_DEV_FORMAT = 15,
    TONAL_SYNC_ADDON = 100,
    TONAL_SYNC_THREAD = 0x20000000,
    TONAL_SYNC_MIXTIME = 0x40000000,
    TONAL_SYNC_ONETIME = (int)0x80000000,
    TONAL_SYNC_POSITION_ARG = 0x10000000
};

/* built-in effect types (1, 5 and 6 are not part of this build: error 34) */
enum {
    TONAL_FX_BUILTIN_CHORUS = 0,
    TONAL_FX_BUILTIN_COMPRESSOR = 1,
    TONAL_FX_BUILTIN_DISTORTION = 2,
    TONAL_FX_BUILTIN_ECHO = 3,
    TONAL_FX_BUILTIN_FLANGER = 4,
    TONAL_FX_BUILTIN_GARGLE = 5,
    TONAL_FX_BUILTIN_I3DL2REVERB = 6,
    TONAL_FX_BUILTIN_PARAMEQ = 7,
    TONAL_FX_BUILTIN_REVERB = 8,
    TONAL_FX_VOLUME = 9
};

typedef uint32_t (*TONAL_StreamProc)(TONAL_Handle handle, void* buffer, uint32_t length, void* user);
typedef void (*TONAL_SyncProc)(TONAL_Handle sync, TONAL_Handle channel, uint32_t data, void* user);
typedef void (*TONAL_SyncProcPos)(TONAL_Handle sync, TONAL_Handle channel, uint32_t data, void* user,
                                  uint64_t position);
typedef void (*TONAL_DspProc)(TONAL_Handle dsp, TONAL_Handle channel, void* buffer, uint32_t length, void* user);

#define TONAL_STREAMPROC_END 0x80000000u
#define TONAL_STREAMPROC_MORE 0x40000000u
#define TONAL_STREAMPROC_PUSH ((TONAL_StreamProc)(intptr_t)-1)
#define TONAL_STREAMPROC_DEVICE ((TONAL_StreamProc)(intptr_t)-2)
#define TONAL_STREAMPROC_DEVICE_3D ((TONAL_StreamProc)(intptr_t)-3)

typedef void (*TONAL_DownloadProc)(const void* buffer, uint32_t length, void* user);

typedef struct TONAL_FileProcs {
    void (*close)(void* user);
    uint64_t (*length)(void* user);
    uint32_t (*read)(void* buffer, uint32_t length, void* user);
    TONAL_Bool (*seek)(uint64_t offset, void* user);
} TONAL_FileProcs;

/* A binary APE tag item (TONAL_ChannelGetTags type 0x1000 + n): key points to a copy of the
 * NUL-terminated key followed by the value; data points to the value inside that copy. */
typedef struct TONAL_TagBinary {
    const char* key;
    const void* data;
    uint32_t length;
} TONAL_TagBinary;

typedef struct TONAL_ChannelInfo {
    uint32_t freq;
    uint32_t chans;
    uint32_t flags;
    uint32_t ctype;
    uint32_t origres;
    uint32_t plugin;
    uint32_t sample;
    const char* filename;
} TONAL_ChannelInfo;

typedef struct TONAL_OutputInfo {
    uint32_t reserved0[8];
    uint32_t minbuf;
    uint32_t reserved1;
    uint32_t latency;
    uint32_t initflags;
    uint32_t speakers;
    uint32_t freq;
} TONAL_OutputInfo;

typedef struct TONAL_FXVolumeParams9 {
    float target;
    float current;
    float time;
    uint32_t curve;
} TONAL_FXVolumeParams9;

/* Parameter records of the built-in effects 0-8. */
typedef struct TONAL_FXBuiltinChorusParams {
    float fWetDryMix; /* % 0..100 */
    float fDepth;     /* % 0..100 */
    float fFeedback;  /* % -99..99 */
    float fFrequency; /* LFO, Hz */
    int32_t lWaveform; /* 0 triangle, 1 sine */
    float fDelay;     /* ms 0..20 */
    int32_t lPhase;   /* 0..4: the right LFO -180, -90, 0, +90, +180 degrees from the left */
} TONAL_FXBuiltinChorusParams;
typedef TONAL_FXBuiltinChorusParams TONAL_FXBuiltinFlangerParams;

typedef struct TONAL_FXBuiltinDistortionParams {
    float fGain;                  /* dB */
    float fEdge;                  /* % 0..100 */
    float fPostEQCenterFrequency; /* Hz >= 100 */
    float fPostEQBandwidth;       /* Hz >= 100 */
    float fPreLowpassCutoff;      /* Hz >= 100 */
} TONAL_FXBuiltinDistortionParams;

typedef struct TONAL_FXBuiltinEchoParams {
    float fWetDryMix;  /* % 0..100 */
    float fFeedback;   /* % 0..100 */
    float fLeftDelay;  /* ms 1..2000 */
    float fRightDelay; /* ms 1..2000 */
    TONAL_Bool lPanDelay; /* stereo: each channel echoes the other */
} TONAL_FXBuiltinEchoParams;

typedef struct TONAL_FXBuiltinParamEqParams {
    float fCenter;    /* Hz, below half the rate */
    float fBandwidth; /* semitones > 0 */
    float fGain;      /* dB -15..15 */
} TONAL_FXBuiltinParamEqParams;

typedef struct TONAL_FXBuiltinReverbParams {
    float fInGain;          /* dB <= 0 */
    float fReverbMix;       /* dB <= 0 */
    float fReverbTime;      /* ms >= 0.001 */
    float fHighFreqRTRatio; /* 0.001..0.999 */
} TONAL_FXBuiltinReverbParams;

typedef struct TONAL_EffectFunctions {
    void (*free)(void* inst);
    TONAL_Bool (*setParameters)(void* inst, const void* params);
    TONAL_Bool (*getParameters)(void* inst, void* params);
    TONAL_Bool (*reset)(void* inst);
} TONAL_EffectFunctions;

typedef TONAL_Bool (*TONAL_ConfigHook)(uint32_t option, uint32_t mode, void* value);

/* frame */
int32_t TONAL_ErrorGetCode(void);
uint32_t TONAL_GetVersion(void);
TONAL_Bool TONAL_SetConfig(uint32_t option, uint32_t value);
uint32_t TONAL_GetConfig(uint32_t option);
TONAL_Bool TONAL_SetConfigPtr(uint32_t option, const void* value);
const void* TONAL_GetConfigPtr(uint32_t option);

/* output devices */
TONAL_Bool TONAL_Init(int32_t device, uint32_t freq, uint32_t flags);
TONAL_Bool TONAL_Free(void);
TONAL_Bool TONAL_RecordFree(void);
TONAL_Bool TONAL_Start(void);
TONAL_Bool TONAL_Stop(void);
TONAL_Bool TONAL_Pause(void);
TONAL_Bool TONAL_GetInfo(TONAL_OutputInfo* info);

/* channels and streams */
TONAL_Handle TONAL_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags, TONAL_StreamProc proc, void* user);
TONAL_Handle TONAL_StreamCreateFile(uint32_t mem, const void* file, uint64_t offset, uint64_t length, uint32_t flags);
/* The file is the stream's from the call on: its close procedure is called once, when the stream
   is freed or, when the call fails, before it returns. */
TONAL_Handle TONAL_StreamCreateFileUser(uint32_t system, uint32_t flags, const TONAL_FileProcs* procs, void* user);
/* Feeds a push stream (procedure -1); length | TONAL_STREAMPROC_END marks the end. Returns the bytes queued. */
uint32_t TONAL_StreamPutData(TONAL_Handle handle, const void* buffer, uint32_t length);
uint32_t TONAL_StreamPutFileData(TONAL_Handle handle, const void* buffer, uint32_t length);
/* Plays an http, https or ftp address; extra request header lines may follow it after a CR LF. */
TONAL_Handle TONAL_StreamCreateURL(const char* url, uint32_t offset, uint32_t flags, TONAL_DownloadProc proc,
                                   void* user);
TONAL_Bool TONAL_StreamFree(TONAL_Handle handle);
TONAL_Bool TONAL_MusicFree(TONAL_Handle handle);
uint32_t TONAL_ChannelFlags(TONAL_Handle handle, uint32_t flags, uint32_t mask);
TONAL_Bool TONAL_ChannelPlay(TONAL_Handle handle, TONAL_Bool restart);
TONAL_Bool TONAL_ChannelStop(TONAL_Handle handle);
uint32_t TONAL_ChannelIsActive(TONAL_Handle handle);
TONAL_Bool TONAL_ChannelGetInfo(TONAL_Handle handle, TONAL_ChannelInfo* info);
TONAL_Bool TONAL_ChannelSetDevice(TONAL_Handle handle, uint32_t device);
TONAL_Bool TONAL_ChannelSetAttribute(TONAL_Handle handle, uint32_t attrib, float value);
TONAL_Bool TONAL_ChannelGetAttribute(TONAL_Handle handle, uint32_t attrib, float* value);
const char* TONAL_ChannelGetTags(TONAL_Handle handle, uint32_t tags);
uint64_t TONAL_StreamGetFilePosition(TONAL_Handle handle, uint32_t mode);
TONAL_Bool TONAL_ChannelLock(TONAL_Handle handle, TONAL_Bool lock);
TONAL_Bool TONAL_ChannelUpdate(TONAL_Handle handle, uint32_t length);

/* positions and data */
uint64_t TONAL_ChannelGetLength(TONAL_Handle handle, uint32_t mode);
uint64_t TONAL_ChannelGetPosition(TONAL_Handle handle, uint32_t mode);
TONAL_Bool TONAL_ChannelSetPosition(TONAL_Handle handle, uint64_t pos, uint32_t mode);
double TONAL_ChannelBytes2Seconds(TONAL_Handle handle, uint64_t bytes);
uint64_t TONAL_ChannelSeconds2Bytes(TONAL_Handle handle, double seconds);
uint32_t TONAL_ChannelGetData(TONAL_Handle handle, void* buffer, uint32_t length);

/* syncs, DSPs and effects */
TONAL_Handle TONAL_ChannelSetSync(TONAL_Handle handle, uint32_t type, uint64_t param, TONAL_SyncProc proc,
                                  void* user);
TONAL_Bool TONAL_ChannelRemoveSync(TONAL_Handle handle, TONAL_Handle sync);
TONAL_Handle TONAL_ChannelSetDSP(TONAL_Handle handle, TONAL_DspProc proc, void* user, int32_t priority);
TONAL_Bool TONAL_ChannelRemoveDSP(TONAL_Handle handle, TONAL_Handle dsp);
TONAL_Handle TONAL_ChannelSetFX(TONAL_Handle handle, uint32_t type, int32_t priority);
TONAL_Bool TONAL_ChannelRemoveFX(TONAL_Handle handle, TONAL_Handle fx);
TONAL_Bool TONAL_FXSetParameters(TONAL_Handle fx, const void* params);
TONAL_Bool TONAL_FXGetParameters(TONAL_Handle fx, void* params);

#ifdef __cplusplus
}
#endif

#endif /* TONAL_H */
