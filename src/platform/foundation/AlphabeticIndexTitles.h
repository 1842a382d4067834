#pragma once
// The letters a locale's alphabetic index shows at the side of a long list ("A" .. "Z" in
// English; the locale's own letters elsewhere), from ICU's alphabetic index: the section
// titles of a list sorted by name, without the overflow and underflow buckets.
//
// Threads: any.

#include <string>
#include <vector>

namespace platform {

// `locale` is an ICU locale name ("en_US", "de"); empty: the process's default locale.
std::vector<std::string> alphabeticIndexTitles(const std::string& locale = {});

}  // namespace platform
