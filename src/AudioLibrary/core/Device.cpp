// The device list, TONAL_Init/Free/Start/Stop/Pause/GetInfo, the render pass every output runs,
// and the "No sound" device's clock thread.
#include "AudioLibrary/core/Device.h"

#include "AudioLibrary/core/Internal.h"
#include "AudioLibrary/core/Output.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace tonal {

namespace {

// Keeps the state of three fixed devices and moves audio from channels to whatever consumes it.
// TONAL_Init claims a device through initState (0 to -1 to 1), and TONAL_Free walks it back. An
// output unit calls unitRender, the "No sound" thread runs clockThreadMain and tests call
// renderManual; these meet in mixPass, which walks the channel table and adds up the channels of
// that device. outputState and emptyRenders decide when an output stops and who may restart it:
// wakeOutput revives an idle one, startOutput a stopped one. unitMutex covers starting, stopping
// and handing over the unit or clock thread, while renderMutex covers a pass.
std::mutex& listMutex() {
    static std::mutex* m = new std::mutex();
    return *m;
}

// All three entries exist from the start, so pointers to them stay valid, but count begins at 1.
// Devices 1 and 2 are invisible to deviceAt and to the loops over the list until TONAL_Init raises
// count to 3.
struct DeviceList {
    Device devices[3];
    std::atomic<int> count{1};
    DeviceList() {
        devices[0].index = 0;
        devices[0].name = "No sound";
        devices[0].kind = DeviceKind::None;
        devices[1].index = 1;
        devices[1].name = "Default";
        devices[1].kind = DeviceKind::Default;
        devices[2].index = 2;
        devices[2].name = "Voice";
        devices[2].kind = DeviceKind::Voice;
    }
};

// Allocated and never deleted, because g_terminator calls TONAL_Free during static destruction and
// must still find the list, as it must the mutex.
DeviceList& list() {
    static DeviceList* l = new DeviceList();
    return *l;
}

std::atomic<bool> g_manualRender{false};

void clockThreadMain(Device* d) {
    ::pthread_setname_np(::pthread_self(), "tonal-clock");  // for top -H and /proc
    threadState().device = d;
    // Sized once for the life of the thread. That holds because TONAL_Init sets chans and
    // blockFrames before initState becomes 1, and TONAL_Free joins this thread before it zeroes
    // them.
    std::vector<float> buf(static_cast<size_t>(d->chans.load()) * d->blockFrames);
    // Length of a block in seconds: 480 frames at 48000 Hz give 0.01.
    const double block = static_cast<double>(d->blockFrames) / d->rate.load();
    double next = now();
    while (d->initState.load() != 0 && d->clockEvent->alive()) {
        // A stopped output parks the thread until wakeOutput signals or the event is destroyed.
        // Resetting next afterwards keeps the time spent stopped from being rendered as a backlog.
        if (d->outputState.load() == 0) {
            if (d->clockEvent->wait(-1) < 0) break;
            next = now();
            continue;
        }
        double t = now();
        // More than one block late, the missed blocks are dropped instead of rendered in a burst.
        // With a block of 0.01, next at 5.00 and t at 5.03, next jumps to 5.03 and a single pass
        // runs.
        if (t - next > block) next = t;
        if (t + 1e-6 >= next) {
            uint32_t made = mixPass(*d, buf.data(), d->blockFrames, next);
            // Nothing is playing, so the thread sleeps without a timeout instead of mixing
            // silence. It relies on wakeOutput to signal when a buffer starts.
            if (made == 0) {
                if (d->clockEvent->wait(-1) < 0) break;
                next = now();
                continue;
            }
            next += block;
        }
        double wait = next - now();
        if (wait > 0) {
            // Rounded up, so a remaining 0.4 ms becomes a 1 ms wait and not a busy loop of zero
            // waits. The slight lateness does not add up, since next advances by exact blocks.
            int64_t ms = static_cast<int64_t>(std::ceil(wait * 1000.0));
            if (d->clockEvent->wait(ms) < 0) break;
        }
    }
}

}  // namespace

Device* deviceAt(int index) {
    if (index < 0 || index >= list().count.load()) return nullptr;
    return &list().devices[index];
}

std::mutex& deviceListMutex() { return listMutex(); }

