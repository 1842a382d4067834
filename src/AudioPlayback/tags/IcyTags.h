#pragma once
// Shoutcast/Icecast metadata: the ICY header block (name:value lines, which carry no "=" and so
// give no keys) or one metadata string such as StreamTitle='Artist - Song';

#include "AudioPlayback/tags/TagsBase.h"

namespace tonaric {

class IcyTags final : public KeyValueTags {
public:
    // singleString: the metadata text (one NUL-terminated string; nothing after it is read).
    static std::shared_ptr<IcyTags> newWithCharBuffer(const char* buffer, size_t length, bool singleString);

    std::optional<std::string> streamTtitle() const override { return value("StreamTitle"); }

    // Trims white space, line breaks and the characters ; " ´ ` ' at both ends.
    std::string prettifyValue(const std::string& value) const override;

protected:
    const char* className() const override { return "IcyTags"; }
};

}  // namespace tonaric
