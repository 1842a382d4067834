#pragma once
// The library by decade. `DecadesDataSource` lists the decades that have albums, each with its
// number of albums, from the repository's album counts per year (the focused media folder's
// when one is focused); a row opens `DecadeDataSource` with the decade's year range and the
// decade itself in the filter. `DecadeDataSource` shows that decade's artists, albums or songs
// under eight sub types:
//
//   12 all artists, 13 random artists, 14 starred artists (those the decade's albums name,
//   looked up by each list for itself), 1 all albums, 2 random albums, 3 starred albums (in sections by year),
//   19 random songs (the server's online, the cached ones shuffled offline), 20 starred songs
//
// A new filter (another media folder) drops the decades, so the next fetch counts again. Each
// decade list keeps its own artists' ids, so two decade lists never show each other's.
//
// Threads: main thread only; the repository counts and looks up on its background contexts and
// answers on the main queue.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ViewControllers/DataSources/DecadeModel.h"
#include "ViewControllers/DataSources/SubTypeChildrenDataSource.h"

namespace tonaric {

class DecadesDataSource : public BrowseViewControllerDataSource {
public:
    static constexpr const char* kClassName = "DecadesDataSource";
    static std::shared_ptr<DecadesDataSource> dataSource(TableViewRef tableView, DelegateRef delegate,
                                                         const MediaFilterState& filter);
    using BrowseViewControllerDataSource::BrowseViewControllerDataSource;
    const char* className() const override { return kClassName; }

    // Made on first use from the counts the repository holds (none: nothing counted yet).
    const std::shared_ptr<CollectionCalendarStats>& collectionStats();
    std::optional<std::string> title() const override { return std::string("Decades"); }
    bool supportsSearch() const override { return false; }

    int numberOfSections() const override { return 1; }
    int numberOfRowsInSection(int section) const override;
    std::vector<BrowseObject> allItemsInSection(int section) const override;
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;
    BasePlaylist::Ptr playlistForItemsAtIndexPath(const IndexPath&, std::int64_t) override { return nullptr; }
    std::optional<std::string> dataSourceClassForBrowsingItemAtIndexPath(const IndexPath& indexPath) const override;
    std::optional<MediaFilterState> mediaFilterForBrowsingItemAtIndexPath(const IndexPath& indexPath) const override;

    // YES with the decades there (the table is reloaded); NO while the counts load, whose
    // answer reloads and reports the end of the search.
    bool performFetch(platform::Error* error = nullptr) override;
    void updateMediaFilter(const MediaFilterState& filter) override;

private:
    std::shared_ptr<DecadeModel> decadeAt(const IndexPath& indexPath) const;

    std::shared_ptr<CollectionCalendarStats> collectionStats_;
};

class DecadeDataSource : public SubTypeChildrenDataSource {
public:
    static constexpr const char* kClassName = "DecadeDataSource";
    static std::shared_ptr<DecadeDataSource> dataSource(TableViewRef tableView, DelegateRef delegate,
                                                        const MediaFilterState& filter);
    DecadeDataSource() = default;
    DecadeDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    const char* className() const override { return kClassName; }

    const std::shared_ptr<DecadeModel>& decadeModel() const { return decadeModel_; }
    void setDecadeModel(std::shared_ptr<DecadeModel> model) { decadeModel_ = std::move(model); }

    std::vector<std::uint64_t> subTypesAvailable() const override;
    std::string titleForSubType(std::uint64_t subType) const override;
    std::optional<std::string> shortTitleForSubType(std::uint64_t subType) const override;
    std::int32_t audioEntityTypeForSubType(std::uint64_t subType) const override;
    std::int32_t presentedEntityType() const override { return AudioEntityTypeRoot; }
    std::optional<std::string> title() const override;
    std::optional<std::string> subtitleForListHeader() const override { return std::string(); }

protected:
    BrowseViewControllerDataSource::Ptr makeChildForSubType(std::uint64_t subType) override;

private:
    std::shared_ptr<DecadeModel> decadeModel_;
};

void registerDecadeListClasses();

}  // namespace tonaric
