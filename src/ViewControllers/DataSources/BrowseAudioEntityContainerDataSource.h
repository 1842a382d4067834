#pragma once
// BrowseAudioEntityContainerDataSource: the children of one library container (an artist's
// albums, an album's tracks, a folder, a playlist, the artists or albums root, a podcast's
// episodes ...) straight from the database, live: a fetched-results controller over the
// children, whose change batches reach the table as row and section updates (fade), never as
// a reload; `contentGeneration` counts the batches applied.
//
// Filters, each only under its condition, joined in this order to the container's own
// children predicate: offline (playable offline), starred only, the search text in the sort
// name, the genres (two or more: any of them, case-insensitive) or the genre, the override
// predicate, the media folder of the filter (not for podcasts), the filter's year range
// [from, to), the override server-side action.
//
// Roots and podcasts show sections: by index letter (with a section index) or, for a
// podcast, by whether the server holds the episode ("Ready for playback" / "Available for
// download"). A shuffled list (or a random container) has one section in a random order,
// made new at each fetch.
//
// The override properties (sort, section key, predicate, index, server-side action,
// starred only, shuffle) take effect when the controller is made: before the first fetch or
// after `reinitFetch`. A re-initialisation asked for during a change batch waits for its end.
//
// Threads: main thread only; the controller runs on the container's (main) context.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"
#include "platform/store/FetchedResultsController.h"

namespace tonaric {

class BrowseAudioEntityContainerDataSource : public BrowseViewControllerDataSource,
                                             public platform::FetchedResultsController::Delegate {
public:
    static constexpr const char* kClassName = "BrowseAudioEntityContainerDataSource";
    using FRC = platform::FetchedResultsController;

    // The for-entity form: the container's children; sets the repository's browse focus.
    static std::shared_ptr<BrowseAudioEntityContainerDataSource> dataSourceForAudioEntity(
        const AudioEntity::Ptr& container, TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);

    BrowseAudioEntityContainerDataSource() = default;
    BrowseAudioEntityContainerDataSource(const AudioEntity::Ptr& container, TableViewRef tableView, DelegateRef delegate,
                                         const MediaFilterState& filter);
    ~BrowseAudioEntityContainerDataSource() override;
    const char* className() const override { return kClassName; }

    // ---- overrides (set before the first fetch, or followed by reinitFetch)
    const std::vector<platform::SortDescriptor>& overrideSortDescriptors() const { return overrideSortDescriptors_; }
    void setOverrideSortDescriptors(std::vector<platform::SortDescriptor> d) { overrideSortDescriptors_ = std::move(d); }
    void setOverrideSortDescriptor(std::optional<platform::SortDescriptor> d);
    const std::optional<std::string>& overrideSectionKey() const { return overrideSectionKey_; }
    void setOverrideSectionKey(std::optional<std::string> key) { overrideSectionKey_ = std::move(key); }
    const std::optional<platform::Predicate>& overridePredicate() const { return overridePredicate_; }
    void setOverridePredicate(std::optional<platform::Predicate> p) { overridePredicate_ = std::move(p); }
    std::optional<bool> overrideShowSectionIndex() const { return overrideShowSectionIndex_; }
    void setOverrideShowSectionIndex(std::optional<bool> v) { overrideShowSectionIndex_ = v; }
    std::optional<bool> overrideServerSideAction() const { return overrideServerSideAction_; }
    void setOverrideServerSideAction(std::optional<bool> v) { overrideServerSideAction_ = v; }
    bool starredItemsOnly() const { return starredItemsOnly_; }
    void setStarredItemsOnly(bool v) { starredItemsOnly_ = v; }
    bool shuffle() const { return shuffle_; }
    void setShuffle(bool v) { shuffle_ = v; }
    const std::optional<std::vector<std::uint32_t>>& randomSeq() const { return randomSeq_; }
    bool inFetchedResultsControllerTransaction() const { return inTransaction_; }
    bool reinitRequested() const { return reinitRequested_; }

    // The controller, made on first use with the properties then in force.
    FRC& fetchedResultsController() const;
    bool hasFetchedResultsController() const { return frc_ != nullptr; }
    // The predicate and sort the controller is made with.
    platform::FetchRequest makeFetchRequest(std::string* sectionKey) const;

    // ---- the base's questions
    std::int32_t presentedEntityType() const override;
    std::optional<std::string> title() const override;
    std::uint64_t duration() const override;
    std::size_t childCount() const override;
    void reinitFetch() override;
    bool reallyReinitFetch();
    bool performFetch(platform::Error* error = nullptr) override;
    void initIterationSequence();
    int numberOfSections() const override;
    int numberOfRowsInSection(int section) const override;
    std::size_t numberOfItems() const override;
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;
    std::optional<std::int32_t> entityTypeAtIndexPath(const IndexPath& indexPath) const override;
    std::vector<BrowseObject> allItems() const override;
    std::vector<BrowseObject> allItemsInSection(int section) const override;
    std::optional<std::string> titleForHeaderInSection(int section) const override;
    std::vector<std::string> sectionIndexTitles() const override;
    int sectionForSectionIndexTitle(const std::string& title, int index) const override;
    bool shouldDisplaySections() const override;
    bool shouldDisplaySectionIndex() const override;
    std::string propertyNameForSectioning() const;
    bool shouldApplyMusicFolderFilter() const;
    BasePlaylist::Ptr playlistForItemsAtIndexPath(const IndexPath& indexPath, std::int64_t count) override;
    bool moveRowAtIndexPath(const IndexPath& from, const IndexPath& to) override;

    // ---- the controller's changes (ContainerChangeHandling.cpp)
    void controllerWillChangeContent(FRC& controller) override;
    void didChangeObject(FRC& controller, const std::shared_ptr<platform::ManagedObject>& object,
                         std::optional<platform::IndexPath> indexPath, FRC::ChangeType type,
                         std::optional<platform::IndexPath> newIndexPath) override;
    void didChangeSection(FRC& controller, const FRC::SectionInfo& section, std::size_t index, FRC::ChangeType type) override;
    void controllerDidChangeContent(FRC& controller) override;

protected:
    void didConstruct() override;
    // What keeps the rows to the filter's years [from, to): the items' own year. A list whose
    // items carry no year of their own (artists) says by what else.
    virtual std::optional<platform::Predicate> yearSpanPredicate() const;

private:
    bool isPodcastContainer() const;
    // The list's own path of a row: a shuffled list shows its one section in the shuffle's
    // order. Nothing when the row is not in the list.
    std::optional<platform::IndexPath> listPathOf(const IndexPath& indexPath) const;

    std::vector<platform::SortDescriptor> overrideSortDescriptors_;
    std::optional<std::string> overrideSectionKey_;
    std::optional<platform::Predicate> overridePredicate_;
    std::optional<bool> overrideShowSectionIndex_, overrideServerSideAction_;
    bool starredItemsOnly_ = false, shuffle_ = false;
    std::optional<std::vector<std::uint32_t>> randomSeq_;
    bool inTransaction_ = false, reinitRequested_ = false;
    // Made on first use by the const content questions.
    mutable std::unique_ptr<FRC> frc_;
};

}  // namespace tonaric
