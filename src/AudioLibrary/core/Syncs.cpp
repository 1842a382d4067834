// Syncs: setting and removing them, and firing them at once (mixtime, decoding channels) or
// through the delivery queue that the sync thread works off when the event is heard.
#include "AudioLibrary/core/Internal.h"
#include "AudioLibrary/tonal_addon.h"

namespace tonal {

namespace {
// Replaces an entry's type to retire it. TONAL_ChannelSetSync keeps types to 24 bits, so none it
// stores can equal this.
constexpr uint32_t kRemoved = 0xFFFFFFFFu;

void callProc(const SyncEntry& e, uint32_t channel, uint32_t data, uint64_t position) {
    if (e.flags & TONAL_SYNC_POSITION_ARG) {
        reinterpret_cast<TONAL_SyncProcPos>(reinterpret_cast<void*>(e.proc))(e.handle, channel, data, e.user,
                                                                          position);
    } else {
        e.proc(e.handle, channel, data, e.user);
    }
}
}  // namespace

// Only marks the entry, so it can be used while the list is being walked. Bit 0 of syncCleanup
// tells cleanupSyncs there is something to delete.
void markSyncRemoved(Channel& ch, SyncEntry& e) {
    e.type.store(kRemoved);
    ch.syncCleanup.fetch_or(1);
}

// Returns true only when a direct callback left the channel removed, so the caller can stop; a
// queued sync returns false.
bool fireSync(Channel& ch, SyncEntry& e, uint64_t position, uint32_t data) {
    const uint32_t type = e.type.load();
    if (type == kRemoved) return false;
    const bool mixtime = e.flags & TONAL_SYNC_MIXTIME;
    const bool thread = e.flags & TONAL_SYNC_THREAD;
    if ((mixtime || ch.decoding()) && !thread) {
        // Retired before the call, so a callback that triggers the same sync again can't run it
        // twice.
        if (e.flags & TONAL_SYNC_ONETIME) markSyncRemoved(ch, e);
        callProc(e, ch.handle, data, position);
        return ch.removed.load();
    }
    uint64_t at;
    // A heard sync without a position is due at once if it is an end sync; others get 1 and wait
    // for the first played data. Threaded mixtime or decoding syncs get 0 and go out on the next
    // pass.
    if (!mixtime && !ch.decoding()) at = position ? position : (type == TONAL_SYNC_END ? 0 : 1);
    else at = 0;
    if (e.flags & TONAL_SYNC_ONETIME) markSyncRemoved(ch, e);
    queueDelivery(ch.handle, at, data, e.handle, e.proc, e.user, (e.flags & TONAL_SYNC_POSITION_ARG) != 0);
    return false;
}

bool fireSyncs(Channel& ch, uint32_t type, uint32_t data) {
    if (!ch.hasSyncs.load()) return false;
    std::unique_lock<std::recursive_mutex> lk(ch.syncLock, std::defer_lock);
    if (type != TONAL_SYNC_FREE) lk.lock();
    // Bits above bit 0 count firings in progress, which keeps the copied pointers valid: a removal
    // during the loop takes syncCleanup from 2 to 3, and only the drop back to 1 lets cleanupSyncs
    // delete. The list is copied because callbacks may add syncs.
    ch.syncCleanup.fetch_add(2);
    std::vector<SyncEntry*> list = ch.syncs;
    bool gone = false;
    for (SyncEntry* e : list) {
        if (e->type.load() != type) continue;
        if (fireSync(ch, *e, ch.decoded.load(), data) && type != TONAL_SYNC_FREE) {
            gone = true;
            break;
        }
    }
    ch.syncCleanup.fetch_sub(2);
    return gone;
}

void cleanupSyncs(Channel& ch) {
    // Exactly 1 means a removal is pending and no firing is running. Checked again under the lock,
    // as either may change while waiting for it.
    if (ch.syncCleanup.load() != 1) return;
    std::lock_guard lk(ch.syncLock);
    if (ch.syncCleanup.load() != 1) return;
    std::vector<SyncEntry*> keep;
    for (SyncEntry* e : ch.syncs) {
        if (e->type.load() == kRemoved) {
            if (ch.funcs && ch.funcs->removeSync) ch.funcs->removeSync(ch.user, e->handle);
            delete e;
        } else {
            keep.push_back(e);
        }
    }
    ch.syncs.swap(keep);
    ch.hasSyncs.store(!ch.syncs.empty());
    ch.syncCleanup.fetch_and(~1u);
}

// Ignores syncCleanup and skips the removeSync hook, so no firing may be in progress.
void freeSyncList(Channel& ch) {
    std::lock_guard lk(ch.syncLock);
    for (SyncEntry* e : ch.syncs) delete e;
    ch.syncs.clear();
    ch.hasSyncs.store(false);
}

uint32_t addSyncEntry(Channel& ch, uint32_t type, uint32_t flags, uint64_t param, TONAL_SyncProc proc, void* user) {
    auto* e = new SyncEntry();
    e->handle = nextMarkedHandle();
    e->type.store(type);
    e->flags = flags;
    e->param = param;
    e->proc = proc;
    e->user = user;
    std::lock_guard lk(ch.syncLock);
    // Newest first, so syncs of one type fire in reverse order of being set.
    ch.syncs.insert(ch.syncs.begin(), e);
    ch.hasSyncs.store(true);
    return e->handle;
}

}  // namespace tonal

