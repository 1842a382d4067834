/*
 * Maps the common tag getters onto the item names of a parsed MP4 block. Each text getter is a
 * lookup in the inherited map made at the time of the call, so an absent item gives none. Objects
 * are meant to come from newWithCharBuffer, since one made directly has an empty map.
 */
#pragma once
// MP4 metadata items as the audio library names them ("Title", "Track", "iTunNORM", ...).

#include "AudioPlayback/tags/TagsBase.h"

namespace tonaric {

class MP4Tags final : public KeyValueTags {
public:
    // None when the block holds no usable key.
    static std::shared_ptr<MP4Tags> newWithCharBuffer(const char* buffer, size_t length);

    std::optional<std::string> title() const override { return value("Title"); }
    std::optional<std::string> artist() const override { return value("Artist"); }
    std::optional<std::string> album() const override { return value("Album"); }
    std::optional<std::string> albumArtist() const override { return value("AlbumArtist"); }
    std::optional<std::string> genre() const override { return value("Genre"); }
    std::optional<std::string> trackNumber() const override { return upTo("Track", '/'); }
    std::optional<std::string> discNumber() const override { return upTo("Disc", '/'); }
    // Keeps only what precedes the first '-': "2004-05-01" gives "2004".
    std::optional<std::string> year() const override { return upTo("Date", '-'); }
    std::shared_ptr<TagReplayGainValues> replayGainValues() const override;

    std::shared_ptr<TagReplayGainValues> replayGainValuesFromDirectReplayGainTags() const;

protected:
    // Printed at the head of description().
    const char* className() const override { return "MP4Tags"; }

private:
    std::optional<std::string> upTo(const std::string& key, char stop) const;
};

}  // namespace tonaric
