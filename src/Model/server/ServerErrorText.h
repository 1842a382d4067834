#pragma once
// What went wrong with a request to the media server, in the words a user reads: the HTTP
// status of a server that failed, a redirect loop, a server error's own message. Callers put
// it after their own words ("the album could not be loaded: ...").
//
// Threads: any.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace tonaric {

std::string serverErrorText(const platform::Error& error);

// The HTTP status of a reply the player did not take (none for other failures).
std::optional<std::int64_t> httpStatusOf(const platform::Error& error);

}  // namespace tonaric
