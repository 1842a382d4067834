#pragma once
// MusicPlaylist: the concrete play list. Items in list order plus the machinery of shuffle
// play: the indices still to play (next first), the history of indices left (most recent
// first) and a snapshot of the order in which the items play.
//
// Every shuffle draws from the list's random generator (the process default unless one is
// injected), so a seeded generator makes the order reproducible.
//
// Threads: main thread only; no locks.

#include <optional>

#include "AudioPlayback/Playlists/BasePlaylist.h"
#include "Categories/RandomSequence.h"

namespace tonaric {

class MusicPlaylist : public BasePlaylist {
public:
    using MusicPtr = std::shared_ptr<MusicPlaylist>;

    static MusicPtr playlistFor(Item container, Items orderedItems, RandomGenerator* random = nullptr);
    ~MusicPlaylist() override;

    const char* className() const override { return "MusicPlaylist"; }

    Item container() const { return container_; }
    RandomGenerator& randomGenerator() const { return *random_gen_; }
    void setRandomGenerator(RandomGenerator* random) { random_gen_ = random ? random : &defaultRandom(); }

    // ---- computed fields
    std::optional<std::string> name() const override;
    std::uint64_t count() const override { return orderedItems_.size(); }
    Item current() const override { return resolvedItemAtIndexedSubscript(currentIndex()); }
    Item next() const override { return resolvedItemAtIndexedSubscript(nextIndex()); }
    Item prev() const override { return resolvedItemAtIndexedSubscript(prevIndex()); }
    std::uint64_t duration() override;
    std::uint64_t nextIndex() const;
    std::uint64_t prevIndex() const;
    bool hasShuffleState() const { return randomSeq_.has_value(); }

    // ---- position
    // A different index puts the index left into the history and counts as a change.
    void setCurrentIndex(std::uint64_t index) override;
    void _setCurrentIndex(std::uint64_t index);
    bool moveNext() override;
    bool movePrev() override;
    bool moveTo(const Item& item) override;

    // ---- items
    Item itemAtIndexedSubscript(std::uint64_t index) const override;
    // The item, a symlink with a target replaced by that target (also in the list).
    Item resolvedItemAtIndexedSubscript(std::uint64_t index) const;
    Items itemsInRange(std::uint64_t location, std::uint64_t length) const override;
    Items allItemsInPlaybackOrder() const override;
    void append(const Items& items) override;
    void appendPlaylist(const Ptr& other) override;
    void insertItemsAfterCurrent(const Items& items);
    void insertPlaylistAfterCurrentItem(const Ptr& other) override;
    void removeItemAtIndex(std::uint64_t index) override;
    void moveItemAtIndex(std::uint64_t from, std::uint64_t to) override;
    Ptr playlistByFilteringPlaylist(const ItemFilter& filter) override;
    void prepareForSave() override;

    // ---- shuffle
    void setRandom(bool on) override;
    void selectRandomStartTrack() override;
    IndexSequence upcomingTrackIndexSequence() const override;
    IndexSequence historicTrackIndexSequence() const override;
    void setRandom(bool on, const IndexSequence& upcoming, const IndexSequence& history,
                   const Items& playbackOrder) override;
    // Every index seen in the history, most recent first, whether shuffled or not.
    IndexSequence playHistory() const { return playHistory_.value_or(IndexSequence{}); }

    std::string debugDescription() const override;

protected:
    MusicPlaylist(Item container, Items orderedItems, RandomGenerator* random);

    void addIndexToHistory(std::uint64_t index);
    void removeIndexFromRandomSeq(std::uint64_t index);
    void initIterationSequence();
    void setupAllItemsInPlaybackOrder();
    // Replaces the items without touching counters or shuffle state (the offline view's rebuild);
    // drops history entries that no longer point into the list.
    void replaceOrderedItems(Items items);
    void contentChanged();

    Item container_;
    mutable Items orderedItems_;  // symlinks are resolved in place on first access
    std::optional<IndexSequence> randomSeq_;
    std::optional<IndexSequence> playHistory_;
    std::optional<Items> itemsInPlaybackOrder_;
    std::uint64_t durationValue_ = 0;
    RandomGenerator* random_gen_;
};

}  // namespace tonaric
