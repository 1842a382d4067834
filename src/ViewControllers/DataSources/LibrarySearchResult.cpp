/*
 * Builds the record for one category row of a library search and renders it as text. Two factories
 * feed one constructor: a count made on the device passes no identifier list and is complete, a
 * server answer passes its list and says whether more hits may exist.
 */
#include "ViewControllers/DataSources/LibrarySearchResult.h"

namespace tonaric {

LibrarySearchResult::LibrarySearchResult(std::int32_t type, std::int64_t count, const AudioEntity::Ptr& container,
                                         std::optional<std::vector<std::string>> resultIds, bool isPreliminaryResult,
                                         std::uint64_t searchType)
    : resultType_(type),
      resultCount_(count),
      container_(container),
      resultIds_(std::move(resultIds)),
      searchComplete_(!isPreliminaryResult),
      searchType_(searchType) {
    // The hint stays unset for a complete result, so its presence and searchComplete_ being false
    // go together: a preliminary count of 50 gives "50+".
    if (isPreliminaryResult) resultDisplayHint_ = std::to_string(count) + "+";
}

std::shared_ptr<LibrarySearchResult> LibrarySearchResult::resultWithType(std::int32_t type, std::int64_t count,
                                                                         const AudioEntity::Ptr& container) {
    return std::make_shared<LibrarySearchResult>(type, count, container, std::nullopt, false, Local);
}

// The identifiers are wrapped in an optional even when the list is empty, so a server search
// without hits still differs from a local count, which has no list.
std::shared_ptr<LibrarySearchResult> LibrarySearchResult::resultWithType(std::int32_t type, std::int64_t count,
                                                                         const AudioEntity::Ptr& container,
                                                                         std::vector<std::string> resultIds,
                                                                         bool isPreliminaryResult) {
    return std::make_shared<LibrarySearchResult>(type, count, container, std::move(resultIds), isPreliminaryResult,
                                                 Server);
}

std::string LibrarySearchResult::description() const {
    // Without a hint the inner text is "(null)", so a complete count of 3 ends in "count 3
    // ((null))>".
    return "<LibrarySearchResult: type " + std::to_string(resultType_) + ", count " + std::to_string(resultCount_) + " (" +
           resultDisplayHint_.value_or("(null)") + ")>";
}

}  // namespace tonaric
