/*
 * Steps through the rows of sectioned fetch results without ever leaving their bounds. The
 * overloads that take a controller only unwrap its section list and pass it to the overloads that
 * do the walking, so both forms give the same answer.
 */
#include "ViewControllers/DataSources/FetchedResultsHelpers.h"

#include <algorithm>

namespace tonaric {

std::shared_ptr<platform::ManagedObject> kwx_objectAtIndexPath(const platform::FetchedResultsController& controller,
                                                                const platform::IndexPath& indexPath) {
    const auto& sections = controller.sections();
    if (indexPath.section >= sections.size()) return nullptr;
    const auto& objects = sections[indexPath.section].objects;
    return indexPath.row < objects.size() ? objects[indexPath.row] : nullptr;
}

std::optional<platform::IndexPath> kwx_indexPathAfter(const platform::FetchedResultsController& controller,
                                                      const platform::IndexPath& indexPath) {
    return kwx_indexPathAfter(controller.sections(), indexPath);
}

std::optional<platform::IndexPath> kwx_indexPathBefore(const platform::FetchedResultsController& controller,
                                                       const platform::IndexPath& indexPath) {
    return kwx_indexPathBefore(controller.sections(), indexPath);
}

std::optional<platform::IndexPath> kwx_indexPathAfter(const FetchedSections& sections, const platform::IndexPath& indexPath) {
    // A section that does not exist makes at() throw. With sections of 2, 0 and 3 rows, the step
    // after {0, 1} skips the empty section and gives {2, 0}.
    if (indexPath.row + 1 < sections.at(indexPath.section).numberOfObjects())
        return platform::IndexPath{indexPath.section, indexPath.row + 1};
    for (std::size_t s = indexPath.section + 1; s < sections.size(); ++s)
        if (sections[s].numberOfObjects() > 0) return platform::IndexPath{s, 0};
    return std::nullopt;
}

std::optional<platform::IndexPath> kwx_indexPathBefore(const FetchedSections& sections, const platform::IndexPath& indexPath) {
    if (indexPath.row >= 1) return platform::IndexPath{indexPath.section, indexPath.row - 1};
    // The clamp lets a section past the end start from the last real one. The test comes before
    // the decrement, so the unsigned counter stops at 0. With 2, 0 and 3 rows, the step before {2,
    // 0} gives {0, 1}.
    for (std::size_t s = std::min(indexPath.section, sections.size()); s-- > 0;)
        if (sections[s].numberOfObjects() > 0) return platform::IndexPath{s, sections[s].numberOfObjects() - 1};
    return std::nullopt;
}

}  // namespace tonaric
