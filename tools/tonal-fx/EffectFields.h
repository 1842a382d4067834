#pragma once
// The effect types tonal-fx knows by name, with the fields of their parameter records, so that a
// record can be filled from "field=value" words.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tonalfxtool {

enum class FieldKind { F32, I32, I64 };

struct Field {
    const char* name;
    size_t offset;
    FieldKind kind;
};

struct EffectKind {
    const char* name;
    uint32_t type;
    size_t recordSize;
    std::vector<Field> fields;
};

// Every effect of the core and of the effects add-on; the record of the volume envelope and the
// channel mix hold pointers and are not offered.
const std::vector<EffectKind>& effectKinds();

// By name, or by type number (decimal or 0x...); null when unknown.
const EffectKind* findEffect(const std::string& word);

// Writes "field=value" into the record; an error text when the field is unknown or the value
// does not parse.
std::string setField(const EffectKind& kind, std::vector<uint8_t>& record, const std::string& word);

}  // namespace tonalfxtool
