#pragma once
// Server records for tests, written once as JSON and given to the item in the two shapes the
// server client produces: as the JSON reader reads them, and as the XML reader reads the same
// record written as an XML element (every value an attribute text, records as child elements).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/foundation/Json.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/Xml.h"

namespace tonaric::test {

inline platform::Value fromJson(std::string_view json) { return platform::parseJson(json); }

inline std::string xmlEscaped(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

inline std::string xmlElement(const std::string& name, const platform::Value& record) {
    using T = platform::Value::Type;
    std::string attributes, children;
    for (const auto& [key, v] : record.dictionaryItems()) {
        switch (v.type()) {
            case T::Dictionary: children += xmlElement(key, v); break;
            case T::Bool: attributes += " " + key + "=\"" + (*v.getBool() ? "true" : "false") + "\""; break;
            case T::Integer: attributes += " " + key + "=\"" + std::to_string(*v.getInteger()) + "\""; break;
            case T::String: attributes += " " + key + "=\"" + xmlEscaped(v.string()) + "\""; break;
            default: ADD_FAILURE() << "no XML form for " << key;
        }
    }
    return "<" + name + attributes + (children.empty() ? "/>" : ">" + children + "</" + name + ">");
}

// The record as an XML reply delivers it.
inline platform::Value xmlShaped(const platform::Value& record) {
    platform::Error error;
    std::string xml = "<subsonic-response status=\"ok\">" + xmlElement("item", record) + "</subsonic-response>";
    platform::Value reply = platform::parseXmlDictionary(xml, &error);
    EXPECT_TRUE(reply.isDictionary()) << error.description() << " in " << xml;
    return reply["subsonic-response"]["item"];
}

}  // namespace tonaric::test
