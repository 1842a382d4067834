/*
 * Keeps an ordered list of items with a current index and works out what plays next and what
 * played before. Unshuffled, these are the neighbouring indices; once a random sequence exists,
 * its front is the next index and the front of the play history the previous one. Both sequences
 * store positions in orderedItems_, so they must be renumbered when positions shift. Moving on
 * goes through setCurrentIndex, which records the index left, while stepping back and drawing a
 * start track use _setCurrentIndex to stay out of the history. Observers follow two counters, plus
 * hand-sent notices for computed keys.
 */
#include "AudioPlayback/Playlists/MusicPlaylist.h"

#include <algorithm>
#include <cstdio>

namespace tonaric {

namespace {

void eraseAll(BasePlaylist::IndexSequence& seq, std::uint64_t index) {
    seq.erase(std::remove(seq.begin(), seq.end(), index), seq.end());
}

// Drops `index` and closes the gap it leaves: every index above it moves down by one.
void dropAndShift(BasePlaylist::IndexSequence& seq, std::uint64_t index) {
    // Erasing has to come first: after the shift, the old index + 1 would equal `index` and be
    // erased as well. Dropping 2 from (4, 2, 0, 3) gives (3, 0, 2).
    eraseAll(seq, index);
    for (auto& i : seq)
        if (i > index) --i;
}

}  // namespace

// A null generator selects the default one. The pointer is not owned, so a generator passed in
// must outlive this list and the lists filtered from it.
MusicPlaylist::MusicPlaylist(Item container, Items orderedItems, RandomGenerator* random)
    : container_(std::move(container)), orderedItems_(std::move(orderedItems)),
      random_gen_(random ? random : &defaultRandom()) {
    playlistSource_.set(container_);
}

MusicPlaylist::~MusicPlaylist() = default;

MusicPlaylist::MusicPtr MusicPlaylist::playlistFor(Item container, Items orderedItems, RandomGenerator* random) {
    return MusicPtr(new MusicPlaylist(std::move(container), std::move(orderedItems), random));
}

std::optional<std::string> MusicPlaylist::name() const {
    // Without a container the name is an empty string, not an absent value as in the base class.
    return container_ ? container_->nameValue() : std::string();
}

std::uint64_t MusicPlaylist::duration() {
    // Zero doubles as "not computed yet"; contentChanged resets to it. A list whose durations add
    // up to 0 is therefore summed again on each call.
    if (durationValue_ == 0) {
        std::uint64_t total = 0;
        for (const auto& item : orderedItems_) {
            if (!item) continue;
            std::int32_t d = item->durationValue();
            if (d > 0) total += static_cast<std::uint64_t>(d);
        }
        durationValue_ = total;
    }
    return durationValue_;
}

// Any result at or above count() means there is no next item, which callers must check. With three
// items and the current index at 2, repeat gives 0; without repeat the result is 3, which moveNext
// refuses.
std::uint64_t MusicPlaylist::nextIndex() const {
    if (randomSeq_) return randomSeq_->empty() ? kNoIndex : randomSeq_->front();
    const std::uint64_t cur = currentIndex();
    const std::uint64_t after = cur == kNoIndex ? kNoIndex : cur + 1;
    if (after >= count() && repeat()) return count() > 0 ? 0 : kNoIndex;
    return after;
}

std::uint64_t MusicPlaylist::prevIndex() const {
    if (randomSeq_) return (!playHistory_ || playHistory_->empty()) ? kNoIndex : playHistory_->front();
    const std::uint64_t cur = currentIndex();
    if (cur == 0 && repeat()) return count() > 0 ? count() - 1 : kNoIndex;
    return cur - 1;  // 0 wraps to kNoIndex: no previous item
}

// ---- position

void MusicPlaylist::setCurrentIndex(std::uint64_t index) {
    // Setting the same index again leaves history and version alone, so an item never enters the
    // history by being chosen while it is current.
    const std::uint64_t old = currentIndex();
    if (index == old) return;
    addIndexToHistory(old);
    _setCurrentIndex(index);
}

void MusicPlaylist::_setCurrentIndex(std::uint64_t index) {
    currentIndex_.set(index);
    bumpVersion();
}

void MusicPlaylist::addIndexToHistory(std::uint64_t index) {
    if (!playHistory_) playHistory_.emplace();
    // An index outside the list (no current item, or one past the end after a removal) has
    // nothing to go back to.
    if (index >= count()) return;
    // The history runs from newest to oldest and holds an index once: leaving 2 with history (0,
    // 2, 1) gives (2, 0, 1). The size cap keeps it no longer than the list.
    eraseAll(*playHistory_, index);
    playHistory_->insert(playHistory_->begin(), index);
    if (playHistory_->size() > count()) playHistory_->resize(count());
}

void MusicPlaylist::removeIndexFromRandomSeq(std::uint64_t index) {
    if (!randomSeq_) return;
    // Remembers the head before erasing, since losing the head is what changes the next item. The
    // sequence is not itself observable, so that change has to be announced by hand.
    const std::optional<std::uint64_t> first =
        randomSeq_->empty() ? std::nullopt : std::optional<std::uint64_t>(randomSeq_->front());
    eraseAll(*randomSeq_, index);
    // An exhausted round starts another one under repeat; without repeat the empty sequence stays
    // and means that nothing follows.
    if (randomSeq_->empty() && repeat()) initIterationSequence();
    if (first && *first == index) didChangeValueForKey("next");
}

bool MusicPlaylist::moveNext() {
    const std::uint64_t n = nextIndex();
    if (n >= count()) return false;
    // The index moves before it leaves the sequence. If that empties the round and repeat starts a
    // new one, initIterationSequence then sees the item just chosen as current and keeps it from
    // coming first again.
    setCurrentIndex(n);
    removeIndexFromRandomSeq(n);
    return true;
}

bool MusicPlaylist::movePrev() {
    const std::uint64_t p = prevIndex();
    if (p >= count()) return false;
    // While shuffled, p is the front of the history, so that entry is used up here. With current
    // 4, history (2, 0) and sequence (1, 3), the step makes 2 current and leaves history (0) and
    // sequence (4, 1, 3).
    if (playHistory_ && !playHistory_->empty()) {
        if (randomSeq_ && currentIndex() < count()) {
            // The item left plays next again; it must not also wait further down the sequence
            // (it may still be there when it was reached by index).
            eraseAll(*randomSeq_, currentIndex());
            randomSeq_->insert(randomSeq_->begin(), currentIndex());
        }
        playHistory_->erase(playHistory_->begin());
    }
    // Bypasses setCurrentIndex: recording the item just left would make the next step back return
    // to it.
    _setCurrentIndex(p);
    return true;
}

bool MusicPlaylist::moveTo(const Item& item) {
    if (!BasePlaylist::moveTo(item)) return false;
    // An item reached directly counts as played in this round, so it must not come up again from
    // the sequence.
    removeIndexFromRandomSeq(currentIndex());
    return true;
}

// ---- items

BasePlaylist::Item MusicPlaylist::itemAtIndexedSubscript(std::uint64_t index) const {
    return index < orderedItems_.size() ? orderedItems_[index] : nullptr;
}

BasePlaylist::Item MusicPlaylist::resolvedItemAtIndexedSubscript(std::uint64_t index) const {
    if (index >= orderedItems_.size()) return nullptr;
    // Works on the stored element, so a resolved symlink is replaced in the list itself and later
    // reads find the target. One that does not resolve stays and is tried again next time.
    Item& item = orderedItems_[index];
    if (item && item->type() == AudioEntityTypeSymlink) {
        if (Item target = item->resolvedIfSymlink()) item = target;
    }
    return item;
}

BasePlaylist::Items MusicPlaylist::itemsInRange(std::uint64_t location, std::uint64_t length) const {
    const std::uint64_t n = orderedItems_.size();
    if (location >= n) return {};
    // Compares against the room left instead of adding first, since location + length could
    // overflow. With five items, location 3 and length 10, the range ends at 5.
    const std::uint64_t end = length > n - location ? n : location + length;
    return Items(orderedItems_.begin() + static_cast<std::ptrdiff_t>(location),
                 orderedItems_.begin() + static_cast<std::ptrdiff_t>(end));
}

BasePlaylist::Items MusicPlaylist::allItemsInPlaybackOrder() const {
    if (random() && itemsInPlaybackOrder_) return *itemsInPlaybackOrder_;
    return orderedItems_;
}

void MusicPlaylist::contentChanged() {
    durationValue_ = 0;
    bumpOrderingVersion();
    bumpVersion();
    didChangeValueForKey("count");
}

void MusicPlaylist::append(const Items& items) {
    if (items.empty()) return;
    const bool wasEmpty = orderedItems_.empty();
    // Done while the list is still empty, so the index being left fails the range check in
    // addIndexToHistory and is not recorded.
    if (wasEmpty) setCurrentIndex(0);
    orderedItems_.insert(orderedItems_.end(), items.begin(), items.end());
    contentChanged();
    // Repeated now that the items are there: observers told of index 0 earlier found no item, and
    // a list already at 0 sent nothing.
    if (wasEmpty) didChangeValueForKey("currentIndex");
}

void MusicPlaylist::appendPlaylist(const Ptr& other) {
    auto music = std::dynamic_pointer_cast<MusicPlaylist>(other);
    if (!music) return;
    Items add;
    // Skips items already present as the same object. Duplicates within the other list are not
    // filtered, because the comparison is against this list before anything is added.
    for (const auto& item : music->orderedItems_)
        if (indexOfIdentical(orderedItems_, item) == kNoIndex) add.push_back(item);
    if (add.empty()) return;
    // A list mixed from two sources no longer stands for either, so its source is cleared.
    if (playlistSource() != music->playlistSource()) setPlaylistSource(nullptr);
    append(add);
}

void MusicPlaylist::insertItemsAfterCurrent(const Items& items) {
    if (items.empty()) return;
    if (orderedItems_.empty()) {
        append(items);
        return;
    }
    const std::uint64_t cur = currentIndex();
    // Insertion point: just behind the current item, or the end when there is none.
    const std::uint64_t a = cur >= count() ? count() : cur + 1;
    const std::uint64_t r = items.size();
    if (randomSeq_) {
        // Indices at or behind the insertion point move up by the number of new items before those
        // take their places. Inserting two items at 2 turns 3 into 5, and the new indices 2 and 3
        // go in random order to the front of the sequence, so they play before the rest of the
        // round.
        auto shift = [&](IndexSequence& seq) {
            for (auto& i : seq)
                if (i >= a) i += r;
        };
        shift(*randomSeq_);
        if (playHistory_) shift(*playHistory_);
        IndexSequence fresh;
        for (std::uint32_t k : randomIterationSequenceWithMax(static_cast<std::uint32_t>(r), *random_gen_))
            fresh.push_back(a + k);
        randomSeq_->insert(randomSeq_->begin(), fresh.begin(), fresh.end());
    }
    orderedItems_.insert(orderedItems_.begin() + static_cast<std::ptrdiff_t>(a), items.begin(), items.end());
    contentChanged();
    didChangeValueForKey("next");
}

void MusicPlaylist::insertPlaylistAfterCurrentItem(const Ptr& other) {
    auto music = std::dynamic_pointer_cast<MusicPlaylist>(other);
    if (!music) return;
    // A copy is needed because `other` may be this very list, whose items are removed below.
    Items copy = music->orderedItems_;
    const bool nextChanges = copy.empty() || next() != copy.front();
    const Item cur = current();
    if (cur) copy.erase(std::remove(copy.begin(), copy.end(), cur), copy.end());
    // Items already here are moved rather than doubled. With A B C D, current B and D B E to
    // insert, B drops out of the copy and D out of the list, giving A B D E C.
    for (const auto& item : copy) {
        std::uint64_t at = indexOfIdentical(orderedItems_, item);
        if (at != kNoIndex) removeItemAtIndex(at);
    }
    if (!copy.empty()) {
        if (playlistSource() != music->playlistSource()) setPlaylistSource(nullptr);
        insertItemsAfterCurrent(copy);
    }
    if (nextChanges) didChangeValueForKey("next");
}

void MusicPlaylist::removeItemAtIndex(std::uint64_t i) {
    if (i >= count()) return;
    // Moves on first, so playback continues with the real next item. When there is none the index
    // stays, and then points at the item that slides into the gap, or one past the end.
    if (i == currentIndex()) moveNext();
    const std::uint64_t cur = currentIndex();
    // The history is kept in every mode, so it is renumbered in every mode; otherwise it
    // would point past the list or at the wrong items.
    if (playHistory_) dropAndShift(*playHistory_, i);
    if (randomSeq_) dropAndShift(*randomSeq_, i);
    // Removing 1 with current 3 makes the current index 2. An index equal to count(), one past the
    // end, shifts too and so remains one past the end.
    const bool shiftCurrent = cur != kNoIndex && cur > i && cur <= count();
    orderedItems_.erase(orderedItems_.begin() + static_cast<std::ptrdiff_t>(i));
    // The index moves once the item is gone: whoever hears of it finds the same current item.
    if (shiftCurrent) currentIndex_.set(cur - 1);
    contentChanged();
    if (orderedItems_.empty()) setCurrentIndex(kNoIndex);
}

void MusicPlaylist::moveItemAtIndex(std::uint64_t from, std::uint64_t to) {
    // The move is done by position, so the current item is remembered as an object and found again
    // at the end.
    const Item remembered = current();
    if (randomSeq_) {
        if (!itemsInPlaybackOrder_ || from >= itemsInPlaybackOrder_->size() || to >= itemsInPlaybackOrder_->size())
            return;
        // While shuffled, both positions count in playback order and the list itself keeps its
        // order. The upcoming sequence is then rebuilt from what follows the current item: with
        // order A B C D and current B, moving 3 to 2 gives A B D C, so D plays next and then C.
        Items& order = *itemsInPlaybackOrder_;
        Item moving = order[from];
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(from));
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(to), moving);
        const std::uint64_t at = indexOfIdentical(order, remembered);
        if (at != kNoIndex && at + 1 < order.size()) {
            IndexSequence rebuilt;
            for (std::uint64_t k = at + 1; k < order.size(); ++k) {
                std::uint64_t listIndex = indexOfIdentical(orderedItems_, order[k]);
                if (listIndex != kNoIndex) rebuilt.push_back(listIndex);
            }
            randomSeq_ = std::move(rebuilt);
            didChangeValueForKey("next");
        } else if (at != kNoIndex && repeat()) {
            initIterationSequence();
        }
    } else {
        if (from >= count() || to >= count()) return;
        Item moving = orderedItems_[from];
        orderedItems_.erase(orderedItems_.begin() + static_cast<std::ptrdiff_t>(from));
        orderedItems_.insert(orderedItems_.begin() + static_cast<std::ptrdiff_t>(to), moving);
    }
    if (remembered && current() != remembered) moveTo(remembered);
    bumpOrderingVersion();
    bumpVersion();
}

