#pragma once
// AudioEntityInformationDataSource: the information page of one library item ("About"): the
// artist's biography, the album's notes, the track's lyrics, the item's technical details or
// a podcast's or station's description, one at a time, chosen with a segmented control in the
// section header. Each segment is served by an inner list (InformationSegmentLists.h) that
// the page builds when the segment is chosen and to which it forwards the table's questions;
// the inner list talks to the list screen directly.
//
// The player's information page re-targets the same page at every new track:
// `configureForAudioEntity(item, false)`, `configureForPresentedInfoType()`, `reloadInfo()`.
// When re-targeting changes the segment list, the control's segments are rebuilt so its
// titles match what the segments show. The page hands its offline flag to the inner list.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Application/ControllerServices.h"
#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/SegmentedControl.h"

namespace tonaric {

enum InfoType : std::uint64_t {
    InfoTypeNone = 0,
    InfoTypeLyrics = 1,
    InfoTypeAlbum = 2,
    InfoTypeArtist = 3,
    InfoTypeInfo = 4,
    InfoTypeDescription = 5,
};

class AudioEntityInformationDataSource : public BrowseViewControllerDataSource {
public:
    static constexpr const char* kClassName = "AudioEntityInformationDataSource";
    static constexpr const char* kHeaderReuseIdentifier = "hdr-reuse-id";
    static constexpr double kHeaderHeight = 40;
    const char* className() const override { return kClassName; }

    using Controller = std::shared_ptr<ApplicationService>;
    static std::shared_ptr<AudioEntityInformationDataSource> dataSourceForAudioEntity(
        const AudioEntity::Ptr& entity, const Controller& artistInfoController, const Controller& albumInfoController,
        TableViewRef tableView, DelegateRef delegate);
    AudioEntityInformationDataSource(const AudioEntity::Ptr& entity, const Controller& artistInfoController,
                                     const Controller& albumInfoController, TableViewRef tableView, DelegateRef delegate);

    // ---- roles and segments
    void configureForAudioEntity(const AudioEntity::Ptr& entity, bool initInfoType);
    virtual std::vector<std::uint64_t> finalizeInfoTypeMapping(const std::vector<std::uint64_t>& mapping) const {
        return mapping;
    }
    const std::vector<std::uint64_t>& indexToInfoTypeMapping() const { return indexToInfoTypeMapping_; }
    std::uint64_t presentedInfoType() const { return presentedInfoType_; }
    void setPresentedInfoType(std::uint64_t type);
    void configureForPresentedInfoType();
    void infoTypeSelectionChanged();
    void reloadInfo();
    std::vector<std::string> namesForInfoTypesAvailable() const;
    int segmentIndexForInfoType(std::uint64_t type) const;
    std::uint64_t infoTypeForIndex(std::int64_t index) const;
    BrowseViewControllerDataSource::Ptr internalDataSource() const { return internalDataSource_; }
    std::shared_ptr<platform::ui::SegmentedControl> infoTypeSegmentedControl() const { return segmentedControl_.lock(); }
    AudioEntity::Ptr artistEntity() const { return artist_; }
    AudioEntity::Ptr albumEntity() const { return album_; }
    AudioEntity::Ptr trackEntity() const { return track_; }
    AudioEntity::Ptr podcastEntity() const { return podcast_; }
    AudioEntity::Ptr podcastEpisodeEntity() const { return podcastEpisode_; }
    AudioEntity::Ptr radioStationEntity() const { return radioStation_; }
    AudioEntity::Ptr genericEntity() const { return generic_; }

    // ---- what the page answers itself
    std::optional<std::string> title() const override;
    std::uint64_t duration() const override;
    std::size_t childCount() const override;
    std::int32_t presentedEntityType() const override;
    double heightForHeaderInSection(int section) const override;
    std::shared_ptr<platform::ui::View> viewForHeaderInSection(int section) override;

    // ---- what goes to the inner list
    bool performFetch(platform::Error* error = nullptr) override;
    int numberOfSections() const override;
    int numberOfRowsInSection(int section) const override;
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;
    std::shared_ptr<platform::ui::View> tableFooterView() const override;

private:
    void askForHeaderImage();
    void rebuildSegments();

    // Held, not watched: an album's artist or a track's album is often held by nothing else
    // (no list shows it), and a role that went would take its segment with it.
    AudioEntity::Ptr artist_, album_, track_, podcast_, podcastEpisode_, radioStation_, generic_;
    std::vector<std::uint64_t> indexToInfoTypeMapping_;
    std::uint64_t presentedInfoType_ = InfoTypeNone;
    BrowseViewControllerDataSource::Ptr internalDataSource_;
    std::shared_ptr<platform::ui::View> headerView_;
    std::weak_ptr<platform::ui::SegmentedControl> segmentedControl_;
    platform::ObserverToken selectionObservation_;
    std::weak_ptr<ApplicationService> artistInfoController_, albumInfoController_;
};

void registerInformationDataSourceClasses();

}  // namespace tonaric
