#pragma once
// Small shared pieces of the item record code: the class name of a reply value for the
// "UNEXPECTED" log lines, and the log call.

#include <string>

#include "Logging/Log.h"
#include "platform/foundation/Value.h"

// A finished message to the log, with the caller's place.
#define TN_LOG_TEXT(tag, level, message) ::tonaric::zzLogText(__FILE__, __LINE__, __func__, tag, level, message)

namespace tonaric::record {

// The class name of a value for "UNEXPECTED" log lines.
std::string className(const platform::Value& v);

}  // namespace tonaric::record
