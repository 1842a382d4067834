#pragma once
// The few foundation services the item record uses, gathered in one place.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

namespace tonaric::record {

std::string decodeHtmlEntities(std::string_view s);
std::optional<platform::Date> parseIso8601(std::string_view s);
std::string formatIso8601(platform::Date d);
std::string lowercase(std::string_view s);
bool isBlacklistCoverArtUrl(std::string_view url);
int calendarYear(platform::Date d);
// true for a JSON true, a non-zero number, or a text that reads as yes/true/non-zero.
bool booleanSense(const platform::Value& v);
// Leading integer of a text: white space, optional sign, digits; 0 without digits.
std::int64_t integerOfString(std::string_view s);
// A number truncated toward zero; a text by its leading integer; 0 otherwise.
std::int64_t integerOf(const platform::Value& v);
bool isAudioBookGenre(std::string_view genre);
// The class name of a value for "UNEXPECTED" log lines.
std::string className(const platform::Value& v);
void log(int level, const char* tag, const std::string& message);

}  // namespace tonaric::record
