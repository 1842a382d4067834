#pragma once
// The page of one artist: its albums by year or by name, its songs by year or by name, and
// the three lists only the server answers (top songs, songs similar to the artist as a radio,
// similar artists). The two orders of the albums share one child, and so do the two orders of
// the songs: moving between them re-sorts that child and fetches it again instead of building
// another. A server list the connected server cannot answer becomes a message naming the
// server version it needs.
//
// Threads: main thread only. The repository stamps the artist's id into its tracks in the
// background (browse focus); the songs child sees them when that save reaches the main context.

#include <memory>

#include "ViewControllers/DataSources/SubTypeChildrenDataSource.h"

namespace tonaric {

class ArtistDataSource final : public SubTypeChildrenDataSource {
public:
    static constexpr const char* kClassName = "ArtistDataSource";
    static std::shared_ptr<ArtistDataSource> dataSourceForAudioEntity(const AudioEntity::Ptr& artist,
                                                                      TableViewRef tableView, DelegateRef delegate,
                                                                      const MediaFilterState& filter);
    using SubTypeChildrenDataSource::SubTypeChildrenDataSource;
    const char* className() const override { return kClassName; }

    std::optional<std::string> title() const override;
    bool supportsSearch() const override { return false; }
    std::vector<std::uint64_t> subTypesAvailable() const override;
    std::string titleForSubType(std::uint64_t subType) const override;
    std::int32_t presentedEntityType() const override;
    std::int32_t audioEntityTypeForSubType(std::uint64_t) const override { return AudioEntityTypeAlbum; }
    std::optional<std::string> overrideImageNameForDataSourceSubType(std::uint64_t subType) const override;
    bool isDataSourceSubTypeAvailableOffline(std::uint64_t subType) const override;
    // The songs and server lists name themselves; under the two album orders the header shows
    // the artist's own summary.
    std::optional<std::string> subtitleForListHeader() const override;

    // The child of the active sub type, ordered for it.
    BrowseViewControllerDataSource::Ptr onlineDataSource() override;
    BrowseViewControllerDataSource::Ptr offlineDataSource() override { return onlineDataSource(); }

    bool useDefaultArtistDataSourceSubType() const { return useDefaultSubType_; }
    void setUseDefaultArtistDataSourceSubType(bool on) override { useDefaultSubType_ = on; }
    std::shared_ptr<BrowseAudioEntityContainerDataSource> albumsDataSource() const { return albums_.lock(); }
    std::shared_ptr<BrowseAudioEntityContainerDataSource> songsDataSource() const { return songs_.lock(); }

protected:
    BrowseViewControllerDataSource::Ptr makeChildForSubType(std::uint64_t subType) override;
    std::uint64_t firstSubType() const override;
    void switchToDataSourceSubType(std::uint64_t newSubType, std::uint64_t oldSubType) override;

private:
    std::shared_ptr<BrowseAudioEntityContainerDataSource> createAlbumsDataSource();
    std::shared_ptr<BrowseAudioEntityContainerDataSource> createSongsDataSource();
    // The shared children take the order of the active sub type (on every request).
    void configureSharedChild(const BrowseViewControllerDataSource::Ptr& child) const;

    bool useDefaultSubType_ = false;
    std::weak_ptr<BrowseAudioEntityContainerDataSource> albums_, songs_;
};

}  // namespace tonaric
