#pragma once
// MediaFilterState: the filter value every list applies: the focused media folder, a genre, a
// year range (first year included, end year excluded; a decade is [1980, 1990)), a cached-only
// switch, and an attachment that travels with one state object without being part of its
// value (not compared, not copied, not archived).
//
// Published states are never edited: whoever wants another filter takes `copy()`, changes the
// copy and hands the copy on. A list keeps its own copy of the state it was given.
//
// Threads: a value; one thread at a time.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace tonaric {

class MediaFilterState {
public:
    // The keys of the archived form.
    static constexpr const char* kMediaFolderIdKey = "MediaFolderId";
    static constexpr const char* kCachedMediaOnlyKey = "CachedMediaOnly";
    static constexpr const char* kGenreKey = "Genre";
    static constexpr const char* kFromYearKey = "FromYear";
    static constexpr const char* kToYearKey = "ToYear";

    MediaFilterState() = default;

    const std::optional<std::string>& mediaFolderId() const { return mediaFolderId_; }
    void setMediaFolderId(std::optional<std::string> id) { mediaFolderId_ = std::move(id); }
    bool cachedMediaOnly() const { return cachedMediaOnly_; }
    void setCachedMediaOnly(bool on) { cachedMediaOnly_ = on; }
    const std::optional<std::string>& genre() const { return genre_; }
    void setGenre(std::optional<std::string> genre) { genre_ = std::move(genre); }
    std::uint64_t fromYear() const { return fromYear_; }
    void setFromYear(std::uint64_t year) { fromYear_ = year; }
    std::uint64_t toYear() const { return toYear_; }
    void setToYear(std::uint64_t year) { toYear_ = year; }
    const std::any& extraInfo() const { return extraInfo_; }
    void setExtraInfo(std::any info) { extraInfo_ = std::move(info); }

    // The restrictions in force, 0 to 4: the folder, cached only, the genre, the year range
    // (either year set).
    unsigned numActiveFilters() const;

    // The same value without the attachment.
    MediaFilterState copy() const;
    // Equal values; the attachment is not compared.
    bool isEqual(const MediaFilterState& other) const;
    friend bool operator==(const MediaFilterState& a, const MediaFilterState& b) { return a.isEqual(b); }

    // The five keys as a dictionary (absent strings are left out), and back; a missing key
    // reads as the empty value.
    platform::Value encode() const;
    static MediaFilterState decode(const platform::Value& archived);

    // "<MediaFilterState 0x..: mediaFolderId=3, CachedMediaOnly, Rock, fromYear=1980, toYear=1990>"
    std::string debugDescription() const;

private:
    std::optional<std::string> mediaFolderId_;
    bool cachedMediaOnly_ = false;
    std::optional<std::string> genre_;
    std::uint64_t fromYear_ = 0, toYear_ = 0;
    std::any extraInfo_;
};

using MediaFilterStatePtr = std::shared_ptr<const MediaFilterState>;

}  // namespace tonaric
