// The mixer add-on's entry points: load-time set-up and options, mixer creation and its
// channel functions, adding and removing sources, envelopes, and the thread that frees
// removed sources when they cannot be freed where they were removed.
#include "AudioLibrary/mixer/MixerInternal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <thread>

namespace tonal::mix {

namespace {

// The core's function table, set once at load. While it is null, the TONAL_Mixer_ functions return
// 0 without setting an error code, because there is no core to report to.
const TONAL_AddonFunctions* g_svc = nullptr;
bool g_loaded = false;

// Returns 1 for an option of this add-on that was read or written, and 0 otherwise. The two curve
// options are only mirrored here when they are set, and still return 0, as options this add-on
// does not own.
TONAL_Bool configHook(uint32_t option, uint32_t mode, void* value) {
    Options& o = options();
    if (option == TONAL_CONFIG_LogVolumeCurve || option == TONAL_CONFIG_LogPanCurve) {
        if (mode == 1 && value) (option == 7 ? o.logVolume : o.logPan).store(*static_cast<uint32_t*>(value));
        return 0;
    }
    std::atomic<uint32_t>* slot = nullptr;
    switch (option) {
        case TONAL_CONFIG_MIXER_BUFFER: slot = &o.bufferLen; break;
        case TONAL_CONFIG_MIXER_POSEX: slot = &o.posExMs; break;
        case TONAL_CONFIG_SPLIT_BUFFER: slot = &o.splitBuffer; break;
        default: return 0;
    }
    if (!value) return 0;
    if (mode == 1) {
        uint32_t v = *static_cast<uint32_t*>(value);
        // The two buffer options are kept at 1 or more. The POSEX time may be 0, which adds
        // nothing to the window computed in TONAL_Mixer_StreamCreate.
        if (v == 0 && option != TONAL_CONFIG_MIXER_POSEX) v = 1;
        slot->store(v);
        return 1;
    }
    if (mode == 0) {
        *static_cast<uint32_t*>(value) = slot->load();
        return 1;
    }
    return 0;
}

struct LoadTime {
    LoadTime() {
        const void* table = nullptr;
        // Only the upper half of the version word is compared, so 0x02040200 passes as 0x0204. The
        // table is not even requested from a core with another version.
        if ((TONAL_GetVersion() >> 16) == 0x0204) table = TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions);
        if (!table) {
            std::fputs("TONALmix: Incorrect TONAL version (2.4 is required)\n", stderr);
            return;
        }
        g_svc = static_cast<const TONAL_AddonFunctions*>(table);
        // Curve settings made before this add-on was loaded are picked up here; later changes
        // arrive through configHook.
        options().logVolume.store(TONAL_GetConfig(TONAL_CONFIG_LogVolumeCurve));
        options().logPan.store(TONAL_GetConfig(TONAL_CONFIG_LogPanCurve));
        g_svc->registerHook(reinterpret_cast<void*>(&configHook), 0);
        g_loaded = true;
    }
};
LoadTime g_loadTime;

// The free queue and its thread, started with the first mixer and kept for the process.
struct FreeQueue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Source*> items;
    // Running totals, not the queue's length: queued counts sources put in, done counts those
    // completely freed. TONALX_MixerFreeBarrier compares the two.
    uint64_t queued = 0, done = 0;
    bool started = false;
};
// Allocated once and never deleted, because the detached free thread may still be waiting on it
// while the process shuts down.
FreeQueue& freeQueue() {
    static auto* q = new FreeQueue;
    return *q;
}

void freeThreadMain() {
    FreeQueue& q = freeQueue();
    std::unique_lock lk(q.m);
    for (;;) {
        q.cv.wait(lk, [&] { return !q.items.empty(); });
        Source* s = q.items.front();
        q.items.pop_front();
        // The queue is unlocked while a source is freed, since freeSource can sleep and calls into
        // the core. Otherwise queueFree would block for that long in other threads. done goes up
        // only after the source is gone, so the barrier never returns early.
        lk.unlock();
        freeSource(s);
        lk.lock();
        ++q.done;
        q.cv.notify_all();
    }
}

