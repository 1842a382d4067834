// Creating tempo streams, finding their sources, and the channel operations the core calls.
#include "AudioLibrary/tempo/TempoStream.h"

#include "AudioLibrary/core/CodecLibraries.h"
#include "AudioLibrary/fx/tonal_fx.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>

namespace tonalfx {

namespace {

// Every live tempo stream; guarded by the add-on lock.
std::vector<TempoStream*>& streams() {
    static auto* list = new std::vector<TempoStream*>();
    return *list;
}

TempoStream& self(void* inst) { return *static_cast<TempoStream*>(inst); }

uint32_t tempoProc(TONAL_Handle, void* buffer, uint32_t length, void* user) {
    return self(user).process(buffer, length);
}

void opFree(void* inst) {
    {
        std::lock_guard lk(addonLock());
        std::erase(streams(), static_cast<TempoStream*>(inst));
    }
    self(inst).release();
    delete static_cast<TempoStream*>(inst);
}

uint64_t opGetLength(void* inst, uint32_t mode) { return TONAL_ChannelGetLength(self(inst).source, mode); }
const char* opGetTags(void* inst, uint32_t type) { return TONAL_ChannelGetTags(self(inst).source, type); }
uint64_t opGetFilePosition(void* inst, uint32_t mode) { return TONAL_StreamGetFilePosition(self(inst).source, mode); }
void opGetInfo(void* inst, TONAL_ChannelInfo* info) { self(inst).fillInfo(info); }
TONAL_Bool opCanSetPosition(void* inst, uint64_t pos, uint32_t mode) { return self(inst).canSetPosition(pos, mode); }
uint64_t opSetPosition(void* inst, uint64_t pos, uint32_t mode) { return self(inst).setPosition(pos, mode); }
uint64_t opGetPosition(void* inst, uint64_t count, uint32_t mode) { return self(inst).position(count, mode); }
TONAL_Handle opSetSync(void* inst, uint32_t type, uint64_t param, TONAL_SyncProc proc, void* user) {
    return self(inst).setSync(type, param, proc, user);
}
void opRemoveSync(void* inst, TONAL_Handle sync) { self(inst).removeSync(sync); }
uint32_t opSetFlags(void* inst, uint32_t flags) { return self(inst).setFlags(flags); }
TONAL_Bool opAttribute(void* inst, uint32_t attrib, float* value, TONAL_Bool set) {
    return self(inst).attribute(attrib, value, set != 0);
}

const TONAL_ChannelFunctions kTempoFunctions = {
    TONAL_ADDON_OWN_POSITIONS | TONAL_ADDON_DECODETO_SEEKS,
    &opFree,
    &opGetLength,
    &opGetTags,
    &opGetFilePosition,
    &opGetInfo,
    &opCanSetPosition,
    &opSetPosition,
    &opGetPosition,
    &opSetSync,
    &opRemoveSync,
    nullptr,
    &opSetFlags,
    &opAttribute,
    nullptr,
};

bool wrapped(TONAL_Handle h) {
    for (const TempoStream* t : streams())
        if (t->source == h || t->handle == h) return true;
    return false;
}

}  // namespace

}  // namespace tonalfx

using namespace tonalfx;

extern "C" TONAL_Handle TONAL_FX_TempoCreate(TONAL_Handle source, uint32_t flags) {
    const TONAL_AddonFunctions* svc = services();
    if (!svc) {
        // the add-on never registered; the core can still carry the error
        if (auto* core = static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions)))
            core->setError(TONAL_ERROR_VERSION);
        return 0;
    }
    TONAL_ChannelInfo info{};
    if (!TONAL_ChannelGetInfo(source, &info)) return 0;
    if (!(info.flags & TONAL_STREAM_DECODE)) return fail(TONAL_ERROR_DECODE, 0u);
    {
        std::lock_guard lk(addonLock());
        if (wrapped(source)) return fail(TONAL_ERROR_ALREADY, 0u);
    }
    // SoundTouch is loaded with the first tempo stream; without it (the reason went to stderr
    // once, naming the library) no tempo stream can be made.
    if (!tonal::codecLibraryReady(tonal::CodecLibrary::SoundTouch)) return fail(TONAL_ERROR_NOFX, 0u);
    TempoStream* ts = nullptr;
    try {
        ts = new TempoStream(source, info, flags);
    } catch (const std::bad_alloc&) {
        return fail(TONAL_ERROR_MEM, 0u);
    } catch (const std::exception&) {
        return fail(TONAL_ERROR_FORMAT, 0u);  // a channel count the processor cannot take
    }
    // loop, auto-free, decoding and speaker bits from the caller; the format from the source
    const uint32_t streamFlags = (flags & 0x3F24009Cu) | (info.flags & 0xC0DBFF63u);
    const TONAL_Handle h = svc->createStream(info.freq, info.chans, streamFlags, &tempoProc, ts, &kTempoFunctions);
    if (!h) {
        delete ts;
        return 0;
    }
    ts->handle = h;
    // the tempo stream does the looping, so the source must end
    if (info.flags & TONAL_SAMPLE_LOOP) TONAL_ChannelFlags(source, 0, TONAL_SAMPLE_LOOP);
    ts->writeRecord(0);
    {
        std::lock_guard lk(addonLock());
        streams().push_back(ts);
    }
    return ok(h);
}

extern "C" TONAL_Handle TONAL_FX_TempoGetSource(TONAL_Handle handle) {
    std::lock_guard lk(addonLock());
    for (const TempoStream* t : streams())
        if (t->handle == handle || t->source == handle) return ok(t->source);
    return fail(TONAL_ERROR_HANDLE, 0u);
}
