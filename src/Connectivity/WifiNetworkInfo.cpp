/*
 * Converts a Wi-Fi record to and from its stored dictionary and formats it for logs.
 */
#include "Connectivity/WifiNetworkInfo.h"

#include <cstdio>

namespace tonaric {

platform::Value WifiNetworkInfo::encode() const {
    // The cast keeps the bit pattern: the all-ones "not set" becomes -1 here, and decode() casts
    // -1 back to all ones. A limit of 320 is stored as 320.
    return platform::Value::dictionary({{"Ssid", platform::Value(ssid)},
                                        {"Bssid", platform::Value(bssid)},
                                        {"BitRateLimit", platform::Value(static_cast<std::int64_t>(bitRateLimit))}});
}

std::optional<WifiNetworkInfo> WifiNetworkInfo::decode(const platform::Value& value) {
    const std::string* ssid = value["Ssid"].getString();
    const std::string* bssid = value["Bssid"].getString();
    const std::optional<std::int64_t> limit = value["BitRateLimit"].getInteger();
    // Entries are checked for presence and type, not for content, so a missing limit rejects the
    // record instead of becoming "not set".
    if (!value.isDictionary() || !ssid || !bssid || !limit) return std::nullopt;
    return WifiNetworkInfo{*ssid, *bssid, static_cast<std::uint64_t>(*limit)};
}

std::string WifiNetworkInfo::debugDescription() const {
    // The two special values are tested before the number is formatted; otherwise 0 would read "0
    // kbps" instead of "Unlimited".
    std::string limit = bitRateLimit == kBitRateLimitNotSet      ? "NotSet"
                        : bitRateLimit == kBitRateLimitUnlimited ? "Unlimited"
                                                                 : std::to_string(bitRateLimit) + " kbps";
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<WifiNetworkInfo " + std::string(address) + ": ssid='" + ssid + "', bssid=" + bssid +
           ", bitRateLimit=" + limit + ">";
}

}  // namespace tonaric