void startFreeThread() {
    FreeQueue& q = freeQueue();
    std::lock_guard lk(q.m);
    if (q.started) return;
    q.started = true;
    std::thread(freeThreadMain).detach();
}

bool insideLibraryThread() { return TONAL_GetConfig(TONAL_CONFIG_ThreadActivity) != 0; }

// Finds a source by channel handle, raising its busy count. Registry lock held.
Source* findLocked(uint32_t handle) {
    for (Mixer* m : registry())
        for (Source* s : m->sources)
            if (s->handle == handle) return s;
    return nullptr;
}

Mixer* findMixerLocked(uint32_t handle) {
    for (Mixer* m : registry())
        if (m->handle == handle) return m;
    return nullptr;
}

// Keeps a source alive while a function works on it: freeSource does not delete it until busy is
// back to 0. The registry lock is held only for the lookup. A thread must not call freeSource on a
// source it holds this way, or it waits for itself forever.
struct BusyRef {
    Source* s = nullptr;
    explicit BusyRef(uint32_t handle) {
        std::lock_guard rl(registryLock());
        s = findLocked(handle);
        if (s) s->busy.fetch_add(1);
    }
    ~BusyRef() {
        if (s) s->busy.fetch_sub(1);
    }
    BusyRef(const BusyRef&) = delete;
    BusyRef& operator=(const BusyRef&) = delete;
};

// The syncs carry the channel handle instead of a Source pointer. A sync that fires after its
// source has left the registry then finds nothing, and no freed memory is touched.
void userHandle(void* user, uint32_t& h) { h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(user)); }

void syncFree(TONAL_Handle, TONAL_Handle, uint32_t, void* user) {
    uint32_t h;
    userHandle(user, h);
    // TONAL_Mixer_ChannelRemove sets the error code, so the code of the thread that freed the
    // channel is put back afterwards.
    int32_t keep = TONAL_ErrorGetCode();
    TONAL_Mixer_ChannelRemove(h);
    setErr(keep);
}

void syncSetPosition(TONAL_Handle, TONAL_Handle, uint32_t, void* user) {
    uint32_t h;
    userHandle(user, h);
    BusyRef ref(h);
    if (!ref.s) return;
    // a repositioned source that had run dry takes part again, from a clean start
    if (ref.s->state.load() & kEnded) ref.s->state.fetch_or(kPrime);
    ref.s->state.fetch_and(~kEnded);
}

void syncAttribute(TONAL_Handle, TONAL_Handle, uint32_t data, void* user) {
    uint32_t h;
    userHandle(user, h);
    BusyRef ref(h);
    if (!ref.s) return;
    if (data >= TONAL_ATTRIB_FREQ && data <= TONAL_ATTRIB_PAN) {
        // Changes in the range from FREQ to PAN are only flagged here, to be picked up later. A
        // change of the SRC attribute picks the filter at once, under the source's lock.
        ref.s->state.fetch_or(kReadAttributes);
    } else if (data == TONAL_ATTRIB_SRC) {
        int32_t keep = TONAL_ErrorGetCode();
        std::lock_guard sl(ref.s->m);
        chooseFilter(*ref.s);
        setErr(keep);
    }
}

// ---- the mixer channel's functions ----

void mixerFree(void* inst) {
    auto* m = static_cast<Mixer*>(inst);
    std::vector<Source*> list;
    {
        std::lock_guard rl(registryLock());
        auto& reg = registry();
        auto it = std::find(reg.begin(), reg.end(), m);
        if (it != reg.end()) *it = nullptr;
        while (!reg.empty() && reg.back() == nullptr) reg.pop_back();
        // The sources are unlinked while the registry is locked but freed after it is released,
        // because freeSource may have to wait for other threads to let go of them. With s->mixer
        // cleared, those threads can tell that the mixer is gone.
        list.swap(m->sources);
        for (Source* s : list) {
            s->state.fetch_or(kRemoved);
            s->mixer = nullptr;
        }
    }
    // On one of the core's own threads the waiting in freeSource is left to the free thread.
    const bool defer = insideLibraryThread();
    for (Source* s : list) {
        if (defer) queueFree(s);
        else freeSource(s);
    }
    delete m;
}

uint64_t mixerGetLength(void*, uint32_t) {
    setErr(TONAL_ERROR_NOTAVAIL);
    return ~0ull;
}

