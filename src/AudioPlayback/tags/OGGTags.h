#pragma once
// Vorbis comments (Ogg, FLAC, Opus): keys compared exactly, numbers also under lower-case keys.

#include "AudioPlayback/tags/TagsBase.h"

namespace tonaric {

class OGGTags final : public KeyValueTags {
public:
    // Accepted even with no keys; none only without a block.
    static std::shared_ptr<OGGTags> newWithCharBuffer(const char* buffer, size_t length);

    std::optional<std::string> title() const override { return value("TITLE"); }
    std::optional<std::string> artist() const override { return value("ARTIST"); }
    std::optional<std::string> album() const override { return value("ALBUM"); }
    std::optional<std::string> genre() const override { return value("GENRE"); }
    std::optional<std::string> trackNumber() const override { return value("TRACKNUMBER"); }
    std::optional<std::string> year() const override { return value("DATE"); }
    std::shared_ptr<TagReplayGainValues> replayGainValues() const override;

    // The leading number of the value under key, or else under key in lower case.
    std::optional<double> getNumberForTag(const std::string& key) const;

protected:
    const char* className() const override { return "OGGTags"; }
};

}  // namespace tonaric