BasePlaylist::Ptr MusicPlaylist::playlistByFilteringPlaylist(const ItemFilter& filter) {
    Items kept;
    // Null entries pass only when there is no filter, as the filter takes a reference.
    for (const auto& item : orderedItems_)
        if (!filter || (item && filter(*item))) kept.push_back(item);
    if (kept.empty()) return nullptr;
    return playlistFor(container_, std::move(kept), random_gen_);
}

void MusicPlaylist::prepareForSave() {
    for (auto& item : orderedItems_) {
        // Puts targets in place of symlinks in the list itself; links that do not resolve are
        // kept.
        if (item && item->type() == AudioEntityTypeSymlink) {
            if (Item target = item->resolvedIfSymlink()) item = target;
        }
    }
}

// ---- shuffle

void MusicPlaylist::setRandom(bool on) {
    // Shuffle asked for again while in force keeps the round: a new one would play again what
    // has played (a start track drawn just before among them).
    const bool inForce = on == random() && on == randomSeq_.has_value();
    // Must be set before the call below, which reads random() to decide between building a
    // sequence and dropping it.
    random_.set(on);
    if (count() > 2 && !inForce) initIterationSequence();
}

void MusicPlaylist::initIterationSequence() {
    if (!random() && randomSeq_) bumpOrderingVersion();
    // Tells a new round from shuffle being switched on, and has to be read before the reset wipes
    // the difference.
    const bool existed = randomSeq_.has_value();
    randomSeq_.reset();
    if (!random()) return;

    const auto n = static_cast<std::uint32_t>(count());
    IndexSequence seq;
    seq.reserve(n);
    for (std::uint32_t k : randomIterationSequenceWithMax(n, *random_gen_)) seq.push_back(k);
    randomSeq_ = std::move(seq);
    const std::uint64_t cur = currentIndex();
    // With current 2, a draw of (2, 0, 3, 1) becomes (1, 0, 3, 2).
    if (existed) {
        // A new round: the item that just played comes last rather than first.
        if (randomSeq_->size() > 1 && randomSeq_->front() == cur) std::swap(randomSeq_->front(), randomSeq_->back());
        setupAllItemsInPlaybackOrder();
    } else {
        // Shuffle just came on, so the current item opens the round. With current 2, a draw of (0,
        // 2, 3, 1) becomes (2, 0, 3, 1), and (0, 3, 1) remains upcoming. The playback order is
        // recorded before that removal because it needs the full sequence.
        auto it = std::find(randomSeq_->begin(), randomSeq_->end(), cur);
        if (it != randomSeq_->end()) {
            randomSeq_->erase(it);
            randomSeq_->insert(randomSeq_->begin(), cur);
        }
        setupAllItemsInPlaybackOrder();
        removeIndexFromRandomSeq(cur);
    }
    bumpOrderingVersion();
}

