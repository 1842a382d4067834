#pragma once
// Property lists (XML and binary) to and from Value, through libplist.
//
// Reading detects the format. Booleans, integers, doubles, strings, data, dates, arrays and
// dictionaries map one to one; a UID (keyed archives) reads as its integer. Property lists
// have no null: writing a null fails with an error. XML stores dates to the whole second;
// binary keeps fractions. Dates are limited to 1933-2069 (the library stores 32-bit seconds
// from 2001); later or earlier dates are clamped to that range, and the two ends of the range
// read back as the distant future and the distant past, which therefore survive a round trip.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace platform {

inline constexpr const char* kPropertyListErrorDomain = "PropertyListError";
enum PropertyListErrorCode { kPropertyListUnreadable = 1, kPropertyListUnstorableValue = 2 };

enum class PropertyListFormat { Xml, Binary };

Value parsePropertyList(std::string_view bytes, Error* error = nullptr);
std::optional<std::string> serializePropertyList(const Value& value, PropertyListFormat format,
                                                 Error* error = nullptr);

// A missing file gives None with a file-domain error (ENOENT).
Value readPropertyListFile(const std::filesystem::path& path, Error* error = nullptr);
// Written atomically: readers see the old or the new list, never part of one.
bool writePropertyListFile(const std::filesystem::path& path, const Value& value,
                           PropertyListFormat format = PropertyListFormat::Xml, Error* error = nullptr);

}  // namespace platform
