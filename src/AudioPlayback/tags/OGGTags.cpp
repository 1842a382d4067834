/*
 * Builds a tag object from a block of comments and collects its replay-gain numbers. Numbers go
 * through getNumberForTag, which tolerates lower-case keys, while the text getters look up one
 * exact key.
 */
#include "AudioPlayback/tags/OGGTags.h"

#include "AudioPlayback/tags/TagText.h"

namespace tonaric {

std::shared_ptr<OGGTags> OGGTags::newWithCharBuffer(const char* buffer, size_t length) {
    if (!buffer) return nullptr;
    auto t = std::make_shared<OGGTags>();
    t->parseTagBuffer(buffer, length, false);
    return t;
}

std::optional<double> OGGTags::getNumberForTag(const std::string& key) const {
    auto v = value(key);
    // Tried only when the exact key is absent; a value that is present but not numeric does not
    // lead here.
    if (!v) v = value(tagtext::lower(key));
    if (!v) return std::nullopt;
    return tagtext::leadingNumber(*v);
}

std::shared_ptr<TagReplayGainValues> OGGTags::replayGainValues() const {
    auto v = std::make_shared<TagReplayGainValues>();
    if (auto x = getNumberForTag("REPLAYGAIN_TRACK_GAIN")) v->setTrackGain(*x);
    if (auto x = getNumberForTag("REPLAYGAIN_TRACK_PEAK")) v->setTrackPeak(*x);
    if (auto x = getNumberForTag("REPLAYGAIN_ALBUM_GAIN")) v->setAlbumGain(*x);
    if (auto x = getNumberForTag("REPLAYGAIN_ALBUM_PEAK")) v->setAlbumPeak(*x);
    if (auto x = getNumberForTag("REPLAYGAIN_REFERENCE_LOUDNESS")) v->setReferenceLoudness(*x);
    // A reference loudness alone does not make the result valid.
    return v->isValid() ? v : nullptr;
}

}  // namespace tonaric
