/*
 * True exactly when the platform's URL helper finds a web scheme.
 */
#include "Categories/WebAddress.h"

#include "platform/net/Url.h"

namespace tonaric {

bool isWebAddress(std::string_view url) {
    return platform::net::webAddressScheme(url).has_value();
}

}  // namespace tonaric
