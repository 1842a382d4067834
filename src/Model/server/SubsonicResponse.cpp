/*
 * Turns reply bytes into value trees and picks errors, records, scan status and lyrics out of
 * their "subsonic-response" envelope. Folder replies are parsed twice: the first pass keeps the
 * folders and stores the text beside the envelope, and later passes over that text hand out the
 * songs in slices. Downloads that failed are read back from their file and go through the same
 * envelope check as ordinary replies.
 */
#include "Model/server/SubsonicResponse.h"

#include "Categories/ValueCoercion.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Xml.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace tonaric {

// Tries the number forms first, then text. A double is cut, so 40.9 gives 40; text is read up to
// its first non-digit, so "70" gives 70 and "abc" gives 0.
long long mapErrorToMediaHarvesterErrorDomain(const platform::Value& code) {
    if (auto i = code.getInteger()) return *i;
    if (auto d = code.getDouble()) return static_cast<long long>(*d);
    if (auto b = code.getBool()) return *b ? 1 : 0;
    if (const std::string* s = code.getString()) return std::strtoll(s->c_str(), nullptr, 10);
    return 0;
}

platform::Value readSubsonicXmlReply(std::string_view bytes) {
    auto cleaned = platform::cleanXmlReply(bytes);
    if (!cleaned) return {};
    return platform::parseXmlDictionary(*cleaned);
}

namespace {

// Where a folder reply's text stays beside its tree: outside the envelope, which is all that
// the readers of a reply look at.
constexpr const char* kDirectoryTextKey = "tonaric.directoryText";

// Both passes over a folder reply filter on this one path, so what the first leaves out is what
// the second finds.
const std::vector<std::string>& directoryChildPath() {
    static const std::vector<std::string> path{"subsonic-response", "directory", "child"};
    return path;
}

}  // namespace

platform::Value readSubsonicDirectoryReply(std::string&& bytes) {
    if (!platform::cleanXmlReplyInPlace(bytes)) return {};
    // Returning true keeps a child in the tree; songs return false and survive only in the text.
    platform::XmlElementFilter folders{directoryChildPath(), [](platform::Value& child) { return boolValue(child["isDir"]); }};
    platform::Value reply = platform::parseXmlDictionary(bytes, nullptr, folders);
    // The text is moved only after parsing has read it. A parse that gave no dictionary has
    // nowhere to keep it, and that reply goes back as it is.
    if (platform::Dictionary* top = reply.mutableDictionary()) top->set(kDirectoryTextKey, platform::Value(std::move(bytes)));
    return reply;
}

SubsonicFileSlices subsonicDirectoryFiles(const platform::Value& reply) {
    const platform::Value& text = reply[kDirectoryTextKey];
    if (!text.isString()) return nullptr;
    // The text is captured by value, so the returned function may outlive the reply. Each call
    // parses from the start again and can use another slice size: five songs with a slice of 2
    // arrive as 2, 2 and 1.
    return [text](std::size_t slice, const std::function<void(platform::Array&)>& take) -> std::optional<platform::Error> {
        // A slice of 0 becomes 1; otherwise the size test below would never match and all songs
        // would pile up into one slice.
        slice = std::max<std::size_t>(1, slice);
        platform::Array songs;
        songs.reserve(slice);
        platform::XmlElementFilter files{directoryChildPath(), [&](platform::Value& child) {
                                             if (boolValue(child["isDir"])) return false;
                                             songs.push_back(std::move(child));
                                             if (songs.size() == slice) {
                                                 // `take` may move the songs out; clear() then makes
                                                 // the array ready for the next slice either way.
                                                 take(songs);
                                                 songs.clear();
                                             }
                                             // No child enters this pass's tree: folders were kept
                                             // by the first pass, and songs have just been moved
                                             // out.
                                             return false;
                                         }};
        platform::Error error;
        // On a parse error the songs gathered since the last full slice are dropped, not handed
        // over.
        if (platform::parseXmlDictionary(text.string(), &error, files).isNone()) return error;
        if (!songs.empty()) take(songs);
        return std::nullopt;
    };
}

