/*
 * Generates the typed getters and setters of a library item from a single attribute list expanded
 * by the preprocessor. The kind given in a list entry picks the macro that writes its accessors.
 * These read through primitive() and write through setPrimitive(), and both rely on describe() to
 * turn the enumerator into the entity's attribute description. The enumerators and the entity's
 * attributes must therefore keep the same order.
 */
#pragma once
// Typed accessors of the stored attributes of a library item (the mechanical layer under
// AudioEntity). Every attribute is optional: `x()` gives the stored value or nothing,
// `xValue()` reads 0 / NO / "" when unset, `setX()` stores (nothing unsets) and tells the
// key's observers.

#include <cstdint>
#include <optional>
#include <string>

#include "Model/objects/AudioEntityAttributes.h"
#include "platform/foundation/Date.h"
#include "platform/store/ManagedObject.h"

namespace tonaric {

class _AudioEntity : public platform::ManagedObject {
public:
    // Returns the attribute's spelling in the list. The argument must be one of the listed
    // enumerators, as the index is not checked.
    static const char* attributeName(AudioEntityAttribute a);

    // Raw access by attribute: unset reads as None.
    platform::AttributeValue primitive(AudioEntityAttribute a) const { return value(describe(a)); }
    // Out of line: inlined into every typed setter, GCC 12 takes the move of a freshly made value
    // for a read of its unset byte buffer and warns.
    void setPrimitive(AudioEntityAttribute a, platform::AttributeValue v);
    // Asks whether a value exists, not what it is, which tells a stored 0 from an unset attribute
    // where the Value() readers give 0 for both.
    bool isSet(AudioEntityAttribute a) const { return primitive(a).exists(); }

    // No date becomes a default-constructed value, the same form the other setters use to unset an
    // attribute.
    static platform::AttributeValue fromDate(std::optional<platform::Date> d) {
        return d ? platform::AttributeValue(*d) : platform::AttributeValue();
    }
    // The date is copied out, so the result does not depend on how long v lives.
    static std::optional<platform::Date> toDate(const platform::AttributeValue& v) {
        const platform::Date* d = v.getDate();
        return d ? std::optional<platform::Date>(*d) : std::nullopt;
    }

// The plain getter keeps the value in a local while it copies from the pointer into it. A plain
// string converts to the optional parameter, so one setter covers both storing and unsetting.
#define TONARIC_ACCESSORS_String(attr, Acc)                                                   \
    std::optional<std::string> attr() const {                                                 \
        auto v = primitive(AudioEntityAttribute::attr);                                       \
        const std::string* s = v.getString();                                                 \
        return s ? std::optional<std::string>(*s) : std::nullopt;                             \
    }                                                                                         \
    std::string attr##Value() const { return primitive(AudioEntityAttribute::attr).string(); } \
    void set##Acc(std::optional<std::string> v) {                                             \
        setPrimitive(AudioEntityAttribute::attr,                                              \
                     v ? platform::AttributeValue(std::move(*v)) : platform::AttributeValue()); \
    }
// Integers of each width are stored as long long and cast back to T on reading. The setters take
// T, so what they store fits when read back.
#define TONARIC_ACCESSORS_INT(attr, Acc, T)                                                   \
    std::optional<T> attr() const {                                                           \
        auto v = primitive(AudioEntityAttribute::attr);                                       \
        return v.exists() ? std::optional<T>(static_cast<T>(v.toInt64())) : std::nullopt;     \
    }                                                                                         \
    T attr##Value() const { return static_cast<T>(primitive(AudioEntityAttribute::attr).toInt64()); } \
    void set##Acc(std::optional<T> v) {                                                       \
        setPrimitive(AudioEntityAttribute::attr,                                              \
                     v ? platform::AttributeValue(static_cast<long long>(*v)) : platform::AttributeValue()); \
    }                                                                                         \
    void set##Acc##Value(T v) { setPrimitive(AudioEntityAttribute::attr, platform::AttributeValue(static_cast<long long>(v))); }
// These wrappers fix T so that each integer kind takes the same two arguments as the other kinds,
// which the dispatch below relies on.
#define TONARIC_ACCESSORS_Int16(attr, Acc) TONARIC_ACCESSORS_INT(attr, Acc, std::int16_t)
#define TONARIC_ACCESSORS_Int32(attr, Acc) TONARIC_ACCESSORS_INT(attr, Acc, std::int32_t)
#define TONARIC_ACCESSORS_Int64(attr, Acc) TONARIC_ACCESSORS_INT(attr, Acc, std::int64_t)
// Separate from the integers because the value is stored as a bool and read with toBool().
#define TONARIC_ACCESSORS_Bool(attr, Acc)                                                     \
    std::optional<bool> attr() const {                                                        \
        auto v = primitive(AudioEntityAttribute::attr);                                       \
        return v.exists() ? std::optional<bool>(v.toBool()) : std::nullopt;                   \
    }                                                                                         \
    bool attr##Value() const { return primitive(AudioEntityAttribute::attr).toBool(); }       \
    void set##Acc(std::optional<bool> v) {                                                    \
        setPrimitive(AudioEntityAttribute::attr, v ? platform::AttributeValue(*v) : platform::AttributeValue()); \
    }                                                                                         \
    void set##Acc##Value(bool v) { setPrimitive(AudioEntityAttribute::attr, platform::AttributeValue(v)); }
// Dates get no Value() reader, so callers have to handle an unset date through the optional.
#define TONARIC_ACCESSORS_Date(attr, Acc)                                                     \
    std::optional<platform::Date> attr() const { return toDate(primitive(AudioEntityAttribute::attr)); } \
    void set##Acc(std::optional<platform::Date> v) { setPrimitive(AudioEntityAttribute::attr, fromDate(v)); }
// Pastes the kind onto the macro name: an entry (foo, Foo, Int16) would become foo(), fooValue(),
// setFoo() and setFooValue(). A kind without a matching macro does not compile.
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

    // the operation loading the item's children from the server; kept in memory only
    std::shared_ptr<void> loadOperation() const { return transientObject("loadOperation"); }
    // Goes through the transient store under its own key, not through an attribute. The
    // shared_ptr<void> still destroys the object as its real type, but a reader must know that
    // type to cast it back.
    void setLoadOperation(std::shared_ptr<void> op) { setTransientObject("loadOperation", std::move(op)); }

private:
    // The entity lists the attributes in the table's order, so the position is the index.
    const platform::AttributeDescription& describe(AudioEntityAttribute a) const {
        // The enumerator with value 3 picks the fourth attribute. If an attribute were inserted on
        // one side only, the accessors after it would use a neighbour's description.
        return entity().attributes()[static_cast<std::size_t>(a)];
    }
};

}  // namespace tonaric
