/*
 * Converts between JSON text and Value in both directions. Parsing feeds the JSON library's events
 * to a builder that keeps a stack of open containers and attaches each finished value to the one
 * around it. Compact output in the value's own order is written directly as text, while sorted or
 * indented output goes through a tree of the library's own. Both ways of writing leave out members
 * and elements that do not exist, write binary data as base64 and dates as ISO 8601 strings, so
 * those two types come back from a parse as plain strings.
 */
#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <vector>

#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Digest.h"

namespace platform {

namespace {

// Counts open containers: the 512th nested array or object is accepted and the 513th stops the
// parse.
constexpr std::size_t kMaxJsonDepth = 512;

// Builds Values straight from parser events: no intermediate JSON tree, one pass.
class ValueBuilder {
public:
    using json = nlohmann::json;

    bool null() { return add(Value(nullptr)); }
    bool boolean(bool b) { return add(Value(b)); }
    bool number_integer(json::number_integer_t i) { return add(Value(static_cast<std::int64_t>(i))); }
    // The parser reports integers without a minus sign here: 5 arrives as unsigned, -5 through
    // number_integer. One too large for 64 bits arrives as a float.
    bool number_unsigned(json::number_unsigned_t u) { return add(Value::fromUnsigned(u)); }
    bool number_float(json::number_float_t d, const json::string_t&) { return add(Value(d)); }
    // Copied, not moved: the lexer reuses its buffer for the next token.
    bool string(json::string_t& s) { return add(Value(std::string_view(s))); }
    // JSON text has no binary type; the library's event interface requires the method all the
    // same.
    bool binary(json::binary_t& b) { return add(Value(Data(b.begin(), b.end()))); }

    bool start_object(std::size_t) { return push(true); }
    bool key(json::string_t& k) {
        // Kept in the frame until the member's value is complete, which for a nested container is
        // many events later.
        frames_[depth_ - 1].key.assign(k);
        return true;
    }
    bool end_object() {
        // The depth drops before add(), so the finished object goes into its parent and not into
        // itself.
        Value v(frames_[--depth_].dict.extractCompact());
        return add(std::move(v));
    }
    bool start_array(std::size_t) { return push(false); }
    bool end_array() {
        Array& scratch = frames_[--depth_].array;
        // Moves the elements into an array reserved for their exact number, while the scratch
        // array keeps its larger capacity for the next sibling.
        Array exact;
        exact.reserve(scratch.size());
        std::move(scratch.begin(), scratch.end(), std::back_inserter(exact));
        scratch.clear();
        return add(Value(std::move(exact)));
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        errorOffset_ = position;
        errorMessage_ = ex.what();
        // Returning false makes the parser stop.
        return false;
    }

    // Moves the root out, so it can be taken only once.
    Value result() { return std::move(root_); }
    std::size_t errorOffset() const { return errorOffset_; }
    const std::string& errorMessage() const { return errorMessage_; }

private:
    // One open container. isObject says whether `dict` with `key` or `array` is in use; the other
    // stays idle.
    struct Frame {
        bool isObject = false;
        Dictionary dict;
        Array array;
        std::string key;
    };

    // Frames stay allocated between siblings so their scratch containers keep capacity.
    // Values are freed recursively; a hostile reply nested a million levels deep must not
    // be able to overflow the stack, so nesting is limited far beyond any real reply.
    bool push(bool isObject) {
        if (depth_ >= kMaxJsonDepth) {
            // Only the message is set on this path, so the reported offset stays 0.
            errorMessage_ = "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        // Frames above depth_ are left from closed containers and used again; a new one is made
        // only when the nesting goes deeper than before.
        if (depth_ == frames_.size()) frames_.emplace_back();
        frames_[depth_++].isObject = isObject;
        return true;
    }

    // Depth 0 means the value is the whole document. For {"a":[1,2]}, 1 and 2 go into the array's
    // frame, end_array() sets the array under "a" in the object's frame, and end_object() stores
    // the object as the root.
    bool add(Value v) {
        if (depth_ == 0) {
            root_ = std::move(v);
        } else if (Frame& f = frames_[depth_ - 1]; f.isObject) {
            f.dict.set(f.key, std::move(v));
        } else {
            f.array.push_back(std::move(v));
        }
        return true;
    }

    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    Value root_;
    std::size_t errorOffset_ = 0;
    std::string errorMessage_;
};

// J decides the order of members: nlohmann::json sorts keys, ordered_json keeps the order in which
// they are inserted. The conversion recurses once per nesting level.
template <class J>
J toNlohmann(const Value& v) {
    switch (v.type()) {
    case Value::Type::None:
    case Value::Type::Null: return J(nullptr);
    case Value::Type::Bool: return J(*v.getBool());
    case Value::Type::Integer: return J(*v.getInteger());
    case Value::Type::Double: return J(*v.getDouble());
    case Value::Type::String: return J(v.string());
    case Value::Type::Data: return J(base64Encode(v.data()));
    case Value::Type::Date: return J(formatIso8601(*v.getDate(), {.fractionalSeconds = true}));
    case Value::Type::Array: {
        // Elements that do not exist are dropped, not written as null, so those after them move
        // up: 1, missing, 3 becomes [1,3].
        J a = J::array();
        for (const Value& e : v.arrayItems())
            if (e.exists()) a.push_back(toNlohmann<J>(e));
        return a;
    }
    case Value::Type::Dictionary: {
        J o = J::object();
        for (const auto& [k, e] : v.dictionaryItems())
            if (e.exists()) o[k] = toNlohmann<J>(e);
        return o;
    }
    }
    return J(nullptr);
}

// The compact text of a value, written straight from the value: the same text the JSON
// library writes (its number format and its escaping, invalid UTF-8 replaced), without
// building the library's tree of the value first. The browser renderer writes a large tree
// many times a second, where that tree doubled the memory touched.
class CompactWriter {
public:
    // Appends to the caller's string and keeps a reference to it, so the string must outlive the
    // writer.
    explicit CompactWriter(std::string& out) : out_(out) {}