// Anything but "ok" is an error, a missing envelope included. A failed status with code "40" gives
// code 40; a reply without a code gives 0.
std::optional<platform::Error> subsonicReplyError(const platform::Value& reply) {
    const platform::Value& envelope = reply["subsonic-response"];
    if (envelope["status"].string() == "ok") return std::nullopt;
    long long code = mapErrorToMediaHarvesterErrorDomain(envelope["error"]["code"]);
    std::shared_ptr<const platform::Value> info;
    // The details are a copy of the whole reply, shared by pointer, so they stay valid after the
    // caller's reply is gone.
    if (reply.exists()) info = std::make_shared<const platform::Value>(reply);
    return platform::Error(kMediaHarvesterErrorDomain, code, std::move(info));
}

std::string subsonicReplyVersion(const platform::Value& reply) {
    const platform::Value& version = reply["subsonic-response"]["version"];
    return version.isString() ? version.string() : std::string();
}

platform::Array arrayFromKeyPath(std::string_view keyPath, const platform::Value& reply) {
    platform::Value found = reply.valueForKeyPath(keyPath);
    platform::Array out;
    if (const platform::Array* items = found.getArray()) {
        for (const platform::Value& item : *items) {
            // Only the outer level is unpacked: [[a, b], c] gives a, b, c when c is a dictionary.
            // Plain values at the outer level are skipped, while the contents of an inner array
            // are taken unchecked.
            if (const platform::Array* inner = item.getArray())
                out.insert(out.end(), inner->begin(), inner->end());
            else if (item.isDictionary())
                out.push_back(item);
        }
    } else if (found.isDictionary()) {
        // A lone record may stand without an array around it; wrapping it lets callers loop in
        // both cases.
        out.push_back(found);
    }
    return out;
}

platform::Array stringArrayFromArray(const platform::Value& array) {
    const platform::Array* items = array.getArray();
    if (items == nullptr) return {};
    // Only the first element is tested: ["a", 5] comes back unchanged with its number, while [5,
    // "a"] is converted to "5", "a".
    if (!items->empty() && (*items)[0].isString()) return *items;
    platform::Array out;
    for (const platform::Value& item : *items) {
        if (item.isString()) out.push_back(item);
        else if (auto i = item.getInteger()) out.push_back(platform::Value(std::to_string(*i)));
        else if (auto d = item.getDouble()) {
            // Stream formatting drops trailing zeros, so 2.5 becomes "2.5" and 3.0 becomes "3".
            std::ostringstream s;
            s << *d;
            out.push_back(platform::Value(s.str()));
        }
    }
    return out;
}

std::optional<platform::Error> interpretFailedDownloadToFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    if (in) buffer << in.rdbuf();
    std::string bytes = buffer.str();
    // Catches a file that could not be opened as well as one with no bytes, before any parser sees
    // it.
    if (!in || bytes.empty()) return platform::Error(kMediaHarvesterErrorDomain, harvestererror::kFailedDownload);
    // An error reply is JSON or XML; anything else (audio of a type the download did not
    // expect, a proxy's page) says nothing about the server.
    platform::Value reply = platform::parseJson(bytes);
    // XML is tried only when the bytes are not a JSON dictionary.
    if (!reply.isDictionary()) reply = readSubsonicXmlReply(bytes);
    if (!reply["subsonic-response"].isDictionary()) return std::nullopt;
    // An envelope whose status is "ok" also gives nothing here.
    return subsonicReplyError(reply);
}

platform::Value subsonicScanStatus(const platform::Value& reply) {
    const platform::Value& status = reply["subsonic-response"]["scanStatus"];
    const bool scanning = boolValue(status["scanning"]);
    // Clamped at zero, so a count of -5 is reported as 0.
    const std::int64_t count = std::max<std::int64_t>(0, asNSInteger(status["count"]));
    return platform::Value::dictionary({{"scanning", platform::Value(scanning)}, {"count", platform::Value(count)}});
}

platform::Value subsonicLyricsText(const platform::Value& reply) {
    const platform::Value& lyrics = reply["subsonic-response"]["lyrics"];
    // JSON keeps the text under "value"; XML keeps an element's character data under "text"
    // beside its attributes, or in the element's place when it has none.
    if (lyrics.isString()) return lyrics.string().empty() ? platform::Value() : lyrics;
    // "value" is looked up first and wins if both keys hold text.
    for (const char* key : {"value", "text"})
        if (const platform::Value& text = lyrics[key]; text.isString()) return text;
    return platform::Value();
}

}  // namespace tonaric
