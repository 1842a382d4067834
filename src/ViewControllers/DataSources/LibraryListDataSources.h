#pragma once
// The category lists of the library: songs, albums (and the recently added albums), artists,
// folders, one folder's contents, and random songs. Each offers its sub types in a fixed order
// (the first is shown when nothing is stored) and builds the child of each from its table:
// container lists over the server's roots with their flags, the local lists of new and most
// played items, and the server's own lists (registered by name; a sub type whose server list
// is not there shows nothing).
//
//   SongsDataSource         2 random, 4 recently added, 3 starred, 7 cached
//   AlbumsDataSource        1 all, 2 random, 3 starred, 4 recently added, 12 recently added
//                           folders, 6 frequently played, 5 recently played, 7 cached; the
//                           three server kinds (5, 6, 12) do not work offline
//   RecentlyAddedAlbumsDataSource   4 and 12 only, with a collage header; its shuffle plays
//                           one of the first 50 albums
//   ArtistsDataSource       1 all, 2 random, 3 starred, 7 cached (4 newest: stored choices only)
//   FoldersDataSource       1 all, 2 random, 3 starred, 7 cached over the root folder
//   FolderDataSource        the same over one folder; no random for a folder of one item
//   RandomSongsConnectivityAdaptingDataSource   no sub types: the server's random songs
//                           online, the shuffled tracks offline, each built once
//
// Threads: main thread only.

#include <memory>

#include "Categories/RandomSequence.h"
#include "ViewControllers/DataSources/SubTypeChildrenDataSource.h"

namespace tonaric {

class SongsDataSource : public SubTypeChildrenDataSource {
public:
    static constexpr const char* kClassName = "SongsDataSource";
    static std::shared_ptr<SongsDataSource> dataSource(TableViewRef tableView, DelegateRef delegate,
                                                       const MediaFilterState& filter);
    using SubTypeChildrenDataSource::SubTypeChildrenDataSource;
    const char* className() const override { return kClassName; }
    std::vector<std::uint64_t> subTypesAvailable() const override;
    std::string titleForSubType(std::uint64_t subType) const override;
    std::optional<std::string> title() const override { return optionalTitle(activeSubType()); }
    std::int32_t presentedEntityType() const override { return AudioEntityTypeTrack; }

protected:
    BrowseViewControllerDataSource::Ptr makeChildForSubType(std::uint64_t subType) override;

private:
    std::optional<std::string> optionalTitle(std::uint64_t subType) const;
};

class AlbumsDataSource : public SubTypeChildrenDataSource {
public:
    static constexpr const char* kClassName = "AlbumsDataSource";
    static std::shared_ptr<AlbumsDataSource> dataSource(TableViewRef tableView, DelegateRef delegate,
                                                        const MediaFilterState& filter);
    using SubTypeChildrenDataSource::SubTypeChildrenDataSource;
    const char* className() const override { return kClassName; }

