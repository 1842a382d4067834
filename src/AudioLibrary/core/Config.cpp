// TONAL_SetConfig / TONAL_GetConfig and their pointer forms; hooks registered by add-ons see
// every set and answer the options the core does not know.
#include "AudioLibrary/core/Config.h"

#include "AudioLibrary/core/ChannelTable.h"
#include "AudioLibrary/core/Device.h"
#include "AudioLibrary/core/Internal.h"
#include "AudioLibrary/core/Runtime.h"

#include <algorithm>
#include <cmath>

namespace tonal {

const void* addonFunctionsTable();

Config& config() {
    // Allocated on first use and never deleted, so threads or static destructors still running at
    // exit can read it.
    static Config* c = new Config();
    return *c;
}

// Returns a copy made under stringMutex, because TONAL_SetConfigPtr may change the string from
// another thread. The mutex is not recursive, so a caller must not hold it already.
std::string netAgent() {
    Config& c = config();
    std::lock_guard lk(c.stringMutex);
    return c.agent;
}

std::string netProxy() {
    Config& c = config();
    std::lock_guard lk(c.stringMutex);
    return c.proxy;
}

namespace {

uint32_t clampU(uint32_t v, uint32_t lo, uint32_t hi) { return std::min(std::max(v, lo), hi); }

// Options carry a volume as 0 to 10000, the store as 0 to 1: 2500 becomes 0.25, and anything above
// 10000 counts as 1.
float volumeFromOption(uint32_t v) { return static_cast<float>(std::min<uint32_t>(v, 10000)) / 10000.0f; }
// The cast truncates, so the small addition lifts a product that float rounding left just below a
// whole number: 2899.9998 gives 2900, not 2899.
uint32_t volumeToOption(float f) { return static_cast<uint32_t>(f * 10000.0f + 1e-3f); }

// The lock is released before the hooks run, so a hook that sets another option, and so comes back
// here, does not deadlock. A hook removed in the meantime may still be called from an older copy.
std::vector<TONAL_ConfigHook> hooksCopy() {
    Config& c = config();
    std::lock_guard lk(c.hookMutex);
    return c.hooks;
}

// Each hook hears the set, even after another has accepted it, so the answers are gathered in a
// flag. The mode tells the hook what value is: 1 the address of an integer being set, 3 the
// pointer being set, 0 the address of an integer to fill, 2 the address of a pointer to fill.
bool callSetHooks(uint32_t option, uint32_t mode, void* value) {
    bool any = false;
    for (auto h : hooksCopy())
        if (h(option, mode, value)) any = true;
    return any;
}

// Stops at the first hook that answers; there is room for one answer, and a later hook would
// overwrite it.
bool callGetHooks(uint32_t option, uint32_t mode, void* value) {
    for (auto h : hooksCopy())
        if (h(option, mode, value)) return true;
    return false;
}

// Returns true when the option is one of the core's (stored), false when it is unknown;
// readOnly is set for the options that refuse a set.
bool setKnown(uint32_t option, uint32_t value, bool& readOnly) {
    Config& c = config();
    readOnly = false;
    switch (option) {
        // A value out of range is moved to the nearest limit and the set still succeeds: 3 is
        // stored as 10, 9000 as 5000.
        case 0: c.bufferMs = clampU(value, 10, 5000); return true;
        case 1:
            // 0 is kept as a value of its own, while 2 becomes 5. The apply functions take no
            // arguments, so the new value must be stored before they are called.
            c.updatePeriodMs = value == 0 ? 0 : clampU(value, 5, 100);
            applyUpdateThreadOptions();
            return true;
        case 4: c.sampleVolume = volumeFromOption(value); return true;
        case 5:
            c.streamVolume = volumeFromOption(value);
            applyStreamVolume();
            return true;
        case 6: c.musicVolume = volumeFromOption(value); return true;
        case 7: c.logVolume = value; return true;
        case 8: c.logPan = value; return true;
        case 9: c.floatDsp = value; return true;
        case 10: c.stereo3d = std::min<uint32_t>(value, 1); return true;
        case 11: c.netTimeoutMs = value; return true;
        case 12: c.netBufferMs = value; return true;
        case 13: c.pauseStopsOutput = value; return true;
        case 15: c.netPrebuffer = std::min<uint32_t>(value, 100); return true;
        case 18: c.ftpPassive = value; return true;
        case 19: c.opt19 = clampU(value, 1000, 5000); return true;
        case 21: c.netPlaylist = value; return true;
        case 22: c.opt22 = clampU(value, 1, 512); return true;
        case 23: c.probeWindow = clampU(value, 1000, 1000000); return true;
        case 24:
            c.updateThreads = value;
            applyUpdateThreadOptions();
            return true;
        case 34:
            c.sessionFlags = value;
            applyAudioSession();
            return true;
        case 35: c.mpegFlags = value; return true;
        case 37: c.netReadTimeoutMs = value; return true;
        case 39:
            // Option 39 is a view of bit 3 in the word that option 34 sets whole. The atomic
            // or/and leaves the other bits alone even if another thread changes them at the same
            // moment: 1 becomes 9, and 1 again when cleared.
            if (value) c.sessionFlags.fetch_or(0x8);
            else c.sessionFlags.fetch_and(~0x8u);
            applyAudioSession();
            return true;
        // Reported as known but read-only, so TONAL_SetConfig refuses it unless a hook accepts the
        // set.
        case 41: readOnly = true; return true;
        case 43: c.resampleQuality = value; return true;
        case 44: c.opt44 = value; return true;
        // Integer division rounds up to a multiple of 4096: 10000 + 4095 is 14095, divided by 4096
        // is 3, which gives 12288. Anything up to 8192 takes 8192.
        case 45: c.asyncBuffer = value <= 8192 ? 8192 : (value + 4095) / 4096 * 4096; return true;
        case 47: c.oggPrescan = value; return true;
        case 50: c.keepOutput = value; return true;
        case 51:
            if (value) c.sessionFlags.fetch_or(0x10);
            else c.sessionFlags.fetch_and(~0x10u);
            return true;
        case 52: c.netProbeWindow = clampU(value, 1000, 1000000); return true;
        case 53:
            // Stored signed, so 0xFFFFFFFF is held as -1; getKnown() casts it back and the caller
            // reads the same 32 bits.
            c.ioBufferMs = static_cast<int32_t>(value);
            applyAudioSession();
            return true;
        case 56: c.mp4MoovLimit = value; return true;
        case 57: c.riffUnlimited = value; return true;
        case 59: c.playlistDepth = value; return true;
        case 60: c.netWaitPrebuffer = value; return true;
        // Options 11 and 37 with 0x40000000 added address the calling thread's own state; the
        // shared values and other threads are not affected.
        case 0x4000000B: threadState().netTimeoutMs = value; return true;
        case 0x40000025: threadState().netReadTimeoutMs = value; return true;
        case 0x8000:
        case 0x8001:
        case 0x8003: readOnly = true; return true;
        default: return false;
    }
}

// Writes out only for an option the core knows, so the caller's start value survives for the
// hooks. Stored values come back as setKnown() adjusted them: option 0 set to 3 reads 10.
bool getKnown(uint32_t option, uint32_t& out) {
    Config& c = config();
    switch (option) {
        case 0: out = c.bufferMs; return true;
        case 1: out = c.updatePeriodMs; return true;
        case 4: out = volumeToOption(c.sampleVolume); return true;
        case 5: out = volumeToOption(c.streamVolume); return true;
        case 6: out = volumeToOption(c.musicVolume); return true;
        case 7: out = c.logVolume; return true;
        case 8: out = c.logPan; return true;
        case 9: out = c.floatDsp; return true;
        case 10: out = c.stereo3d; return true;
        case 11: out = c.netTimeoutMs; return true;
        case 12: out = c.netBufferMs; return true;
        case 13: out = c.pauseStopsOutput; return true;
        case 15: out = c.netPrebuffer; return true;
        case 18: out = c.ftpPassive; return true;
        case 19: out = c.opt19; return true;
        case 21: out = c.netPlaylist; return true;
        case 22: out = c.opt22; return true;
        case 23: out = c.probeWindow; return true;
        case 24: out = c.updateThreads; return true;
        case 34: out = c.sessionFlags; return true;
        case 35: out = c.mpegFlags; return true;
        case 37: out = c.netReadTimeoutMs; return true;
        // Brings bit 3 down to 0 or 1: flags of 9 give (9 >> 3) & 1 = 1.
        case 39: out = (c.sessionFlags >> 3) & 1; return true;
        // Asked of the channel table on each call, so no copy in the store has to be kept in step.
        case 41: out = ChannelTable::instance().count(); return true;
        case 43: out = c.resampleQuality; return true;
        case 44: out = c.opt44; return true;
        case 45: out = c.asyncBuffer; return true;
        case 47: out = c.oggPrescan; return true;
        case 50: out = c.keepOutput; return true;
        case 51: out = (c.sessionFlags >> 4) & 1; return true;
        case 52: out = c.netProbeWindow; return true;
        case 53: out = static_cast<uint32_t>(c.ioBufferMs.load()); return true;
        case 56: out = c.mp4MoovLimit; return true;
        case 57: out = c.riffUnlimited; return true;
        case 59: out = c.playlistDepth; return true;
        case 60: out = c.netWaitPrebuffer; return true;
        case 0x4000000B: out = threadState().netTimeoutMs; return true;
        case 0x40000025: out = threadState().netReadTimeoutMs; return true;
        case 0x8001: out = threadState().activity; return true;
        case 0x8003: out = deviceClosingForThread() ? 1 : 0; return true;
        default: return false;
    }
}

}  // namespace

// Restores the defaults written as member initialisers in Config, taken from a fresh object so
// that they are not listed twice. A new atomic field needs its own put line to be reset. The
// fields change one after another, so a thread reading meanwhile can see a mix. The hook lists are
// left alone, and registered add-ons stay registered.
void resetConfigForTesting() {
    static const Config* fresh = new Config();
    Config& c = config();
    // Atomics cannot be copied from one another, so the value goes through a load and a store. The
    // generic lambda serves the integer, float and pointer fields alike.
    auto put = [](auto& to, const auto& from) { to.store(from.load()); };
    put(c.bufferMs, fresh->bufferMs);
    put(c.updatePeriodMs, fresh->updatePeriodMs);
    put(c.sampleVolume, fresh->sampleVolume);
    put(c.streamVolume, fresh->streamVolume);
    put(c.musicVolume, fresh->musicVolume);
    put(c.logVolume, fresh->logVolume);
    put(c.logPan, fresh->logPan);
    put(c.floatDsp, fresh->floatDsp);
    put(c.stereo3d, fresh->stereo3d);
    put(c.netTimeoutMs, fresh->netTimeoutMs);
    put(c.netBufferMs, fresh->netBufferMs);
    put(c.pauseStopsOutput, fresh->pauseStopsOutput);
    put(c.netPrebuffer, fresh->netPrebuffer);
    put(c.ftpPassive, fresh->ftpPassive);
    put(c.opt19, fresh->opt19);
    put(c.netPlaylist, fresh->netPlaylist);
    put(c.opt22, fresh->opt22);
    put(c.probeWindow, fresh->probeWindow);
    put(c.updateThreads, fresh->updateThreads);
    put(c.sessionFlags, fresh->sessionFlags);
    put(c.mpegFlags, fresh->mpegFlags);
    put(c.netReadTimeoutMs, fresh->netReadTimeoutMs);
    put(c.resampleQuality, fresh->resampleQuality);
    put(c.opt44, fresh->opt44);
    put(c.asyncBuffer, fresh->asyncBuffer);
    put(c.oggPrescan, fresh->oggPrescan);
    put(c.keepOutput, fresh->keepOutput);
    put(c.netProbeWindow, fresh->netProbeWindow);
    put(c.ioBufferMs, fresh->ioBufferMs);
    put(c.mp4MoovLimit, fresh->mp4MoovLimit);
    put(c.riffUnlimited, fresh->riffUnlimited);
    put(c.playlistDepth, fresh->playlistDepth);
    put(c.netWaitPrebuffer, fresh->netWaitPrebuffer);
    put(c.sessionNotify, fresh->sessionNotify);
    put(c.opt55, fresh->opt55);
    {
        std::lock_guard lk(c.stringMutex);
        c.agent = fresh->agent;
        c.proxy = fresh->proxy;
        c.proxySet = fresh->proxySet;
        c.agentSet = fresh->agentSet;
    }
    // the calling thread's own network timeouts
    threadState().netTimeoutMs = 0;
    threadState().netReadTimeoutMs = 0;
    // add-ons that keep a copy of a core option hear the set, as from TONAL_SetConfig
    for (uint32_t option : {uint32_t{TONAL_CONFIG_LogVolumeCurve}, uint32_t{TONAL_CONFIG_LogPanCurve}}) {
        uint32_t v = 0;
        // Read after the fields were restored, so the hooks hear the default and not the former
        // value.
        getKnown(option, v);
        callSetHooks(option, 1, &v);
    }
}

}  // namespace tonal

