#pragma once
// Cache keys: the name of one piece of server content, independent of the volatile parts of
// the address that fetches it (credentials, salt, client, format, bit-rate limit).
//
// Keys are persisted (cached file names, the cache index, background downloads), so a key
// must never depend on the locale or anything else that can change between runs.
//
// Mappers are immutable after set-up and may be called from any thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Url.h"

namespace tonaric {

class UrlToKeyMapperProtocol {
public:
    virtual ~UrlToKeyMapperProtocol() = default;
    // The key of the URL, or nothing when it has none.
    virtual std::optional<std::string> keyForUrl(const platform::Url& url) const = 0;
};

// 32 lower-case hex digits: the MD5 of the address without the ignorable query items, the
// kept items sorted.
class SubsonicUrlToKeyMapper final : public UrlToKeyMapperProtocol {
public:
    SubsonicUrlToKeyMapper();
    static std::shared_ptr<SubsonicUrlToKeyMapper> newSubsonicUrlToKeyMapper();

    const std::vector<std::string>& ignorableKeys() const { return ignorableKeys_; }
    void setIgnorableKeys(std::vector<std::string> keys) { ignorableKeys_ = std::move(keys); }

    std::optional<std::string> keyForUrl(const platform::Url& url) const override;
    // The text that is hashed (for diagnostics and tests).
    std::string canonicalText(const std::string& absoluteString) const;

private:
    std::vector<std::string> ignorableKeys_;
};

// The key is the URL's text itself.
class IdentityUrlToKeyMapper final : public UrlToKeyMapperProtocol {
public:
    std::optional<std::string> keyForUrl(const platform::Url& url) const override { return url.absoluteString(); }
};

// The order of kept query items: ASCII case-insensitive, ties broken byte-wise, so equal
// queries always sort alike whatever the user's locale.
bool cacheKeyItemLess(const std::string& a, const std::string& b);

}  // namespace tonaric
