#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

#include <iterator>
#include <vector>

#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Digest.h"

namespace platform {

namespace {

constexpr std::size_t kMaxJsonDepth = 512;

// Builds Values straight from parser events: no intermediate JSON tree, one pass.
class ValueBuilder {
public:
    using json = nlohmann::json;

    bool null() { return add(Value(nullptr)); }
    bool boolean(bool b) { return add(Value(b)); }
    bool number_integer(json::number_integer_t i) { return add(Value(static_cast<std::int64_t>(i))); }
    bool number_unsigned(json::number_unsigned_t u) { return add(Value::fromUnsigned(u)); }
    bool number_float(json::number_float_t d, const json::string_t&) { return add(Value(d)); }
    // Copied, not moved: the lexer reuses its buffer for the next token.
    bool string(json::string_t& s) { return add(Value(std::string_view(s))); }
    bool binary(json::binary_t& b) { return add(Value(Data(b.begin(), b.end()))); }

    bool start_object(std::size_t) { return push(true); }
    bool key(json::string_t& k) {
        frames_[depth_ - 1].key.assign(k);
        return true;
    }
    bool end_object() {
        Value v(frames_[--depth_].dict.extractCompact());
        return add(std::move(v));
    }
    bool start_array(std::size_t) { return push(false); }
    bool end_array() {
        Array& scratch = frames_[--depth_].array;
        Array exact;
        exact.reserve(scratch.size());
        std::move(scratch.begin(), scratch.end(), std::back_inserter(exact));
        scratch.clear();
        return add(Value(std::move(exact)));
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        errorOffset_ = position;
        errorMessage_ = ex.what();
        return false;
    }

    Value result() { return std::move(root_); }
    std::size_t errorOffset() const { return errorOffset_; }
    const std::string& errorMessage() const { return errorMessage_; }

private:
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
            errorMessage_ = "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        if (depth_ == frames_.size()) frames_.emplace_back();
        frames_[depth_++].isObject = isObject;
        return true;
    }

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

}  // namespace

Value parseJson(std::string_view text, Error* error) {
    ValueBuilder builder;
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                        nlohmann::json::input_format_t::json, true, false);
    if (!ok) {
        if (error) {
            Value info = Value::dictionary({{"message", builder.errorMessage()},
                                            {"offset", static_cast<std::int64_t>(builder.errorOffset())}});
            *error = Error(kJsonErrorDomain, 1, std::make_shared<const Value>(std::move(info)));
        }
        return Value();
    }
    return builder.result();
}

std::string toJson(const Value& value, JsonWriteOptions options) {
    int indent = options.pretty ? 2 : -1;
    auto handler = nlohmann::json::error_handler_t::replace;
    if (options.sortKeys) return toNlohmann<nlohmann::json>(value).dump(indent, ' ', false, handler);
    return toNlohmann<nlohmann::ordered_json>(value).dump(indent, ' ', false, handler);
}

}  // namespace platform