Device* currentDevice() {
    ThreadState& ts = threadState();
    // Only state 1 counts, so a device being set up or freed is passed over. If no other device is
    // found, the cached pointer stays in place, which deviceClosingForThread and TONAL_Stop depend
    // on.
    if (ts.device && ts.device->initState.load() == 1) return ts.device;
    for (int i = 0; i < list().count.load(); ++i) {
        Device* d = &list().devices[i];
        if (d->initState.load() == 1) {
            ts.device = d;
            return d;
        }
    }
    return nullptr;
}

bool deviceClosingForThread() {
    Device* d = threadState().device;
    return d && d->initState.load() != 1;
}

bool deviceRunning(const Device& d) { return d.outputState.load() > 0; }

void setManualRender(bool on) { g_manualRender.store(on); }

// Hides devices 1 and 2 again but leaves their fields as they are. Free them first: the search in
// currentDevice would no longer reach them.
void resetDeviceListForTesting() {
    std::lock_guard lk(listMutex());
    list().count.store(1);
}

// The "No sound" clock starts with the first stream that plays on the device, not in
// TONAL_Init: a process that only decodes never mixes.
static void startClockThread(Device& d) {
    std::lock_guard lk(d.unitMutex);
    // Checked under unitMutex so that two streams starting together cannot create two threads. The
    // initState test also stops a thread from being started after TONAL_Free has set -1 and taken
    // the old one away.
    if (d.manualRender || d.initState.load() != 1 || d.clockThread.joinable() || !d.clockEvent) return;
    d.clockThread = std::thread(clockThreadMain, &d);
}

void wakeOutput(Device& d) {
    if (d.kind == DeviceKind::None) {
        startClockThread(d);
        if (d.clockEvent) d.clockEvent->signal();
        return;
    }
    std::lock_guard lk(d.unitMutex);
    // Something starts playing: the empty renders counted so far no longer make the output
    // idle. The sync thread may already be on its way to stop it for them (the tenth one woke
    // it); it decides under this lock, so it now finds the count cleared, or it has stopped
    // the output and this starts it again.
    d.emptyRenders.store(0);
    // Only an output stopped for idleness (2) is restarted here; one stopped by TONAL_Stop or
    // TONAL_Pause (0) waits for TONAL_Start. If start() fails the state stays 2, so the next call
    // tries again.
    if (d.outputState.load() == 2 && d.unit) {
        if (d.unit->start()) d.outputState.store(1);
    }
}

// The flags are set before the output is woken, so the first pass after the wake already finds the
// channel playing. With the output at 0 only the flags change, and the channel is mixed once
// TONAL_Start brings the output back.
void startBuffer(Channel& ch) {
    if (!ch.buffer) return;
    ch.buffer->flags.fetch_and(~kBufStarving);
    ch.buffer->flags.fetch_or(kBufPlaying);
    if (Device* d = ch.device.load()) {
        if (d->outputState.load() > 0) wakeOutput(*d);
    }
}

// Takes effect at the next pass, and mixPass still visits the channel while mixedLastPass is set.
void stopBuffer(Channel& ch) {
    if (!ch.buffer) return;
    ch.buffer->flags.fetch_and(~kBufPlaying);
}

