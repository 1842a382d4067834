/*
 * Builds a tag object from a raw block and derives cut-off values and replay gain from its map.
 * For replay gain the iTunNORM item is tried first, and the separate replaygain_* items are read
 * only when it is absent or gives no result.
 */
#include "AudioPlayback/tags/MP4Tags.h"

#include "AudioPlayback/tags/TagText.h"

namespace tonaric {

std::shared_ptr<MP4Tags> MP4Tags::newWithCharBuffer(const char* buffer, size_t length) {
    if (!buffer) return nullptr;
    auto t = std::make_shared<MP4Tags>();
    t->parseTagBuffer(buffer, length, false);
    if (t->tags().empty()) return nullptr;
    return t;
}

std::optional<std::string> MP4Tags::upTo(const std::string& key, char stop) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    // Without the stop character find gives npos and substr keeps the whole value: "3/12" cut at
    // '/' gives "3", and "7" stays "7".
    return v->substr(0, v->find(stop));
}

std::shared_ptr<TagReplayGainValues> MP4Tags::replayGainValues() const {
    std::shared_ptr<TagReplayGainValues> v;
    if (auto norm = value("iTunNORM")) v = TagReplayGainValues::newFromiTunNORM(*norm);
    if (!v) v = replayGainValuesFromDirectReplayGainTags();
    return v && v->isValid() ? v : nullptr;
}

std::shared_ptr<TagReplayGainValues> MP4Tags::replayGainValuesFromDirectReplayGainTags() const {
    auto v = std::make_shared<TagReplayGainValues>();
    auto number = [this](const char* key) -> std::optional<double> {
        auto s = value(key);
        if (!s || s->empty()) return std::nullopt;
        return tagtext::leadingNumber(*s);
    };
    if (auto x = number("replaygain_track_gain")) v->setTrackGain(*x);
    if (auto x = number("replaygain_track_peak")) v->setTrackPeak(*x);
    if (auto x = number("replaygain_album_gain")) v->setAlbumGain(*x);
    if (auto x = number("replaygain_album_peak")) v->setAlbumPeak(*x);
    // A gain without its peak, or the reverse, is not enough to return an object.
    return v->isValid() ? v : nullptr;
}

}  // namespace tonaric
