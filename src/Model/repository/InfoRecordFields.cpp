/*
 * Copies an information reply into an artist or album record: each fill function stores its own
 * long text, then passes the keys common to both replies to one helper.
 */
#include "Model/repository/InfoRecordFields.h"

#include "Model/objects/AudioEntity.h"
#include "platform/foundation/Text.h"

namespace tonaric {

namespace {

void setSharedInfoFields(platform::ManagedObject& record, const platform::Value& info) {
    // Each key names both the reply's entry and the record's attribute, so the two must stay
    // spelled alike.
    for (const char* key : {"musicBrainzId", "lastFmUrl", "smallImageUrl", "mediumImageUrl", "largeImageUrl"}) {
        const platform::Value& v = info[key];
        // A non-string value still writes an empty attribute, so refilling a record doesn't keep
        // the old one.
        record.setValue(key, v.isString() ? platform::AttributeValue(v.string()) : platform::AttributeValue());
    }
}

}  // namespace

std::optional<std::string> decodedReplyText(const platform::Value& value) {
    auto text = AudioEntity::makeString(value);
    if (!text || text->empty()) return std::nullopt;
    return platform::text::decodeHtmlEntities(*text);
}

void fillArtistInfoFromReply(ArtistInfo& record, const platform::Value& info, const std::string& similarArtistIdCSV) {
    // Without text this stores an empty string, unlike the shared fields.
    record.setBiography(decodedReplyText(info["biography"]).value_or(""));
    setSharedInfoFields(record, info);
    record.setSimilarArtistIdCSV(similarArtistIdCSV);
}

void fillAlbumInfoFromReply(AlbumInfo& record, const platform::Value& info) {
    record.setNotes(decodedReplyText(info["notes"]).value_or(""));
    setSharedInfoFields(record, info);
}

}  // namespace tonaric