void mixerGetInfo(void* inst, TONAL_ChannelInfo* info) {
    auto* m = static_cast<Mixer*>(inst);
    info->ctype = TONAL_CTYPE_STREAM_MIXER;
    info->flags |= m->flags.load() & (TONAL_MIXER_RESUME | TONAL_MIXER_END | TONAL_MIXER_NONSTOP);
}

TONAL_Bool mixerCanSetPosition(void* inst, uint64_t pos, uint32_t mode) {
    auto* m = static_cast<Mixer*>(inst);
    if ((mode & 0xFF) != 0) {
        setErr(TONAL_ERROR_NOTAVAIL);
        return 0;
    }
    // Without DECODETO only position 0 is accepted, a restart. With it the target may not lie
    // before m->total, because mixed output cannot be taken back.
    if (!(mode & TONAL_POS_DECODETO) ? pos != 0 : pos < m->total) {
        setErr(TONAL_ERROR_POSITION);
        return 0;
    }
    return 1;
}

uint64_t mixerSetPosition(void* inst, uint64_t pos, uint32_t mode) {
    auto* m = static_cast<Mixer*>(inst);
    std::lock_guard ml(*m->lock);
    if (svc().getCount(m->handle, 0) == 0) {
        std::vector<Source*> gone;
        {
            std::lock_guard rl(registryLock());
            for (auto it = m->sources.begin(); it != m->sources.end();) {
                Source* s = *it;
                uint32_t st = s->state.load();
                // Besides removed and used-up sources, this drops AUTOFREE sources whose channel
                // is no longer active, so they do not take part after the restart.
                bool drop = (st & (kRemoved | kUsedUp)) ||
                            ((s->addFlags & TONAL_STREAM_AUTOFREE) && TONAL_ChannelIsActive(s->handle) == 0);
                if (drop) {
                    s->state.fetch_or(kRemoved);
                    s->mixer = nullptr;
                    gone.push_back(s);
                    it = m->sources.erase(it);
                    continue;
                }
                ++it;
            }
        }
        // These must go through the queue. TONAL_Mixer_ChannelRemove raises busy and then waits
        // for the mixer's lock, which is held here, so a direct freeSource could wait for that
        // count forever.
        for (Source* s : gone) queueFree(s);
        for (Source* s : m->sources) {
            std::lock_guard sl(s->m);
            if (!(s->addFlags & TONAL_MIXER_CHAN_NORAMPIN) && s->vol != 0) resetGains(*s);
            s->records.clear();
            addRecord(*s, 0);
        }
    }
    if (mode & TONAL_POS_DECODETO) {
        // The distance ahead is cut down to whole frames and mixed without an output buffer: with
        // 4-byte frames, 10 bytes ahead become 8. As the target may not be met exactly, m->total
        // is returned, not pos.
        uint64_t skip = (pos - m->total) & 0x0FFFFFFFull;
        skip -= skip % m->frameBytes();
        if (skip) mixingProc(m->handle, nullptr, static_cast<uint32_t>(skip), m);
        return m->total;
    }
    m->total = 0;
    return 0;
}

uint32_t mixerSetFlags(void* inst, uint32_t flags) {
    auto* m = static_cast<Mixer*>(inst);
    // Only these flags can change after creation; the others keep their values. RESUME is left out
    // for a decoding mixer, just as it is stripped when one is created.
    uint32_t keep = TONAL_MIXER_END | TONAL_MIXER_NONSTOP | (m->decoding() ? 0u : static_cast<uint32_t>(TONAL_MIXER_RESUME));
    uint32_t cur = m->flags.load();
    m->flags.store((cur & ~keep) | (flags & keep));
    return flags & ~static_cast<uint32_t>(TONAL_SAMPLE_LOOP);
}

