// The DSP and effect chain of a channel, and the effect operations of the API. Nodes are
// changed and walked only under the channel's main lock.
#include "AudioLibrary/core/BuiltinEffects.h"
#include "AudioLibrary/core/Internal.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace tonal {

// Keeps an ordered list of processing nodes on each channel and runs sample data through it.
// addDsp inserts nodes for plain callbacks and for effects alike, and runDspChain calls them in
// order, converting integer samples to float if configured. Removal only marks a node by zeroing
// its handle; runDspChain deletes marked nodes after its walk, and freeDsps deletes whatever is
// left. The parameter calls know only the effect handle, so findNode searches every channel and
// returns the owner locked and referenced.
uint32_t addDsp(Channel& ch, TONAL_DspProc proc, void* user, int32_t priority, const TONAL_EffectFunctions* fx) {
    auto* n = new DspNode();
    n->handle.store(nextMarkedHandle());
    n->proc = proc;
    n->user = user;
    n->priority = priority;
    n->fx = fx;
    std::lock_guard lk(ch.mainLock);
    // Inserting before the first lower priority keeps the list in descending order, with equal
    // priorities in order of arrival: adding 5 to 5, 5, 0 puts it third.
    auto it = std::find_if(ch.dsps.begin(), ch.dsps.end(), [&](DspNode* o) { return o->priority < priority; });
    ch.dsps.insert(it, n);
    ch.hasDsp.store(true);
    return n->handle.load();
}

void runDspChain(Channel& ch, void* data, uint32_t bytes) {
    // hasDsp is read without the lock so that channels with no nodes skip the locking altogether.
    if (!ch.hasDsp.load() || bytes == 0) return;
    std::lock_guard lk(ch.mainLock);
    const bool convert = config().floatDsp.load() && ch.bps != 4;
    std::vector<float> tmp;
    void* buf = data;
    uint32_t len = bytes;
    if (convert) {
        // 4096 bytes of 16-bit data are 2048 samples, so the nodes get 8192 bytes of float.
        uint32_t samples = bytes / ch.bps;
        try {
            tmp.resize(samples);
        } catch (...) {
            // Without memory for the conversion the data passes through unprocessed, and marked
            // nodes wait for a later run.
            return;
        }
        intToFloat(data, tmp.data(), samples, ch.bps);
        buf = tmp.data();
        len = samples * 4;
    }
    // An index stays usable if the vector reallocates while a proc runs; an iterator would not.
    for (size_t i = 0; i < ch.dsps.size(); ++i) {
        DspNode* n = ch.dsps[i];
        uint32_t h = n->handle.load();
        if (h && n->proc) n->proc(h, ch.handle, buf, len, n->user);
        // A proc may have caused the channel to be removed, and the remaining nodes are then not
        // called.
        if (ch.removed.load()) break;
    }
    if (convert) floatToInt(tmp.data(), data, bytes / ch.bps, ch.bps);
    // Marked nodes are deleted only now that the walk is over. Their instances were already freed
    // in TONAL_ChannelRemoveDSP, so only the node itself goes.
    if (ch.dspRemoved.exchange(false)) {
        std::vector<DspNode*> keep;
        for (DspNode* n : ch.dsps) {
            if (n->handle.load()) keep.push_back(n);
            else delete n;
        }
        ch.dsps.swap(keep);
        ch.hasDsp.store(!ch.dsps.empty());
    }
}

void resetDsps(Channel& ch) {
    std::lock_guard lk(ch.mainLock);
    for (DspNode* n : ch.dsps)
        if (n->handle.load() && n->fx && n->fx->reset) n->fx->reset(n->user);
}

// Takes no lock itself, so the caller must make sure nobody else is using the chain. The freed
// flag keeps an effect removed earlier, but not yet swept out, from being freed twice.
void freeDsps(Channel& ch) {
    for (DspNode* n : ch.dsps) {
        if (n->fx && n->fx->free && !n->freed) n->fx->free(n->user);
        delete n;
    }
    ch.dsps.clear();
    ch.hasDsp.store(false);
}

// Finds the node owning a DSP or effect handle; the channel is returned held and main-locked.
static DspNode* findNode(uint32_t handle, Channel*& owner) {
    // On success the caller must unlock mainLock and then release the channel, in that order,
    // since the release could drop the last reference and the mutex with it. When nothing matches,
    // owner is left untouched.
    int64_t cursor = -1;
    while (Channel* c = ChannelTable::instance().next(cursor)) {
        c->mainLock.lock();
        for (DspNode* n : c->dsps) {
            if (n->handle.load() == handle) {
                owner = c;
                return n;
            }
        }
        c->mainLock.unlock();
        ChannelTable::release(c);
    }
    return nullptr;
}

}  // namespace tonal

using namespace tonal;

