#include "Model/repository/ProviderIdTable.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace tonaric {

namespace {

std::size_t hashOf(std::string_view id) { return std::hash<std::string_view>()(id); }

// Slots for `entries` entries at a load of at most 7 in 10, a power of two.
std::size_t slotsFor(std::size_t entries) {
    std::size_t slots = 16;
    while (slots * 7 < entries * 10) slots *= 2;
    return slots;
}

}  // namespace

std::size_t ProviderIdTable::slotOf(std::string_view id) const {
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hashOf(id) & mask;; i = (i + 1) & mask) {
        const std::uint8_t kind = kinds_[i];
        if (kind == kEmpty) return kNone;
        if (kind >= kFirstEntity && slots_[i].length == id.size() && idAt(i) == id) return i;
    }
}

platform::ObjectID ProviderIdTable::objectAt(std::size_t slot) const {
    return platform::ObjectID(entities_[kinds_[slot] - kFirstEntity], slots_[slot].key, false);
}

std::optional<platform::ObjectID> ProviderIdTable::find(std::string_view id) const {
    const std::size_t slot = slotOf(id);
    if (slot == kNone) return std::nullopt;
    return objectAt(slot);
}

std::uint8_t ProviderIdTable::kindOf(const platform::EntityDescription* entity) {
    auto it = std::find(entities_.begin(), entities_.end(), entity);
    if (it != entities_.end()) return static_cast<std::uint8_t>(kFirstEntity + (it - entities_.begin()));
    if (entities_.size() + kFirstEntity > 0xff) throw std::length_error("ProviderIdTable: too many entities");
    entities_.push_back(entity);
    return static_cast<std::uint8_t>(kFirstEntity + entities_.size() - 1);
}

void ProviderIdTable::place(std::string_view id, std::uint8_t kind, std::int64_t key) {
    if (text_.size() + id.size() > UINT32_MAX) throw std::length_error("ProviderIdTable: ids too long");
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hashOf(id) & mask;
    while (kinds_[i] >= kFirstEntity) i = (i + 1) & mask;
    if (kinds_[i] == kErased) --erased_;
    slots_[i] = Slot{key, static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(id.size())};
    kinds_[i] = kind;
    text_.append(id);
    liveText_ += id.size();
    ++count_;
}

void ProviderIdTable::rebuild(std::size_t entries) {
    ProviderIdTable next;
    next.entities_ = entities_;
    next.slots_.resize(slotsFor(entries));
    next.kinds_.assign(next.slots_.size(), kEmpty);
    std::size_t textBytes = 0;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (kinds_[i] >= kFirstEntity) textBytes += slots_[i].length;
    next.text_.reserve(textBytes + textBytes / 2);
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (kinds_[i] >= kFirstEntity) next.place(idAt(i), kinds_[i], slots_[i].key);
    *this = std::move(next);
}

void ProviderIdTable::insertOrAssign(std::string_view id, const platform::ObjectID& object) {
    const std::uint8_t kind = kindOf(object.entity());
    if (const std::size_t slot = slotOf(id); slot != kNone) {
        slots_[slot].key = object.key();
        kinds_[slot] = kind;
        return;
    }
    // Erased slots count as used: they lengthen the probes as entries do. The texts of erased
    // entries go at a rebuild, when they have come to hold as much as the live ones.
    if (slots_.empty() || (count_ + erased_ + 1) * 10 > slots_.size() * 7 ||
        text_.size() - liveText_ > liveText_ + 64 * 1024)
        rebuild(count_ + 1);
    place(id, kind, object.key());
}

bool ProviderIdTable::erase(std::string_view id) {
    const std::size_t slot = slotOf(id);
    if (slot == kNone) return false;
    kinds_[slot] = kErased;
    liveText_ -= slots_[slot].length;
    --count_;
    ++erased_;
    return true;
}

std::size_t ProviderIdTable::heldBytes() const {
    return slots_.capacity() * sizeof(Slot) + kinds_.capacity() + text_.capacity() +
           entities_.capacity() * sizeof(entities_[0]);
}

}  // namespace tonaric
