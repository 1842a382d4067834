#pragma once
// Server id -> object identifier, held compactly. The repository keeps one entry for every
// song, album, folder, artist and genre of the library for as long as it runs: a node of a
// hash map holding the id's string and a shared identifier took about 136 bytes an entry (40 MB
// for a folder of 300 000 songs), where this table takes 14 bytes a slot, at a load between a
// half and three quarters, and the id's text with a byte or two of its length. Identifiers come
// back as permanent ones of the entity they were stored with; only permanent identifiers are
// stored.
//
// Threads: a value type; ProviderIdMap guards the one it shares.

#include "platform/store/ObjectID.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonaric {

class ProviderIdTable {
public:
    std::optional<platform::ObjectID> find(std::string_view id) const;
    bool contains(std::string_view id) const { return slotOf(id) != kNone; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    void insertOrAssign(std::string_view id, const platform::ObjectID& object);
    bool erase(std::string_view id);

    // Every entry, in no particular order.
    template <typename F>
    void forEach(F&& f) const {
        for (std::size_t i = 0; i < kinds_.size(); ++i)
            if (kinds_[i] >= kFirstEntity) f(idAt(i), objectAt(i));
    }

    // The bytes the table holds (slots and texts), for measures.
    std::size_t heldBytes() const;

private:
    static constexpr std::uint8_t kEmpty = 0, kErased = 1, kFirstEntity = 2;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    std::size_t slotOf(std::string_view id) const;
    // The slot a search for the id starts at, and the byte of its hash a slot keeps to skip the
    // others' texts.
    std::size_t home(std::size_t hash) const;
    static std::uint8_t tagOf(std::size_t hash) { return static_cast<std::uint8_t>(hash); }
    std::string_view idAt(std::size_t slot) const;
    platform::ObjectID objectAt(std::size_t slot) const;
    std::uint8_t kindOf(const platform::EntityDescription* entity);
    // Rebuilt with `slots` slots; the texts of erased entries are dropped.
    void rebuild(std::size_t slots);
    void place(std::string_view id, std::size_t hash, std::uint8_t kind, std::int64_t key);

    // A slot is its kind, its id's hash tag, its object's key and where its id's text starts;
    // apart, so that a slot takes 14 bytes rather than an aligned 24.
    std::vector<std::uint8_t> kinds_;  // kEmpty, kErased, or kFirstEntity + an index in entities_
    std::vector<std::uint8_t> tags_;
    std::vector<std::int64_t> keys_;
    std::vector<std::uint32_t> at_;    // in text_: the id's length (a variable-length number), then the id
    std::vector<const platform::EntityDescription*> entities_;
    std::string text_;
    std::size_t count_ = 0;     // entries
    std::size_t erased_ = 0;    // slots marked kErased
    std::size_t liveText_ = 0;  // bytes of text_ that entries use
};

}  // namespace tonaric