uint32_t mixPass(Device& d, float* out, uint32_t frames, double stamp) {
    ThreadState& ts = threadState();
    // Put back at the end, because renderManual runs the pass on its caller's thread, which may
    // have an activity of its own.
    uint32_t prevActivity = ts.activity;
    ts.activity = 3;
    const uint32_t outChans = d.chans.load();
    std::memset(out, 0, sizeof(float) * outChans * frames);
    // Taking and clearing the bits in one step means each format change is handled by one pass;
    // bits posted after this point wait for the next.
    uint32_t reconf = d.pendingReconf.exchange(0);
    std::lock_guard rl(d.renderMutex);
    // stopOutput and stopIdleOutputs advance the same counter, so a lastFullPass stored before a
    // halt no longer equals it.
    uint32_t pass = d.renderCounter.fetch_add(1) + 1;
    uint32_t most = 0;
    bool unbufferedStarving = false;
    int64_t cursor = -1;
    ChannelTable& table = ChannelTable::instance();
    if (d.kind == DeviceKind::None) {
        // "No sound" only does arithmetic when effects on its device stream listen to the mix
        bool listened = false;
        if (uint32_t ds = d.deviceStream.load()) {
            ChannelRef r(ds);
            listened = r && r->hasDsp.load();
        }
        d.hasOutput.store(listened);
    } else {
        d.hasOutput.store(true);
    }
    while (Channel* c = table.next(cursor)) {
        // held gives back the reference that next() handed out, on every continue as well. The
        // loops in TONAL_Free and TONAL_Stop release by hand instead.
        ChannelRef held(c);
        Channel& ch = *c;
        if (ch.device.load() != &d || !ch.buffer) continue;
        Buffer& b = *ch.buffer;
        // negotiateFormat posts 0x10000 for any change and adds 0x20000 when the rate changed. A
        // new channel count alone therefore fires the sync but leaves the resampler table as it
        // is.
        if (reconf & 0x10000) {
            if (fireSyncs(ch, TONAL_SYNC_DEV_FORMAT, 0)) continue;
            if ((reconf & 0x20000) && b.table.load()) buildResampler(ch);
        }
        uint32_t bf = b.flags.load();
        bool playing = bf & kBufPlaying;
        bool unbuffered = ch.bufferLength.load() == 0;
        bool starving = bf & kBufStarving;
        if (unbuffered && starving) unbufferedStarving = true;
        if (!(playing || b.mixedLastPass.load() || (unbuffered && starving))) continue;
        uint32_t mixed = mixChannel(d, ch, out, frames, stamp);
        if (playing) {
            // A short result has three outcomes. With no end pending the source fell behind, so
            // the channel is marked starving. With an end pending and 200 of 512 frames mixed, the
            // tail is still draining and nothing changes; the next pass then mixes 0 and the
            // channel becomes stopped.
            if (mixed == frames) {
                b.lastFullPass.store(pass);
            } else if (ch.endState.load() == 0) {
                // Starving goes on before playing comes off, so a concurrent reader never sees
                // both clear and takes the channel for stopped.
                b.flags.fetch_or(kBufStarving);
                b.flags.fetch_and(~kBufPlaying);
            } else if (mixed == 0) {
                ch.endState.store(-1);
                ch.bufferInit.store(false);
                ch.state.store(0);
                b.flags.fetch_and(~kBufPlaying);
                if (ch.flags.load() & TONAL_STREAM_AUTOFREE) armAutoFree();
            }
        }
        // The channels overlap in time, so the longest counts, not the sum: 512 and 300 frames
        // make 512.
        most = std::max(most, mixed);
    }
    // Comes after the channel loop so that effects on the device stream work on the finished mix.
    if (uint32_t ds = d.deviceStream.load()) {
        ChannelRef dsRef(ds);
        if (dsRef) {
            Channel& s = *dsRef;
            if (s.freq != static_cast<uint32_t>(d.rate.load()) || s.chans != outChans) {
                // Our own reference is dropped and the handle unpublished before the stream is
                // destroyed, since its format no longer matches the device.
                dsRef.reset();
                d.deviceStream.store(0);
                table.removeAndDestroy(ds);
            } else if (s.hasDsp.load()) {
                std::lock_guard lk(s.mainLock);
                // Processes the mix in place; 512 stereo frames are 512 * 2 * 4 = 4096 bytes.
                decodeStep(s, reinterpret_cast<uint8_t*>(out), frames * outChans * 4, false);
            }
        }
    }
    ts.activity = prevActivity;
    // An unbuffered channel waiting for data must not look like idleness. Returning 0 would put
    // the clock thread to sleep, or count towards stopping the unit, and the channel would not be
    // asked for data again.
    if (most == 0 && unbufferedStarving) most = 1;
    return most;
}

// Counts empty passes as unitRender does but does not wake the sync thread. With out null the mix
// goes to a temporary buffer, so channels still advance; otherwise out must hold frames times
// chans floats.
uint32_t renderManual(uint32_t frames, float* out) {
    Device* d = currentDevice();
    if (!d) return 0;
    std::vector<float> local;
    if (!out) {
        local.assign(static_cast<size_t>(frames) * d->chans.load(), 0.0f);
        out = local.data();
    }
    d->lastFrames.store(frames);
    uint32_t made = mixPass(*d, out, frames, now());
    if (made) d->emptyRenders.store(0);
    else if (!config().keepOutput.load()) d->emptyRenders.fetch_add(1);
    return made;
}

