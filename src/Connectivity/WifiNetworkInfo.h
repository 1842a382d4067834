#pragma once
// A known Wi-Fi network with its own streaming bit-rate limit, identified by the access
// point's hardware address (BSSID).
//
// Threads: a plain value; any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace tonaric {

struct WifiNetworkInfo {
    static constexpr std::uint64_t kBitRateLimitNotSet = ~std::uint64_t{0};
    static constexpr std::uint64_t kBitRateLimitUnlimited = 0;

    std::string ssid;
    std::string bssid;
    std::uint64_t bitRateLimit = kBitRateLimitNotSet;  // kbit/s

    static WifiNetworkInfo newWithSsid(std::string ssid, std::string bssid,
                                       std::uint64_t bitRateLimit = kBitRateLimitNotSet) {
        return WifiNetworkInfo{std::move(ssid), std::move(bssid), bitRateLimit};
    }

    // The stored form: a dictionary with "Ssid", "Bssid" and "BitRateLimit" (the all-ones
    // "not set" stored as -1).
    platform::Value encode() const;
    // Nothing when the value is not such a dictionary.
    static std::optional<WifiNetworkInfo> decode(const platform::Value& value);

    std::string debugDescription() const;
    bool operator==(const WifiNetworkInfo&) const = default;
};

}  // namespace tonaric
