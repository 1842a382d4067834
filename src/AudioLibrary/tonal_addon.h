#ifndef TONAL_ADDON_H
#define TONAL_ADDON_H
/* The interface between the TONAL core and its add-ons (mixer, effects, format decoders). An
 * add-on gets the core's service table with TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions),
 * describes each channel it creates with a TONAL_ChannelFunctions record, and a format add-on
 * registers a plug-in entry with TONAL_PluginLoad so that the format probe offers it files. */

#include "AudioLibrary/tonal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TONAL_FileObjectOpaque* TONAL_File; /* a core file object */

/* Per-channel function record of an add-on; every function gets the add-on's instance first and
 * may be NULL. */
typedef struct TONAL_ChannelFunctions {
    uint32_t flags; /* TONAL_ADDON_* below */
    void (*free)(void* inst);
    uint64_t (*getLength)(void* inst, uint32_t mode);
    const char* (*getTags)(void* inst, uint32_t type);
    uint64_t (*getFilePosition)(void* inst, uint32_t mode);
    void (*getInfo)(void* inst, TONAL_ChannelInfo* info);
    TONAL_Bool (*canSetPosition)(void* inst, uint64_t pos, uint32_t mode);
    uint64_t (*setPosition)(void* inst, uint64_t pos, uint32_t mode);
    uint64_t (*getPosition)(void* inst, uint64_t count, uint32_t mode);
    TONAL_Handle (*setSync)(void* inst, uint32_t type, uint64_t param, TONAL_SyncProc proc, void* user);
    void (*removeSync)(void* inst, TONAL_Handle sync);
    TONAL_Bool (*canResume)(void* inst);
    uint32_t (*setFlags)(void* inst, uint32_t flags);
    TONAL_Bool (*attribute)(void* inst, uint32_t attrib, float* value, TONAL_Bool set);
    uint32_t (*attributeEx)(void* inst, uint32_t attrib, void* value, uint32_t size, TONAL_Bool set);
} TONAL_ChannelFunctions;

enum {
    TONAL_ADDON_OWN_POSITIONS = 0x1, /* translates byte positions and fires its own end/position events */
    TONAL_ADDON_DECODETO_SEEKS = 0x2, /* decode-forward requests are ordinary seeks */
    TONAL_ADDON_ATTRIBUTE_EX = 0x4,
    TONAL_ADDON_FULL_MODE = 0x8, /* canSetPosition/setPosition also get TONAL_POS_DECODETO */
    TONAL_ADDON_TAKES_FILE = 0x10, /* the opener binds the probe's file object or closes it itself */
    TONAL_ADDON_INEXACT_SEEKS = 0x20 /* setPosition also gets TONAL_POS_INEXACT */
};

typedef uint32_t (*TONAL_EffectCreateHook)(TONAL_Handle channel, uint32_t type, int32_t priority);

/* The core's service table (option 0x8000); 28 entries, never changing. */
typedef struct TONAL_AddonFunctions {
    void (*setError)(int32_t code);
    void (*registerHook)(void* hook, uint32_t mode);
    TONAL_Handle (*createStream)(uint32_t freq, uint32_t chans, uint32_t flags, TONAL_StreamProc proc, void* inst,
                                 const TONAL_ChannelFunctions* funcs);
    TONAL_Handle (*addDsp)(TONAL_Handle handle, TONAL_DspProc proc, void* inst, int32_t priority,
                           const TONAL_EffectFunctions* fx);
    void* (*getInstance)(TONAL_Handle handle, const void* funcs);
    void* (*getLock)(TONAL_Handle handle);
    TONAL_Handle (*newSync)(TONAL_Handle handle, uint32_t flags, TONAL_SyncProc proc, void* user);
    TONAL_Bool (*triggerSync)(TONAL_Handle handle, TONAL_Handle sync, uint64_t position, uint32_t data);
    uint64_t (*getCount)(TONAL_Handle handle, TONAL_Bool output);
    uint64_t (*getPosition)(TONAL_Handle handle, uint64_t count, uint32_t mode);
    TONAL_File (*fileOpen)(TONAL_Bool mem, const void* file, uint64_t offset, uint64_t length, uint32_t flags,
                           uint32_t coreFlags);
    TONAL_File (*fileOpenUrl)(const char* url, uint32_t offset, uint32_t flags, TONAL_DownloadProc proc, void* user,
                              uint32_t coreFlags);
    TONAL_File (*fileOpenUser)(uint32_t system, uint32_t flags, const TONAL_FileProcs* procs, void* user,
                               uint32_t coreFlags);
    void (*fileClose)(TONAL_File file);
    const char* (*fileGetName)(TONAL_File file, uint32_t* isUtf16);
    TONAL_Bool (*fileSetStream)(TONAL_File file, TONAL_Handle handle);
    uint32_t (*fileGetFlags)(TONAL_File file);
    void (*fileSetFlags)(TONAL_File file, uint32_t flags);
    uint32_t (*fileRead)(TONAL_File file, void* buffer, uint32_t length);
    TONAL_Bool (*fileSeek)(TONAL_File file, uint64_t position);
    uint64_t (*fileGetPosition)(TONAL_File file, uint32_t mode);
    TONAL_Bool (*fileAtEnd)(TONAL_File file);
    const char* (*fileGetTags)(TONAL_File file, uint32_t type);
    TONAL_Bool (*fileStartBuffering)(TONAL_File file, uint32_t byteRate, uint32_t offset);
    TONAL_Bool (*fileCanResume)(TONAL_File file);
    void* (*floatToInt)(const float* src, void* dst, uint32_t count, uint32_t bytes);
    void (*intToFloat)(const void* src, float* dst, uint32_t count, uint32_t bytes);
    void (*swapBytes)(const void* src, void* dst, uint32_t count, uint32_t width);
} TONAL_AddonFunctions;

/* plug-ins */
typedef struct TONAL_PluginFormat {
    uint32_t ctype;
    const char* name;
    const char* extensions;
} TONAL_PluginFormat;

typedef struct TONAL_PluginInfo {
    uint32_t version;
    uint32_t formatCount;
    const TONAL_PluginFormat* formats;
} TONAL_PluginInfo;

/* face 0: const TONAL_PluginInfo*; face 1: TONAL_PluginFileOpener; faces 2 and 3: URL openers */
typedef const void* (*TONAL_PluginEntry)(uint32_t face);
typedef TONAL_Handle (*TONAL_PluginFileOpener)(TONAL_File file, uint32_t flags);
typedef TONAL_Handle (*TONAL_PluginUrlOpener)(const char* url, uint32_t offset, uint32_t flags,
                                              TONAL_DownloadProc proc, void* user);

/* Loads a plug-in: by its entry function, or by a name beginning "TONAL" that an add-on linked
 * into the program registered with TONAL_PluginRegisterName (no symbol-table look-up). */
uint32_t TONAL_PluginLoad(const char* file, uint32_t flags);
void TONAL_PluginRegisterName(const char* name, TONAL_PluginEntry entry);
const TONAL_PluginInfo* TONAL_PluginGetInfo(uint32_t plugin);

#ifdef __cplusplus
}
#endif

#endif /* TONAL_ADDON_H */
