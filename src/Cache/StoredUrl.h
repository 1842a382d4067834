#pragma once
// Addresses written to disk (the cache index, file attributes) must not carry credentials:
// the Subsonic client puts the user, the password or token and the salt into the query, and
// an address may hold "user:password@". What is stored keeps everything else, so the
// server's address and the item's id can still be read back.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Url.h"

namespace tonaric {

platform::Url urlWithoutCredentials(const platform::Url& url);
// The text of urlWithoutCredentials; nothing when `address` is not a URL.
std::optional<std::string> storableUrlString(std::string_view address);

}  // namespace tonaric
