// The small records around servers and items: server addresses, pending server operations and
// the album and artist information records.

#include <cstdio>

#include "Model/objects/AlbumInfo.h"
#include "Model/objects/ArtistInfo.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/MediaProvider.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Model/objects/PendingServerOperation.h"

namespace tonaric {

namespace {
// Gives nothing when the value under the key holds no date. The value stays in a local because the
// pointer from getDate() is read after the call.
std::optional<platform::Date> dateOf(const platform::ManagedObject& o, std::string_view key) {
    auto v = o.value(key);
    const platform::Date* d = v.getDate();
    return d ? std::optional<platform::Date>(*d) : std::nullopt;
}
}  // namespace

// The local static is built on the first call and lives until the program ends, so callers may
// keep the reference.
const std::string& MediaProviderAddress::entityName() {
    static const std::string name = "MediaProviderAddress";
    return name;
}

// The cast is unchecked: the relation must hold a MediaProvider. A null pointer stays null.
std::shared_ptr<MediaProvider> MediaProviderAddress::addressForMediaProvider() const {
    return std::static_pointer_cast<MediaProvider>(object("addressForMediaProvider"));
}

const std::string& PendingServerOperation::entityName() {
    static const std::string name = "PendingServerOperation";
    return name;
}

std::shared_ptr<MediaProvider> PendingServerOperation::server() const {
    return std::static_pointer_cast<MediaProvider>(object("server"));
}

// The unqualified name finds the static member first, which forwards to the free function.
// snprintf cuts the pointer text to the buffer size rather than writing past it.
std::string PendingServerOperation::debugDescription() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return std::string("<PendingServerOperation ") + address + ": " +
           stringForPendingServerOperationType(operationTypeValue()) + ", " +
           stringForAudioEntityType(audioEntityTypeValue()) + ", " + audioEntityId() + ">";
}

const std::string& AlbumInfo::entityName() {
    static const std::string name = "AlbumInfo";
    return name;
}

std::optional<platform::Date> AlbumInfo::refreshDate() const { return dateOf(*this, "refreshDate"); }

std::shared_ptr<AudioEntity> AlbumInfo::album() const { return std::static_pointer_cast<AudioEntity>(object("album")); }

const std::string& ArtistInfo::entityName() {
    static const std::string name = "ArtistInfo";
    return name;
}

std::optional<platform::Date> ArtistInfo::refreshDate() const { return dateOf(*this, "refreshDate"); }

std::shared_ptr<AudioEntity> ArtistInfo::artist() const { return std::static_pointer_cast<AudioEntity>(object("artist")); }

// Nothing means that no string is stored; a stored empty string comes back as an empty string.
std::optional<std::string> ArtistInfo::similarArtistIdCSV() const {
    auto v = value("similarArtistIdCSV");
    const std::string* s = v.getString();
    return s ? std::optional<std::string>(*s) : std::nullopt;
}

// Splits at each comma without trimming or dropping empty parts: "a,,b" gives "a", "" and "b", and
// an empty string gives one empty id. Only a missing string gives nothing.
std::optional<std::vector<std::string>> ArtistInfo::similarArtistIds() const {
    auto csv = similarArtistIdCSV();
    if (!csv) return std::nullopt;
    std::vector<std::string> ids;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = csv->find(',', start);
        ids.push_back(csv->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        // After a trailing comma, start equals the length, which substr still accepts: "7," has
        // start 2 on the second pass and adds "" before the loop ends.
        start = comma + 1;
    }
    return ids;
}

}  // namespace tonaric
