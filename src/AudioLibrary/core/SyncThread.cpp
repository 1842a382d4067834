// The sync thread: delivers queued syncs when their event is heard, frees finished auto-free
// channels, and stops output units that have been idle for 10 renders. It starts when first
// needed (a delivery queued, an auto-free stream ended, an output unit opened), not in
// TONAL_Init: a process that only decodes, with no sync to deliver, never needs it.
#include "AudioLibrary/core/Internal.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace tonal {

namespace {

struct Delivery {
    uint32_t channel;
    uint64_t position;
    uint32_t data;
    uint32_t sync;  // 0 once cancelled
    TONAL_SyncProc proc;
    void* user;
    bool withPosition;
};

struct SyncThread {
    std::mutex controlMutex;  // start/stop
    std::atomic<bool> started{false};
    std::mutex queueMutex;
    // Kept sorted by channel, then position, with equal keys in arrival order. The delivery scan
    // relies on this to skip the rest of a channel.
    std::vector<Delivery> queue;
    std::atomic<bool> wakeFlag{false};
    std::unique_ptr<Event> event;
    std::mutex eventMutex;
    std::thread thread;
    std::atomic<int64_t> autoFreeMs{-1};  // -1 idle, 0 scan due, >0 counting down
    std::mutex passMutex;
    std::condition_variable passCv;
    uint64_t passes = 0;
};

// Never deleted, so exit-time destruction can't take the mutexes from a running thread or destroy
// a joinable std::thread, which would terminate the process.
SyncThread& st() {
    static SyncThread* s = new SyncThread();
    return *s;
}

void signalEvent() {
    SyncThread& s = st();
    std::lock_guard lk(s.eventMutex);
    if (s.event) s.event->signal();
}

bool channelPlaying(Channel& ch) {
    return ch.hasState(kStarted) && !ch.hasState(kStalled | kPaused | kPausedDevice | kPositioning);
}

// A negative endState marks a finished stream and drops by one per scan. At -1 with deliveries
// still queued, the channel gets one more scan 1000 ms later; by then it reads -2 and is freed
// whatever is queued. Handles are collected first and destroyed after the table walk.
void freeFinished(bool& postpone) {
    SyncThread& s = st();
    std::vector<uint32_t> toFree;
    int64_t cursor = -1;
    while (Channel* c = ChannelTable::instance().next(cursor)) {
        ChannelRef held(c);
        if (!c->buffer || !(c->flags.load() & TONAL_STREAM_AUTOFREE)) continue;
        int32_t es = c->endState.load();
        if (es >= 0) continue;
        c->endState.store(es - 1);
        if (es == -1 && deliveriesQueuedFor(c->handle)) {
            postpone = true;
            continue;
        }
        toFree.push_back(c->handle);
    }
    for (uint32_t h : toFree) ChannelTable::instance().removeAndDestroy(h);
    if (postpone) s.autoFreeMs.store(1000);
}

void syncThreadMain() {
    ::pthread_setname_np(::pthread_self(), "tonal-sync");  // for top -H and /proc
    SyncThread& s = st();
    bool timedOut = false;
    int64_t waited = 0;
    for (;;) {
        // Cleared before the queue is read: a wake during the scan then signals again and brings
        // another pass. Cleared afterwards, that wake would find the flag set, send no signal and
        // be lost.
        s.wakeFlag.store(false);
        if (timedOut) {
            int64_t a = s.autoFreeMs.load();
            // Only a wait that ran its full time is subtracted: 600 left after a 250 ms timeout
            // becomes 350. A wait cut short by a signal takes nothing off.
            if (a > 0) s.autoFreeMs.store(std::max<int64_t>(0, a - waited));
        }
        // deliveries
        double earliest = -1;  // seconds from now
        {
            std::unique_lock lk(s.queueMutex);
            size_t i = 0;
            uint32_t skipChannel = 0;
            while (i < s.queue.size()) {
                Delivery d = s.queue[i];
                if (d.sync == 0) {
                    s.queue.erase(s.queue.begin() + static_cast<long>(i));
                    continue;
                }
                // An earlier entry of this channel isn't due yet, and the later ones have the same
                // or a higher position.
                if (skipChannel && d.channel == skipChannel) {
                    ++i;
                    continue;
                }
                ChannelRef ref(d.channel);
                if (!ref) {
                    s.queue.erase(s.queue.begin() + static_cast<long>(i));
                    continue;
                }
                // Bytes still to be heard. Position 0 is due at once; position 1 waits until
                // something has been played.
                int64_t L = static_cast<int64_t>(d.position) - static_cast<int64_t>(playbackCount(*ref));
                if (L > 0) {
                    if (channelPlaying(*ref)) {
                        // Bytes over bytes per second: 17640 at rate 44100 with 4-byte frames
                        // gives 0.1 s. A channel that isn't playing sets no deadline.
                        double secs = L / (static_cast<double>(ref->rate.load()) * ref->frameBytes());
                        if (earliest < 0 || secs < earliest) earliest = secs;
                    }
                    skipChannel = d.channel;
                    ++i;
                    continue;
                }
                // The callback runs from the copy in d, with the entry erased and queueMutex
                // released, because it may itself queue or cancel deliveries and would deadlock on
                // a held lock.
                ref.reset();
                s.queue.erase(s.queue.begin() + static_cast<long>(i));
                lk.unlock();
                if (d.withPosition)
                    reinterpret_cast<TONAL_SyncProcPos>(reinterpret_cast<void*>(d.proc))(d.sync, d.channel, d.data,
                                                                                      d.user, d.position);
                else
                    d.proc(d.sync, d.channel, d.data, d.user);
                lk.lock();
                // The queue may have changed during the call, so old indexes mean nothing and the
                // scan starts over.
                i = 0;
                skipChannel = 0;
            }
        }
        // auto-free
        if ((earliest < 0 || earliest > 0.009) && !s.wakeFlag.load() && s.autoFreeMs.load() == 0) {
            s.autoFreeMs.store(-1);
            bool postpone = false;
            freeFinished(postpone);
        }
        stopIdleOutputs();
        {
            std::lock_guard lk(s.passMutex);
            ++s.passes;
        }
        s.passCv.notify_all();
        // wait
        int64_t af = s.autoFreeMs.load();
        int64_t ms = -1;
        if (earliest >= 0) {
            // Rounded up so the thread doesn't wake just short of the position: 0.0121 s waits 13
            // ms.
            ms = static_cast<int64_t>(std::ceil(earliest * 1000));
            if (af != -1) ms = std::min<int64_t>(ms, 1000);
        }
        if (af > 0) ms = ms < 0 ? af : std::min(ms, af);
        if (af == 0) ms = 0;
        Event* e;
        {
            std::lock_guard lk(s.eventMutex);
            // Usable after the lock is dropped because stopSyncThread joins this thread before it
            // resets the event.
            e = s.event.get();
        }
        if (!e) break;
        int r = e->wait(ms);
        if (r < 0) break;
        timedOut = r == 1;
        waited = ms;
    }
    {
        std::lock_guard lk(s.passMutex);
        // Adding 2 reaches the target of a barrier still waiting when the thread ends.
        s.passes += 2;
    }
    s.passCv.notify_all();
}

}  // namespace

