#pragma once
// What the server reports about an album beyond the library listing: notes, identifiers and
// pictures, with the time they were last fetched.
//
// Threads: used on its context's queue.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/store/ManagedObject.h"

namespace tonaric {

class AudioEntity;

class AlbumInfo : public platform::ManagedObject {
public:
    static const std::string& entityName();

    std::string notes() const { return stringValue("notes"); }
    void setNotes(const std::string& v) { setValue("notes", v); }
    std::optional<platform::Date> refreshDate() const;
    void setRefreshDate(platform::Date d) { setValue("refreshDate", d); }
    std::shared_ptr<AudioEntity> album() const;
};

}  // namespace tonaric