// Render callback of an output unit: runs on the unit's real-time thread.
static void unitRender(void* ctx, uint32_t frames, double hostTime, float* out, bool* silence) {
    Device& d = *static_cast<Device*>(ctx);
    d.lastFrames.store(frames);
    uint32_t made = mixPass(d, out, frames, hostTime);
    if (made) {
        d.emptyRenders.store(0);
        *silence = false;
    } else {
        *silence = true;
        if (!config().keepOutput.load()) {
            // fetch_add returns the old value, so the tenth empty render in a row gives 9 + 1 and
            // wakes the sync thread just once. The unit is stopped over there because that needs
            // unitMutex, which this real-time callback does not take.
            if (d.emptyRenders.fetch_add(1) + 1 == 10) wakeSyncThread();
        }
    }
}

// Chooses the channel count, then offers the format to the unit. Mono hardware is still asked for
// 2 channels and drops to 1 if refused; 6-channel hardware gives 6, or 2 with the stereo flag. Any
// other refused count is a failure.
static bool negotiateFormat(Device& d, bool again) {
    platform::audio::Format hw = d.unit->hardwareFormat();
    uint32_t flags = d.initFlags.load();
    uint32_t want;
    if (flags & TONAL_DEVICE_MONO) want = 1;
    else if (hw.channels < 2) want = 2;
    else if (hw.channels > 2 && (flags & TONAL_DEVICE_STEREO)) want = 2;
    else want = hw.channels;
    platform::audio::Format f{hw.rate, want};
    if (!d.unit->setClientFormat(f)) {
        if (want != 2) return false;
        f.channels = 1;
        if (!d.unit->setClientFormat(f)) return false;
    }
    double oldRate = d.rate.load();
    uint32_t oldChans = d.chans.load();
    // Rate and channels are stored before the bits are posted, so a pass that picks up the bits
    // rebuilds its resamplers for the new rate.
    d.rate.store(f.rate);
    d.chans.store(f.channels);
    if (again) {
        if (oldRate != f.rate) d.pendingReconf.fetch_or(0x300C0);
        else if (oldChans != f.channels) d.pendingReconf.fetch_or(0x100C0);
    }
    return true;
}

void stopIdleOutputs() {
    for (int i = 1; i < list().count.load(); ++i) {
        Device& d = list().devices[i];
        std::lock_guard lk(d.unitMutex);
        if (d.initState.load() != 1 || !d.unit) continue;
        // The count is read under unitMutex, the lock wakeOutput holds to clear it, so a stream
        // that has just started either prevents the stop or restarts the unit afterwards.
        if (d.outputState.load() == 1 && d.emptyRenders.load() > 9 && !config().keepOutput.load()) {
            d.unit->stop();
            d.outputState.store(2);
            d.renderCounter.fetch_add(1);
        }
    }
}

// State 0 is a deliberate stop that wakeOutput will not undo. The "No sound" device has no unit;
// its thread reads the 0 and parks itself.
static void stopOutput(Device& d) {
    std::lock_guard lk(d.unitMutex);
    if (d.unit) d.unit->stop();
    d.outputState.store(0);
    d.renderCounter.fetch_add(1);
}

static bool startOutput(Device& d) {
    // A count left at 10 or more would let stopIdleOutputs stop the output again at once.
    d.emptyRenders.store(0);
    {
        // The lock ends with this block because wakeOutput takes unitMutex too, and a std::mutex
        // locked twice by one thread would deadlock.
        std::lock_guard lk(d.unitMutex);
        if (d.unit && !d.unit->start()) return false;
    }
    d.outputState.store(1);
    // Must follow the store of 1; a clock thread woken while the state is still 0 would go back to
    // sleep.
    if (d.kind == DeviceKind::None) wakeOutput(d);
    return true;
}

