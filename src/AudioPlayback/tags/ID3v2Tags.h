#pragma once
// ID3v2 tags (versions 3 and 4) from the raw tag block: the frames in file order, the usual text
// frames and replay gain from TXXX frames or an iTunNORM comment.

#include "AudioPlayback/tags/TagsBase.h"

#include <cstdint>
#include <vector>

namespace tonaric {

struct ID3v2Util {
    // A synchsafe integer: the low 7 bits of each byte, most significant byte first.
    static uint32_t syncintDecode(uint32_t value);
};

class ID3v2Frame {
public:
    // The frame at buffer[0..maxSize); none for padding (four zero bytes), a frame whose header
    // or data would end beyond maxSize, or one of 10 MiB or more.
    static std::shared_ptr<ID3v2Frame> newFromBuffer(const uint8_t* buffer, uint64_t id3v2version, size_t maxSize);

    int8_t flags0() const { return flags0_; }
    int8_t flags1() const { return flags1_; }
    uint32_t size() const { return size_; }
    const std::string& frameId() const { return frameId_; }
    const std::string& data() const { return data_; }
    // The data decoded by its encoding byte (U+0000 separators kept); none when empty or of
    // an unknown encoding.
    std::optional<std::string> text() const;
    std::string description() const;

private:
    int8_t flags0_ = 0, flags1_ = 0;
    uint32_t size_ = 0;
    std::string frameId_, data_;
};

class ID3v2Tags final : public TagsBase {
public:
    static constexpr uint32_t kMaxFrameSize = 0xA00000;
    static constexpr uint32_t kMaxExtendedHeader = 0x500000;

    static std::shared_ptr<ID3v2Tags> newWithCharBuffer(const char* buffer, size_t length);

    uint64_t id3v2version() const { return version_; }
    uint64_t tagSize() const { return tagSize_; }
    const std::vector<std::shared_ptr<ID3v2Frame>>& id3Frames() const { return frames_; }

    std::shared_ptr<ID3v2Frame> getFrameForTagId(const std::string& id) const;
    std::optional<std::string> getTextTagValue(const std::string& id) const;

    std::optional<std::string> title() const override { return getTextTagValue("TIT2"); }
    std::optional<std::string> artist() const override { return getTextTagValue("TPE1"); }
    std::optional<std::string> album() const override { return getTextTagValue("TALB"); }
    std::optional<std::string> albumArtist() const override { return getTextTagValue("TPE2"); }
    std::optional<std::string> genre() const override { return getTextTagValue("TCON"); }
    std::optional<std::string> trackNumber() const override { return getTextTagValue("TRCK"); }
    std::optional<std::string> year() const override { return getTextTagValue("TYER"); }
    std::optional<std::string> discNumber() const override { return getTextTagValue("TPOS"); }
    std::optional<std::string> composer() const override { return getTextTagValue("TCOM"); }
    std::shared_ptr<TagReplayGainValues> replayGainValues() const override;

    std::shared_ptr<TagReplayGainValues> replayGainValuesFromTXXX() const;
    std::shared_ptr<TagReplayGainValues> replayGainValuesFromCOMM() const;

    std::string description() const override;

private:
    bool parseTagBuffer(const uint8_t* buffer, size_t length);

    uint64_t version_ = 0, tagSize_ = 0;
    std::vector<std::shared_ptr<ID3v2Frame>> frames_;
};

}  // namespace tonaric
