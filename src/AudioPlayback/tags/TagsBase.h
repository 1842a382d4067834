#pragma once
// The tags of one stream, parsed from one of the audio library's raw tag blocks. Every parser
// is made with (pointer, length) and never reads outside those bytes; a block it cannot read
// gives no object, and a value its format does not have is none.

#include "AudioPlayback/tags/TagReplayGainValues.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tonaric {

class TagsBase {
public:
    virtual ~TagsBase() = default;

    virtual std::optional<std::string> title() const { return std::nullopt; }
    virtual std::optional<std::string> artist() const { return std::nullopt; }
    virtual std::optional<std::string> album() const { return std::nullopt; }
    virtual std::optional<std::string> albumArtist() const { return std::nullopt; }
    virtual std::optional<std::string> genre() const { return std::nullopt; }
    virtual std::optional<std::string> trackNumber() const { return std::nullopt; }
    virtual std::optional<std::string> year() const { return std::nullopt; }
    virtual std::optional<std::string> discNumber() const { return std::nullopt; }
    virtual std::optional<std::string> composer() const { return std::nullopt; }
    virtual std::shared_ptr<TagReplayGainValues> replayGainValues() const { return nullptr; }
    // The current title of a radio stream.
    virtual std::optional<std::string> streamTtitle() const { return std::nullopt; }

    virtual std::string description() const = 0;
};

// The shared form of the key-value blocks: NUL-terminated UTF-8 "key=value" strings ended by
// an empty one.
class KeyValueTags : public TagsBase {
public:
    const std::map<std::string, std::string>& tags() const { return tags_; }
    std::string description() const override;

protected:
    // Reads the strings of buffer[0..length); with singleString only the first one is read.
    void parseTagBuffer(const char* buffer, size_t length, bool singleString);
    // Applied to every kept value.
    virtual std::string prettifyValue(const std::string& value) const { return value; }
    std::optional<std::string> value(const std::string& key) const;
    virtual const char* className() const = 0;

    std::map<std::string, std::string> tags_;
};

}  // namespace tonaric
