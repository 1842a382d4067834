// The update thread refills every playing channel once per update period (option 1), either
// itself or through N worker threads (option 24 >= 2) that take channels from a one-slot
// hand-off. It starts on the first wake after TONAL_Init (something started playing), not in
// TONAL_Init itself: a process that only decodes never needs it. Start/stop by the options and
// TONAL_Free run under the device-list mutex.
#include "AudioLibrary/core/Internal.h"

#include <pthread.h>

#include <thread>

namespace tonal {

namespace {

// State shared by the update thread, its workers and the callers that start or stop it.
// controlMutex guards starting and stopping, slotMutex the hand-off; the atomics can be read
// without either.
struct Update {
    std::mutex controlMutex;  // start/stop
    std::thread thread;
    std::atomic<bool> run{false};
    Event event{false};
    // hand-off
    std::mutex slotMutex;
    std::condition_variable slotCv;
    // A full slot holding null tells the worker that takes it to quit, which is why slotFull is
    // kept apart from the pointer.
    Channel* slot = nullptr;
    bool slotFull = false;
    uint32_t slotAmount = 0;
    std::atomic<uint32_t> workers{0};
    std::atomic<uint32_t> workersBusy{0};
    // Channel waiting in the slot, readable without slotMutex through channelInHandOff().
    std::atomic<const Channel*> inSlot{nullptr};
};

Update& upd() {
    // Never destroyed, so detached workers can still use the mutex and condition variable while
    // the process exits.
    static Update* u = new Update();
    return *u;
}

// True for a started, unpaused channel with a buffer whose device is running. Callers on the
// refill path ask twice: first without the lock as a quick filter, then under mainLock.
bool refillable(Channel& ch) {
    Device* d = ch.device.load();
    return ch.buffer && ch.bufferLength.load() > 0 && ch.hasState(kStarted) &&
           !ch.hasState(kPaused | kPausedDevice) && d && d->outputState.load() > 0;
}

bool anyChannelRefillable() {
    int64_t cursor = -1;
    while (Channel* c = ChannelTable::instance().next(cursor)) {
        // next() hands over the channel with its busy count raised; the reference drops it on
        // every way out, the early return included.
        ChannelRef held(c);
        if (refillable(*c)) return true;
    }
    return false;
}

void workerMain() {
    ::pthread_setname_np(::pthread_self(), "tonal-worker");
    threadState().activity = 1;
    Update& u = upd();
    for (;;) {
        Channel* ch;
        uint32_t amount;
        {
            std::unique_lock lk(u.slotMutex);
            u.slotCv.wait(lk, [&] { return u.slotFull; });
            ch = u.slot;
            amount = u.slotAmount;
            u.slot = nullptr;
            u.slotFull = false;
            u.inSlot.store(nullptr);
        }
        // Wakes handOff(), which is waiting for the slot to be emptied.
        u.slotCv.notify_all();
        if (!ch) break;
        u.workersBusy.fetch_add(1);
        {
            ChannelRef held(ch);  // the busy count raised by the pass is ours now
            std::lock_guard lk(ch->mainLock);
            // The channel may have been stopped, paused or repositioned between the hand-off and
            // getting the lock, so its state is checked again.
            if (refillable(*ch) && !ch->hasState(kRefilling | kPositioning)) refill(*ch, amount, kFillUpdate);
        }
        u.workersBusy.fetch_sub(1);
    }
    // The last step of a worker. The update thread watches this count to know that the worker has
    // left.
    u.workers.fetch_sub(1);
}

// Puts a channel, or null to end one worker, into the slot and returns once a worker has taken it,
// not once the refill is done. At least one worker must exist, or the second wait would not end.
void handOff(Channel* ch, uint32_t amount) {
    Update& u = upd();
    std::unique_lock lk(u.slotMutex);
    u.slotCv.wait(lk, [&] { return !u.slotFull; });
    if (ch) u.inSlot.store(ch);
    u.slot = ch;
    u.slotAmount = amount;
    u.slotFull = true;
    u.slotCv.notify_all();
    u.slotCv.wait(lk, [&] { return !u.slotFull; });  // taken
}

// Goes once through the channel table. Each channel arrives with its busy count raised, and each
// branch must release it or pass it on to a worker.
void updatePass(uint32_t amount, bool useWorkers) {
    ThreadState& ts = threadState();
    ts.activity = 1;
    bool any = false;
    int64_t cursor = -1;
    while (Channel* c = ChannelTable::instance().next(cursor)) {
        if (!refillable(*c)) {
            ChannelTable::release(c);
            continue;
        }
        any = true;
        // Someone else is working on the channel; waiting for its lock here would hold up all the
        // others.
        if (c->hasState(kRefilling | kPositioning)) {
            ChannelTable::release(c);
            continue;
        }
        if (useWorkers) {
            handOff(c, amount);  // the worker releases the busy count
        } else {
            ChannelRef held(c);
            std::lock_guard lk(c->mainLock);
            if (refillable(*c) && !c->hasState(kRefilling | kPositioning)) refill(*c, amount, kFillUpdate);
        }
    }
    // Signals the thread's own event so that another pass follows. With nothing to refill the
    // thread sleeps until wakeUpdateThread().
    if (any) upd().event.signal();
    ts.activity = 0;
}

void updateThreadMain() {
    ::pthread_setname_np(::pthread_self(), "tonal-update");  // for top -H and /proc
    Update& u = upd();
    uint64_t t = nowMsReal();
    while (u.run.load()) {
        uint32_t opt = config().updateThreads.load();
        uint32_t want = opt >= 2 ? opt : 0;
        // The options are read again on every round, so the number of workers follows a change
        // without a restart.
        while (u.workers.load() < want) {
            // Counted before the thread exists, because the worker lowers the count itself. A
            // failed creation takes it back, and the loop goes on with the workers it has.
            u.workers.fetch_add(1);
            try {
                std::thread(workerMain).detach();
            } catch (...) {
                u.workers.fetch_sub(1);
                break;
            }
        }
        // Workers are retired one at a time: hand over a null, then wait until the count drops.
        while (u.workers.load() > want) {
            uint32_t before = u.workers.load();
            handOff(nullptr, 0);
            while (u.workers.load() == before) std::this_thread::yield();
        }
        uint32_t period = config().updatePeriodMs.load();
        // Asks for one and a half periods, so that a late pass doesn't run the buffer dry. A
        // period of 100 asks for 150.
        updatePass(period * 3 / 2, u.workers.load() > 0);
        if (u.event.wait(-1) < 0) break;
        if (!u.run.load()) break;
        // Time left until the next pass is due. With t = 1000, a period of 100 and now = 1030, it
        // sleeps 70 and t becomes 1100. At now = 1150 it is 50 late, sleeps 1, and t restarts from
        // the present instead of catching up.
        int64_t h = static_cast<int64_t>(t + period) - static_cast<int64_t>(nowMsReal());
        if (!abortableSleepMs(std::max<int64_t>(h, 1)) && !shutdownEventExists()) break;
        t = h <= 0 ? nowMsReal() : t + period;
    }
    // All workers must be gone before this thread ends, so that the join in stopUpdateThread()
    // covers them too.
    while (u.workers.load() > 0) {
        uint32_t before = u.workers.load();
        handOff(nullptr, 0);
        while (u.workers.load() == before) std::this_thread::yield();
    }
}

}  // namespace

uint64_t nowMsReal() {
    return static_cast<uint64_t>(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void startUpdateThread() {
    Update& u = upd();
    std::lock_guard lk(u.controlMutex);
    if (u.run.load()) return;
    if (config().updatePeriodMs.load() == 0 || config().updateThreads.load() == 0) return;
    if (!shutdownEventExists()) return;
    u.run.store(true);
    // Clears a signal left from a wake whose start was refused or from the last stop.
    u.event.reset();
    u.thread = std::thread(updateThreadMain);
}

void stopUpdateThread() {
    Update& u = upd();
    std::lock_guard lk(u.controlMutex);
    if (!u.run.load()) return;
    // Cleared before the signal, so that the woken thread sees it and leaves its loop.
    u.run.store(false);
    u.event.signal();
    if (u.thread.joinable()) u.thread.join();
}

void wakeUpdateThread() {
    Update& u = upd();
    if (!u.run.load()) startUpdateThread();
    u.event.signal();
}
uint32_t updateWorkerCount() { return upd().workers.load(); }
bool channelInHandOff(const Channel* ch) { return upd().inSlot.load() == ch; }
bool updateThreadRunning() { return upd().run.load(); }

void applyUpdateThreadOptions() {
    std::lock_guard lk(deviceListMutex());
    if (config().updatePeriodMs.load() == 0 || config().updateThreads.load() == 0) {
        stopUpdateThread();
    } else if (shutdownEventExists() && (updateThreadRunning() || anyChannelRefillable())) {
        // Also wakes a thread that is already running, so that it reads the new options.
        wakeUpdateThread();
    }
}

}  // namespace tonal
