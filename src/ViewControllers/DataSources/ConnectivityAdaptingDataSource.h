#pragma once
// ConnectivityAdaptingDataSource: the base of the library lists that look different online and
// offline (songs, albums, artists, folders, ...). It owns one active child list at a time,
// chosen by the subclass for the current sub type and connectivity (`onlineDataSource`,
// `offlineDataSource`), and forwards every content question to it; the screen sees only this
// list. The sub type, the search text, the genre, the filter, the offline flag, the delegate
// and the table view stay here and are handed to the child.
//
// A cached sub type (7 or 21) shows only what plays offline even while online: the child's
// offline flag is forced on for those.
//
// Switching children clears the table for a moment (no rows), activates the new child with
// this list's table view and leaves the fetch to the caller. Without a child every question
// answers none, 0 or NO and fetching answers NO.
//
// Construct through `create<T>(...)`: the child is chosen once the object is owned
// (`didConstruct`); subclasses that override `didConstruct` call this one.
//
// Threads: main thread only.

#include <memory>

#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"

namespace tonaric {

class ConnectivityAdaptingDataSource : public BrowseViewControllerDataSource {
public:
    static constexpr const char* kClassName = "ConnectivityAdaptingDataSource";

    static std::shared_ptr<ConnectivityAdaptingDataSource> connectivityAdaptingDataSource(TableViewRef tableView,
                                                                                         DelegateRef delegate,
                                                                                         const MediaFilterState& filter);

    // Bare (settings forms): only the sub-type catalogue, titles and defaults; no child.
    ConnectivityAdaptingDataSource() : bare_(true) {}
    ConnectivityAdaptingDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    const char* className() const override { return kClassName; }

    BrowseViewControllerDataSource::Ptr activeDataSource() const { return activeDataSource_; }
    // The children for the current sub type; none in the base.
    virtual BrowseViewControllerDataSource::Ptr onlineDataSource() { return nullptr; }
    virtual BrowseViewControllerDataSource::Ptr offlineDataSource() { return nullptr; }
    // The filter the new child gets; unchanged in the base.
    virtual MediaFilterState adaptMediaFilterForCurrentDataSource(const MediaFilterState& filter) const {
        return filter.copy();
    }
    // Copies the application's offline mode and switches to the child it calls for.
    virtual void setupDataSourceForCurrentConnectivity();
    // True when the active child changed (the caller fetches and reloads).
    bool switchToDataSource(const BrowseViewControllerDataSource::Ptr& child);
    bool offlineModeForCurrentDataSource() const;

    // ---- forwarded to the child
    int numberOfSections() const override;
    int numberOfRowsInSection(int section) const override;
    std::size_t numberOfItems() const override;
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;
    std::optional<std::int32_t> entityTypeAtIndexPath(const IndexPath& indexPath) const override;
    std::shared_ptr<platform::ui::View> viewForHeaderInSection(int section) override;
    double heightForHeaderInSection(int section) const override;
    std::optional<std::string> titleForHeaderInSection(int section) const override;
    std::vector<std::string> sectionIndexTitles() const override;
    int sectionForSectionIndexTitle(const std::string& title, int index) const override;
    bool shouldDisplaySectionIndex() const override;
    bool shouldDisplaySections() const override;
    std::vector<BrowseObject> allItems() const override;
    std::vector<BrowseObject> allItemsInSection(int section) const override;
    BasePlaylist::Ptr playlistForItemsAtIndexPath(const IndexPath& indexPath, std::int64_t count) override;
    bool moveRowAtIndexPath(const IndexPath& from, const IndexPath& to) override;
    std::vector<IndexPath> indexPathsOfObjectsReferencingAudioEntity(const AudioEntity::Ptr& entity) const override;
    bool supportsSearch() const override;
    std::optional<std::string> title() const override;
    std::uint64_t duration() const override;
    void scrollViewDidScroll(platform::ui::ScrollView& scrollView) override;
    std::shared_ptr<platform::ui::View> tableFooterView() const override;
    const std::optional<std::string>& tableFooterMessage() const override;
    std::uint64_t refreshHint() const override;
    bool didPerformFetch() const override;

    // ---- with steps of their own
    void reinitFetch() override;
    bool performFetch(platform::Error* error = nullptr) override;
    void reinitForCurrentConnectivity() override;
    void activateWithTableView(TableViewRef tableView) override;
    void deactivate() override;

protected:
    void didConstruct() override;

private:
    BrowseViewControllerDataSource::Ptr activeDataSource_;
    bool bare_ = false;
};

}  // namespace tonaric