void MusicPlaylist::setupAllItemsInPlaybackOrder() {
    itemsInPlaybackOrder_.reset();
    // An order is kept only if the sequence names each list position exactly once. Otherwise it
    // stays absent, allItemsInPlaybackOrder falls back to list order and a shuffled
    // moveItemAtIndex does nothing.
    if (!randomSeq_ || randomSeq_->size() != orderedItems_.size()) return;
    std::vector<bool> seen(orderedItems_.size(), false);
    Items order;
    order.reserve(orderedItems_.size());
    for (std::uint64_t i : *randomSeq_) {
        if (i >= orderedItems_.size() || seen[i]) return;
        seen[i] = true;
        order.push_back(orderedItems_[i]);
    }
    itemsInPlaybackOrder_ = std::move(order);
}

void MusicPlaylist::selectRandomStartTrack() {
    if (!random() || count() <= 2) return;
    // A round drawn afresh: its first item, any of the list, becomes current, and the others
    // follow once each. The item current before has not played (a list about to start): it
    // stays among those to come, and out of the history.
    IndexSequence seq;
    seq.reserve(count());
    for (std::uint32_t k : randomIterationSequenceWithMax(static_cast<std::uint32_t>(count()), *random_gen_)) seq.push_back(k);
    randomSeq_ = std::move(seq);
    setupAllItemsInPlaybackOrder();
    // Taken out only after the playback order was recorded, so that order still includes the start
    // track.
    const std::uint64_t first = randomSeq_->front();
    randomSeq_->erase(randomSeq_->begin());
    if (playHistory_) eraseAll(*playHistory_, first);
    if (first != currentIndex()) _setCurrentIndex(first);
    bumpOrderingVersion();
    didChangeValueForKey("next");
}

