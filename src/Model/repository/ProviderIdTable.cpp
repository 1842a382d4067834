#include "Model/repository/ProviderIdTable.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace tonaric {

namespace {

// The table grows by half when three quarters of its slots are used (entries and erased ones
// alike), so its load stays between a half and three quarters.
constexpr std::size_t kFirstSlots = 16;
bool overLoaded(std::size_t used, std::size_t slots) { return used * 4 > slots * 3; }

std::size_t hashOf(std::string_view id) { return std::hash<std::string_view>()(id); }

std::size_t lengthBytes(std::size_t length) {
    std::size_t n = 1;
    while (length >= 0x80) {
        length >>= 7;
        ++n;
    }
    return n;
}

}  // namespace

std::size_t ProviderIdTable::home(std::size_t hash) const {
    // The hash's high bits scaled to the slot count: any count works, not only powers of two.
    const unsigned __int128 wide = static_cast<unsigned __int128>(hash) * kinds_.size();
    return static_cast<std::size_t>(wide >> 64);
}

std::string_view ProviderIdTable::idAt(std::size_t slot) const {
    const char* p = text_.data() + at_[slot];
    std::size_t length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        length |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if (byte < 0x80) break;
    }
    return {p, length};
}

std::size_t ProviderIdTable::slotOf(std::string_view id) const {
    const std::size_t slots = kinds_.size();
    if (slots == 0) return kNone;
    const std::size_t hash = hashOf(id);
    const std::uint8_t tag = tagOf(hash);
    for (std::size_t i = home(hash);; i = i + 1 == slots ? 0 : i + 1) {
        const std::uint8_t kind = kinds_[i];
        if (kind == kEmpty) return kNone;
        if (kind >= kFirstEntity && tags_[i] == tag && idAt(i) == id) return i;
    }
}

platform::ObjectID ProviderIdTable::objectAt(std::size_t slot) const {
    return platform::ObjectID(entities_[kinds_[slot] - kFirstEntity], keys_[slot], false);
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

void ProviderIdTable::place(std::string_view id, std::size_t hash, std::uint8_t kind, std::int64_t key) {
    const std::size_t bytes = lengthBytes(id.size()) + id.size();
    if (text_.size() + bytes > UINT32_MAX) throw std::length_error("ProviderIdTable: ids too long");
    const std::size_t slots = kinds_.size();
    std::size_t i = home(hash);
    while (kinds_[i] >= kFirstEntity) i = i + 1 == slots ? 0 : i + 1;
    if (kinds_[i] == kErased) --erased_;
    kinds_[i] = kind;
    tags_[i] = tagOf(hash);
    keys_[i] = key;
    at_[i] = static_cast<std::uint32_t>(text_.size());
    // Grown by half, not doubled: the texts of a large library are its largest part.
    if (text_.size() + bytes > text_.capacity())
        text_.reserve(std::max(text_.size() + bytes, text_.capacity() + text_.capacity() / 2));
    for (std::size_t length = id.size();; length >>= 7) {
        if (length < 0x80) {
            text_ += static_cast<char>(length);
            break;
        }
        text_ += static_cast<char>((length & 0x7f) | 0x80);
    }
    text_.append(id);
    liveText_ += bytes;
    ++count_;
}

void ProviderIdTable::rebuild(std::size_t slots) {
    ProviderIdTable next;
    next.entities_ = entities_;
    next.kinds_.assign(slots, kEmpty);
    next.tags_.resize(slots);
    next.keys_.resize(slots);
    next.at_.resize(slots);
    next.text_.reserve(liveText_ + liveText_ / 4);
    for (std::size_t i = 0; i < kinds_.size(); ++i)
        if (kinds_[i] >= kFirstEntity) {
            const std::string_view id = idAt(i);
            next.place(id, hashOf(id), kinds_[i], keys_[i]);
        }
    *this = std::move(next);
}

void ProviderIdTable::insertOrAssign(std::string_view id, const platform::ObjectID& object) {
    const std::uint8_t kind = kindOf(object.entity());
    if (const std::size_t slot = slotOf(id); slot != kNone) {
        keys_[slot] = object.key();
        kinds_[slot] = kind;
        return;
    }
    // Erased slots count as used: they lengthen the probes as entries do. The texts of erased
    // entries go at a rebuild, once they hold as much as the live ones.
    const std::size_t slots = kinds_.size();
    if (slots == 0) {
        rebuild(kFirstSlots);
    } else if (overLoaded(count_ + erased_ + 1, slots)) {
        // Grown once the entries fill half the slots; below that the erased slots made the
        // load, and a rebuild at the same size clears them.
        rebuild(2 * (count_ + 1) > slots ? slots + slots / 2 : slots);
    } else if (text_.size() - liveText_ > liveText_ + 64 * 1024) {
        rebuild(slots);
    }
    place(id, hashOf(id), kind, object.key());
}

bool ProviderIdTable::erase(std::string_view id) {
    const std::size_t slot = slotOf(id);
    if (slot == kNone) return false;
    liveText_ -= lengthBytes(id.size()) + id.size();
    kinds_[slot] = kErased;
    --count_;
    ++erased_;
    return true;
}

std::size_t ProviderIdTable::heldBytes() const {
    return kinds_.capacity() + tags_.capacity() + keys_.capacity() * sizeof(std::int64_t) +
           at_.capacity() * sizeof(std::uint32_t) + text_.capacity() + entities_.capacity() * sizeof(entities_[0]);
}

}  // namespace tonaric
