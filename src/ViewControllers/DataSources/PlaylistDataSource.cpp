/*
 * Shows the tracks of one playlist, and plays and reorders them. performFetch resolves the tracks
 * into allItems_, derives presentedItems_ from it (fewer when offline), then draws the optional
 * random sequence and sets the footer. Row lookups go through that sequence to presentedItems_,
 * while moves and the collage work from allItems_. Changes to the observed playlist come back
 * through onPlaylistUpdated, which fetches again, so a move that writes new identifiers also ends
 * in a fetch.
 */
#include "ViewControllers/DataSources/PlaylistDataSource.h"

#include <algorithm>
#include <set>

#include "Application/UITweaks.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Categories/RandomSequence.h"
#include "platform/store/ManagedObjectContext.h"

namespace tonaric {

std::shared_ptr<PlaylistDataSource> PlaylistDataSource::dataSourceForAudioEntity(const AudioEntity::Ptr& playlist,
                                                                                 TableViewRef tableView,
                                                                                 DelegateRef delegate,
                                                                                 const MediaFilterState& filter) {
    return create<PlaylistDataSource>(playlist, std::move(tableView), std::move(delegate), filter);
}

PlaylistDataSource::PlaylistDataSource(const AudioEntity::Ptr& playlist, TableViewRef tableView, DelegateRef delegate,
                                       const MediaFilterState& filter)
    : BrowseViewControllerDataSource(playlist, std::move(tableView), std::move(delegate), filter) {
    setPresentedEntity(playlist);
}

// Subscribing needs a shared pointer to this object, which its constructor cannot supply yet, so
// the observers are set up here. They capture it weakly because the object itself holds the
// observation tokens; a strong capture could keep it alive through its own observers.
void PlaylistDataSource::didConstruct() {
    auto playlist = presentedEntity();
    if (!playlist) return;
    std::weak_ptr<PlaylistDataSource> weak = std::static_pointer_cast<PlaylistDataSource>(sharedDataSource());
    for (const char* key : {"fullyLoaded", "duration", "childIdsCSV"}) {
        observations_ += playlist->observe(key, platform::ObserveOptions::New, [weak](const platform::ObservedChange&) {
            if (auto self = weak.lock()) self->onPlaylistUpdated();
        });
    }
    const bool ownPicture = !playlist->coverArtValue().empty() || !playlist->coverArtUrlValue().empty();
    auto tweaks = UITweaks::sharedTweaks();
    // The collage is the default: only a picture of the playlist's own or the tweak turns it off,
    // and absent tweaks count as not disabled.
    if (!ownPicture && !(tweaks && tweaks->disableCollageHeaderImages())) setUseRandomCollageHeaderImage(true);
}

void PlaylistDataSource::onPlaylistUpdated() {
    // Fetching comes first because collageCandidates below reads the tracks it stores. Its answer
    // is not used: the delegate is told of the change even while the playlist is still loading.
    performFetch();
    // A playlist whose tracks came after the collage gave up waiting for them gets its
    // collage now.
    if (useRandomCollageHeaderImage() && !imageCollageBuilder()->collageImage() && activeImageLoadCount() == 0 &&
        !collageCandidates().empty())
        kickstartRandomHeaderImageGeneration();
    if (auto d = delegate(); d && d->implementsDidChangePresentedEntity())
        d->dataSourceDidChangePresentedEntity(*this, presentedEntity());
}

// Picks the first track for each distinct cover, in playlist order, skipping tracks without one:
// covers a, a, b give two picks. It reads allItems_, so the offline filter does not reduce the
// collage.
std::vector<AudioEntity::Ptr> PlaylistDataSource::collageCandidates() const {
    std::vector<AudioEntity::Ptr> picks;
    std::set<std::string> covers;
    for (const auto& track : allItems_)
        if (track && !track->coverArtValue().empty() && covers.insert(track->coverArtValue()).second) picks.push_back(track);
    return picks;
}

// One tile per distinct cover, at most ten: 3 covers give 3 tiles, 14 give 10.
std::size_t PlaylistDataSource::collageImageCount() const { return std::min<std::size_t>(collageCandidates().size(), 10); }

// ---- about the playlist

std::int32_t PlaylistDataSource::presentedEntityType() const {
    auto playlist = presentedEntity();
    return playlist ? playlist->entityTypeValue() : 0;
}

std::optional<std::string> PlaylistDataSource::title() const {
    auto playlist = presentedEntity();
    return playlist ? playlist->name() : std::nullopt;
}

std::uint64_t PlaylistDataSource::duration() const {
    auto playlist = presentedEntity();
    // A negative stored duration becomes 0; cast directly to unsigned it would turn into a huge
    // number. childCount clamps in the same way.
    return playlist ? static_cast<std::uint64_t>(std::max(0, playlist->durationValue())) : 0;
}

std::size_t PlaylistDataSource::childCount() const {
    auto playlist = presentedEntity();
    return playlist ? static_cast<std::size_t>(std::max(0, playlist->childCountValue())) : 0;
}

// ---- fetching

bool PlaylistDataSource::performFetch(platform::Error*) {
    if (auto d = delegate()) d->dataSourceWillBeginSearch(*this);
    auto playlist = presentedEntity();
    // Not loaded yet: the observation of `fullyLoaded` fetches again when the load ends.
    if (!playlist || !playlist->fullyLoadedValue()) return false;
    auto list = PlaylistFactory::playlistForAudioEntity(playlist);
    allItems_ = list ? list->allItems() : AudioEntity::List{};
    // allItems_ keeps the full playlist and only the copy is filtered, because the identifiers
    // written after a move are taken from allItems_.
    presentedItems_ = allItems_;
    if (offlineMode())
        std::erase_if(presentedItems_, [](const AudioEntity::Ptr& t) { return !t || t->offlineAvailabilityCountValue() == 0; });
    // The sequence is sized from presentedItems_, so it has to be drawn after the offline filter.
    // The footer likewise depends on the filtered list.
    initIterationSequence();
    configurePlaylistFooterMessage();
    setDidPerformFetch(true);
    if (auto d = delegate()) d->dataSourceDidFinishSearch(*this);
    return true;
}

void PlaylistDataSource::initIterationSequence() {
    // Dropping the old sequence first means a list that is no longer shuffled returns to playlist
    // order. setShuffle alone changes no rows; they follow it at the next call of this method.
    randomSeq_.reset();
    auto playlist = presentedEntity();
    if (!shuffle_ && !(playlist && playlist->shouldRandomizeChildOrder())) return;
    randomSeq_ = randomIterationSequenceWithMax(static_cast<std::uint32_t>(presentedItems_.size()));
}

void PlaylistDataSource::configurePlaylistFooterMessage() {
    // Passing no value clears a message left from an earlier fetch that found no tracks.
    setTableFooterMessage(presentedItems_.empty() ? noDataTableFooterMessage() : std::nullopt);
}

// ---- rows

int PlaylistDataSource::numberOfRowsInSection(int section) const {
    return section == 0 ? static_cast<int>(presentedItems_.size()) : 0;
}

BrowseObject PlaylistDataSource::objectAtIndexPath(const IndexPath& indexPath) const {
    if (indexPath.section != 0 || indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= presentedItems_.size())
        return {};
    std::size_t position = static_cast<std::size_t>(indexPath.row);
    // The sequence maps a row to a position in presentedItems_: with {2, 0, 1}, row 0 shows the
    // third track. A row beyond the sequence keeps its own position, and the result is checked
    // again before use.
    if (randomSeq_ && position < randomSeq_->size()) position = (*randomSeq_)[position];
    if (position >= presentedItems_.size()) return {};
    return presentedItems_[position];
}

std::vector<BrowseObject> PlaylistDataSource::allItemsInSection(int section) const {
    if (section != 0) return {};
    return {presentedItems_.begin(), presentedItems_.end()};
}

std::vector<IndexPath> PlaylistDataSource::indexPathsOfObjectsReferencingAudioEntity(const AudioEntity::Ptr& entity) const {
    std::vector<IndexPath> paths;
    // An entity without an identifier matches nothing; otherwise two absent identifiers would
    // compare equal. A track that occurs twice in the playlist yields two paths.
    if (!entity || !entity->providerId()) return paths;
    for (std::size_t i = 0; i < presentedItems_.size(); ++i)
        if (presentedItems_[i] && presentedItems_[i]->providerId() == entity->providerId())
            paths.push_back({0, static_cast<int>(i)});
    return paths;
}

// ---- playback and reordering

BasePlaylist::Ptr PlaylistDataSource::playlistForItemsAtIndexPath(const IndexPath& indexPath, std::int64_t count) {
    // In playlist order the factory gets the whole shown list with a start row and a count. With a
    // random sequence the tracks are first collected in row order and passed with start 0: for {2,
    // 0, 1}, row 1 and count 5 pick positions 0 and 1, so n is 2.
    if (!randomSeq_) return PlaylistFactory::playlistForAudioEntity(presentedEntity(), presentedItems_, indexPath.row, count);
    AudioEntity::List picked;
    for (std::int64_t row = indexPath.row;
         row < static_cast<std::int64_t>(randomSeq_->size()) && static_cast<std::int64_t>(picked.size()) < count; ++row) {
        if (auto entity = entityOf(objectAtIndexPath({0, static_cast<int>(row)}))) picked.push_back(entity);
    }
    const auto n = static_cast<std::int64_t>(picked.size());
    return PlaylistFactory::playlistForAudioEntity(presentedEntity(), picked, 0, n);
}

bool PlaylistDataSource::moveRowAtIndexPath(const IndexPath& from, const IndexPath& to) {
    // Offline the list may show only part of the playlist: a move there would lose the rest.
    if (offlineMode()) return false;
    auto playlist = presentedEntity();
    const auto source = static_cast<std::size_t>(from.row), destination = static_cast<std::size_t>(to.row);
    // Both rows must lie inside the list. After the erase below one item fewer remains, so the
    // largest destination is exactly the end, which insert accepts.
    if (!playlist || from.row < 0 || to.row < 0 || source >= allItems_.size() || destination >= allItems_.size()) return false;
    auto items = allItems_;
    auto moved = items[source];
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(source));
    // The destination counts positions after the removal: moving row 0 of a, b, c to row 2 leaves
    // b, c and then gives b, c, a.
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(destination), moved);
    allItems_ = items;
    presentedItems_ = std::move(items);
    // Both lists already hold the new order here, so the table finds matching data when it applies
    // the delete and insert as one batch.
    if (auto table = tableView()) {
        table->beginUpdates();
        table->deleteRows({from}, platform::ui::TableRowAnimation::Fade);
        table->insertRows({to}, platform::ui::TableRowAnimation::Fade);
        table->endUpdates();
    }
    // The text is finished before it is set on the playlist, since the fetch that follows replaces
    // the list being read here. The example above writes the identifiers of b, c and a, separated
    // by commas.
    std::string csv;
    for (const auto& track : allItems_) {
        if (!csv.empty()) csv += ',';
        csv += track->providerId().value_or("");
    }
    // The observation of the identifiers refetches the list and refreshes the header.
    playlist->setChildIdsCSV(csv);
    playlist->playlist_markSyncNeeded();
    // Saving comes last so that the new order and the sync mark are stored together.
    if (auto context = playlist->managedObjectContext()) context->save();
    return true;
}

}  // namespace tonaric