BasePlaylist::IndexSequence MusicPlaylist::upcomingTrackIndexSequence() const {
    return randomSeq_.value_or(IndexSequence{});
}

BasePlaylist::IndexSequence MusicPlaylist::historicTrackIndexSequence() const {
    // The history is also kept unshuffled, but is reported only while a random sequence exists.
    return randomSeq_ ? playHistory_.value_or(IndexSequence{}) : IndexSequence{};
}

// Restores a saved shuffle state. The items must already be in the list, since indices are checked
// against count(). Without a playback order, or with both sequences empty, the shuffle state is
// cleared instead.
void MusicPlaylist::setRandom(bool on, const IndexSequence& upcoming, const IndexSequence& history,
                              const Items& playbackOrder) {
    random_.set(on);
    if (!playbackOrder.empty() && (!upcoming.empty() || !history.empty())) {
        // A saved state comes from a file: indices that do not point into the list are dropped.
        auto valid = [&](const IndexSequence& in) {
            // Repeats are dropped as well, keeping the first: with four items, (3, 9, 3, 1)
            // becomes (3, 1).
            IndexSequence out;
            for (std::uint64_t i : in)
                if (i < count() && std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
            return out;
        };
        randomSeq_ = valid(upcoming);
        playHistory_ = valid(history);
        itemsInPlaybackOrder_ = playbackOrder;
    } else {
        randomSeq_.reset();
        playHistory_.reset();
        itemsInPlaybackOrder_.reset();
    }
    didChangeValueForKey("next");
}

void MusicPlaylist::replaceOrderedItems(Items items) {
    orderedItems_ = std::move(items);
    // History entries past the new end are dropped: going from five items to three turns (4, 1, 3,
    // 0) into (1, 0).
    if (playHistory_) {
        const std::uint64_t n = count();
        playHistory_->erase(std::remove_if(playHistory_->begin(), playHistory_->end(),
                                           [n](std::uint64_t i) { return i >= n; }),
                            playHistory_->end());
    }
}

// ---- diagnostics

namespace {
std::string joinIndices(const std::optional<BasePlaylist::IndexSequence>& seq) {
    // An absent sequence prints as "(null)" and an empty one as "()", which tells shuffle off from
    // a round played out.
    if (!seq) return "(null)";
    std::string out = "(";
    for (std::size_t k = 0; k < seq->size(); ++k) out += (k ? ", " : "") + std::to_string((*seq)[k]);
    return out + ")";
}
}  // namespace

std::string MusicPlaylist::debugDescription() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "<%s %p>\n  src=", className(), static_cast<const void*>(this));
    std::string out = buf;
    Item src = playlistSource();
    out += src ? src->debugDescription() : "(null)";
    out += "\n  items[" + std::to_string(count()) + "] = (";
    const std::uint64_t cur = currentIndex(), nx = nextIndex(), pv = prevIndex();
    const std::uint64_t shown = std::min<std::uint64_t>(count(), 26);
    for (std::uint64_t i = 0; i < shown; ++i) {
        char mark = ' ';
        // Current wins over next, and next over previous; '-' marks an item that follows itself,
        // such as a single one on repeat. With two items on repeat the other one is both next and
        // previous and shows 'n'.
        if (i == cur && i == nx) mark = '-';
        else if (i == cur) mark = '*';
        else if (i == nx) mark = 'n';
        else if (i == pv) mark = 'p';
        // A local copy, so resolving a symlink for printing leaves the list unchanged.
        Item item = orderedItems_[i];
        if (item && item->type() == AudioEntityTypeSymlink)
            if (Item target = item->resolvedIfSymlink()) item = target;
        out += "\n    ";
        out += mark;
        out += ' ';
        out += item ? item->debugDescription() : "(null)";
        out += ',';
    }
    if (count() > shown) out += "\n    ... " + std::to_string(count() - shown) + " more items";
    out += "\n)\n";
    out += "NextIndex = " + std::to_string(nx) + ", PrevIndex = " + std::to_string(pv) +
           ", CurrIndex = " + std::to_string(cur) + "\n";
    out += "PlayHistory = " + joinIndices(playHistory_) + "\n";
    out += "RandomSeq   = " + joinIndices(randomSeq_) + "\n";
    return out;
}

}  // namespace tonaric
