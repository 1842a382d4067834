#pragma once
// BrowseViewControllerDataSource: the base of every list the generic list screen shows (and
// of the lists CarPlay and the settings read without a screen). A subclass answers the
// content questions; the base brings the neutral answers and the shared machinery:
//
//  - wiring: a weak table view and a weak delegate (the screen), both optional. Every call to
//    either is skipped when it is absent, so a data source works headless; optional delegate
//    callbacks go only to a delegate that `implements...` them.
//  - the filter: the data source keeps its own copy of the MediaFilterState it is given.
//  - sub types: `activeSubType`, the catalogue `subTypesAvailable`, and per class the default
//    and last used sub type in the user defaults under "<className>_defaultSubType" and
//    "<className>_lastUsedSubType" (two instances of one class share them). `className` is
//    the class's own name string, never a type-info name. A change runs the hook
//    `switchToDataSourceSubType`.
//  - delayed search: `setSearchString` waits by the text's length (0: 1.0 s, 1: 0.5, 2: 0.4,
//    3: 0.3, 4: 0.2, 5 or more: at once) on the main run loop's clock, restarting the wait on
//    every change; the search is `reinitFetch` then `performFetch`.
//  - the footer message under the list (offline / empty), a view at most 280 points wide.
//  - activation (a connectivity-adapting list moves its table between children).
//  - the header picture: a random item of the list, or a collage of up to ten random covers
//    (`useRandomCollageHeaderImage`).
//
// Subclasses override the content questions, `performFetch` and `reinitFetch`, and call
// `configureFooterMessage` after each fetch and `initialSubType` when they first build their
// content. Construct through `create<T>(...)` (the object must be owned by a shared_ptr).
//
// Observable: "contentGeneration" (container lists count their applied change batches).
//
// Threads: main thread only. Only the collage rendering runs elsewhere (KWXImageCollageBuilder).
// Delayed work holds the data source weakly, except the search timer, which keeps it alive
// until it fires or is replaced.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Application/MediaFilterState.h"
#include "AudioPlayback/Playlists/BasePlaylist.h"
#include "ViewControllers/DataSources/BrowseDataSourceTypes.h"
#include "ViewControllers/DataSources/BrowseViewControllerDataSourceProtocol.h"
#include "ViewControllers/DataSources/KWXImageCollageBuilder.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"

namespace tonaric {

class BrowseViewControllerDataSource : public platform::Observable {
public:
    using Ptr = std::shared_ptr<BrowseViewControllerDataSource>;
    using TableViewRef = std::weak_ptr<platform::ui::TableView>;
    using DelegateRef = std::weak_ptr<BrowseViewControllerDataSourceProtocol>;
    using ObjectTest = std::function<bool(const BrowseObject& object, bool& stop)>;

    static constexpr const char* kClassName = "BrowseViewControllerDataSource";
    static constexpr const char* kContentGenerationKey = "contentGeneration";
    static constexpr double kFooterMaxWidth = 280;
    static constexpr int kCollageAttempts = 15;
    static constexpr double kCollageRetryDelay = 0.1;
    static constexpr std::size_t kCollageMaxImages = 10;

    // Makes a data source of class T and lets it finish its construction (`didConstruct`).
    template <class T, class... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        auto made = std::make_shared<T>(std::forward<Args>(args)...);
        static_cast<BrowseViewControllerDataSource*>(made.get())->didConstruct();
        return made;
    }

    // Bare: only the sub-type catalogue, titles and defaults are read (settings forms).
    BrowseViewControllerDataSource();
    BrowseViewControllerDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    BrowseViewControllerDataSource(const AudioEntity::Ptr& entity, TableViewRef tableView, DelegateRef delegate,
                                   const MediaFilterState& filter);
    ~BrowseViewControllerDataSource() override;

    // The name of the run-time class: user-default keys and descriptions.
    virtual const char* className() const { return kClassName; }

