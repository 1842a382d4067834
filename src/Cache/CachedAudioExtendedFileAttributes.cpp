/*
 * Stores a cached file's source address and bit rate as text attributes and reads them back.
 * Setting the address also rewrites the bit rate, which is parsed from the address's query, so a
 * separate `setBitrate` has to come after `setCacheRequestUrl` to last. Missing or unreadable
 * numbers come back as 0.
 */
#include "Cache/CachedAudioExtendedFileAttributes.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include "Cache/StoredUrl.h"
#include "platform/foundation/Url.h"

namespace tonaric {

namespace {

// The leading decimal integer of the text (after white space, with an optional sign),
// saturating; 0 when there is none.
std::int64_t leadingInteger(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::int64_t value = 0;
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        int digit = s[i] - '0';
        // Tests before multiplying, since signed overflow is undefined. After 922337203685477580 a
        // digit 7 still fits and gives exactly the maximum, while an 8 saturates.
        if (value > (kMax - digit) / 10) return negative ? std::numeric_limits<std::int64_t>::min() : kMax;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

std::uint64_t CachedAudioExtendedFileAttributes::maxBitRateInUrl(std::string_view address) {
    auto url = platform::Url::parse(address);
    if (!url || !url->query()) return 0;
    std::int64_t found = 0;
    std::string_view rest = *url->query();
    // Later items override earlier ones: "maxBitRate=128&id=5&MAXBITRATE=320" gives 320, and a
    // final "maxBitRate=0" would give 0. An item such as "maxBitRate=1=2" is passed over.
    for (;;) {
        std::size_t amp = rest.find('&');
        // For the last item `amp` is `npos`, and `substr` then takes all that is left.
        std::string_view item = rest.substr(0, amp);
        std::size_t eq = item.find('=');
        bool twoParts = eq != std::string_view::npos && item.find('=', eq + 1) == std::string_view::npos;
        if (twoParts && equalsIgnoringAsciiCase(item.substr(0, eq), "maxbitrate")) found = leadingInteger(item.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return found > 0 ? static_cast<std::uint64_t>(found) : 0;
}

std::optional<std::string> CachedAudioExtendedFileAttributes::cacheRequestUrl() const {
    return valueForAttribute(kCacheRequestUrlAttribute);
}

bool CachedAudioExtendedFileAttributes::setCacheRequestUrl(const std::optional<std::string>& address) const {
    bool stored;
    if (!address) {
        stored = setValue(std::nullopt, kCacheRequestUrlAttribute);
    } else if (auto storable = storableUrlString(*address)) {
        stored = setValue(*storable, kCacheRequestUrlAttribute);
    } else {
        // Not a URL: nothing can be stripped from it with certainty, so it is not kept.
        setValue(std::nullopt, kCacheRequestUrlAttribute);
        stored = false;
    }
    // Runs in all three cases and reads the address as given, not as stored, so no bit rate from
    // an earlier address stays behind. Its outcome does not affect the returned value.
    updateBitRateFromUrl(address);
    return stored;
}

std::uint64_t CachedAudioExtendedFileAttributes::bitrate() const {
    auto value = valueForAttribute(kBitrateAttribute);
    if (!value) return 0;
    std::int64_t n = leadingInteger(*value);
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

bool CachedAudioExtendedFileAttributes::setBitrate(std::uint64_t kbps) const {
    // Zero is stored as absence, which `bitrate` reads back as 0.
    if (kbps == 0) return setValue(std::nullopt, kBitrateAttribute);
    return setValue(std::to_string(kbps), kBitrateAttribute);
}

void CachedAudioExtendedFileAttributes::updateBitRateFromUrl(const std::optional<std::string>& address) const {
    setBitrate(address ? maxBitRateInUrl(*address) : 0);
}

bool CachedAudioExtendedFileAttributes::isTranscoded() const {
    auto address = cacheRequestUrl();
    // Judged from the stored address alone; a rate set through `setBitrate` makes no difference
    // here.
    return address && maxBitRateInUrl(*address) != 0;
}

}  // namespace tonaric
