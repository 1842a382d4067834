#pragma once
// BrowseInorderPlayQueueDataSource: the play queue as the list screen shows it, read from the
// active player's live play list (not from the database) in the order it will play, shuffled
// order included. Nothing is fetched: the list follows the player by observation. The rows are
// replaced when the player holds another play list, when the list's order changes, or when its
// version changes together with its count or with the items it holds (compared by identity); a
// new current track alone leaves them (the playing marks are the screen's). Moving a row moves the track in the queue and saves the queue.
//
// Threads: main thread only (the players change their play lists there).

#include <cstdint>
#include <memory>
#include <vector>

#include "AudioPlayback/Playlists/BasePlaylist.h"
#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"
#include "platform/foundation/ObserverToken.h"

namespace tonaric {

class ApplicationState;

class BrowseInorderPlayQueueDataSource : public BrowseViewControllerDataSource {
public:
    static constexpr const char* kClassName = "BrowseInorderPlayQueueDataSource";

    static std::shared_ptr<BrowseInorderPlayQueueDataSource> dataSourceForPlayQueue(std::weak_ptr<ApplicationState> state,
                                                                                    TableViewRef tableView,
                                                                                    DelegateRef delegate);
    BrowseInorderPlayQueueDataSource(std::weak_ptr<ApplicationState> state, TableViewRef tableView, DelegateRef delegate);
    const char* className() const override { return kClassName; }

    BasePlaylist::Ptr playlist() const { return playlist_; }
    std::int64_t playlistCount() const { return playlistCount_; }
    std::uint64_t playlistDuration() const { return playlistDuration_; }
    const BasePlaylist::Items& playlistItems() const { return playlistItems_; }

    void onPlaylistChanged();
    void onPlaylistVersionChanged();

    std::int32_t presentedEntityType() const override;
    std::optional<std::string> title() const override { return std::string("Play queue"); }
    std::uint64_t duration() const override { return playlistDuration_; }
    int numberOfSections() const override { return 1; }
    int numberOfRowsInSection(int) const override { return static_cast<int>(playlistItems_.size()); }
    std::size_t numberOfItems() const override { return playlistItems_.size(); }
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;
    std::vector<BrowseObject> allItemsInSection(int section) const override;
    std::vector<IndexPath> indexPathsOfObjectsReferencingAudioEntity(const AudioEntity::Ptr& entity) const override;
    bool moveRowAtIndexPath(const IndexPath& from, const IndexPath& to) override;
    BasePlaylist::Ptr playlistForItemsAtIndexPath(const IndexPath&, std::int64_t) override { return nullptr; }
    bool performFetch(platform::Error* = nullptr) override { return true; }
    void reinitFetch() override {}

protected:
    void didConstruct() override;

private:
    std::weak_ptr<ApplicationState> state_;
    BasePlaylist::Ptr playlist_;
    std::int64_t playlistCount_ = -1;
    std::uint64_t playlistDuration_ = 0;
    BasePlaylist::Items playlistItems_;
    platform::ObserverTokenBag observations_;
};

// Registers the class with the state whose active player it lists.
void registerPlayQueueDataSourceClass(std::weak_ptr<ApplicationState> state);

}  // namespace tonaric
