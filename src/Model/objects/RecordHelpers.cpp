/*
 * Maps the type of a value to a fixed word for log lines. Integer and Double share "Number", and a
 * type without a case gives "None", so an explicit null, logged as "Null", can be told from it.
 */
#include "Model/objects/RecordHelpers.h"

namespace tonaric::record {

std::string className(const platform::Value& v) {
    switch (v.type()) {
        case platform::Value::Type::Bool: return "Boolean";
        case platform::Value::Type::Integer:
        case platform::Value::Type::Double: return "Number";
        case platform::Value::Type::String: return "String";
        case platform::Value::Type::Dictionary: return "Dictionary";
        case platform::Value::Type::Array: return "Array";
        case platform::Value::Type::Date: return "Date";
        case platform::Value::Type::Data: return "Data";
        case platform::Value::Type::Null: return "Null";
        default: return "None";
    }
}

}  // namespace tonaric::record
