/*
 * Every operation here works from the same five fields, so a field added to the filter has to be
 * added by hand to the count, the copy, the comparison, both archive directions and the printed
 * form. The attachment takes part in none of them. Encoding and decoding mirror each other key by
 * key.
 */
#include "Application/MediaFilterState.h"

#include <cstdio>
#include <vector>

namespace tonaric {

unsigned MediaFilterState::numActiveFilters() const {
    unsigned n = 0;
    if (mediaFolderId_) ++n;
    if (cachedMediaOnly_) ++n;
    if (genre_) ++n;
    // The two years form one restriction: 1980 with 1990 adds one, and so does 1980 with an end of
    // 0.
    if (fromYear_ != 0 || toYear_ != 0) ++n;
    return n;
}

// Copied field by field because the implicit copy constructor would carry the attachment along.
MediaFilterState MediaFilterState::copy() const {
    MediaFilterState c;
    c.mediaFolderId_ = mediaFolderId_;
    c.cachedMediaOnly_ = cachedMediaOnly_;
    c.genre_ = genre_;
    c.fromYear_ = fromYear_;
    c.toYear_ = toYear_;
    return c;
}

bool MediaFilterState::isEqual(const MediaFilterState& other) const {
    return fromYear_ == other.fromYear_ && toYear_ == other.toYear_ && cachedMediaOnly_ == other.cachedMediaOnly_ &&
           genre_ == other.genre_ && mediaFolderId_ == other.mediaFolderId_;
}

platform::Value MediaFilterState::encode() const {
    platform::Value d;
    // The test is on presence, not length, so a set but empty id is still written.
    if (mediaFolderId_) d.set(kMediaFolderIdKey, platform::Value(*mediaFolderId_));
    d.set(kCachedMediaOnlyKey, platform::Value(cachedMediaOnly_));
    if (genre_) d.set(kGenreKey, platform::Value(*genre_));
    d.set(kFromYearKey, platform::Value::fromUnsigned(fromYear_));
    d.set(kToYearKey, platform::Value::fromUnsigned(toYear_));
    return d;
}

MediaFilterState MediaFilterState::decode(const platform::Value& archived) {
    MediaFilterState s;
    auto find = [&archived](const char* key) { return archived.find(key); };
    // A value that yields no string is treated like a missing key, leaving the folder unset.
    if (auto* v = find(kMediaFolderIdKey); v && v->getString()) s.mediaFolderId_ = *v->getString();
    if (auto* v = find(kCachedMediaOnlyKey)) s.cachedMediaOnly_ = v->getBool().value_or(false);
    if (auto* v = find(kGenreKey); v && v->getString()) s.genre_ = *v->getString();
    if (auto* v = find(kFromYearKey)) s.fromYear_ = static_cast<std::uint64_t>(v->getInteger().value_or(0));
    if (auto* v = find(kToYearKey)) s.toYear_ = static_cast<std::uint64_t>(v->getInteger().value_or(0));
    return s;
}

std::string MediaFilterState::debugDescription() const {
    std::vector<std::string> parts;
    if (mediaFolderId_) parts.push_back("mediaFolderId=" + *mediaFolderId_);
    if (cachedMediaOnly_) parts.push_back("CachedMediaOnly");
    if (genre_) parts.push_back(*genre_);
    if (fromYear_ != 0) parts.push_back("fromYear=" + std::to_string(fromYear_));
    if (toYear_ != 0) parts.push_back("toYear=" + std::to_string(toYear_));
    char head[64];
    // Only the short head goes through the fixed buffer; folder and genre can be any length, so
    // they are appended to the string.
    std::snprintf(head, sizeof head, "<MediaFilterState %p: ", static_cast<const void*>(this));
    std::string out = head;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
    return out + ">";
}

}  // namespace tonaric