using namespace tonal;

// The core stores first, then the hooks are told, even of an option the core refuses. One hook's
// yes is enough for success, which lets add-ons own options the core lacks. Hooks are given the
// caller's value before clamping: for option 0 set to 3 the store holds 10 and the hooks are
// passed 3.
extern "C" TONAL_Bool TONAL_SetConfig(uint32_t option, uint32_t value) {
    bool readOnly = false;
    bool known = setKnown(option, value, readOnly);
    bool hooked = callSetHooks(option, 1, &value);
    if ((known && !readOnly) || hooked) return ok(1);
    return fail(TONAL_ERROR_ILLPARAM, 0);
}

// The core answers first, so a hook cannot override one of its options. The failure value
// 0xFFFFFFFF can also be a stored value, such as option 53 holding -1, so the result alone does
// not prove an error.
extern "C" uint32_t TONAL_GetConfig(uint32_t option) {
    uint32_t v = 0;
    if (getKnown(option, v)) return ok(v);
    if (callGetHooks(option, 0, &v)) return ok(v);
    return fail(TONAL_ERROR_ILLPARAM, 0xFFFFFFFFu);
}

// known says that the core has the option, success that it took the value; without a hook's yes,
// both are needed.
extern "C" TONAL_Bool TONAL_SetConfigPtr(uint32_t option, const void* value) {
    Config& c = config();
    bool known = true;
    bool success = true;
    switch (option) {
        case 16:
        case 17: {
            // The lock ends with this block, before the hooks run, so a hook may call netAgent()
            // or netProxy().
            std::lock_guard lk(c.stringMutex);
            std::string& s = option == 16 ? c.agent : c.proxy;
            if (value) {
                // The text is copied up to its terminating zero, so the caller may free its buffer
                // afterwards.
                s = static_cast<const char*>(value);
            } else {
                s.clear();
                success = false;  // cleared, and reported as a refused value
            }
            break;
        }
        case 46: c.sessionNotify = const_cast<void*>(value); break;
        case 55:
            // Only the pointer is kept, so what it points to must outlive its use. A null is
            // stored too, though the core reports it as refused.
            c.opt55 = value;
            if (!value) success = false;
            break;
        case 0x8000: success = false; break;
        default: known = false; break;
    }
    bool hooked = callSetHooks(option, 3, const_cast<void*>(value));
    if ((known && success) || hooked) return ok(1);
    return fail(TONAL_ERROR_ILLPARAM, 0);
}