void applyAudioSession() {
    platform::audio::Session& s = platform::audio::Session::shared();
    bool anyBusy = false;
    bool voice = false;
    for (int i = 1; i < list().count.load(); ++i) {
        // State -1 counts as busy, since TONAL_Init calls this before the device reaches 1.
        // TONAL_Free calls it after storing 0, so the last device to go lets the session be
        // deactivated.
        if (list().devices[i].initState.load() != 0) anyBusy = true;
        if (list().devices[i].kind == DeviceKind::Voice && list().devices[i].initState.load() == 1) voice = true;
    }
    uint32_t bits = config().sessionFlags.load();
    static std::once_flag once;
    std::call_once(once, [&] {
        s.setInterruptionListener([](bool began) {
            if (!began) {
                // Up to 50 tries 100 ms apart, so about five seconds at most. The units are
                // started afterwards even if activation never succeeded.
                for (int n = 0; n < 50 && !platform::audio::Session::shared().setActive(true); ++n)
                    abortableSleepMs(100);
                for (int i = 1; i < list().count.load(); ++i) {
                    Device& d = list().devices[i];
                    std::lock_guard lk(d.unitMutex);
                    if (d.initState.load() == 1 && d.outputState.load() > 0 && d.unit) d.unit->start();
                }
                wakeUpdateThread();
            }
            auto cb = reinterpret_cast<void (*)(uint32_t)>(config().sessionNotify.load());
            if (cb) cb(began ? 1 : 2);
        });
    });
    if (!anyBusy) {
        if (!(bits & 0x10)) s.setActive(false);
        return;
    }
    if (bits & 0x10) return;
    using C = platform::audio::Session::Category;
    C cat;
    // Bit 0x8 wins over 0x4. For example 0x4 alone gives SoloAmbient, 0x5 gives Ambient, and 0x1
    // gives Playback with mixing.
    if (voice || (bits & 0x8)) cat = C::PlayAndRecord;
    else if (bits & 0x4) cat = (bits & 0x3) == 0 ? C::SoloAmbient : C::Ambient;
    else cat = C::Playback;
    // mixing with others needs bit 0x1 without the ambient bit; ducking is bit 0x2
    const uint32_t low = bits & 0x7;
    s.setCategory(cat, (bits & 0x5) == 0x1, (bits & 0x2) && low != 0x1, (bits & 0x8) != 0);
    int32_t io = config().ioBufferMs.load();
    if (io > 0) s.setPreferredIoBufferDuration(io / 1000.0);
}

}  // namespace tonal

using namespace tonal;

extern "C" TONAL_Bool TONAL_Init(int32_t device, uint32_t freq, uint32_t flags) {
    if (device == -1) device = 1;
    if (device >= 1 && device <= 2) {
        std::lock_guard lk(deviceListMutex());
        // Must happen before deviceAt, which returns null for any index not below count.
        if (list().count.load() < 3) list().count.store(3);
    }
    Device* d = deviceAt(device);
    if (!d) return fail(TONAL_ERROR_DEVICE, 0);
    if (freq == 0) return fail(TONAL_ERROR_FORMAT, 0);
    {
        // Test and claim happen under one lock, so of two threads initialising the same device one
        // gets TONAL_ERROR_ALREADY. Every later failure has to store 0 again or the device could
        // not be initialised any more.
        std::lock_guard lk(deviceListMutex());
        if (d->initState.load() != 0) return fail(TONAL_ERROR_ALREADY, 0);
        d->initState.store(-1);
    }
    d->requestedRate.store(freq);
    d->initFlags.store(flags);
    d->pendingReconf.store(0);
    d->lastFrames.store(0);
    d->emptyRenders.store(0);
    if (d->kind == DeviceKind::None) {
        d->rate.store(freq);
        d->chans.store((flags & TONAL_DEVICE_MONO) ? 1 : 2);
        int32_t io = config().ioBufferMs.load();
        // A negative setting is a frame count, a positive one milliseconds: -256 gives 256 frames,
        // and 10 at 44100 Hz gives 441. The minimum of 1 keeps the block from being empty.
        d->blockFrames = io < 0 ? static_cast<uint32_t>(-io) : std::max<uint32_t>(1, static_cast<uint32_t>(io) * freq / 1000);
        d->clockEvent = std::make_unique<Event>(false);
        d->manualRender = g_manualRender.load();
        // Stored after the block size and event are ready, because startClockThread acts as soon
        // as it sees 1.
        d->initState.store(1);
        d->outputState.store(1);
    } else {
        applyAudioSession();
        if (flags & TONAL_DEVICE_PREFERRED_RATE) platform::audio::Session::shared().setPreferredSampleRate(freq);
        int err = 0;
        auto unit = platform::audio::OutputUnit::create(d->kind == DeviceKind::Voice, g_manualRender.load(), err);
        {
            std::lock_guard lk(d->unitMutex);
            d->unit = std::move(unit);
        }
        if (!d->unit) {
            d->initState.store(0);
            return fail(TONAL_ERROR_DRIVER, 0);
        }
        d->unit->setRenderCallback(&unitRender, d);
        if (!negotiateFormat(*d, false)) {
            std::lock_guard lk(d->unitMutex);
            d->unit.reset();
            d->initState.store(0);
            return fail(TONAL_ERROR_FORMAT, 0);
        }
        // Later hardware changes come back through negotiateFormat with again set, which posts
        // them to the next pass. Capturing d is fine because devices are never deallocated.
        d->unit->setFormatListener([d] { negotiateFormat(*d, true); });
        d->manualRender = g_manualRender.load();
        if (!(config().sessionFlags.load() & 0x10)) platform::audio::Session::shared().setActive(true);
        d->initState.store(1);
        if (!startOutput(*d)) {
            std::lock_guard lk(d->unitMutex);
            d->unit.reset();
            d->initState.store(0);
            return fail(TONAL_ERROR_DRIVER, 0);
        }
    }
    {
        std::lock_guard lk(deviceListMutex());
        if (!shutdownEventExists()) createShutdownEvent();
    }
    // The update and sync threads start when first needed; an open output unit will need the
    // sync thread to stop it once idle.
    if (d->kind != DeviceKind::None) startSyncThread();
    threadState().device = d;
    return ok(1);
}

