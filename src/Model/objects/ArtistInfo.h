#pragma once
// What the server reports about an artist beyond the library listing: biography, identifiers,
// pictures and similar artists, with the time they were last fetched.
//
// Threads: used on its context's queue.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/store/ManagedObject.h"

namespace tonaric {

class AudioEntity;

class ArtistInfo : public platform::ManagedObject {
public:
    static const std::string& entityName();

    std::string biography() const { return stringValue("biography"); }
    void setBiography(const std::string& v) { setValue("biography", v); }
    std::optional<std::string> similarArtistIdCSV() const;
    void setSimilarArtistIdCSV(const std::string& v) { setValue("similarArtistIdCSV", v); }
    // The CSV split at ","; nothing when there is none.
    std::optional<std::vector<std::string>> similarArtistIds() const;
    std::optional<platform::Date> refreshDate() const;
    void setRefreshDate(platform::Date d) { setValue("refreshDate", d); }
    std::shared_ptr<AudioEntity> artist() const;
};

}  // namespace tonaric
