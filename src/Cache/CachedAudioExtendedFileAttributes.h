#pragma once
// The attributes of a cached audio file: the address it was fetched from (without
// credentials) and the bit rate the server was asked for. The consistency check rebuilds
// lost cache records from the address; the upgrade rule compares the bit rate with the
// current limit.

#include <cstdint>
#include <memory>

#include "Cache/ExtendedFileAttributes.h"

namespace tonaric {

// The app's reverse-domain name, which prefixes its attribute names.
inline constexpr std::string_view kAppAttributePrefix = "org.tonaric";

class CachedAudioExtendedFileAttributes final : public ExtendedFileAttributes {
public:
    static constexpr std::string_view kCacheRequestUrlAttribute = "user.org.tonaric.cacherequesturl";
    static constexpr std::string_view kBitrateAttribute = "user.org.tonaric.bitrate";

    explicit CachedAudioExtendedFileAttributes(std::string path) : ExtendedFileAttributes(std::move(path)) {}
    static std::shared_ptr<CachedAudioExtendedFileAttributes> newWithPath(std::string path) {
        return std::make_shared<CachedAudioExtendedFileAttributes>(std::move(path));
    }

    std::optional<std::string> cacheRequestUrl() const;
    // Stores the address without its credentials (nothing removes it; an address that is
    // not a URL is not stored), then takes the bit rate from it. False when the address
    // could not be stored.
    bool setCacheRequestUrl(const std::optional<std::string>& address) const;

    // kbit/s; 0 when absent.
    std::uint64_t bitrate() const;
    // 0 removes the attribute.
    bool setBitrate(std::uint64_t kbps) const;
    // The bit rate of the address's maxBitRate item (any letter case), 0 when there is none.
    void updateBitRateFromUrl(const std::optional<std::string>& address) const;
    // Whether the stored address asked the server for a bit-rate limit.
    bool isTranscoded() const;

    // The value of the last item named maxBitRate (any letter case) with exactly one "=" in
    // the address's query; 0 without one or for a negative value.
    static std::uint64_t maxBitRateInUrl(std::string_view address);
};

}  // namespace tonaric
