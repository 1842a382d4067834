#pragma once
// A library list of the phone's browse screens shown in the car: artists, albums, folders,
// playlists, radio, podcasts, bookmarks, genres, decades and what any of them holds. It
// decides how a long list reaches the car (one row per section, everything, or the first 50),
// puts play, shuffle and artist-radio rows above one record's contents, makes a source of its
// own kind for every container opened, and plays a row through the application state.
//
// The list is fetched when its rows are first asked for, not when the source is made: the car
// reads a tab's row long before (if ever) it opens the tab. The wrapped list's
// "contentGeneration" is then followed: while a car is connected, a burst of changes has the
// rows read again once, 0.1 s after the last, from the list as it stands (a live list holds
// its changes: it is not fetched again). With no car connected a change only marks the rows
// stale; they are read again when next asked for. A shuffled container list is not followed,
// so its random pick stays put while the car shows it (a controller reload shuffles anew).
//
// Threads: main thread only; the delayed refetch and the delayed begin-loading completion run
// on the main run loop and hold the source weakly.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CarPlaySupport/CarPlayContentSource.h"
#include "CarPlaySupport/TNContentItem.h"
#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"
#include "platform/foundation/ObserverToken.h"

namespace tonaric {

enum CarPlayListDisplayMode : std::uint64_t {
    CarPlayListDisplayModeAutomatic = 0,
    CarPlayListDisplayModeSections = 1,
    CarPlayListDisplayModeAllItems = 2,
    CarPlayListDisplayModeFirstN = 3,
};

class BrowseViewControllerDataSourceCarPlayContentSource final : public CarPlayContentSource {
public:
    using Ptr = std::shared_ptr<BrowseViewControllerDataSourceCarPlayContentSource>;
    static constexpr std::uint64_t kWholeList = static_cast<std::uint64_t>(-1);
    static constexpr std::size_t countForDisplayModeFirstN() { return 50; }
    static constexpr double kRefetchDelay = 0.1;
    static constexpr double kEmptyListLoadDelay = 0.5;

    // Automatic mode over the whole list.
    static Ptr newWithController(const std::shared_ptr<CarPlayController>& controller, const BrowseViewControllerDataSource::Ptr& list,
                                 ImagePtr image, std::optional<std::string> title);
    static Ptr newWithController(const std::shared_ptr<CarPlayController>& controller, const BrowseViewControllerDataSource::Ptr& list,
                                 ImagePtr image, std::optional<std::string> title, CarPlayListDisplayMode mode);
    // All items of one section.
    static Ptr newWithControllerForSection(const std::shared_ptr<CarPlayController>& controller,
                                           const BrowseViewControllerDataSource::Ptr& list, ImagePtr image,
                                           std::optional<std::string> title, std::uint64_t section);
    static Ptr create(const std::shared_ptr<CarPlayController>& controller, const BrowseViewControllerDataSource::Ptr& list,
                      ImagePtr image, std::optional<std::string> title, CarPlayListDisplayMode mode, std::uint64_t section);

    // The list a record's contents are shown through: a playlist's tracks, else the record's
    // children (for a podcast only the episodes the server holds).
    static BrowseViewControllerDataSource::Ptr listForRecord(const AudioEntity::Ptr& record, const MediaFilterState& filter);

    const char* className() const override { return "BrowseViewControllerDataSourceCarPlayContentSource"; }
    ~BrowseViewControllerDataSourceCarPlayContentSource() override;

    platform::carplay::ContentItemPtr contentItemAtIndexPath(const ContentIndexPath& path, const ContentIndexPath& fullPath) override;
    std::int64_t numberOfChildItemsAtIndexPath(const ContentIndexPath& path) override;
    std::optional<std::string> playItemAtIndexPath(const ContentIndexPath& path) override;
    void reloadDataWithMediaFilter(const std::shared_ptr<MediaFilterService>& mediaFilter, bool offlineMode) override;
    void beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) override;
    void reset() override;