    bool recentlyAddedMode() const { return recentlyAddedMode_; }
    void setRecentlyAddedMode(bool on) { recentlyAddedMode_ = on; }
    std::vector<std::uint64_t> subTypesAvailable() const override;
    std::string titleForSubType(std::uint64_t subType) const override;
    std::optional<std::string> title() const override;
    std::int32_t presentedEntityType() const override { return AudioEntityTypeRoot; }
    std::int32_t audioEntityTypeForSubType(std::uint64_t) const override { return AudioEntityTypeAlbum; }
    bool isDataSourceSubTypeAvailableOffline(std::uint64_t subType) const override;
    std::optional<std::string> overrideImageNameForDataSourceSubType(std::uint64_t subType) const override;

protected:
    BrowseViewControllerDataSource::Ptr makeChildForSubType(std::uint64_t subType) override;
    bool handsChildrenItsFilter() const override { return true; }

private:
    bool recentlyAddedMode_ = false;
};

class RecentlyAddedAlbumsDataSource : public AlbumsDataSource {
public:
    static constexpr const char* kClassName = "RecentlyAddedAlbumsDataSource";
    static constexpr std::size_t kShuffleAmong = 50;
    static std::shared_ptr<RecentlyAddedAlbumsDataSource> dataSource(TableViewRef tableView, DelegateRef delegate,
                                                                     const MediaFilterState& filter);
    RecentlyAddedAlbumsDataSource() { setRecentlyAddedMode(true); }
    RecentlyAddedAlbumsDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    const char* className() const override { return kClassName; }
    // Plays one of the first 50 albums of the list; an empty list plays nothing. Handled.
    bool handleShufflePlaybackRequest() override;
    // The generator of the shuffle's pick (tests); the default one when none.
    void setRandomGenerator(RandomGenerator* random) { random_ = random; }

protected:
    void didConstruct() override;

private:
    RandomGenerator* random_ = nullptr;
};

class ArtistsDataSource : public SubTypeChildrenDataSource {
public:
    static constexpr const char* kClassName = "ArtistsDataSource";
    static std::shared_ptr<ArtistsDataSource> dataSource(TableViewRef tableView, DelegateRef delegate,
                                                         const MediaFilterState& filter);
    using SubTypeChildrenDataSource::SubTypeChildrenDataSource;
    const char* className() const override { return kClassName; }
    std::vector<std::uint64_t> subTypesAvailable() const override;
    std::string titleForSubType(std::uint64_t subType) const override;
    std::optional<std::string> title() const override;
    std::int32_t presentedEntityType() const override { return AudioEntityTypeRoot; }
    std::int32_t audioEntityTypeForSubType(std::uint64_t) const override { return AudioEntityTypeArtist; }

protected:
    BrowseViewControllerDataSource::Ptr makeChildForSubType(std::uint64_t subType) override;
};

// The root folder's contents, or (FolderDataSource) one folder's.
class FoldersDataSource : public SubTypeChildrenDataSource {
public:
    static constexpr const char* kClassName = "FoldersDataSource";
    static std::shared_ptr<FoldersDataSource> dataSource(TableViewRef tableView, DelegateRef delegate,
                                                         const MediaFilterState& filter);
    using SubTypeChildrenDataSource::SubTypeChildrenDataSource;
    const char* className() const override { return kClassName; }
    std::vector<std::uint64_t> subTypesAvailable() const override;
    std::string titleForSubType(std::uint64_t subType) const override;
    std::optional<std::string> title() const override;
    std::int32_t presentedEntityType() const override { return AudioEntityTypeRoot; }
    std::int32_t audioEntityTypeForSubType(std::uint64_t) const override { return AudioEntityTypeFolder; }

protected:
    BrowseViewControllerDataSource::Ptr makeChildForSubType(std::uint64_t subType) override;
    virtual AudioEntity::Ptr folder() const;
    virtual bool itemTitles() const { return false; }
};

class FolderDataSource : public FoldersDataSource {
public:
    static constexpr const char* kClassName = "FolderDataSource";
    static std::shared_ptr<FolderDataSource> dataSourceForFolder(const AudioEntity::Ptr& folder, TableViewRef tableView,
                                                                 DelegateRef delegate, const MediaFilterState& filter);
    FolderDataSource() = default;
    FolderDataSource(const AudioEntity::Ptr& folder, TableViewRef tableView, DelegateRef delegate,
                     const MediaFilterState& filter);
    const char* className() const override { return kClassName; }
    std::vector<std::uint64_t> subTypesAvailable() const override;
    std::optional<std::string> title() const override;
    BrowseViewControllerDataSource::Ptr onlineDataSource() override;
    BrowseViewControllerDataSource::Ptr offlineDataSource() override { return onlineDataSource(); }

protected:
    AudioEntity::Ptr folder() const override { return presentedEntity(); }
    bool itemTitles() const override { return true; }
};

class RandomSongsConnectivityAdaptingDataSource : public ConnectivityAdaptingDataSource {
public:
    static constexpr const char* kClassName = "RandomSongsConnectivityAdaptingDataSource";
    static std::shared_ptr<RandomSongsConnectivityAdaptingDataSource> randomSongsConnectivityAdaptingDataSource(
        TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    using ConnectivityAdaptingDataSource::ConnectivityAdaptingDataSource;
    const char* className() const override { return kClassName; }
    BrowseViewControllerDataSource::Ptr onlineDataSource() override;
    BrowseViewControllerDataSource::Ptr offlineDataSource() override;
    bool supportsSearch() const override { return false; }
    std::optional<std::string> title() const override { return std::string("Random songs"); }
    BrowseViewControllerDataSource::Ptr stickyOnlineDataSource() const { return stickyOnline_; }
    BrowseViewControllerDataSource::Ptr stickyOfflineDataSource() const { return stickyOffline_; }

private:
    BrowseViewControllerDataSource::Ptr stickyOnline_, stickyOffline_;
};

// Registers the classes above by name (the list screen's rules, CarPlay and settings find them).
void registerLibraryListDataSourceClasses();

}  // namespace tonaric