TONAL_Bool mixerAttribute(void* inst, uint32_t attrib, float* value, TONAL_Bool set) {
    auto* m = static_cast<Mixer*>(inst);
    if (attrib != TONAL_ATTRIB_MIXER_LATENCY) {
        setErr(TONAL_ERROR_ILLTYPE);
        return 0;
    }
    // A decoding mixer has a window only if it was created with TONAL_MIXER_POSEX while the POSEX
    // time was above 0.
    if (!m->decoding() || m->window == 0) {
        setErr(TONAL_ERROR_NOTAVAIL);
        return 0;
    }
    if (set) {
        // Written as a negation so that NaN is refused along with negative values.
        if (!(*value >= 0)) {
            setErr(TONAL_ERROR_ILLPARAM);
            return 0;
        }
        m->latency.store(TONAL_ChannelSeconds2Bytes(m->handle, *value));
    }
    *value = static_cast<float>(TONAL_ChannelBytes2Seconds(m->handle, m->latency.load()));
    setErr(0);
    return 1;
}

const TONAL_ChannelFunctions kMixerFuncs = {
    TONAL_ADDON_DECODETO_SEEKS | TONAL_ADDON_FULL_MODE,
    &mixerFree,
    &mixerGetLength,
    nullptr,
    nullptr,
    &mixerGetInfo,
    &mixerCanSetPosition,
    &mixerSetPosition,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &mixerSetFlags,
    &mixerAttribute,
    nullptr,
};

template <typename T>
T failWith(int32_t code, T result) {
    setErr(code);
    return result;
}

}  // namespace

// Valid only once the load-time set-up has stored the table, which is why the entry points test
// g_loaded before they get here.
const TONAL_AddonFunctions& svc() { return *g_svc; }

// Guards the mixer list, each mixer's list of sources and their links back. Where both locks are
// needed, the mixer's own is taken before this one; TONAL_Mixer_ChannelRemove therefore lets go of
// this one before it waits for the mixer.
std::recursive_mutex& registryLock() {
    static auto* m = new std::recursive_mutex;
    return *m;
}

std::vector<Mixer*>& registry() {
    static auto* v = new std::vector<Mixer*>;
    return *v;
}

Options& options() {
    static auto* o = new Options;
    return *o;
}

void queueFree(Source* s) {
    FreeQueue& q = freeQueue();
    {
        std::lock_guard lk(q.m);
        q.items.push_back(s);
        ++q.queued;
    }
    q.cv.notify_all();
}

// Expects a source that is in no mixer's list, so that no new BusyRef can reach it. The syncs go
// first to stop further callbacks, then current users are waited for, and only then are the filter
// table and the source released.
void freeSource(Source* s) {
    bool gone = false;
    for (int i = 0; i < 3; ++i) {
        if (!s->syncs[i]) continue;
        if (!TONAL_ChannelRemoveSync(s->handle, s->syncs[i]) && i == 0) {
            gone = true;  // the channel itself is already gone
            break;
        }
    }
    {
        // Taking the lock and dropping it at once waits for a thread that is still inside a
        // section guarded by it.
        std::lock_guard sl(s->m);
    }
    while (s->busy.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    releaseFilter(s->table);
    s->table = nullptr;
    if ((s->addFlags & TONAL_STREAM_AUTOFREE) && !gone) {
        // An AUTOFREE source can be a stream or a music, so the second call is tried when the
        // first one refuses the handle.
        if (!TONAL_StreamFree(s->handle)) TONAL_MusicFree(s->handle);
    }
    delete s;
}

}  // namespace tonal::mix

using namespace tonal::mix;