    // Fetches the list (a whole one) and reads its rows.
    void fetchData();
    void updateEffectiveDisplayMode();
    void setupItemsForEffectiveDisplayMode();
    CarPlayContentSource::Ptr contentSourceForIndexPath(const ContentIndexPath& path);
    void setTitle(std::optional<std::string> title);
    std::string debugDescription() const;

    const BrowseViewControllerDataSource::Ptr& browseDataSource() const { return list_; }
    const std::string& identifier() const { return identifier_; }
    CarPlayListDisplayMode displayMode() const { return displayMode_; }
    // What the list holds (read first if it was not, or is stale).
    CarPlayListDisplayMode effectiveDisplayMode() {
        readIfStale();
        return effectiveDisplayMode_;
    }
    std::uint64_t displayedSection() const { return displayedSection_; }
    const std::vector<BrowseObject>& items() {
        readIfStale();
        return items_;
    }
    const std::vector<TNContentItem::Ptr>& extraItems() {
        readIfStale();
        return extraItems_;
    }
    std::int32_t presentedEntityType() {
        readIfStale();
        return presentedEntityType_;
    }
    const TNContentItem::Ptr& contentItemRoot() const { return root_; }
    // How many times the rows were read from the list.
    std::uint64_t fetchCount() const { return fetchCount_; }
    bool hasReadList() const { return read_; }

    BrowseViewControllerDataSourceCarPlayContentSource(const std::shared_ptr<CarPlayController>& controller,
                                                       BrowseViewControllerDataSource::Ptr list, ImagePtr image,
                                                       CarPlayListDisplayMode mode, std::uint64_t section);

private:
    void finishCreation(std::optional<std::string> title);
    // The first fetch, and the rows above the list's that depend on how it is shown.
    void ensureRead();
    // Reads the list first if it was not, or again if it changed while no car was connected.
    void readIfStale();
    bool carConnected() const;
    void listChanged();
    // Reads the rows again 0.1 s after the last of a burst of content changes.
    void scheduleRefetch();
    // The display mode, the rows and their type from the list as it stands.
    void readListContent();
    void readPresentedEntityType();
    void configureExtraItemsForPresentedEntity(const AudioEntity::Ptr& record);
    TNContentItem::Ptr headerItemFor(const AudioEntity::Ptr& record) const;
    TNContentItem::Ptr shuffleItemFor(const AudioEntity::Ptr& record) const;
    TNContentItem::Ptr artistRadioItemFor(const AudioEntity::Ptr& record) const;
    std::int64_t extraCount() const { return static_cast<std::int64_t>(extraItems_.size()); }
    bool isShuffledContainerList() const;
    // The object of item row k (after the extra rows).
    BrowseObject objectForItem(std::int64_t k) const;
    TNContentItem::Ptr itemRowAt(std::int64_t row, const ContentIndexPath& fullPath);
    TNContentItem::Ptr sectionRowAt(std::int64_t row, const ContentIndexPath& fullPath);

    BrowseViewControllerDataSource::Ptr list_;
    std::optional<std::string> title_;
    std::string identifier_;
    CarPlayListDisplayMode displayMode_;
    CarPlayListDisplayMode effectiveDisplayMode_ = CarPlayListDisplayModeAutomatic;
    std::uint64_t displayedSection_;
    TNContentItem::Ptr root_;
    ImagePtr defaultImage_;
    std::vector<BrowseObject> items_;
    std::vector<TNContentItem::Ptr> extraItems_;
    std::map<std::int64_t, TNContentItem::Ptr> contentItems_;
    std::map<std::int64_t, CarPlayContentSource::Ptr> children_;
    std::int32_t presentedEntityType_ = 0;
    std::uint64_t fetchCount_ = 0;
    bool read_ = false, stale_ = false;
    platform::ObserverToken generationToken_;
};

}  // namespace tonaric
