// The core's service table for add-ons (option 0x8000) and the plug-in list.
#include "AudioLibrary/core/Internal.h"
#include "AudioLibrary/tonal_addon.h"

#include <algorithm>
#include <cstring>

namespace tonal {

namespace {

void svcSetError(int32_t code) { setError(code); }

// Modes 0 and 1 add and remove a configuration hook, 2 and 3 an effect hook; other modes do
// nothing. The mode also decides which function type the pointer is cast to, so it must match the
// hook passed. Adding a hook twice keeps one entry, and removing an unknown one is harmless.
void svcRegisterHook(void* hook, uint32_t mode) {
    Config& c = config();
    std::lock_guard lk(c.hookMutex);
    if (mode == 0 || mode == 1) {
        auto h = reinterpret_cast<TONAL_ConfigHook>(hook);
        auto it = std::find(c.hooks.begin(), c.hooks.end(), h);
        if (mode == 0 && it == c.hooks.end()) c.hooks.push_back(h);
        if (mode == 1 && it != c.hooks.end()) c.hooks.erase(it);
    } else if (mode == 2 || mode == 3) {
        auto h = reinterpret_cast<Config::EffectHook>(hook);
        auto it = std::find(c.effectHooks.begin(), c.effectHooks.end(), h);
        if (mode == 2 && it == c.effectHooks.end()) c.effectHooks.push_back(h);
        if (mode == 3 && it != c.effectHooks.end()) c.effectHooks.erase(it);
    }
}

TONAL_Handle svcCreateStream(uint32_t freq, uint32_t chans, uint32_t flags, TONAL_StreamProc proc, void* inst,
                             const TONAL_ChannelFunctions* funcs) {
    Device* d = currentDevice();
    if (!d) return fail(TONAL_ERROR_INIT, 0u);
    // Two values stand for a rate of the device instead of a number: this one takes its current
    // rate, or the requested rate while the current one is still 0; the other takes the requested
    // rate directly.
    if (freq == 0x80000002u) {
        freq = static_cast<uint32_t>(d->rate.load());
        if (freq == 0) freq = d->requestedRate.load();
    } else if (freq == 0x80000001u) {
        freq = d->requestedRate.load();
    }
    auto ch = std::make_unique<Channel>();
    // Set before createChannel takes ownership, so the channel has its function table from the
    // start.
    ch->funcs = funcs;
    return createChannel(d, freq, chans, flags, proc, inst, std::move(ch));
}

TONAL_Handle svcAddDsp(TONAL_Handle handle, TONAL_DspProc proc, void* inst, int32_t priority,
                       const TONAL_EffectFunctions* fx) {
    ChannelRef ref(handle);
    if (!ref) return 0;
    return addDsp(*ref, proc, inst, priority, fx);
}

// Finds the instance behind a channel handle or a DSP handle. The function table acts as a type
// check: the pointer comes back only when the object was made with the same table, so an add-on
// can't cast another's instance to its own type.
void* svcGetInstance(TONAL_Handle handle, const void* funcs) {
    {
        ChannelRef ref(handle);
        if (ref) return ref->funcs == funcs ? ref->user : nullptr;
    }
    int64_t cursor = -1;
    while (Channel* c = ChannelTable::instance().next(cursor)) {
        ChannelRef held(c);
        // The DSP list is read under its channel's main lock, one channel at a time.
        std::lock_guard lk(c->mainLock);
        for (DspNode* n : c->dsps)
            if (n->handle.load() == handle) return n->fx == funcs ? n->user : nullptr;
    }
    return nullptr;
}

// The lock lives inside the channel and no reference is kept after the return, so the pointer is
// good only as long as the channel is.
void* svcGetLock(TONAL_Handle handle) {
    ChannelRef ref(handle);
    return ref ? &ref->mainLock : nullptr;
}

TONAL_Handle svcNewSync(TONAL_Handle handle, uint32_t flags, TONAL_SyncProc proc, void* user) {
    ChannelRef ref(handle);
    if (!ref || !proc) return 0;
    // Only the top eight bits of the flags pass, so 0x40000005 becomes 0x40000000; the type is
    // fixed here and can't be chosen through the flags.
    return addSyncEntry(*ref, TONAL_SYNC_ADDON, flags & 0xFF000000u, 0, proc, user);
}

TONAL_Bool svcTriggerSync(TONAL_Handle handle, TONAL_Handle sync, uint64_t position, uint32_t data) {
    ChannelRef ref(handle);
    if (!ref) return 0;
    Channel& ch = *ref;
    std::lock_guard lk(ch.syncLock);
    for (SyncEntry* e : std::vector<SyncEntry*>(ch.syncs)) {
        // An entry whose type is all ones is passed over even when its handle matches, and the
        // call then answers 0.
        if (e->handle != sync || e->type.load() == 0xFFFFFFFFu) continue;
        // Raised for as long as fireSync runs. Steps of two leave the counter's lowest bit as it
        // was.
        ch.syncCleanup.fetch_add(2);
        fireSync(ch, *e, position, data);
        ch.syncCleanup.fetch_sub(2);
        return 1;
    }
    return 0;
}

uint64_t svcGetCount(TONAL_Handle handle, TONAL_Bool output) {
    ChannelRef ref(handle);
    if (!ref) return ~0ull;
    if (output) return playbackCount(*ref);
    // Once the channel has an end state, the count stored for the end replaces the running decoded
    // count.
    return ref->endState.load() != 0 ? ref->endCount.load() : ref->decoded.load();
}

uint64_t svcGetPosition(TONAL_Handle handle, uint64_t count, uint32_t mode) {
    ChannelRef ref(handle);
    if (!ref) return ~0ull;
    // A count beyond what has been decoded is cut to it: 5000 with 4096 decoded is looked up as
    // 4096.
    count = std::min(count, ref->decoded.load());
    uint64_t out;
    if (!translateCount(*ref, count, mode, out)) return ~0ull;
    return out;
}


void svcIntToFloat(const void* src, float* dst, uint32_t count, uint32_t bytes) { intToFloat(src, dst, count, bytes); }
void* svcFloatToInt(const float* src, void* dst, uint32_t count, uint32_t bytes) {
    return floatToInt(src, dst, count, bytes);
}

// Reverses the bytes of each element, so 01 02 03 at width 3 becomes 03 02 01. Each element is
// built in tmp before it is written, which lets src and dst be the same buffer. The width must not
// exceed the 8 bytes of tmp.
void svcSwapBytes(const void* src, void* dst, uint32_t count, uint32_t width) {
    const auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    uint8_t tmp[8];
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t b = 0; b < width; ++b) tmp[b] = s[i * width + width - 1 - b];
        std::memcpy(d + i * width, tmp, width);
    }
}

}  // namespace

