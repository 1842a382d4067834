#include "platform/store/IdSet.h"

#include <bit>

namespace platform {
namespace {
// A set's first block holds a few members: most sets (an object's parents) never grow past it.
constexpr std::size_t kFirstCapacity = 4;
}  // namespace

std::size_t IdSet::home(const ObjectID& id) const {
    // Keys of one entity are consecutive: the multiplication spreads them over the table's
    // high bits, which the shift keeps.
    return static_cast<std::size_t>((static_cast<std::uint64_t>(id.hash()) * 0x9E3779B97F4A7C15ull) >> shift_);
}

std::size_t IdSet::find(const ObjectID& id) const {
    if (!index_) {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i] == id) return i;
        return kNone;
    }
    const std::size_t mask = slots() - 1;
    for (std::size_t h = home(id); index_[h]; h = (h + 1) & mask)
        if (items_[index_[h] - 1] == id) return index_[h] - 1;
    return kNone;
}

std::size_t IdSet::slotOf(std::size_t pos) const {
    const std::size_t mask = slots() - 1;
    std::size_t h = home(items_[pos]);
    while (index_[h] != pos + 1) h = (h + 1) & mask;
    return h;
}

void IdSet::place(std::size_t pos) {
    const std::size_t mask = slots() - 1;
    std::size_t h = home(items_[pos]);
    while (index_[h]) h = (h + 1) & mask;
    index_[h] = static_cast<std::uint32_t>(pos + 1);
}

void IdSet::unslot(std::size_t slot) {
    // Later entries of the same probe run move back into the gap, so that no lookup stops
    // at it before reaching them.
    const std::size_t mask = slots() - 1;
    std::size_t gap = slot;
    for (std::size_t j = (slot + 1) & mask; index_[j]; j = (j + 1) & mask) {
        const std::size_t k = home(items_[index_[j] - 1]);
        const bool reachable = gap <= j ? (gap < k && k <= j) : (gap < k || k <= j);
        if (reachable) continue;
        index_[gap] = index_[j];
        gap = j;
    }
    index_[gap] = 0;
}

void IdSet::rebuild(std::size_t count) {
    index_ = std::make_unique<std::uint32_t[]>(count);  // zeroed: every slot free
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(count));
    for (std::size_t pos = 0; pos < items_.size(); ++pos) place(pos);
}

bool IdSet::insert(const ObjectID& id) {
    if (find(id) != kNone) return false;
    if (items_.capacity() == 0) items_.reserve(kFirstCapacity);
    items_.push_back(id);
    if (index_) {
        if (items_.size() * 2 > slots()) rebuild(slots() * 2);
        else place(items_.size() - 1);
    } else if (items_.size() > kScanLimit) {
        rebuild(std::bit_ceil(items_.size() * 4));
    }
    return true;
}

std::size_t IdSet::erase(const ObjectID& id) {
    const std::size_t pos = find(id);
    if (pos == kNone) return 0;
    const std::size_t last = items_.size() - 1;
    if (index_) {
        unslot(slotOf(pos));
        if (pos != last) index_[slotOf(last)] = static_cast<std::uint32_t>(pos + 1);
    }
    if (pos != last) items_[pos] = std::move(items_[last]);
    items_.pop_back();
    if (index_ && items_.size() <= kScanLimit / 2) {
        index_.reset();
        shift_ = 64;
    }
    return 1;
}

void IdSet::clear() {
    items_.clear();
    index_.reset();
    shift_ = 64;
}

void IdSet::reserve(std::size_t n) {
    items_.reserve(n);
    if (n > kScanLimit && slots() < n * 2) rebuild(std::bit_ceil(n * 2));
}

}  // namespace platform