extern "C" TONAL_Handle TONAL_Mixer_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags) {
    if (!g_loaded) {
        if (g_svc) setErr(TONAL_ERROR_VERSION);
        return 0;
    }
    auto m = std::make_unique<Mixer>();
    if (flags & TONAL_STREAM_DECODE) flags &= ~static_cast<uint32_t>(TONAL_MIXER_RESUME);
    m->flags.store(flags);
    m->chans = chans;
    m->bps = (flags & TONAL_SAMPLE_FLOAT) ? 4 : (flags & TONAL_SAMPLE_8BITS) ? 1 : 2;
    m->freq = freq;
    uint32_t h = svc().createStream(freq, chans, flags & 0x3F240199u, &mixingProc, m.get(), &kMixerFuncs);
    if (!h) return 0;
    TONAL_ChannelInfo ci{};
    if (TONAL_ChannelGetInfo(h, &ci)) m->freq = ci.freq;  // the core may have resolved a special rate
    TONAL_OutputInfo oi{};
    if (TONAL_GetInfo(&oi)) m->initFlags = oi.initflags;
    m->bufferMs = TONAL_GetConfig(TONAL_CONFIG_BufferMs);
    uint64_t ms = (flags & TONAL_MIXER_POSEX) ? options().posExMs.load() : 0;
    if (!(flags & TONAL_STREAM_DECODE)) ms = std::max<uint64_t>(ms, m->bufferMs + 100);
    // The window in bytes, from the rate the core settled on. With a 500 ms buffer, no POSEX and
    // 16-bit stereo at 44100 Hz, ms is 600, which gives 26460 frames or 105840 bytes.
    m->window = static_cast<uint64_t>(m->freq) * ms / 1000 * chans * m->bps;
    m->handle = h;
    m->lock = static_cast<tonal::RecursiveLock*>(svc().getLock(h));
    {
        std::lock_guard rl(registryLock());
        auto& reg = registry();
        auto it = std::find(reg.begin(), reg.end(), nullptr);
        if (it != reg.end()) *it = m.get();
        else reg.push_back(m.get());
    }
    m.release();
    startFreeThread();
    setErr(0);
    return h;
}

extern "C" TONAL_Bool TONAL_Mixer_StreamAddChannel(TONAL_Handle mixer, TONAL_Handle source, uint32_t flags) {
    return TONAL_Mixer_StreamAddChannelEx(mixer, source, flags, 0, 0);
}

