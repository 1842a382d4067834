#pragma once
// Index-path steps over a fetched-results controller, for lists that walk their rows: the
// object at a path (nothing when out of range), and the path after or before one, across
// sections and over empty sections.
//
// Threads: the controller's (main) thread.

#include <memory>
#include <optional>
#include <vector>

#include "platform/store/FetchedResultsController.h"

namespace tonaric {

using FetchedSections = std::vector<platform::FetchedResultsController::SectionInfo>;

// The same steps over sections as a controller holds them.
std::optional<platform::IndexPath> kwx_indexPathAfter(const FetchedSections& sections, const platform::IndexPath& indexPath);
std::optional<platform::IndexPath> kwx_indexPathBefore(const FetchedSections& sections, const platform::IndexPath& indexPath);

std::shared_ptr<platform::ManagedObject> kwx_objectAtIndexPath(const platform::FetchedResultsController& controller,
                                                                const platform::IndexPath& indexPath);
// The next row of the section, else row 0 of the first later section with rows; the section
// of `indexPath` must exist.
std::optional<platform::IndexPath> kwx_indexPathAfter(const platform::FetchedResultsController& controller,
                                                      const platform::IndexPath& indexPath);
// The previous row of the section, else the last row of the nearest earlier section with rows.
std::optional<platform::IndexPath> kwx_indexPathBefore(const platform::FetchedResultsController& controller,
                                                       const platform::IndexPath& indexPath);

}  // namespace tonaric
