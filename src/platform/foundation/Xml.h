#pragma once
// XML replies read into a dictionary Value, the shape the Subsonic views read:
//
//   { rootName: element }
//   element = dictionary of its attributes (name -> text) and children (name -> element, or
//             an array of elements in document order when the name occurs more than once),
//             plus its trimmed character data under "text" when that is not empty;
//             an element with neither attributes nor children is its trimmed text instead.
//
// Every value is text: "true", "false" and numbers arrive as strings.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace platform {

inline constexpr const char* kXmlErrorDomain = "XMLError";

// The dictionary, or None with *error set (domain kXmlErrorDomain, expat's error code,
// "message", "line" and "column" in userInfo). Document type declarations and external
// entities are refused.
Value parseXmlDictionary(std::string_view xml, Error* error = nullptr);

// Elements at one place of the document (the names from the root down to theirs), each shown
// to `keep` as it ends, in document order: one kept is added to its parent as usual, one not
// kept is gone from the result. A reply can so be read a part at a time without its whole
// tree existing at once.
struct XmlElementFilter {
    std::vector<std::string> path;
    std::function<bool(Value& element)> keep;
};
Value parseXmlDictionary(std::string_view xml, Error* error, const XmlElementFilter& filter);

// Makes a server's raw reply readable: nothing when it is not valid UTF-8; otherwise every
// character XML 1.0 does not allow becomes ";", then every double quote followed by a line
// feed, and then every double quote followed by U+FEFF, loses what follows it.
std::optional<std::string> cleanXmlReply(std::string_view bytes);
// The same in the reply's own text, which no copy then doubles; false (and the text in no
// state worth reading) when it is not valid UTF-8.
bool cleanXmlReplyInPlace(std::string& bytes);

}  // namespace platform