extern "C" TONAL_Bool TONAL_Mixer_StreamAddChannelEx(TONAL_Handle mixer, TONAL_Handle source, uint32_t flags,
                                                     uint64_t start, uint64_t length) {
    if (!g_loaded) return g_svc ? failWith(TONAL_ERROR_VERSION, 0) : 0;
    Mixer* m;
    {
        std::lock_guard rl(registryLock());
        m = findMixerLocked(mixer);
    }
    TONAL_ChannelInfo ci{};
    if (!m || source == mixer || !TONAL_ChannelGetInfo(source, &ci)) return failWith(TONAL_ERROR_HANDLE, 0);
    if (!(ci.flags & TONAL_STREAM_DECODE)) return failWith(TONAL_ERROR_DECODE, 0);
    if (ci.ctype == TONAL_CTYPE_STREAM_NOPROC || ci.ctype == TONAL_CTYPE_STREAM_DEVICE)
        return failWith(TONAL_ERROR_NOTAVAIL, 0);
    {
        // An early refusal that saves the set-up work. The registry is unlocked again afterwards,
        // so the same test is repeated just before the source is listed.
        std::lock_guard rl(registryLock());
        if (findLocked(source)) return failWith(TONAL_ERROR_ALREADY, 0);
    }
    std::unique_ptr<Source> s;
    try {
        s = std::make_unique<Source>();
    } catch (const std::bad_alloc&) {
        return failWith(TONAL_ERROR_MEM, 0);
    }
    s->mixer = m;
    s->handle = source;
    s->sflags = ci.flags;
    s->schans = ci.chans;
    s->sfreq = ci.freq;
    s->sbps = (ci.flags & TONAL_SAMPLE_FLOAT) ? 4 : (ci.flags & TONAL_SAMPLE_8BITS) ? 1 : 2;
    uint32_t kept = flags & kAddFlagMask;
    if (kept & TONAL_MIXER_CHAN_DOWNMIX) {
        // The target is one channel for a single-sided speaker flag, two for other speaker flags,
        // and otherwise the mixer's own count. Six channels into a stereo mixer turn on matrix
        // mixing; two channels into it just lose the DOWNMIX flag.
        uint32_t target = (kept & 0x0F000000u) ? ((kept & (TONAL_SPEAKER_LEFT | TONAL_SPEAKER_RIGHT)) ? 1 : 2)
                                               : m->chans;
        if (ci.chans > target && target < 3) kept |= TONAL_MIXER_CHAN_MATRIX;
        else kept &= ~static_cast<uint32_t>(TONAL_MIXER_CHAN_DOWNMIX);
    }
    s->addFlags = kept;
    s->matrix = (kept & TONAL_MIXER_CHAN_MATRIX) != 0;
    s->state.store(kPrime | kReadAttributes);
    if (ci.ctype == TONAL_CTYPE_STREAM_MIXER || ci.ctype == TONAL_CTYPE_STREAM_SPLIT) s->state.fetch_or(kIsMixer);
    if (!chooseFilter(*s)) return failWith(TONAL_ERROR_MEM, 0);
    if (int e = buildRouting(*s, m->initFlags)) {
        // The table chosen above has to be given back by hand, as freeSource does, before the
        // source is deleted on return.
        releaseFilter(s->table);
        return failWith(e, 0);
    }
    s->env[0].base = 1.0f;
    s->env[1].base = 1.0f;
    s->env[2].base = 0.0f;
    void* user = reinterpret_cast<void*>(static_cast<uintptr_t>(source));
    // The free sync has to stay at index 0, since freeSource takes a failed removal there as the
    // sign that the channel is gone. Syncs that fire before the source is listed find no source
    // and do nothing.
    s->syncs[0] = TONAL_ChannelSetSync(source, TONAL_SYNC_FREE, 0, &syncFree, user);
    s->syncs[1] = TONAL_ChannelSetSync(source, TONAL_SYNC_SETPOS, 0, &syncSetPosition, user);
    s->syncs[2] = TONAL_ChannelSetSync(source, TONAL_SYNC_MIXTIME | TONAL_SYNC_ATTRIB, 0, &syncAttribute, user);
    const uint32_t fb = m->frameBytes();
    // The start is rounded down to a frame and the length up: with 4-byte frames, 10 bytes give a
    // delay of 2 frames but a length of 3.
    s->delay = start / fb;
    s->length = (length + fb - 1) / fb;

    std::lock_guard ml(*m->lock);
    if (kept & TONAL_MIXER_CHAN_ABSOLUTE) {
        // An absolute start counts from the mixer's beginning, so the position reached is
        // subtracted. Frame 1000 with the mixer at 600 leaves a delay of 400, and a start already
        // passed becomes 0.
        uint64_t now = svc().getPosition(mixer, svc().getCount(mixer, 0), 0);
        if (now != ~0ull) s->delay = s->delay > now / fb ? s->delay - now / fb : 0;
    }
    Source* raw = s.release();
    {
        std::lock_guard rl(registryLock());
        if (findLocked(source) || !findMixerLocked(mixer)) {
            // lost a race with another add, or the mixer went away
            raw->mixer = m;
            raw->addFlags &= ~static_cast<uint32_t>(TONAL_STREAM_AUTOFREE);  // the caller keeps its channel
            freeSource(raw);
            return failWith(TONAL_ERROR_ALREADY, 0);
        }
        m->sources.push_back(raw);
        if (kept & TONAL_MIXER_CHAN_LIMIT) {
            // At most one source carries LIMIT. The newest one takes it from the others and moves
            // to the front of the list.
            for (Source* o : m->sources) o->addFlags &= ~static_cast<uint32_t>(TONAL_MIXER_CHAN_LIMIT);
            raw->addFlags |= TONAL_MIXER_CHAN_LIMIT;
            m->sources.pop_back();
            m->sources.insert(m->sources.begin(), raw);
        }
    }
    {
        std::lock_guard sl(raw->m);
        uint64_t c = svc().getCount(mixer, 0);
        addRecord(*raw, c == ~0ull ? 0 : c);
    }
    if ((m->flags.load() & TONAL_MIXER_RESUME) && TONAL_ChannelIsActive(mixer) == TONAL_ACTIVE_STALLED)
        TONAL_ChannelUpdate(mixer, 0);
    setErr(0);
    return 1;
}

