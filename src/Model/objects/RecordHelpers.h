#pragma once
// Small shared pieces of the item record code: the class name of a reply value for the
// "UNEXPECTED" log lines, and the log call.

#include <string>

#include "platform/foundation/Value.h"

namespace tonaric::record {

// The class name of a value for "UNEXPECTED" log lines.
std::string className(const platform::Value& v);
void log(int level, const char* tag, const std::string& message);

}  // namespace tonaric::record
