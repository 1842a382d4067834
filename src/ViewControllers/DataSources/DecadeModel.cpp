#include "ViewControllers/DataSources/DecadeModel.h"

#include <map>

namespace tonaric {

namespace {
// The last decade a four-digit year can start.
constexpr std::int64_t kLastDecade = 9998;
}  // namespace

std::string DecadeModel::decadeName() const { return std::to_string(fromYear_) + "s"; }

std::string DecadeModel::decadeAdjective() const { return std::to_string(fromYear_) + "s"; }

std::string DecadeModel::albumCountText(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " Album" : " Albums");
}

std::shared_ptr<CollectionCalendarStats> CollectionCalendarStats::newWithAlbumCounts(
    const AudioEntityRepository::YearCountsPtr& counts) {
    auto stats = std::make_shared<CollectionCalendarStats>();
    if (counts) stats->setAlbumCountPerYear(*counts);
    return stats;
}

void CollectionCalendarStats::setAlbumCountPerYear(YearCounts counts) {
    albumCountPerYear_ = std::move(counts);
    // One pass over the distinct years: the remainder keeps the year's sign, so a negative
    // year lands on a negative decade and is left out with the years from 10000 on.
    std::map<std::int64_t, std::uint64_t> sums;
    for (const auto& [year, count] : albumCountPerYear_) {
        const std::int64_t decade = static_cast<std::int64_t>(year) - static_cast<std::int64_t>(year) % 10;
        if (decade < 0 || decade > kLastDecade) continue;
        sums[decade] += count;
    }
    std::vector<std::shared_ptr<DecadeModel>> decades;
    for (const auto& [decade, sum] : sums)
        if (decade != 0) decades.push_back(std::make_shared<DecadeModel>(static_cast<std::uint64_t>(decade), sum));
    decades_ = std::move(decades);
}

}  // namespace tonaric
