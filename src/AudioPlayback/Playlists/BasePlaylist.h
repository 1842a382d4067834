#pragma once
// BasePlaylist: the play list every player holds. An ordered sequence of library items with a
// current position, shuffle and repeat flags and two change counters that observers compare
// with a remembered value. The base answers every hook as an empty list; MusicPlaylist is
// the concrete list.
//
// Observable keys: "repeat", "random", "currentIndex", "version", "orderingVersion",
// "playlistSource" (stored) and "count", "current", "next", "prev", "name" (computed).
//
// Threads: main thread only (created, changed and observed there); no locks of its own.
// Lists are always owned by a shared_ptr (playlistForSavingPlayQueue hands out itself).

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/objects/AudioEntity.h"
#include "platform/foundation/Observable.h"

namespace tonaric {

class BasePlaylist : public platform::Observable {
public:
    using Item = std::shared_ptr<AudioEntity>;
    using Items = std::vector<Item>;
    using Ptr = std::shared_ptr<BasePlaylist>;
    using IndexSequence = std::vector<std::uint64_t>;
    using ItemFilter = std::function<bool(const AudioEntity&)>;

    // The index that stands for "no current item"; never below any count.
    static constexpr std::uint64_t kNoIndex = std::numeric_limits<std::uint64_t>::max();

    static Ptr make() { return Ptr(new BasePlaylist()); }
    ~BasePlaylist() override;

    virtual const char* className() const { return "BasePlaylist"; }

    // ---- stored fields
    bool repeat() const { return repeat_(); }
    virtual void setRepeat(bool on) { repeat_.set(on); }
    bool random() const { return random_(); }
    virtual void setRandom(bool on) { random_.set(on); }
    std::uint64_t currentIndex() const { return currentIndex_(); }
    virtual void setCurrentIndex(std::uint64_t index) { currentIndex_.set(index); }
    std::uint64_t version() const { return version_(); }
    void setVersion(std::uint64_t v) { version_.set(v); }
    std::uint64_t orderingVersion() const { return orderingVersion_(); }
    void setOrderingVersion(std::uint64_t v) { orderingVersion_.set(v); }
    Item playlistSource() const { return playlistSource_(); }
    void setPlaylistSource(Item source) { playlistSource_.set(std::move(source)); }

    // ---- computed fields (the base is empty)
    virtual std::optional<std::string> name() const { return std::nullopt; }
    virtual std::uint64_t count() const { return 0; }
    virtual Item current() const { return nullptr; }
    virtual Item next() const { return nullptr; }
    virtual Item prev() const { return nullptr; }
    virtual std::uint64_t duration() { return 0; }
    virtual IndexSequence upcomingTrackIndexSequence() const { return {}; }
    virtual IndexSequence historicTrackIndexSequence() const { return {}; }

    // ---- hooks
    virtual Item itemAtIndexedSubscript(std::uint64_t index) const { return nullptr; }
    virtual bool moveNext() { return false; }
    virtual bool movePrev() { return false; }
    virtual void append(const Items& items) {}
    virtual void appendPlaylist(const Ptr& other) {}
    virtual void insertPlaylistAfterCurrentItem(const Ptr& other) {}
    // Nothing when no item passes; an absent filter passes every item.
    virtual Ptr playlistByFilteringPlaylist(const ItemFilter& filter) { return nullptr; }
    virtual Items itemsInRange(std::uint64_t location, std::uint64_t length) const { return {}; }
    virtual Items allItemsInPlaybackOrder() const { return {}; }
    virtual void removeItemAtIndex(std::uint64_t index) {}
    virtual void moveItemAtIndex(std::uint64_t from, std::uint64_t to) {}
    virtual void prepareForSave() {}
    virtual Ptr playlistForSavingPlayQueue();
    virtual void selectRandomStartTrack() {}
    virtual void setRandom(bool on, const IndexSequence& upcoming, const IndexSequence& history,
                           const Items& playbackOrder) {}

    // ---- written once
    // Makes the item current: the occurrence at or after the current position wins, then
    // the nearest one before it. NO when the item is absent or not in the list.
    virtual bool moveTo(const Item& item);
    // Makes an index current; while shuffled the index counts in playback order.
    bool moveToIndex(std::uint64_t index);
    Items allItems() const { return itemsInRange(0, count()); }

    virtual std::string debugDescription() const;

    // ---- observation
    std::any valueForKey(std::string_view key) const override;
    std::vector<std::string> keyPathsAffecting(std::string_view key) const override;

protected:
    BasePlaylist() = default;

    void bumpVersion() { version_.set(version_() + 1); }
    void bumpOrderingVersion() { orderingVersion_.set(orderingVersion_() + 1); }
    // First position of the identical object in `items`, kNoIndex when absent.
    static std::uint64_t indexOfIdentical(const Items& items, const Item& item);

    platform::Observed<bool> repeat_{this, "repeat", false};
    platform::Observed<bool> random_{this, "random", false};
    platform::Observed<std::uint64_t> currentIndex_{this, "currentIndex", 0};
    platform::Observed<std::uint64_t> version_{this, "version", 0};
    platform::Observed<std::uint64_t> orderingVersion_{this, "orderingVersion", 0};
    platform::Observed<Item> playlistSource_{this, "playlistSource", nullptr};
};

}  // namespace tonaric
