/*
 * Holds the parts of a library item that need more than one stored attribute: type tests, the name
 * with its derived sort key and index letter, flag bits, and the computed key that falls back to
 * the stored ones. They read and write through the generated accessors, so a change stays in the
 * item's context until someone saves it.
 */
#include "Model/objects/AudioEntity.h"

#include "Categories/RelativeDate.h"
#include "Model/objects/LibraryModel.h"

#include "Model/objects/RecordHelpers.h"
#include "Categories/StringHelpers.h"
#include "Categories/ValueCoercion.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Text.h"

namespace tonaric {

platform::AttributeValue AudioEntity::keyValue(std::string_view key) const {
    if (key == "relativeDate") {
        auto text = relativeDate(createdTime());
        return text ? platform::AttributeValue(std::move(*text)) : platform::AttributeValue();
    }
    return _AudioEntity::keyValue(key);
}

const std::string& AudioEntity::entityName() {
    // whoever uses items links the model's registration with the library database
    static const bool registered = libraryModelRegistered();
    (void)registered;
    static const std::string name = "AudioEntity";
    return name;
}

std::string AudioEntity::debugDescription() const {
    auto orNull = [](const std::optional<std::string>& s) { return s ? *s : std::string("(null)"); };
    return "<AE " + orNull(providerId()) + ": '" + orNull(name()) + "' (" + entityTypeString() + ")>";
}

bool AudioEntity::isPodcast() const {
    return type() == AudioEntityTypePodcast || type() == AudioEntityTypePodcastEpisode;
}

bool AudioEntity::isTrackContainer() const {
    auto t = type();
    // A range test on the type numbers with two exceptions inside it, so renumbering or inserting
    // a type can change the answer.
    return t >= AudioEntityTypeArtist && t <= AudioEntityTypePodcast && t != AudioEntityTypeTrack &&
           t != AudioEntityTypeSymlink;
}

bool AudioEntity::isAudioBook() const {
    auto g = genre();
    return g && isAudioBookGenre(*g);
}

void AudioEntity::setNameAndSortingForms(std::string newName) {
    std::string key = tonaric::stringForSortingAndSearching(platform::text::lowercased(newName));
    // The key is read for the index letter before it is moved into the record.
    setNameForIndex(indexLetter(key));
    setNameForSorting(std::move(key));
    setName(std::move(newName));
}

void AudioEntity::setFlag(std::int32_t bit, bool on) {
    std::int32_t f = flagsValue();
    std::int32_t next = on ? (f | bit) : (f & ~bit);
    // Also writes when no flags are stored yet, so clearing a bit there stores 0.
    if (next != f || !flags()) setFlagsValue(next);
}


}  // namespace tonaric