extern "C" TONAL_Bool TONAL_Free(void) {
    Device* d = nullptr;
    {
        std::lock_guard lk(deviceListMutex());
        d = currentDevice();
        if (!d) return fail(TONAL_ERROR_INIT, 0);
        // From here currentDevice skips the device, so calls that look it up no longer find it
        // while it is torn down.
        d->initState.store(-1);
    }
    // Works although the state is -1: currentDevice has just cached d for this thread, and
    // TONAL_Stop looks at that cached pointer first.
    TONAL_Stop();
    // A creation that passed its check before the device started closing finishes first, so
    // that its stream is in the table and freed with the others; nothing else is waited for.
    while (d->creating.load() > 0) std::this_thread::yield();
    // Handles are gathered first and destroyed after the walk, so the table does not change under
    // its own cursor.
    std::vector<uint32_t> doomed;
    int64_t cursor = -1;
    while (Channel* c = ChannelTable::instance().next(cursor)) {
        if (c->device.load() == d) doomed.push_back(c->handle);
        ChannelTable::release(c);
    }
    for (uint32_t h : doomed) ChannelTable::instance().removeAndDestroy(h);
    d->deviceStream.store(0);
    if (d->kind == DeviceKind::None) {
        // Makes a pending or later wait return a negative value, which is how the clock thread
        // leaves its loop.
        if (d->clockEvent) d->clockEvent->destroy();
        std::thread clock;
        {
            std::lock_guard lk(d->unitMutex);
            clock = std::move(d->clockThread);
        }
        // Joined without unitMutex, because the clock thread could be waiting for that lock in
        // wakeOutput. The event is released only after the join, as the thread uses it until then.
        if (clock.joinable()) clock.join();
        d->clockEvent.reset();
    } else {
        std::unique_ptr<platform::audio::OutputUnit> unit;
        {
            std::lock_guard lk(d->unitMutex);
            unit = std::move(d->unit);
        }
        if (unit) unit->stop();
    }
    d->outputState.store(0);
    d->lastFrames.store(0);
    d->rate.store(0);
    d->chans.store(0);
    // Comes after the teardown of the unit or thread and the clearing of the format, since 0 lets
    // TONAL_Init claim the device again.
    d->initState.store(0);
    if (d->kind != DeviceKind::None) applyAudioSession();
    {
        std::lock_guard lk(deviceListMutex());
        bool any = false;
        for (int i = 0; i < list().count.load(); ++i)
            if (list().devices[i].initState.load() != 0) any = true;
        // Devices in state -1 count as well, so the shared threads are kept while another device
        // is being set up.
        if (!any && shutdownEventExists()) {
            destroyShutdownEvent();
            stopSyncThread();
            stopUpdateThread();
        }
    }
    if (threadState().device == d) threadState().device = nullptr;
    return ok(1);
}

// Reports TONAL_ERROR_INIT on every call and touches no state.
extern "C" TONAL_Bool TONAL_RecordFree(void) { return fail(TONAL_ERROR_INIT, 0); }