extern "C" TONAL_Bool TONAL_Mixer_ChannelRemove(TONAL_Handle source) {
    if (!g_loaded) return g_svc ? failWith(TONAL_ERROR_VERSION, 0) : 0;
    Source* s = nullptr;
    Mixer* m = nullptr;
    {
        std::lock_guard rl(registryLock());
        s = findLocked(source);
        // A removed source can still be listed while a mixing call has yet to take it out, so a
        // second removal has to be refused here.
        if (!s || (s->state.load() & kRemoved)) return failWith(TONAL_ERROR_HANDLE, 0);
        s->busy.fetch_add(1);
        m = s->mixer;
    }
    // The mixer's lock waits for a mixing call in progress (unless this runs inside it). The
    // mixer cannot go away meanwhile: freeing it needs the registry, where s is still listed.
    tonal::RecursiveLock* lock = m->lock;
    lock->lock();
    bool deferred = false;
    bool unlinked = false;
    {
        std::lock_guard rl(registryLock());
        // The registry was unlocked while this call waited for the mixer, so another thread may
        // have removed the source meanwhile. The test is repeated before anything is changed.
        if (s->mixer != m || (s->state.load() & kRemoved)) {
            s->busy.fetch_sub(1);
            lock->unlock();
            return failWith(TONAL_ERROR_HANDLE, 0);
        }
        s->state.fetch_or(kRemoved);
        // A call made from within the mixing, such as from a sync, already owns the recursive lock
        // and gets this far. Erasing the source now would change the list while it is in use.
        if ((s->state.load() & kMixing) || m->mixing.load()) {
            deferred = true;  // the mixing call in progress takes it out when done
        } else {
            auto it = std::find(m->sources.begin(), m->sources.end(), s);
            if (it != m->sources.end()) m->sources.erase(it);
            s->mixer = nullptr;
            unlinked = true;
        }
    }
    // This has to come before freeSource below, which would otherwise wait for this call's own
    // count.
    s->busy.fetch_sub(1);
    lock->unlock();
    if (unlinked) {
        if (insideLibraryThread()) queueFree(s);
        else freeSource(s);
    }
    (void)deferred;
    setErr(0);
    return 1;
}

extern "C" TONAL_Bool TONAL_Mixer_ChannelSetEnvelope(TONAL_Handle source, uint32_t type, const TONAL_MixerNode* nodes,
                                                     uint32_t count) {
    if (!g_loaded) return g_svc ? failWith(TONAL_ERROR_VERSION, 0) : 0;
    BusyRef ref(source);
    if (!ref.s || (ref.s->state.load() & kRemoved)) return failWith(TONAL_ERROR_HANDLE, 0);
    // The low 16 bits select the envelope; setEnvelope receives the whole value, including the
    // bits above them.
    uint32_t kind = type & 0xFFFF;
    if (kind < TONAL_MIXER_ENV_FREQ || kind > TONAL_MIXER_ENV_PAN) return failWith(TONAL_ERROR_ILLTYPE, 0);
    {
        std::lock_guard sl(ref.s->m);
        // The source may have been unlinked between the lookup and this lock. BusyRef keeps it in
        // memory but not in its mixer.
        if (!ref.s->mixer) return failWith(TONAL_ERROR_HANDLE, 0);
        setEnvelope(*ref.s, type, nodes, count);
    }
    setErr(0);
    return 1;
}

extern "C" void TONALX_MixerFreeBarrier(void) {
    FreeQueue& q = freeQueue();
    std::unique_lock lk(q.m);
    // Waits only for sources queued up to now: with 5 queued and 3 done it returns once done
    // reaches 5, even if more have been added. Called on the free thread itself it could never
    // return while a source is being freed.
    uint64_t target = q.queued;
    q.cv.wait(lk, [&] { return q.done >= target; });
}

extern "C" double TONALX_MixerSourceInputPosition(TONAL_Handle source) {
    BusyRef ref(source);
    if (!ref.s) return -1;
    std::lock_guard sl(ref.s->m);
    const Source& s = *ref.s;
    // Before the history has been padded only its start is known. After that the position includes
    // the fraction and the filter's centre: histStart 100, pos 20, a fraction of one half and 16
    // taps give 127.5.
    if (s.needPrePad) return static_cast<double>(s.histStart);
    return static_cast<double>(s.histStart) + static_cast<double>(s.pos) +
           static_cast<double>(static_cast<long double>(s.frac) / s.den) + s.taps / 2 - 1;
}

extern "C" uint32_t TONALX_MixerSourceFilterLength(TONAL_Handle source) {
    BusyRef ref(source);
    if (!ref.s) return 0;
    std::lock_guard sl(ref.s->m);
    return ref.s->taps;
}
