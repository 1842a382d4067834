#pragma once
// The newest and most played items of the library as container lists of their own order:
//
//  - LocalLibraryRecentlyAddedAlbumsDataSource: the albums root, newest first, in sections by
//    relative date where the device has room for them (a pad, a phone of rank 19 or more, or
//    the simulator), else one flat list.
//  - RecentlyAddedSongsDataSource: the tracks root, newest first. After each fetch (online) it
//    has the server client load, three at a time every 15 s, the newest albums whose songs are
//    not in the library yet, at most 21 per fetch, so that their songs appear in the list.
//  - LocalLibraryFrequentlyPlayedDataSource: the albums root by play count, highest first;
//    made only when the server's play counts are meaningful (`clientsideAlbumPlayCount`).
//
// Each asks its screen to refresh the newest albums from the server when activated (hint 2).
// They keep the table view, the delegate and the base's defaults.
//
// Threads: main thread only; the album passes run from delayed performs on the main run loop
// and hold the list weakly.

#include <memory>
#include <vector>

#include "ViewControllers/DataSources/BrowseAudioEntityContainerDataSource.h"

namespace tonaric {

class LocalLibraryRecentlyAddedAlbumsDataSource : public BrowseAudioEntityContainerDataSource {
public:
    static constexpr const char* kClassName = "LocalLibraryRecentlyAddedAlbumsDataSource";
    static std::shared_ptr<LocalLibraryRecentlyAddedAlbumsDataSource> recentlyAddedDataSource(
        TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    LocalLibraryRecentlyAddedAlbumsDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    const char* className() const override { return kClassName; }
    // Whether this device shows the list in relative-date sections.
    static bool deviceShowsSections();

    bool shouldDisplaySections() const override { return overrideSectionKey().has_value(); }
    bool shouldDisplaySectionIndex() const override { return false; }
};

class RecentlyAddedSongsDataSource : public BrowseAudioEntityContainerDataSource {
public:
    static constexpr const char* kClassName = "RecentlyAddedSongsDataSource";
    static constexpr double kRefreshInterval = 15.0;
    static constexpr std::size_t kAlbumsPerPass = 3;
    static constexpr std::uint64_t kMaximumRefreshCount = 19;

    static std::shared_ptr<RecentlyAddedSongsDataSource> recentlyAddedSongsDataSource(TableViewRef tableView,
                                                                                     DelegateRef delegate,
                                                                                     const MediaFilterState& filter);
    RecentlyAddedSongsDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    ~RecentlyAddedSongsDataSource() override;
    const char* className() const override { return kClassName; }

    bool shouldDisplaySections() const override { return overrideSectionKey().has_value(); }
    bool shouldDisplaySectionIndex() const override { return false; }
    bool performFetch(platform::Error* error = nullptr) override;
    void reinitFetch() override;
    void beginRefreshWithAlbumList(const std::vector<AudioEntity::Ptr>& albums);
    void continueAlbumRefresh();
    void cancelAlbumRefresh();

    const std::vector<AudioEntity::Ptr>& albumToRefresh() const { return albumToRefresh_; }
    std::uint64_t refreshCount() const { return refreshCount_; }

private:
    void scheduleContinueAlbumRefresh();

    std::vector<AudioEntity::Ptr> albumToRefresh_;
    std::uint64_t refreshCount_ = 0;
};

class LocalLibraryFrequentlyPlayedDataSource : public BrowseAudioEntityContainerDataSource {
public:
    static constexpr const char* kClassName = "LocalLibraryFrequentlyPlayedDataSource";
    // None when the server's play counts are not kept by the library.
    static std::shared_ptr<LocalLibraryFrequentlyPlayedDataSource> frequentlyPlayedDataSource(
        TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    LocalLibraryFrequentlyPlayedDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    const char* className() const override { return kClassName; }

    bool shouldDisplaySections() const override { return false; }
    bool shouldDisplaySectionIndex() const override { return false; }
    std::optional<std::string> title() const override;
};

}  // namespace tonaric
