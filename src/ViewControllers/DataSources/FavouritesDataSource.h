#pragma once
// The Favourites list: what the user starred, by kind (songs, albums, artists; with enhanced
// starring also playlists, radio stations and genres, which stay on the device), the recently
// starred items of every kind, and the server's frequently played albums. The starred lists
// share one order setting (the container's order or most recently starred first) that
// outlives the app; the header's shuffle runs a favourites quick action or plays a random
// item, by kind.
//
// Playlists, genres and radio stations have no media folder: the focused folder never narrows
// them.
//
// Threads: main thread only; the children and the quick actions do their own loading.

#include <memory>
#include <optional>
#include <vector>

#include "Categories/RandomSequence.h"
#include "ViewControllers/DataSources/SubTypeChildrenDataSource.h"

namespace tonaric {

class FavouritesDataSource final : public SubTypeChildrenDataSource {
public:
    static constexpr const char* kClassName = "FavouritesDataSource";
    static constexpr const char* kFavouriteRadiosTitleKey = "QuickAction_FavouriteRadios";
    static constexpr std::size_t kShuffleAmong = 50;
    // 0: the container's order; 1: most recently starred first.
    enum SortOrder : std::uint64_t { SortOrderDefault = 0, SortOrderRecentlyStarred = 1 };

    static std::shared_ptr<FavouritesDataSource> dataSource(TableViewRef tableView, DelegateRef delegate,
                                                            const MediaFilterState& filter);
    FavouritesDataSource() = default;
    FavouritesDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    const char* className() const override { return kClassName; }

    std::optional<std::string> title() const override;
    std::vector<std::uint64_t> subTypesAvailable() const override;
    std::string titleForSubType(std::uint64_t subType) const override;
    std::int32_t audioEntityTypeForSubType(std::uint64_t subType) const override;
    std::optional<std::string> overrideImageNameForDataSourceSubType(std::uint64_t subType) const override;
    std::int32_t presentedEntityType() const override { return AudioEntityTypeRoot; }
    MediaFilterState adaptMediaFilterForCurrentDataSource(const MediaFilterState& filter) const override;
    // "Frequently played" offline has nothing to ask: its empty list says so.
    bool performFetch(platform::Error* error = nullptr) override;

    // ---- the order of the starred lists (one setting for every favourites list)
    std::vector<std::uint64_t> sortOrderAvailable() const;
    std::uint64_t sortOrder() const;
    void setSortOrder(std::uint64_t order);
    // Takes effect at the child's next fetch; other lists and orders are left alone.
    static void setupSortOrderForDataSource(const BrowseViewControllerDataSource::Ptr& child, std::uint64_t order);

    // ---- the header's shuffle
    bool handleShufflePlaybackRequest() override;
    std::uint64_t pickRandomQuickAction() const;
    bool playRandomAlbum() { return playRandomItem(); }
    bool playRandomGenre() { return playRandomItem(); }
    // The generator of the random picks (tests); the default one when none.
    void setRandomGenerator(RandomGenerator* random) { random_ = random; }

protected:
    void didConstruct() override;
    BrowseViewControllerDataSource::Ptr makeChildForSubType(std::uint64_t subType) override;
    void switchToDataSourceSubType(std::uint64_t newSubType, std::uint64_t oldSubType) override;

private:
    static bool enhancedStarring();
    static bool ignoresMediaFolder(std::uint64_t subType);
    bool playRandomItem();
    RandomGenerator& random() const { return random_ ? *random_ : defaultRandom(); }

    RandomGenerator* random_ = nullptr;
};

}  // namespace tonaric
