/*
 * Holds the out-of-line setter and the name table, which is built from the attribute list and
 * indexed by enumerator, so both must share one order.
 */
#include "Model/objects/_AudioEntity.h"

namespace tonaric {

void _AudioEntity::setPrimitive(AudioEntityAttribute a, platform::AttributeValue v) { setValue(describe(a), std::move(v)); }

const char* _AudioEntity::attributeName(AudioEntityAttribute a) {
    static const char* const names[] = {
#define TONARIC_X(attr, Acc, kind) #attr,
        TONARIC_AUDIO_ENTITY_ATTRIBUTES(TONARIC_X)
#undef TONARIC_X
    };
    return names[static_cast<int>(a)];
}

}  // namespace tonaric
