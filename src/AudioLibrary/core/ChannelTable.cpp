#include "AudioLibrary/core/ChannelTable.h"

#include "AudioLibrary/core/Internal.h"

#include <algorithm>
#include <thread>

namespace tonal {

ChannelTable& ChannelTable::instance() {
    static ChannelTable* table = new ChannelTable();  // outlives every thread at exit
    return *table;
}

bool ChannelTable::findLocked(uint32_t handle, uint32_t& slot, size_t& indexPos) const {
    auto it = std::lower_bound(index_.begin(), index_.end(), handle,
                               [](const std::pair<uint32_t, uint32_t>& p, uint32_t h) { return p.first < h; });
    if (it == index_.end() || it->first != handle) return false;
    slot = it->second;
    indexPos = static_cast<size_t>(it - index_.begin());
    return true;
}

Channel* ChannelTable::acquire(uint32_t handle) {
    if ((handle & 0x80000000u) == 0) return nullptr;
    ThreadState& ts = threadState();
    std::shared_lock lk(lock_);
    Channel* found = nullptr;
    if (ts.cachedSlot < slotsInUse_) {
        Channel* c = slots_[ts.cachedSlot];
        if (c && c->handle == handle) found = c;
    }
    if (!found) {
        uint32_t slot;
        size_t pos;
        if (!findLocked(handle, slot, pos)) return nullptr;
        found = slots_[slot];
        ts.cachedSlot = slot;
    }
    found->busy.fetch_add(1);
    return found;
}

void ChannelTable::release(Channel* ch) {
    // Nothing of the record is read after the decrement: a free waiting for the count to reach
    // zero destroys it at once. A doomed record (freed inside its own processing, out of the
    // table, so nobody can take it again) is destroyed here by its last holder, exactly once.
    if (ch->busy.fetch_sub(1) == (Channel::kDoomed | 1)) {
        if (auto d = instance().destroyer()) d(ch);
    }
}

uint32_t ChannelTable::insert(Channel* ch) {
    uint32_t h;
    for (;;) {
        h = nextMarkedHandle();
        if (!contains(h)) break;
    }
    ch->handle = h;
    std::unique_lock lk(lock_);
    uint32_t slot = slotsInUse_;
    for (uint32_t i = 0; i < slotsInUse_; ++i) {
        if (slots_[i] == nullptr) {
            slot = i;
            break;
        }
    }
    if (slot == slotsInUse_) {
        if (slots_.size() <= slot) slots_.resize(slots_.size() + 256, nullptr);
        ++slotsInUse_;
    }
    slots_[slot] = ch;
    auto it = index_.end();
    while (it != index_.begin() && (it - 1)->first > h) --it;
    index_.insert(it, {h, slot});
    return h;
}

bool ChannelTable::contains(uint32_t handle) {
    std::shared_lock lk(lock_);
    uint32_t slot;
    size_t pos;
    return findLocked(handle, slot, pos);
}

uint32_t ChannelTable::count() const {
    std::shared_lock lk(lock_);
    return static_cast<uint32_t>(index_.size());
}

bool ChannelTable::removeAndDestroy(uint32_t handle) {
    Channel* ch = nullptr;
    {
        std::unique_lock lk(lock_);
        uint32_t slot;
        size_t pos;
        if (!findLocked(handle, slot, pos)) return false;
        ch = slots_[slot];
        slots_[slot] = nullptr;
        if (slot + 1 == slotsInUse_) {
            while (slotsInUse_ > 1 && slots_[slotsInUse_ - 1] == nullptr) --slotsInUse_;
        }
        index_.erase(index_.begin() + static_cast<long>(pos));
    }
    ch->removed.store(true);
    if (ch->file) ch->file->markClosing();  // a read waiting for network data gives up
    if (ch->mainLock.heldByMe()) {
        // Freed from inside its own decode, sync or DSP call: the thread up the stack still
        // works on the record, so the last holder destroys it when it lets go.
        ch->busy.fetch_add(Channel::kDoomed | 1);
        release(ch);
        return true;
    }
    ch->mainLock.lock();
    ch->mainLock.unlock();
    if (ch->busy.load() > 0) {
        if (auto probe = testProbe(kProbeFreeWaiting)) probe(handle);
    }
    while (ch->busy.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (destroyer_) destroyer_(ch);
    return true;
}

Channel* ChannelTable::next(int64_t& cursor) {
    std::shared_lock lk(lock_);
    for (int64_t i = cursor + 1; i < static_cast<int64_t>(slotsInUse_); ++i) {
        Channel* c = slots_[static_cast<size_t>(i)];
        if (c) {
            c->busy.fetch_add(1);
            cursor = i;
            return c;
        }
    }
    cursor = slotsInUse_;
    return nullptr;
}

}  // namespace tonal
