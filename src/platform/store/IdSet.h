#pragma once
// A set of object identifiers: the members of a to-many relationship and its unsaved
// additions and removals. An import gives each of hundreds of thousands of objects a few
// members (a track's album and the library's list) and a handful of objects tens of
// thousands, so the set is a plain list (one block, no node per member) that is scanned
// while short and gets an open-addressing index of positions once it is long. Members keep
// the order they were added in until one is erased: the last member then takes its place.
//
// Threads: none of its own; used under the owning context's lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/store/ObjectID.h"

namespace platform {

class IdSet {
public:
    using const_iterator = std::vector<ObjectID>::const_iterator;

    // Adds the identifier; false when it was a member already.
    bool insert(const ObjectID& id);
    // Removes the identifier: 1 when it was a member, else 0.
    std::size_t erase(const ObjectID& id);
    bool contains(const ObjectID& id) const { return find(id) != kNone; }
    std::size_t count(const ObjectID& id) const { return contains(id) ? 1 : 0; }
    void clear();
    void reserve(std::size_t n);

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

    // Up to this many members the list is scanned; past it the index is kept.
    static constexpr std::size_t kScanLimit = 16;

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // The position of the identifier in items_, or kNone.
    std::size_t find(const ObjectID& id) const;
    std::size_t home(const ObjectID& id) const;
    // The index slot that holds position `pos` (which must be indexed).
    std::size_t slotOf(std::size_t pos) const;
    void place(std::size_t pos);
    void unslot(std::size_t slot);
    void rebuild(std::size_t count);

    std::size_t slots() const { return index_ ? std::size_t{1} << (64 - shift_) : 0; }

    std::vector<ObjectID> items_;
    // None while the list is short; else a power-of-two table, at most half full, of
    // positions in items_ plus one (0 marks a free slot), probed linearly. Kept as a bare
    // array beside the shift that gives its size: every object holds a few sets.
    std::unique_ptr<std::uint32_t[]> index_;
    unsigned shift_ = 64;  // 64 - log2(slots())
};

}  // namespace platform
