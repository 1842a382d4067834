#pragma once
// The library by decade: `DecadeModel` is one decade [fromYear, fromYear + 10) with its number
// of albums; `CollectionCalendarStats` folds the repository's album counts per year into the
// decades that have albums, in ascending order. Albums without a year (year 0) and years that
// are negative or from 10000 on belong to no listed decade.
//
// Threads: values; one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Model/repository/AudioEntityRepository.h"

namespace tonaric {

class DecadeModel {
public:
    DecadeModel(std::uint64_t fromYear, std::uint64_t albumCount)
        : fromYear_(fromYear), toYear_(fromYear + 10), albumCount_(albumCount) {}

    std::uint64_t fromYear() const { return fromYear_; }
    // The first year after the decade.
    std::uint64_t toYear() const { return toYear_; }
    std::uint64_t albumCount() const { return albumCount_; }
    // "1990s" as a list row names it, and as the titles of a decade's lists use it ("All 1990s
    // Albums").
    std::string decadeName() const;
    std::string decadeAdjective() const;
    // "42 Albums", the detail line of a decade row.
    static std::string albumCountText(std::uint64_t count);

private:
    std::uint64_t fromYear_, toYear_, albumCount_;
};

class CollectionCalendarStats {
public:
    using YearCounts = AudioEntityRepository::YearCounts;

    static std::shared_ptr<CollectionCalendarStats> newWithAlbumCounts(const AudioEntityRepository::YearCountsPtr& counts);

    const YearCounts& albumCountPerYear() const { return albumCountPerYear_; }
    // Stores the counts and computes the decades again.
    void setAlbumCountPerYear(YearCounts counts);
    // None until counts were given (an empty list once counts without a dated album were).
    const std::optional<std::vector<std::shared_ptr<DecadeModel>>>& decadesAvailable() const { return decades_; }
    void setDecadesAvailable(std::optional<std::vector<std::shared_ptr<DecadeModel>>> decades) {
        decades_ = std::move(decades);
    }

private:
    YearCounts albumCountPerYear_;
    std::optional<std::vector<std::shared_ptr<DecadeModel>>> decades_;
};

}  // namespace tonaric
