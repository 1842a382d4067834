/*
 * Shows the offline-playable part of a full play list and keeps both lists in step. Creation and
 * reordering run the rebuild, which refills the inherited items and the index mapping from the
 * underlying playback order; entry k of the mapping describes item k, so the two must change
 * together. Steps run in the base class first and then move the underlying list to the same item.
 * Appends and removals patch the mapping in place instead of rebuilding it.
 */
#include "AudioPlayback/Playlists/OfflinePlaylistAdapter.h"

#include <cstdio>

namespace tonaric {

namespace {
MusicPlaylist* asMusic(const BasePlaylist::Ptr& p) { return dynamic_cast<MusicPlaylist*>(p.get()); }
}  // namespace

OfflinePlaylistAdapter::OfflinePlaylistAdapter(const Ptr& underlying)
    : MusicPlaylist(asMusic(underlying) ? asMusic(underlying)->container() : nullptr, {},
                    asMusic(underlying) ? &asMusic(underlying)->randomGenerator() : nullptr),
      underlying_(underlying) {}

OfflinePlaylistAdapter::~OfflinePlaylistAdapter() = default;

OfflinePlaylistAdapter::AdapterPtr OfflinePlaylistAdapter::offlinePlaylistForPlaylist(const Ptr& underlying,
                                                                                  const Item& playing) {
    if (!underlying) return nullptr;
    AdapterPtr adapter(new OfflinePlaylistAdapter(underlying));
    // Must be set before the rebuild, because playsOffline compares each item with it.
    adapter->playing_ = playing;
    adapter->setRepeat(underlying->repeat());
    // Set while still empty, so no shuffle sequence is built: the adapter's own order already
    // is the underlying playback order.
    adapter->setRandom(underlying->random());
    adapter->rebuildOfflineOnlineMapping();
    adapter->moveTo(underlying->current());
    return adapter;
}

void OfflinePlaylistAdapter::rebuildOfflineOnlineMapping() {
    Items items;
    IndexSequence mapping;
    std::uint64_t position = 0;
    for (const auto& item : underlying_->allItemsInPlaybackOrder()) {
        if (playsOffline(item)) {
            items.push_back(item);
            mapping.push_back(position);
        }
        // Counts skipped items too: from A, B, C, D with only B and D cached, the items become B,
        // D and the mapping 1, 3.
        ++position;
    }
    replaceOrderedItems(std::move(items));
    indexMapping_ = std::move(mapping);
}

std::string OfflinePlaylistAdapter::debugDescription() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "<OfflinePlaylistAdapter %p: underlyingPlaylist=", static_cast<const void*>(this));
    return std::string(buf) + underlying_->debugDescription() + " >";
}

bool OfflinePlaylistAdapter::moveNext() {
    bool moved = MusicPlaylist::moveNext();
    // Synced by item, because the indices of the two lists differ once an item is left out; a step
    // that fails leaves the underlying list where it was.
    if (moved) underlying_->moveTo(current());
    return moved;
}

bool OfflinePlaylistAdapter::movePrev() {
    bool moved = MusicPlaylist::movePrev();
    if (moved) underlying_->moveTo(current());
    return moved;
}

void OfflinePlaylistAdapter::selectRandomStartTrack() {
    MusicPlaylist::selectRandomStartTrack();
    if (auto item = current()) underlying_->moveTo(item);
}

std::uint64_t OfflinePlaylistAdapter::underlyingListIndex(std::uint64_t position, const Item& item) const {
    if (underlying_->itemAtIndexedSubscript(position) == item) return position;
    return indexOfIdentical(underlying_->allItems(), item);
}

void OfflinePlaylistAdapter::append(const Items& items) {
    // New items take the positions after the current playback order.
    const std::uint64_t base = underlying_->allItemsInPlaybackOrder().size();
    Items cached;
    for (std::uint64_t i = 0; i < items.size(); ++i) {
        if (playsOffline(items[i])) {
            cached.push_back(items[i]);
            // With a base of 4 and two new items of which only the second is cached, the mapping
            // gains 5. The base has to be read before the underlying list grows.
            indexMapping_.push_back(base + i);
        }
    }
    MusicPlaylist::append(cached);
    underlying_->append(items);
    sanityCheck();
}

void OfflinePlaylistAdapter::removeItemAtIndex(std::uint64_t k) {
    if (k >= count() || k >= indexMapping_.size()) return;
    // Item and position are copied first, since the removal below changes what index k refers to.
    const Item item = itemAtIndexedSubscript(k);
    const std::uint64_t position = indexMapping_[k];
    MusicPlaylist::removeItemAtIndex(k);

    const std::uint64_t orderBefore = underlying_->allItemsInPlaybackOrder().size();
    const std::uint64_t listIndex = underlyingListIndex(position, item);
    if (listIndex != kNoIndex) underlying_->removeItemAtIndex(listIndex);
    // A shuffled list keeps its playback snapshot when an item goes; the positions after the
    // removed one move only when the playback order really became shorter.
    const bool orderShrank = underlying_->allItemsInPlaybackOrder().size() < orderBefore;

    indexMapping_.erase(indexMapping_.begin() + static_cast<std::ptrdiff_t>(k));
    // Mapping entries ascend, so those from k on lay behind the removed one: 1, 3, 4 with k = 0
    // becomes 2, 3 if the order shrank and 3, 4 if not.
    if (orderShrank)
        for (std::uint64_t j = k; j < indexMapping_.size(); ++j) --indexMapping_[j];
    sanityCheck();
}

void OfflinePlaylistAdapter::moveItemAtIndex(std::uint64_t a, std::uint64_t b) {
    sanityCheck();
    if (a >= indexMapping_.size() || b >= indexMapping_.size()) return;
    underlying_->moveItemAtIndex(indexMapping_[a], indexMapping_[b]);
    rebuildOfflineOnlineMapping();
    moveTo(underlying_->current());
    // The rebuild leaves the counters alone, so the new order has to be announced here.
    bumpOrderingVersion();
    sanityCheck();
}

BasePlaylist::Ptr OfflinePlaylistAdapter::playlistByFilteringPlaylist(const ItemFilter& filter) {
    // Filters the full list, so uncached tracks, absent from the adapter's own items, can match as
    // well.
    return underlying_->playlistByFilteringPlaylist(filter);
}

void OfflinePlaylistAdapter::prepareForSave() {
    MusicPlaylist::prepareForSave();
    underlying_->prepareForSave();
}

}  // namespace tonaric