using namespace tonal;

extern "C" TONAL_Handle TONAL_ChannelSetSync(TONAL_Handle handle, uint32_t type, uint64_t param, TONAL_SyncProc proc,
                                             void* user) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0u);
    Channel& ch = *ref;
    const uint32_t t = type & 0xFFFFFFu;
    uint32_t flags = type & 0xFF000000u;
    switch (t) {
        case TONAL_SYNC_STALL:
        case TONAL_SYNC_ATTRIB:
        case TONAL_SYNC_DEV_FAIL:
        case TONAL_SYNC_DEV_FORMAT: flags |= TONAL_SYNC_MIXTIME; break;
        case TONAL_SYNC_SLIDE:
        // Without the thread flag these run directly in fireSync. A queued free sync would be
        // dropped once the sync thread found its channel gone.
        case TONAL_SYNC_FREE: flags = (flags | TONAL_SYNC_MIXTIME) & ~static_cast<uint32_t>(TONAL_SYNC_THREAD); break;
        case TONAL_SYNC_SETPOS: break;
        default: {
            if (ch.funcs && ch.funcs->setSync) {
                // 0xFFFFFFFF means the hook leaves the type to the generic handling below; another
                // result, 0 included, goes straight back to the caller.
                TONAL_Handle r = ch.funcs->setSync(ch.user, type, param, proc, user);
                if (r != 0xFFFFFFFFu) return r;
            }
            if (t == TONAL_SYNC_END || t == TONAL_SYNC_OGG_CHANGE) break;
            if (t == TONAL_SYNC_POS) {
                uint32_t fb = ch.frameBytes();
                // Rounds down to a whole frame: 1003 with 4-byte frames becomes 1000.
                param -= param % fb;
                break;
            }
            if (t == TONAL_SYNC_META || t == TONAL_SYNC_DOWNLOAD) {
                flags |= TONAL_SYNC_MIXTIME;
                break;
            }
            return fail(TONAL_ERROR_ILLTYPE, 0u);
        }
    }
    if (!proc) return fail(TONAL_ERROR_ILLPARAM, 0u);
    return ok(addSyncEntry(ch, t, flags, param, proc, user));
}

extern "C" TONAL_Bool TONAL_ChannelRemoveSync(TONAL_Handle handle, TONAL_Handle sync) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0);
    Channel& ch = *ref;
    {
        std::lock_guard lk(ch.syncLock);
        SyncEntry* found = nullptr;
        // Retired entries don't match, so removing a sync twice, or a one-time sync that has
        // fired, gives a handle error.
        for (SyncEntry* e : ch.syncs)
            if (e->handle == sync && e->type.load() != kRemoved) found = e;
        if (!found) return fail(TONAL_ERROR_HANDLE, 0);
        markSyncRemoved(ch, *found);
    }
    cancelQueuedDeliveries(handle, sync);
    // try_lock avoids waiting for a decode in progress; the mark alone already stops further
    // firing.
    if (!ch.mainLock.heldByMe() && ch.mainLock.try_lock()) {
        // Nobody decodes it right now: unlink at once rather than at the next decode step.
        cleanupSyncs(ch);
        ch.mainLock.unlock();
    }
    return ok(1);
}
