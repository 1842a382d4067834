/*
 * Mirrors the play list of the active player into a vector of rows. Observations set up in
 * didConstruct drive two handlers: one looks up the play list again, and both end in a comparison
 * that replaces count, duration and items together, then raises the content generation and tells
 * the delegate. Questions about rows are answered from this copy, so they stay consistent between
 * two notifications. A move goes the other way, into the play list, and comes back as a change of
 * the rows through the observations.
 */
#include "ViewControllers/DataSources/BrowseInorderPlayQueueDataSource.h"

#include "Application/ApplicationState.h"
#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "ViewControllers/DataSources/DataSourceClass.h"

namespace tonaric {

std::shared_ptr<BrowseInorderPlayQueueDataSource> BrowseInorderPlayQueueDataSource::dataSourceForPlayQueue(
    std::weak_ptr<ApplicationState> state, TableViewRef tableView, DelegateRef delegate) {
    return create<BrowseInorderPlayQueueDataSource>(std::move(state), std::move(tableView), std::move(delegate));
}

BrowseInorderPlayQueueDataSource::BrowseInorderPlayQueueDataSource(std::weak_ptr<ApplicationState> state,
                                                                   TableViewRef tableView, DelegateRef delegate)
    : BrowseViewControllerDataSource(std::move(tableView), std::move(delegate), MediaFilterState()), state_(std::move(state)) {
    // Runs after the base constructor, which switches search on for every list.
    setSupportsSearch(false);
}

// The observations are made here and not in the constructor because sharedDataSource() needs the
// object to be owned by a shared_ptr already. If the state is gone, nothing is observed and the
// list stays empty.
void BrowseInorderPlayQueueDataSource::didConstruct() {
    auto state = state_.lock();
    if (!state) return;
    std::weak_ptr<BrowseInorderPlayQueueDataSource> weak =
        std::static_pointer_cast<BrowseInorderPlayQueueDataSource>(sharedDataSource());
    // The handlers hold the data source weakly. A strong pointer would let the observations, which
    // the object itself owns, keep it alive.
    auto run = [weak](void (BrowseInorderPlayQueueDataSource::*handler)()) {
        return [weak, handler](const platform::ObservedChange&) {
            if (auto self = weak.lock()) ((*self).*handler)();
        };
    };
    using O = platform::ObserveOptions;
    observations_ += state->observe("audioPlayer.playlist", O::Initial | O::New, run(&BrowseInorderPlayQueueDataSource::onPlaylistChanged));
    observations_ += state->observe("audioPlayer.playlist.version", O::New, run(&BrowseInorderPlayQueueDataSource::onPlaylistVersionChanged));
    // A new ordering goes through onPlaylistChanged, so the rows are replaced without regard to
    // the comparison with the old ones.
    observations_ += state->observe("audioPlayer.playlist.orderingVersion", O::New, run(&BrowseInorderPlayQueueDataSource::onPlaylistChanged));
}

void BrowseInorderPlayQueueDataSource::onPlaylistChanged() {
    auto state = state_.lock();
    auto player = state ? state->audioPlayer() : nullptr;
    auto controlled = player ? player->controlledPlayer() : nullptr;
    playlist_ = controlled ? controlled->playlist() : nullptr;
    // No real count equals -1, so the comparison that follows cannot return early. Even a change
    // from one empty play list to another is announced.
    playlistCount_ = -1;
    onPlaylistVersionChanged();
}

void BrowseInorderPlayQueueDataSource::onPlaylistVersionChanged() {
    // Without a play list the count is 0 and the items are empty, so losing the player clears the
    // rows by the same path as any other change.
    const std::int64_t count = playlist_ ? static_cast<std::int64_t>(playlist_->count()) : 0;
    auto items = playlist_ ? playlist_->allItemsInPlaybackOrder() : BasePlaylist::Items{};
    // Same count: a new current track leaves the rows, but a queue whose item was replaced by
    // another (same length) must not keep showing the old one.
    if (playlistCount_ == count && items == playlistItems_) return;
    playlistCount_ = count;
    playlistDuration_ = playlist_ ? playlist_->duration() : 0;
    playlistItems_ = std::move(items);
    // The count, duration and items are all in place before this, since observers and the delegate
    // may read them back at once.
    incrementContentGeneration();
    auto d = delegate();
    auto state = state_.lock();
    if (d && d->implementsDidChangePresentedEntity())
        d->dataSourceDidChangePresentedEntity(*this, state ? state->mediaPlayQueue() : nullptr);
}

std::int32_t BrowseInorderPlayQueueDataSource::presentedEntityType() const { return AudioEntityTypePlayQueue; }

BrowseObject BrowseInorderPlayQueueDataSource::objectAtIndexPath(const IndexPath& indexPath) const {
    // A row outside the list gives the empty object instead of reading past the vector. The
    // section is not looked at, as there is one.
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= playlistItems_.size()) return {};
    return playlistItems_[static_cast<std::size_t>(indexPath.row)];
}

std::vector<BrowseObject> BrowseInorderPlayQueueDataSource::allItemsInSection(int) const {
    return {playlistItems_.begin(), playlistItems_.end()};
}

std::vector<IndexPath> BrowseInorderPlayQueueDataSource::indexPathsOfObjectsReferencingAudioEntity(
    const AudioEntity::Ptr& entity) const {
    std::vector<IndexPath> paths;
    // Compares pointers and keeps going after a match, because the same track can stand in the
    // queue more than once. A null entity matches no row.
    for (std::size_t i = 0; i < playlistItems_.size(); ++i)
        if (entity && playlistItems_[i] == entity) paths.push_back({0, static_cast<int>(i)});
    return paths;
}

bool BrowseInorderPlayQueueDataSource::moveRowAtIndexPath(const IndexPath& from, const IndexPath& to) {
    // playlistItems_ is left alone here; the new order arrives through the observations. The queue
    // is saved after the move, so that the saved order includes it.
    if (playlist_) playlist_->moveItemAtIndex(static_cast<std::uint64_t>(from.row), static_cast<std::uint64_t>(to.row));
    auto state = state_.lock();
    if (auto queue = state ? state->playQueueState() : nullptr) queue->saveChangedPlayQueue();
    return true;
}

void registerPlayQueueDataSourceClass(std::weak_ptr<ApplicationState> state) {
    using Self = BrowseInorderPlayQueueDataSource;
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
        Self::kClassName,
        std::map<DataSourceForm, DataSourceClass::Factory>{
            {DataSourceForm::ForPlayQueue, [state](const DataSourceArguments& a) -> BrowseViewControllerDataSource::Ptr {
                 // The factory keeps the state weakly, so registering the class does not prolong
                 // the state's life.
                 return Self::dataSourceForPlayQueue(state, a.tableView, a.delegate);
             }},
        }));
}

}  // namespace tonaric
