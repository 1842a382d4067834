#pragma once
// What a library record shows under its name in the car.
//
// Threads: main thread (records of the main context).

#include <optional>
#include <string>

#include "Model/objects/AudioEntity.h"

namespace tonaric {

// The text without spaces and tabs at either end; nothing when that leaves nothing.
std::optional<std::string> carplayStringOrNil(const std::optional<std::string>& text);
// By record kind: an artist's genre and "N Albums"; an album's artist, genre and duration; a
// track's, folder's, playlist's or episode's duration; a bookmark's album and artist; joined
// with ", ", nothing when there is no part.
std::optional<std::string> carPlayItemSubtitle(const AudioEntity& entity);
// "m:ss" below an hour, "h:mm:ss" from an hour on.
std::string carPlayDurationText(std::uint64_t seconds);

}  // namespace tonaric
