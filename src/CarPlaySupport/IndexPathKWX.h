#pragma once
// The car's index paths as the content sources route them: the first index picks the row of
// a source's own list, the rest goes to the row's child source.
//
// Threads: any.

#include <cstdint>
#include <string>

#include "platform/carplay/ContentItem.h"

namespace tonaric {

// A path of the car's tree (the table views' IndexPath is another type).
using ContentIndexPath = platform::carplay::IndexPath;
using platform::carplay::kNotFound;

// kNotFound for the empty path.
std::int64_t firstIndex(const ContentIndexPath& path);
std::int64_t lastIndex(const ContentIndexPath& path);
// The empty path for a path of length 0 or 1.
ContentIndexPath indexPathByRemovingFirstIndex(const ContentIndexPath& path);
std::string stringByJoiningIndexPathWithSeparator(const ContentIndexPath& path, const std::string& separator);
// Joined with ".".
std::string stringValue(const ContentIndexPath& path);
// "1.4.2" -> 1, 4, 2; a component that is not a number counts as 0.
ContentIndexPath indexPathWithString(const std::string& text);

}  // namespace tonaric
