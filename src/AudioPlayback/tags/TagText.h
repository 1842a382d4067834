#pragma once
// Small text helpers the tag parsers share. All are bounded by the views they are given.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonaric::tagtext {

// ASCII lower case (tag names are ASCII; other bytes are left alone).
std::string lower(std::string_view s);
// Splits at every occurrence of sep; empty parts are kept.
std::vector<std::string> split(std::string_view s, std::string_view sep);
// The leading decimal number after leading blanks ("-6.20 dB" gives -6.2); none when the text
// does not start with one.
std::optional<double> leadingNumber(std::string_view s);
// The leading hexadecimal digits as a number (0 when there are none).
unsigned long long leadingHex(std::string_view s);
// Text encodings: platform/foundation/Utf8.h.

}  // namespace tonaric::tagtext