extern "C" TONAL_Handle TONAL_ChannelSetDSP(TONAL_Handle handle, TONAL_DspProc proc, void* user, int32_t priority) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0u);
    if (!proc) return fail(TONAL_ERROR_ILLPARAM, 0u);
    return ok(addDsp(*ref, proc, user, priority, nullptr));
}

extern "C" TONAL_Bool TONAL_ChannelRemoveDSP(TONAL_Handle handle, TONAL_Handle dsp) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0);
    Channel& ch = *ref;
    std::lock_guard lk(ch.mainLock);
    for (DspNode* n : ch.dsps) {
        // Removed nodes carry handle 0 until they are swept out, so a request for 0 must not match
        // one.
        if (n->handle.load() == dsp && dsp != 0) {
            n->handle.store(0);
            if (n->fx && n->fx->free && !n->freed) {
                // Set before the call so that neither a nested removal nor freeDsps can free the
                // instance again.
                n->freed = true;
                n->fx->free(n->user);
            }
            ch.dspRemoved.store(true);
            return ok(1);
        }
    }
    return fail(TONAL_ERROR_HANDLE, 0);
}

extern "C" TONAL_Bool TONAL_ChannelRemoveFX(TONAL_Handle handle, TONAL_Handle fx) { return TONAL_ChannelRemoveDSP(handle, fx); }

extern "C" TONAL_Handle TONAL_ChannelSetFX(TONAL_Handle handle, uint32_t type, int32_t priority) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0u);
    Channel& ch = *ref;
    if (type <= 8) {
        const BuiltinEffectRow* row = builtinEffectRow(type);
        if (!row) return fail(TONAL_ERROR_NOFX, 0u);
        // With floatDsp on, runDspChain hands every node 4-byte floats whatever the channel
        // stores, so the effect is built for that width.
        const uint32_t width = config().floatDsp.load() ? 4 : ch.bps;
        std::unique_ptr<BuiltinEffect> fx;
        try {
            fx = row->create(ch.freq, ch.chans, width);
        } catch (const std::bad_alloc&) {
            return fail(TONAL_ERROR_MEM, 0u);
        }
        if (!fx || !fx->setParameters(row->defaults)) return 0;  // the error is set
        const uint32_t h = addDsp(ch, &builtinEffectProcess, fx.get(), priority, &kBuiltinEffectFunctions);
        // Ownership is given up only after addDsp returns; an exception in there would still leave
        // fx to delete the effect.
        fx.release();  // freed through the operations record with the DSP
        return ok(h);
    }
    if (type == TONAL_FX_VOLUME) {
        void* inst = createVolumeEffect(ch.freq, ch.chans, config().floatDsp.load() ? 4 : ch.bps);
        if (!inst) return fail(TONAL_ERROR_MEM, 0u);
        return ok(addDsp(ch, &volumeEffectProcess, inst, priority, &kVolumeEffectFunctions));
    }
    std::vector<Config::EffectHook> hooks;
    {
        // The hooks are copied so that they run without hookMutex held.
        std::lock_guard lk(config().hookMutex);
        hooks = config().effectHooks;
    }
    for (auto h : hooks) {
        uint32_t r = h(handle, type, priority);
        // 0 means the hook does not handle this type and the next one is asked, 0xFFFFFFFF that it
        // failed and no other is tried. Any other value is the new handle.
        if (r == 0) continue;
        if (r == 0xFFFFFFFFu) return 0;
        return ok(r);
    }
    return fail(TONAL_ERROR_ILLTYPE, 0u);
}

extern "C" TONAL_Bool TONAL_FXSetParameters(TONAL_Handle fx, const void* params) {
    Channel* owner = nullptr;
    DspNode* n = findNode(fx, owner);
    if (!n || !n->fx || !n->fx->setParameters) {
        // owner is set when the handle was found but the node has no such operation; only then is
        // there a lock and a reference to give back.
        if (owner) {
            owner->mainLock.unlock();
            ChannelTable::release(owner);
        }
        return fail(TONAL_ERROR_HANDLE, 0);
    }
    // Cleared first, so that an error set by the effect itself survives to the caller.
    setError(0);
    TONAL_Bool r = n->fx->setParameters(n->user, params);
    owner->mainLock.unlock();
    ChannelTable::release(owner);
    return r;
}

extern "C" TONAL_Bool TONAL_FXGetParameters(TONAL_Handle fx, void* params) {
    Channel* owner = nullptr;
    DspNode* n = findNode(fx, owner);
    if (!n || !n->fx || !n->fx->getParameters) {
        if (owner) {
            owner->mainLock.unlock();
            ChannelTable::release(owner);
        }
        return fail(TONAL_ERROR_HANDLE, 0);
    }
    setError(0);
    // Runs with the owner's mainLock held, so the values cannot be read halfway through a change
    // made by TONAL_FXSetParameters.
    TONAL_Bool r = n->fx->getParameters(n->user, params);
    owner->mainLock.unlock();
    ChannelTable::release(owner);
    return r;
}
