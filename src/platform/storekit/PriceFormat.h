#pragma once
// A product's price as the store shows it: ICU's currency format of the product's price
// locale ("en_US@currency=USD" gives "$0.99", "de_DE@currency=EUR" "1,99 €" with a no-break
// space before the sign).
//
// Threads: any thread.

#include <optional>
#include <string>

#include "platform/storekit/PurchaseLayer.h"

namespace platform::storekit {

// Nothing when the price is no decimal number or the locale names no currency ICU can format.
std::optional<std::string> localizedPrice(const Product& product);

}  // namespace platform::storekit