// File-object services; defined with the file objects.
TONAL_File svcFileOpen(TONAL_Bool mem, const void* file, uint64_t offset, uint64_t length, uint32_t flags,
                       uint32_t coreFlags);
TONAL_File svcFileOpenUrl(const char* url, uint32_t offset, uint32_t flags, TONAL_DownloadProc proc, void* user,
                          uint32_t coreFlags);
TONAL_File svcFileOpenUser(uint32_t system, uint32_t flags, const TONAL_FileProcs* procs, void* user,
                           uint32_t coreFlags);
void svcFileClose(TONAL_File file);
const char* svcFileGetName(TONAL_File file, uint32_t* isUtf16);
TONAL_Bool svcFileSetStream(TONAL_File file, TONAL_Handle handle);
uint32_t svcFileGetFlags(TONAL_File file);
void svcFileSetFlags(TONAL_File file, uint32_t flags);
uint32_t svcFileRead(TONAL_File file, void* buffer, uint32_t length);
TONAL_Bool svcFileSeek(TONAL_File file, uint64_t position);
uint64_t svcFileGetPosition(TONAL_File file, uint32_t mode);
TONAL_Bool svcFileAtEnd(TONAL_File file);
const char* svcFileGetTags(TONAL_File file, uint32_t type);
TONAL_Bool svcFileStartBuffering(TONAL_File file, uint32_t byteRate, uint32_t offset);
TONAL_Bool svcFileCanResume(TONAL_File file);

const void* addonFunctionsTable() {
    // Add-ons call by slot, so the order must follow TONAL_AddonFunctions exactly. The compiler
    // catches only swaps between different signatures: svcFileAtEnd and svcFileCanResume share one
    // and could trade places unnoticed. Being static, the table stays valid for add-ons that keep
    // the pointer.
    static const TONAL_AddonFunctions table = {
        &svcSetError,       &svcRegisterHook,   &svcCreateStream,     &svcAddDsp,        &svcGetInstance,
        &svcGetLock,        &svcNewSync,        &svcTriggerSync,      &svcGetCount,      &svcGetPosition,
        &svcFileOpen,       &svcFileOpenUrl,    &svcFileOpenUser,     &svcFileClose,     &svcFileGetName,
        &svcFileSetStream,  &svcFileGetFlags,   &svcFileSetFlags,     &svcFileRead,      &svcFileSeek,
        &svcFileGetPosition, &svcFileAtEnd,     &svcFileGetTags,      &svcFileStartBuffering,
        &svcFileCanResume,  &svcFloatToInt,     &svcIntToFloat,       &svcSwapBytes,
    };
    return &table;
}

}  // namespace tonal
