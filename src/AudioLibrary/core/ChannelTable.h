#pragma once
// The process-wide channel table: slots with holes, an index sorted by handle, one shared lock.
// A caller holds a channel through ChannelRef (the busy count); removal waits for every holder
// to leave before the record is destroyed, so a handle never reaches a freed record.

#include "AudioLibrary/core/Channel.h"

#include <shared_mutex>

namespace tonal {

class ChannelTable {
public:
    static ChannelTable& instance();

    // Raises the channel's busy count; nullptr for a handle that is no live channel.
    Channel* acquire(uint32_t handle);
    static void release(Channel* ch);
    uint32_t insert(Channel* ch);  // takes ownership; returns the handle given to it
    // Removes the channel and destroys it once nobody holds it (see Channel::kDoomed for the
    // case of a free from inside the channel's own processing). False when not in the table.
    bool removeAndDestroy(uint32_t handle);
    // Next live channel after the cursor's slot (cursor starts at -1), with its busy count raised.
    Channel* next(int64_t& cursor);
    uint32_t count() const;
    bool contains(uint32_t handle);
    std::shared_mutex& lock() { return lock_; }

    using Destroyer = void (*)(Channel*);
    void setDestroyer(Destroyer d) { destroyer_ = d; }
    Destroyer destroyer() const { return destroyer_; }

private:
    bool findLocked(uint32_t handle, uint32_t& slot, size_t& indexPos) const;
    mutable std::shared_mutex lock_;
    std::vector<Channel*> slots_;
    uint32_t slotsInUse_ = 0;
    std::vector<std::pair<uint32_t, uint32_t>> index_;
    Destroyer destroyer_ = nullptr;
};

// RAII holder of a channel's busy count.
class ChannelRef {
public:
    ChannelRef() = default;
    explicit ChannelRef(uint32_t handle) : ch_(ChannelTable::instance().acquire(handle)) {}
    explicit ChannelRef(Channel* held) : ch_(held) {}
    ~ChannelRef() { reset(); }
    ChannelRef(ChannelRef&& o) noexcept : ch_(o.ch_) { o.ch_ = nullptr; }
    ChannelRef& operator=(ChannelRef&& o) noexcept {
        if (this != &o) {
            reset();
            ch_ = o.ch_;
            o.ch_ = nullptr;
        }
        return *this;
    }
    ChannelRef(const ChannelRef&) = delete;
    ChannelRef& operator=(const ChannelRef&) = delete;
    void reset() {
        if (ch_) ChannelTable::release(ch_);
        ch_ = nullptr;
    }
    Channel* get() const { return ch_; }
    Channel* operator->() const { return ch_; }
    Channel& operator*() const { return *ch_; }
    explicit operator bool() const { return ch_ != nullptr; }

private:
    Channel* ch_ = nullptr;
};

}  // namespace tonal
