#pragma once
// LibrarySearchResult: one category row of a library search (songs, albums, artists ...):
// the category's item type, the number of hits, the category's root container and, for a
// server search, the identifiers of the hits in the server's order. A result is made once
// and never changed.
//
// Threads: a value; one thread at a time (the container belongs to the main context).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/objects/AudioEntity.h"

namespace tonaric {

class LibrarySearchResult {
public:
    enum SearchType : std::uint64_t { Local = 0, Server = 1 };

    // A preliminary result (the server gave as many hits as were asked for) says so with a
    // display hint of the count and a plus sign. The result holds its container: the library
// store keeps no object alive by itself, so a weak hold would lose the root between the
// search and the tap on its row.
    LibrarySearchResult(std::int32_t type, std::int64_t count, const AudioEntity::Ptr& container,
                        std::optional<std::vector<std::string>> resultIds, bool isPreliminaryResult,
                        std::uint64_t searchType);

    // A count of the library on the device: complete, without identifiers.
    static std::shared_ptr<LibrarySearchResult> resultWithType(std::int32_t type, std::int64_t count,
                                                               const AudioEntity::Ptr& container);
    // The server's hits, in its order.
    static std::shared_ptr<LibrarySearchResult> resultWithType(std::int32_t type, std::int64_t count,
                                                               const AudioEntity::Ptr& container,
                                                               std::vector<std::string> resultIds,
                                                               bool isPreliminaryResult);

    std::int32_t resultType() const { return resultType_; }
    std::int64_t resultCount() const { return resultCount_; }
    AudioEntity::Ptr container() const { return container_; }
    const std::optional<std::vector<std::string>>& resultIds() const { return resultIds_; }
    bool searchComplete() const { return searchComplete_; }
    const std::optional<std::string>& resultDisplayHint() const { return resultDisplayHint_; }
    std::uint64_t searchType() const { return searchType_; }

    // "<LibrarySearchResult: type 2, count 25 (25+)>"
    std::string description() const;

private:
    std::int32_t resultType_;
    std::int64_t resultCount_;
    AudioEntity::Ptr container_;
    std::optional<std::vector<std::string>> resultIds_;
    bool searchComplete_;
    std::optional<std::string> resultDisplayHint_;
    std::uint64_t searchType_;
};

}  // namespace tonaric