extern "C" TONAL_Bool TONAL_Start(void) {
    Device* d = currentDevice();
    if (!d) return fail(TONAL_ERROR_INIT, 0);
    int64_t cursor = -1;
    while (Channel* c = ChannelTable::instance().next(cursor)) {
        ChannelRef held(c);
        if (c->device.load() != d || !c->hasState(kPausedDevice)) continue;
        c->clearState(kPausedDevice);
        // A channel that was also paused by itself or has stalled loses only the device pause; its
        // buffer stays stopped.
        if (c->hasState(kStarted) && !c->hasState(kStalled | kPaused)) startBuffer(*c);
    }
    if (d->outputState.load() != 1) {
        if (!startOutput(*d)) {
            // Marks the resumed channels as paused by the device again, so a later TONAL_Start can
            // pick them up. fail() comes last so that its error code is the one left.
            TONAL_Pause();
            return fail(TONAL_ERROR_UNKNOWN, 0);
        }
    }
    wakeUpdateThread();
    wakeSyncThread();
    return ok(1);
}

extern "C" TONAL_Bool TONAL_Pause(void) {
    Device* d = currentDevice();
    if (!d) return fail(TONAL_ERROR_INIT, 0);
    // Without this setting the output keeps running and renders silence for the paused channels.
    if (config().pauseStopsOutput.load()) stopOutput(*d);
    int64_t cursor = -1;
    while (Channel* c = ChannelTable::instance().next(cursor)) {
        ChannelRef held(c);
        if (c->device.load() != d || !c->buffer) continue;
        if (c->hasState(kStarted) && !c->hasState(kPaused | kPausedDevice)) {
            c->setState(kPausedDevice);
            stopBuffer(*c);
        }
    }
    return ok(1);
}

extern "C" TONAL_Bool TONAL_Stop(void) {
    Device* d = threadState().device;
    if (!d || d->initState.load() == 0) d = currentDevice();
    if (!d) return fail(TONAL_ERROR_INIT, 0);
    stopOutput(*d);
    std::vector<uint32_t> handles;
    int64_t cursor = -1;
    while (Channel* c = ChannelTable::instance().next(cursor)) {
        if (c->device.load() == d && c->buffer) handles.push_back(c->handle);
        ChannelTable::release(c);
    }
    for (uint32_t h : handles) {
        // The channel may have been freed since its handle was collected, in which case the lookup
        // comes back empty.
        ChannelRef ref(h);
        if (ref) stopChannel(*ref);
    }
    return ok(1);
}

extern "C" TONAL_Bool TONAL_GetInfo(TONAL_OutputInfo* info) {
    if (!info) return fail(TONAL_ERROR_ILLPARAM, 0);
    Device* d = currentDevice();
    if (!d) return fail(TONAL_ERROR_INIT, 0);
    std::memset(info, 0, sizeof(*info));
    double rate = d->rate.load();
    info->freq = static_cast<uint32_t>(rate);
    if (!d->manualRender) {
        // Gives the first render up to 19 * 5 = 95 ms to report its frame count. Manual devices
        // skip this, as no thread of theirs would render meanwhile.
        for (int i = 0; i < 19 && d->lastFrames.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    uint32_t frames = d->lastFrames.load();
    if (d->kind == DeviceKind::None && frames == 0) frames = d->blockFrames;
    info->minbuf = static_cast<uint32_t>(std::ceil(frames * 1000.0 / rate));
    if (d->kind == DeviceKind::None) {
        info->latency = static_cast<uint32_t>(std::ceil(frames * 500.0 / rate));
    } else {
        double hw = d->unit ? d->unit->latencySeconds() : 0.0;
        // One and a half buffers plus the hardware latency: 512 frames at 48000 Hz are 16 ms, and
        // 0.005 s of hardware makes 21. The same buffer gives a minbuf of 10.67 rounded up to 11.
        info->latency = static_cast<uint32_t>(std::ceil(frames * 1.5 * 1000.0 / rate + hw * 1000.0));
    }
    info->initflags = d->initFlags.load();
    info->speakers = d->chans.load();
    return ok(1);
}

namespace {
// At process exit every initialised device is freed, which stops the library's threads.
struct Terminator {
    ~Terminator() {
        // Each call frees one device, and the loop ends when TONAL_Free finds none initialised.
        while (TONAL_Free()) {
        }
    }
} g_terminator;
}  // namespace