extern "C" const void* TONAL_GetConfigPtr(uint32_t option) {
    Config& c = config();
    switch (option) {
        case 16:
        case 17: {
            // The string lives until the option is set again, as the caller expects of a
            // pointer option; copies are kept per value so a reader never sees freed text.
            static std::mutex m;
            // Each string has its own heap object: when the vector grows it moves the pointers,
            // not the strings, so addresses already handed out stay valid. Short strings held
            // directly would move along with their characters.
            static std::vector<std::unique_ptr<std::string>> kept;
            std::lock_guard lk(m);
            // The search is by content, so reading an unchanged option returns the same pointer
            // again, and equal agent and proxy texts share an entry. The list gains one entry per
            // distinct text read and is never trimmed.
            std::string v = option == 16 ? netAgent() : netProxy();
            for (auto& k : kept)
                if (*k == v) return ok<const void*>(k->c_str());
            kept.push_back(std::make_unique<std::string>(v));
            return ok<const void*>(kept.back()->c_str());
        }
        case 46: return ok<const void*>(&c.sessionNotify);
        case 55: return ok<const void*>(c.opt55.load());
        case 0x8000: return ok<const void*>(addonFunctionsTable());
        default: break;
    }
    void* out = nullptr;
    // The hook writes its pointer into out. A hook that answers but leaves null there still counts
    // as success.
    if (callGetHooks(option, 2, &out)) return ok<const void*>(out);
    return fail<const void*>(TONAL_ERROR_ILLPARAM, nullptr);
}
