#pragma once
// Whether an address from outside (a directory entry, a web page) is an http or https URL
// with a host: the only kind the app stores as a station's icon or fetches as a home page.
//
// Pure; any thread.

#include <string_view>

namespace tonaric {

bool isWebAddress(std::string_view url);

}  // namespace tonaric
