#pragma once
// A server action recorded before it is sent, so that it is not lost while the server cannot
// be reached: removed once the server accepted it, sent again at the next synchronisation.
//
// Threads: used on its context's queue.

#include <cstdint>
#include <memory>
#include <string>

#include "Model/objects/PendingServerOperationType.h"
#include "platform/store/ManagedObject.h"

namespace tonaric {

class MediaProvider;

class PendingServerOperation : public platform::ManagedObject {
public:
    static const std::string& entityName();

    std::int16_t operationTypeValue() const { return static_cast<std::int16_t>(int64Value("operationType")); }
    void setOperationTypeValue(std::int16_t v) { setValue("operationType", static_cast<int>(v)); }
    std::int16_t audioEntityTypeValue() const { return static_cast<std::int16_t>(int64Value("audioEntityType")); }
    void setAudioEntityTypeValue(std::int16_t v) { setValue("audioEntityType", static_cast<int>(v)); }
    std::string audioEntityId() const { return stringValue("audioEntityId"); }
    void setAudioEntityId(const std::string& v) { setValue("audioEntityId", v); }
    std::int64_t valueValue() const { return int64Value("value"); }
    void setValueValue(std::int64_t v) { setValue("value", static_cast<long long>(v)); }
    std::shared_ptr<MediaProvider> server() const;

    static std::string stringForPendingServerOperationType(std::int32_t type) {
        return tonaric::stringForPendingServerOperationType(type);
    }
    // "<PendingServerOperation 0x...: Star, Track, 42>"
    std::string debugDescription() const;
};

}  // namespace tonaric
