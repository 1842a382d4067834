#pragma once
// Typed accessors of the stored attributes of a library item (the mechanical layer under
// AudioEntity). Every attribute is optional: `x()` gives the stored value or nothing,
// `xValue()` reads 0 / NO / "" when unset, `setX()` stores (nothing unsets).

#include <cstdint>
#include <optional>
#include <string>

#include "Model/objects/AudioEntityAttributes.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

namespace tonaric {

class _AudioEntity {
public:
    virtual ~_AudioEntity() = default;

    static const char* attributeName(AudioEntityAttribute a);

    // Raw access by attribute: None when unset.
    const platform::Value& primitiveValue(AudioEntityAttribute a) const;
    void setPrimitiveValue(AudioEntityAttribute a, platform::Value v);
    bool isSet(AudioEntityAttribute a) const { return primitiveValue(a).exists(); }

#define TONARIC_ACCESSORS_String(attr, Acc)                                                  \
    const std::string* attr() const { return primitiveValue(AudioEntityAttribute::attr).getString(); } \
    const std::string& attr##Value() const { return primitiveValue(AudioEntityAttribute::attr).string(); } \
    void set##Acc(std::optional<std::string> v) {                                            \
        setPrimitiveValue(AudioEntityAttribute::attr, v ? platform::Value(std::move(*v)) : platform::Value()); \
    }
#define TONARIC_ACCESSORS_INT(attr, Acc, T)                                                  \
    std::optional<T> attr() const {                                                          \
        auto i = primitiveValue(AudioEntityAttribute::attr).getInteger();                    \
        return i ? std::optional<T>(static_cast<T>(*i)) : std::nullopt;                      \
    }                                                                                        \
    T attr##Value() const { return static_cast<T>(primitiveValue(AudioEntityAttribute::attr).getInteger().value_or(0)); } \
    void set##Acc(std::optional<T> v) {                                                      \
        setPrimitiveValue(AudioEntityAttribute::attr, v ? platform::Value(*v) : platform::Value()); \
    }                                                                                        \
    void set##Acc##Value(T v) { setPrimitiveValue(AudioEntityAttribute::attr, platform::Value(v)); }
#define TONARIC_ACCESSORS_Int16(attr, Acc) TONARIC_ACCESSORS_INT(attr, Acc, std::int16_t)
#define TONARIC_ACCESSORS_Int32(attr, Acc) TONARIC_ACCESSORS_INT(attr, Acc, std::int32_t)
#define TONARIC_ACCESSORS_Int64(attr, Acc) TONARIC_ACCESSORS_INT(attr, Acc, std::int64_t)
#define TONARIC_ACCESSORS_Bool(attr, Acc)                                                    \
    std::optional<bool> attr() const { return primitiveValue(AudioEntityAttribute::attr).getBool(); } \
    bool attr##Value() const { return primitiveValue(AudioEntityAttribute::attr).getBool().value_or(false); } \
    void set##Acc(std::optional<bool> v) {                                                   \
        setPrimitiveValue(AudioEntityAttribute::attr, v ? platform::Value(*v) : platform::Value()); \
    }                                                                                        \
    void set##Acc##Value(bool v) { setPrimitiveValue(AudioEntityAttribute::attr, platform::Value(v)); }
#define TONARIC_ACCESSORS_Date(attr, Acc)                                                    \
    std::optional<platform::Date> attr() const { return primitiveValue(AudioEntityAttribute::attr).getDate(); } \
    void set##Acc(std::optional<platform::Date> v) {                                         \
        setPrimitiveValue(AudioEntityAttribute::attr, v ? platform::Value(*v) : platform::Value()); \
    }
#define TONARIC_X(attr, Acc, kind) TONARIC_ACCESSORS_##kind(attr, Acc)
    TONARIC_AUDIO_ENTITY_ATTRIBUTES(TONARIC_X)
#undef TONARIC_X
#undef TONARIC_ACCESSORS_String
#undef TONARIC_ACCESSORS_INT
#undef TONARIC_ACCESSORS_Int16
#undef TONARIC_ACCESSORS_Int32
#undef TONARIC_ACCESSORS_Int64
#undef TONARIC_ACCESSORS_Bool
#undef TONARIC_ACCESSORS_Date

private:
    platform::Value attributes_[static_cast<int>(AudioEntityAttribute::count_)];
};

}  // namespace tonaric