    void write(const Value& v) {
        switch (v.type()) {
            case Value::Type::None:
            case Value::Type::Null: out_ += "null"; return;
            case Value::Type::Bool: out_ += *v.getBool() ? "true" : "false"; return;
            case Value::Type::Integer: {
                // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so the
                // conversion cannot run out of room.
                char buffer[24];
                auto end = std::to_chars(buffer, buffer + sizeof buffer, *v.getInteger()).ptr;
                out_.append(buffer, end);
                return;
            }
            case Value::Type::Double: writeDouble(*v.getDouble()); return;
            case Value::Type::String: writeString(v.string()); return;
            case Value::Type::Data: writeString(base64Encode(v.data())); return;
            case Value::Type::Date: writeString(formatIso8601(*v.getDate(), {.fractionalSeconds = true})); return;
            case Value::Type::Array: {
                out_ += '[';
                bool first = true;
                for (const Value& e : v.arrayItems()) {
                    if (!e.exists()) continue;
                    if (!first) out_ += ',';
                    // Cleared only once an element is really written, so skipped elements at the
                    // front do not leave a leading comma.
                    first = false;
                    write(e);
                }
                out_ += ']';
                return;
            }
            case Value::Type::Dictionary: {
                out_ += '{';
                writeMembers(v.dictionaryItems());
                out_ += '}';
                return;
            }
        }
    }

    // Writes the members without the braces, which lets appendJsonMembers() put them inside an
    // object the caller has opened. A template, so it takes any range of key and value pairs.
    template <class Entries>
    void writeMembers(const Entries& entries) {
        bool first = true;
        for (const auto& [k, e] : entries) {
            if (!e.exists()) continue;
            if (!first) out_ += ',';
            first = false;
            writeString(k);
            out_ += ':';
            write(e);
        }
    }

private:
    void writeDouble(double d) {
        // JSON has no notation for NaN or infinity.
        if (!std::isfinite(d)) {
            out_ += "null";
            return;
        }
        char buffer[64];
        // The library's own routine, so that both ways of writing give the same digits: 1.0 is
        // written as 1.0, not 1.
        char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, d);
        out_.append(buffer, end);
    }

    void writeString(const std::string& s) {
        // Printable ASCII without quotes or backslashes is written as it is; anything else the
        // library escapes (control characters, UTF-8 checked and mended).
        const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
            // char may be signed, which would make bytes from 0x80 up negative and the range test
            // wrong.
            const auto u = static_cast<unsigned char>(c);
            return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
        });
        if (!plain) {
            // Wrapping the string in a library value makes dump() add the quotes as well: a"b
            // becomes "a\"b". Valid UTF-8 is kept as it is, and the replace handler keeps invalid
            // bytes from throwing.
            out_ += nlohmann::ordered_json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
        out_ += '"';
        out_ += s;
        out_ += '"';
    }

    std::string& out_;
};

}  // namespace

Value parseJson(std::string_view text, Error* error) {
    ValueBuilder builder;
    // The last two arguments make text after the first complete value an error and do not allow
    // comments. Empty input is an error too.
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                        nlohmann::json::input_format_t::json, true, false);
    if (!ok) {
        if (error) {
            Value info = Value::dictionary({{"message", builder.errorMessage()},
                                            {"offset", static_cast<std::int64_t>(builder.errorOffset())}});
            *error = Error(kJsonErrorDomain, 1, std::make_shared<const Value>(std::move(info)));
        }
        // A partly built tree is dropped with the builder. The text null is a success and yields
        // Value(nullptr), so callers that must tell the two apart can pass `error`.
        return Value();
    }
    return builder.result();
}

std::string toJson(const Value& value, JsonWriteOptions options) {
    int indent = options.pretty ? 2 : -1;
    auto handler = nlohmann::json::error_handler_t::replace;
    // Sorting takes priority and still honours the indent, so sortKeys with pretty gives both. The
    // sorting itself comes from the library's default object type.
    if (options.sortKeys) return toNlohmann<nlohmann::json>(value).dump(indent, ' ', false, handler);
    if (!options.pretty) {
        std::string out;
        CompactWriter(out).write(value);
        return out;
    }
    // Pretty output in the value's own order needs the library's tree, since CompactWriter has no
    // indentation.
    return toNlohmann<nlohmann::ordered_json>(value).dump(indent, ' ', false, handler);
}

// Adds to what `out` already holds, so a larger message can be put together in one buffer.
void appendJson(std::string& out, const Value& value) { CompactWriter(out).write(value); }

// Adds no braces and no comma before the first member: with {"v":1, in `out` and a member a of 2
// the result is {"v":1,"a":2 and the caller closes it. If no entry exists nothing is added, so a
// comma written beforehand would be left dangling.
void appendJsonMembers(std::string& out, const Dictionary& entries) { CompactWriter(out).writeMembers(entries); }

}  // namespace platform
