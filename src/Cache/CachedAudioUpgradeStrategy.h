#pragma once
// Whether a cached track should be fetched again because a better bit rate is allowed now
// than the one it was cached at.
//
// Threads: set and asked on the main thread.

#include <cstdint>
#include <string>

namespace tonaric {

enum CacheUpgradeStrategy : std::uint64_t {
    CacheUpgradeStrategyMax = 0,     // re-fetch rate-limited files once there is no limit
    CacheUpgradeStrategyHigher = 1,  // re-fetch whenever the current limit is higher
    CacheUpgradeStrategyNever = 2,
};

class CachedAudioUpgradeStrategyProtocol {
public:
    virtual ~CachedAudioUpgradeStrategyProtocol() = default;
    virtual bool offlineMode() const = 0;
    virtual void setOfflineMode(bool offline) = 0;
    virtual std::uint64_t cacheUpgradeStrategy() const = 0;
    virtual void setCacheUpgradeStrategy(std::uint64_t strategy) = 0;
    // kbit/s; 0: no limit.
    virtual std::uint64_t currentBitRateLimit() const = 0;
    virtual void setCurrentBitRateLimit(std::uint64_t kbps) = 0;
    virtual bool shouldUpgradeCachedFileToCurrentBitRate(const std::string& cachedFilePath,
                                                         const std::string& friendlyName) const = 0;
};

class CachedAudioUpgradeStrategy : public CachedAudioUpgradeStrategyProtocol {
public:
    bool offlineMode() const override { return offlineMode_; }
    void setOfflineMode(bool offline) override { offlineMode_ = offline; }
    std::uint64_t cacheUpgradeStrategy() const override { return strategy_; }
    void setCacheUpgradeStrategy(std::uint64_t strategy) override { strategy_ = strategy; }
    std::uint64_t currentBitRateLimit() const override { return limit_; }
    void setCurrentBitRateLimit(std::uint64_t kbps) override { limit_ = kbps; }

    // Reads the bit rate the file was cached at from its attributes.
    bool shouldUpgradeCachedFileToCurrentBitRate(const std::string& cachedFilePath,
                                                 const std::string& friendlyName) const override;
    // The rule itself, for a known cached bit rate.
    bool shouldUpgrade(std::uint64_t cachedBitRate, const std::string& friendlyName) const;

private:
    bool offlineMode_ = false;
    std::uint64_t strategy_ = CacheUpgradeStrategyMax;
    std::uint64_t limit_ = 0;
};

}  // namespace tonaric
