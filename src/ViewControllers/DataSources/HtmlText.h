#pragma once
// Texts that the web content cell shows as markup: everything that comes from the server or
// the library (names, paths, comments, lyrics, addresses) is escaped before it is placed
// between the list's own tags.
//
// Threads: any.

#include <string>
#include <string_view>

namespace tonaric {

// & < > " ' as character references.
std::string escapeHtml(std::string_view text);

}  // namespace tonaric