    // ---- wiring
    std::shared_ptr<BrowseViewControllerDataSourceProtocol> delegate() const { return delegate_.lock(); }
    void setDelegate(DelegateRef delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<platform::ui::TableView> tableView() const { return tableView_.lock(); }
    AudioEntity::Ptr configuredEntity() const { return configuredEntity_.lock(); }
    AudioEntity::Ptr presentedEntity() const { return presentedEntity_; }
    void setPresentedEntity(AudioEntity::Ptr entity) { presentedEntity_ = std::move(entity); }
    virtual std::int32_t presentedEntityType() const { return 0; }
    const MediaFilterState& mediaFilterState() const { return mediaFilterState_; }
    bool offlineMode() const { return offlineMode_; }
    void setOfflineMode(bool offline) { offlineMode_ = offline; }
    const std::optional<std::string>& genre() const { return genre_; }
    void setGenre(std::optional<std::string> genre) { genre_ = std::move(genre); }
    const std::vector<std::string>& genres() const { return genres_; }
    void setGenres(std::vector<std::string> genres) { genres_ = std::move(genres); }
    // The artist page opens on its default sub type (only that list uses it).
    virtual void setUseDefaultArtistDataSourceSubType(bool) {}

    // ---- content (the base's neutral answers)
    virtual int numberOfSections() const { return 0; }
    virtual int numberOfRowsInSection(int section) const { return 0; }
    virtual std::size_t numberOfItems() const;
    virtual std::size_t childCount() const { return numberOfItems(); }
    virtual BrowseObject objectAtIndexPath(const IndexPath& indexPath) const { return {}; }
    // The type of the row's entity when the source knows it without the row's object (a
    // table sizes every row of a list of a whole library); nothing otherwise.
    virtual std::optional<std::int32_t> entityTypeAtIndexPath(const IndexPath&) const { return std::nullopt; }
    virtual std::vector<BrowseObject> allItems() const { return allItemsInSection(0); }
    virtual std::vector<BrowseObject> allItemsInSection(int section) const { return {}; }
    virtual std::optional<std::string> titleForHeaderInSection(int section) const { return std::nullopt; }
    virtual double heightForHeaderInSection(int section) const;
    virtual std::shared_ptr<platform::ui::View> viewForHeaderInSection(int section) { return nullptr; }
    virtual std::vector<std::string> sectionIndexTitles() const { return {}; }
    virtual int sectionForSectionIndexTitle(const std::string& title, int index) const { return index; }
    virtual bool shouldDisplaySectionIndex() const { return false; }
    virtual bool shouldDisplaySections() const { return false; }
    // Walks every row in order; stops after the row whose test set `stop`.
    std::vector<IndexPath> indexPathsOfObjectsPassingTest(const ObjectTest& test) const;
    virtual std::vector<IndexPath> indexPathsOfObjectsReferencingAudioEntity(const AudioEntity::Ptr&) const { return {}; }
    virtual std::optional<std::string> title() const { return std::nullopt; }
    // The stored title when not empty, else `title`.
    std::optional<std::string> navigationTitle() const;
    void setNavigationTitle(std::optional<std::string> title) { navigationTitle_ = std::move(title); }
    virtual std::optional<std::string> subtitleForListHeader() const { return std::nullopt; }
    virtual std::uint64_t duration() const { return 0; }

    // ---- what rows and the header start
    // The play list a tap on a row starts (`count` items wanted); none in the base.
    virtual BasePlaylist::Ptr playlistForItemsAtIndexPath(const IndexPath& indexPath, std::int64_t count);
    virtual bool moveRowAtIndexPath(const IndexPath& from, const IndexPath& to) { return false; }
    virtual bool handleShufflePlaybackRequest() { return false; }
    // The data-source class of the list a row opens (a class name), and its filter.
    virtual std::optional<std::string> dataSourceClassForBrowsingItemAtIndexPath(const IndexPath&) const {
        return std::nullopt;
    }
    virtual std::optional<MediaFilterState> mediaFilterForBrowsingItemAtIndexPath(const IndexPath&) const {
        return std::nullopt;
    }
    virtual bool shouldOfferAddItem() const { return false; }
    virtual std::optional<std::string> dataSourceForAddingItems() const { return std::nullopt; }
    virtual void scrollViewDidScroll(platform::ui::ScrollView&) {}
    // A list paged from the server, which cannot be shown offline.
    virtual bool isServerBasedDataSource() const { return false; }

    // ---- fetching
    virtual void reinitFetch() { didPerformFetch_ = false; }
    // Fetches; false (with the error when a slot is given) when it failed or, for lists that
    // load asynchronously, when nothing is there yet.
    virtual bool performFetch(platform::Error* error = nullptr) { return false; }
    bool performFetchIfNeeded(platform::Error* error = nullptr);
    virtual void reinitForCurrentConnectivity();
    // Keeps a copy and fetches again when it had fetched (no reload: the caller redraws).
    virtual void updateMediaFilter(const MediaFilterState& filter);
    void reloadTableViewData();
    virtual bool didPerformFetch() const { return didPerformFetch_; }
    std::uint64_t contentGeneration() const { return contentGeneration_(); }

    // ---- activation
    virtual void activateWithTableView(TableViewRef tableView);
    virtual void deactivate();

    // ---- sub types
    std::uint64_t activeSubType() const { return activeSubType_; }
    void setActiveSubType(std::uint64_t subType);
    // Sets it only while none is active, without storing it and without the hook.
    void setInitialDataSourceSubType(std::uint64_t subType);
    virtual std::vector<std::uint64_t> subTypesAvailable() const { return subTypesAvailable_; }
    std::uint64_t defaultSubType() const;
    void setDefaultSubType(std::uint64_t subType);
    std::uint64_t lastUsedSubType() const;
    void setLastUsedSubType(std::uint64_t subType);
    std::uint64_t initialSubType() const;
    std::string classSpecificUserDefaultsKey(const std::string& key) const;
    virtual std::string titleForSubType(std::uint64_t subType) const { return "(None)"; }
    virtual std::optional<std::string> shortTitleForSubType(std::uint64_t subType) const { return std::nullopt; }
    virtual std::int32_t audioEntityTypeForSubType(std::uint64_t subType) const { return presentedEntityType(); }
    virtual bool isDataSourceSubTypeAvailableOffline(std::uint64_t subType) const { return true; }
    virtual std::optional<std::string> overrideImageNameForDataSourceSubType(std::uint64_t subType) const {
        return std::nullopt;
    }
    std::optional<std::string> imageNameForDataSourceSubType(std::uint64_t subType) const;
    virtual bool shouldEnableDataSourceFilter() const { return subTypesAvailable().size() > 1; }
    bool audioEntityTypeForSubTypeDeterminesFilterImage() const { return typeDeterminesFilterImage_; }
    void setAudioEntityTypeForSubTypeDeterminesFilterImage(bool v) { typeDeterminesFilterImage_ = v; }
    virtual std::uint64_t refreshHint() const { return refreshHint_; }
    void setRefreshHint(std::uint64_t hint) { refreshHint_ = hint; }

    // ---- search
    virtual bool supportsSearch() const { return supportsSearch_; }
    void setSupportsSearch(bool v) { supportsSearch_ = v; }
    bool shouldStartInSearchMode() const { return shouldStartInSearchMode_; }
    void setShouldStartInSearchMode(bool v) { shouldStartInSearchMode_ = v; }
    const std::optional<std::string>& searchString() const { return searchString_; }
    // Nothing stands for a cancelled search (read as empty).
    void setSearchString(const std::optional<std::string>& text);
    std::uint64_t searchHint() const { return searchHint_; }
    bool didSearch() const { return didSearch_; }
    bool hasPendingSearch() const;
    // The search itself (also what the timer runs).
    void doTheSearch();
    static double searchDelay(std::size_t characters);

    // ---- footer
    virtual const std::optional<std::string>& tableFooterMessage() const { return tableFooterMessage_; }
    void setTableFooterMessage(std::optional<std::string> message) { tableFooterMessage_ = std::move(message); }
    const std::optional<std::string>& noDataTableFooterMessage() const { return noDataMessage_; }
    void setNoDataTableFooterMessage(std::optional<std::string> m) { noDataMessage_ = std::move(m); }
    const std::optional<std::string>& noDataTableFooterMessageOffline() const { return noDataMessageOffline_; }
    void setNoDataTableFooterMessageOffline(std::optional<std::string> m) { noDataMessageOffline_ = std::move(m); }
    void configureFooterMessage();
    virtual std::shared_ptr<platform::ui::View> tableFooterView() const;
    std::shared_ptr<platform::ui::View> tableFooterViewWithMessage(const std::optional<std::string>& text) const;

    // ---- header
    bool shouldShowHeader() const { return shouldShowHeader_; }
    void setShouldShowHeader(bool v) { shouldShowHeader_ = v; }
    bool shouldAllowHeaderUserInteractions() const { return shouldAllowHeaderUserInteractions_; }
    void setShouldAllowHeaderUserInteractions(bool v) { shouldAllowHeaderUserInteractions_ = v; }
    double randomHeaderImageUpdateInterval() const { return randomHeaderImageUpdateInterval_; }
    void setRandomHeaderImageUpdateInterval(double seconds);
    bool useRandomCollageHeaderImage() const { return useRandomCollageHeaderImage_; }
    void setUseRandomCollageHeaderImage(bool on);
    void updateRandomHeaderImage();
    HeaderImageObject objectForRandomHeaderImage() const;
    AudioEntity::Ptr randomHeaderAudioEntity() const { return randomHeaderAudioEntity_.lock(); }
    std::shared_ptr<KWXImageCollageBuilder> imageCollageBuilder();
    const std::set<AudioEntity::Ptr>& headerImageEntities() const { return headerImageEntities_; }
    std::size_t activeImageLoadCount() const { return activeImageLoadOps_.size(); }
    bool hasHeaderImageUpdateTimer() const { return headerImageUpdateTimer_ && headerImageUpdateTimer_->isValid(); }

    // "<description> online" or "... offline".
    std::string debugDescription() const;
    std::any valueForKey(std::string_view key) const override;

protected:
    // Runs once after construction, when the object is owned by its shared_ptr.
    virtual void didConstruct() {}
    // The hook of a sub-type change (new, old): where subclasses query again.
    virtual void switchToDataSourceSubType(std::uint64_t newSubType, std::uint64_t oldSubType) {}
    void setSubTypesAvailable(std::vector<std::uint64_t> subTypes) { subTypesAvailable_ = std::move(subTypes); }
    void setDidPerformFetch(bool v) { didPerformFetch_ = v; }
    void incrementContentGeneration() { contentGeneration_.set(contentGeneration_() + 1); }
    void setTableView(TableViewRef tableView) { tableView_ = std::move(tableView); }
    std::shared_ptr<BrowseViewControllerDataSource> sharedDataSource() {
        return std::static_pointer_cast<BrowseViewControllerDataSource>(shared_from_this());
    }
    std::weak_ptr<BrowseViewControllerDataSource> weakDataSource() { return sharedDataSource(); }

    // Collage steps (BrowseDataSourceHeaderImage.cpp).
    void kickstartRandomHeaderImageGeneration();
    void tryGenerateHeaderImage(int attemptsLeft);
    void updateCollageHeaderImage();
    // What the collage picks its covers from, and how many tiles it has once the list is
    // fetched: every item of the list, at most ten.
    virtual std::vector<AudioEntity::Ptr> collageCandidates() const { return entityItems(); }
    virtual std::size_t collageImageCount() const;

private:
    void commonInit(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    void startHeaderImageTimer();
    std::vector<AudioEntity::Ptr> entityItems() const;

    TableViewRef tableView_;
    DelegateRef delegate_;
    std::weak_ptr<AudioEntity> configuredEntity_;
    AudioEntity::Ptr presentedEntity_;
    MediaFilterState mediaFilterState_;
    bool offlineMode_ = false;
    std::optional<std::string> genre_;
    std::vector<std::string> genres_;
    std::optional<std::string> navigationTitle_;

    std::uint64_t activeSubType_ = 0;
    std::vector<std::uint64_t> subTypesAvailable_;
    bool typeDeterminesFilterImage_ = false;
    std::uint64_t refreshHint_ = 0;

    bool supportsSearch_ = false, shouldStartInSearchMode_ = false;
    std::optional<std::string> searchString_;
    std::uint64_t searchHint_ = 0;
    bool didSearch_ = false;
    std::shared_ptr<platform::Timer> searchTimer_;

    bool didPerformFetch_ = false;
    platform::Observed<std::uint64_t> contentGeneration_{this, kContentGenerationKey, 0};

    std::optional<std::string> tableFooterMessage_, noDataMessage_, noDataMessageOffline_;

    bool shouldShowHeader_ = false, shouldAllowHeaderUserInteractions_ = false;
    double randomHeaderImageUpdateInterval_ = 0;
    bool useRandomCollageHeaderImage_ = false;
    std::weak_ptr<AudioEntity> randomHeaderAudioEntity_;
    std::shared_ptr<platform::Timer> headerImageUpdateTimer_;
    std::shared_ptr<KWXImageCollageBuilder> imageCollageBuilder_;
    std::set<AudioEntity::Ptr> headerImageEntities_;
    std::vector<std::shared_ptr<platform::ui::ImageView>> activeImageLoadOps_;
};

}  // namespace tonaric