void queueDelivery(uint32_t channel, uint64_t position, uint32_t data, uint32_t sync, TONAL_SyncProc proc, void* user,
                   bool withPosition) {
    SyncThread& s = st();
    {
        std::lock_guard lk(s.queueMutex);
        // upper_bound puts a new entry behind those with the same channel and position, so they
        // are delivered in the order queued.
        auto it = std::upper_bound(s.queue.begin(), s.queue.end(), std::make_pair(channel, position),
                                   [](const std::pair<uint32_t, uint64_t>& k, const Delivery& d) {
                                       return k.first < d.channel || (k.first == d.channel && k.second < d.position);
                                   });
        s.queue.insert(it, Delivery{channel, position, data, sync, proc, user, withPosition});
    }
    startSyncThread();
    wakeSyncThread();
}

void cancelQueuedDeliveries(uint32_t channel, uint32_t sync) {
    SyncThread& s = st();
    std::lock_guard lk(s.queueMutex);
    // Marks entries and leaves their removal to the next pass. A delivery already taken off the
    // queue still runs.
    for (auto& d : s.queue)
        if (d.channel == channel && d.sync == sync) d.sync = 0;
}

void dropDeliveriesOf(uint32_t channel) {
    SyncThread& s = st();
    std::lock_guard lk(s.queueMutex);
    for (auto& d : s.queue)
        if (d.channel == channel) d.sync = 0;
}

bool deliveriesQueuedFor(uint32_t channel) {
    SyncThread& s = st();
    std::lock_guard lk(s.queueMutex);
    for (auto& d : s.queue)
        if (d.channel == channel && d.sync) return true;
    return false;
}

void wakeSyncThread() {
    SyncThread& s = st();
    if (!s.wakeFlag.exchange(true)) signalEvent();
}

void armAutoFree() {
    SyncThread& s = st();
    int64_t idle = -1;
    // Starts the countdown only from idle, so a later stream end joins the running countdown and
    // can't keep pushing the scan back.
    s.autoFreeMs.compare_exchange_strong(idle, 1000);
    startSyncThread();
    wakeSyncThread();
}

void startSyncThread() {
    SyncThread& s = st();
    // Calls from the sync thread itself (a sync procedure, an auto-free) while it is being
    // stopped return here, before the lock its stop holds.
    if (s.started.load()) return;
    std::lock_guard control(s.controlMutex);
    if (s.started.load() || !shutdownEventExists()) return;
    {
        std::lock_guard lk(s.eventMutex);
        // The event must exist before the thread does, since the loop exits when it finds none.
        s.event = std::make_unique<Event>(false);
    }
    s.thread = std::thread(syncThreadMain);
    s.started.store(true);
}

// The order matters: destroy the event to end the wait, join without eventMutex, which the thread
// itself takes, then reset. started stays true until the end so that startSyncThread calls from
// the thread return early. Must not be called on the sync thread, which can't join itself.
void stopSyncThread() {
    SyncThread& s = st();
    std::lock_guard control(s.controlMutex);
    {
        std::lock_guard lk(s.eventMutex);
        if (s.event) s.event->destroy();
    }
    if (s.thread.joinable()) s.thread.join();
    std::lock_guard lk(s.eventMutex);
    s.event.reset();
    s.started.store(false);
}

void syncThreadBarrier() {
    SyncThread& s = st();
    uint64_t target;
    {
        std::lock_guard lk(s.passMutex);
        // A pass under way may already be beyond the caller's change, so one more count proves
        // nothing. From 7, pass 8 may be that one; 9 began after the call.
        target = s.passes + 2;
    }
    {
        std::lock_guard lk(s.eventMutex);
        if (!s.event) return;
    }
    s.wakeFlag.store(true);
    signalEvent();
    std::unique_lock lk(s.passMutex);
    while (s.passes < target) {
        s.passCv.wait_for(lk, std::chrono::milliseconds(5));
        if (s.passes < target) {
            lk.unlock();
            signalEvent();
            lk.lock();
        }
    }
}

// Doesn't wake the thread; the scan happens on its next pass.
void dueAutoFreeNow() { st().autoFreeMs.store(0); }

}  // namespace tonal
