#include "Model/objects/AudioEntity.h"

#include "Model/objects/RecordHelpers.h"

namespace tonaric {

const std::string& AudioEntity::entityName() {
    static const std::string name = "AudioEntity";
    return name;
}

std::string AudioEntity::debugDescription() const {
    auto orNull = [](const std::string* s) { return s ? *s : std::string("(null)"); };
    return "<AE " + orNull(providerId()) + ": '" + orNull(name()) + "' (" + entityTypeString() + ")>";
}

bool AudioEntity::isPodcast() const {
    return type() == AudioEntityTypePodcast || type() == AudioEntityTypePodcastEpisode;
}

bool AudioEntity::isTrackContainer() const {
    auto t = type();
    return t >= AudioEntityTypeArtist && t <= AudioEntityTypePodcast && t != AudioEntityTypeTrack &&
           t != AudioEntityTypeSymlink;
}

bool AudioEntity::isAudioBook() const {
    const std::string* g = genre();
    return g != nullptr && record::isAudioBookGenre(*g);
}

void AudioEntity::setNameAndSortingForms(std::string newName) {
    std::string key = tonaric::stringForSortingAndSearching(record::lowercase(newName));
    setNameForIndex(indexLetterForSortKey(key));
    setNameForSorting(std::move(key));
    setName(std::move(newName));
}

void AudioEntity::setFlag(std::int32_t bit, bool on) {
    std::int32_t f = flagsValue();
    std::int32_t next = on ? (f | bit) : (f & ~bit);
    if (next != f || !flags()) setFlagsValue(next);
}

void AudioEntity::setOwnedPlaylist(bool owned) {
    if (owned != isOwnedPlaylist()) setFlag(AudioEntityFlagCurrentUserIsOwner, owned);
}

void AudioEntity::setPublicPlaylist(bool isPublic) {
    if (isPublic != isPublicPlaylist()) setFlag(AudioEntityFlagPublic, isPublic);
}

}  // namespace tonaric
