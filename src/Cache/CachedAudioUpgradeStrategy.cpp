/*
 * Decides whether a cached file should be fetched again, by weighing its stored bit rate against
 * the current limit, where 0 means no limit. Working offline rules it out under either strategy.
 */
#include "Cache/CachedAudioUpgradeStrategy.h"

#include "Cache/CachedAudioExtendedFileAttributes.h"
#include "Logging/Log.h"

namespace tonaric {

bool CachedAudioUpgradeStrategy::shouldUpgradeCachedFileToCurrentBitRate(const std::string& cachedFilePath,
                                                                         const std::string& friendlyName) const {
    // Tested before the call below so that the file's attributes are not read for nothing.
    if (offlineMode_) return false;
    return shouldUpgrade(CachedAudioExtendedFileAttributes(cachedFilePath).bitrate(), friendlyName);
}

bool CachedAudioUpgradeStrategy::shouldUpgrade(std::uint64_t cached, const std::string& friendlyName) const {
    if (offlineMode_) return false;
    // Below 2: the file as the server stores it, or the rate the server chose; nothing better
    // can be asked for.
    if (cached < 2) return false;
    bool upgrade = false;
    // With a limit of 320, "higher" replaces a file of 128 but keeps one of 320; "max" replaces
    // neither, as it acts only without a limit.
    if (strategy_ == CacheUpgradeStrategyHigher)
        upgrade = limit_ == 0 || cached < limit_;
    else if (strategy_ == CacheUpgradeStrategyMax)
        upgrade = limit_ == 0;
    if (upgrade) {
        std::string preferred = limit_ == 0 ? "max" : std::to_string(limit_);
        TN_LOG("cache", kLogInfo, "CacheUpgradeStrategy: Re-caching %s: Current bitrate %s preferred over cached bitrate %llu",
               friendlyName.c_str(), preferred.c_str(), static_cast<unsigned long long>(cached));
    }
    return upgrade;
}

}  // namespace tonaric
