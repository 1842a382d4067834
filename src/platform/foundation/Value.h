#pragma once
// Value: the "any object" of server replies, property lists and user defaults.
//
// A Value is nothing (None: an absent value, what a missing dictionary entry reads as), a
// null (a JSON null), a boolean, a 64-bit integer, a double, a UTF-8 string, a byte buffer,
// a date, an array or a dictionary. Booleans are not numbers: a JSON true stays a boolean.
//
// Copies are cheap: strings, data, arrays and dictionaries are shared immutable payloads;
// changing one through a Value copies the payload first when someone else still shares it.
// Reading is total: asking an integer for its dictionary entry, or an array for an index past
// its end, gives None (or an empty container / empty string), never a crash.
//
// Dictionaries keep their keys in insertion order (document order for parsed replies), so
// encodings built from them are deterministic. Equality ignores that order.
//
// Thread safety: like std::string. Distinct Value objects may be used from different threads
// even when they share a payload; one Value object must not be written while it is read.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/Date.h"

namespace platform {

class Value;
class Dictionary;
using Array = std::vector<Value>;
using Data = std::vector<std::uint8_t>;

class Value {
public:
    enum class Type : std::uint8_t { None, Null, Bool, Integer, Double, String, Data, Date, Array, Dictionary };
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };

    Value() = default;  // None
    Value(std::nullptr_t) : v_(NullTag{}) {}
    Value(bool b) : v_(b) {}
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
    Value(T i) : v_(integerStorage(i)) {}
    Value(double d) : v_(d) {}
    Value(float d) : v_(static_cast<double>(d)) {}
    Value(const char* s);
    Value(std::string s);
    Value(std::string_view s);
    Value(platform::Data d);
    Value(platform::Date d) : v_(d) {}
    Value(platform::Array a);
    Value(platform::Dictionary d);

    static Value null() { return Value(nullptr); }
    // A value above the 64-bit signed range becomes a double.
    static Value fromUnsigned(std::uint64_t u);
    // Builders: Value::array({1, "a"}), Value::dictionary({{"k", 1}, {"l", "x"}}).
    static Value array(std::initializer_list<Value> items);
    static Value dictionary(std::initializer_list<std::pair<std::string, Value>> entries);

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNone() const { return type() == Type::None; }
    bool exists() const { return !isNone(); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isDouble() const { return type() == Type::Double; }
    // Boolean, integer or double: what the phone calls a number.
    bool isNumber() const { return isBool() || isInteger() || isDouble(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Exact reads: the payload when the value has that type, otherwise nothing.
    std::optional<bool> getBool() const;
    std::optional<std::int64_t> getInteger() const;
    std::optional<double> getDouble() const;  // an integer or a double, as a double
    const std::string* getString() const;
    const platform::Data* getData() const;
    std::optional<platform::Date> getDate() const;
    const platform::Array* getArray() const;
    const platform::Dictionary* getDictionary() const;

    // Lenient reads: the payload, or an empty string / container on any other type.
    const std::string& string() const;
    const platform::Data& data() const;
    const platform::Array& arrayItems() const;
    const platform::Dictionary& dictionaryItems() const;

    // Containers. size() is the element count of an array or dictionary, 0 otherwise.
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const Value& operator[](std::string_view key) const;  // None when absent or no dictionary
    const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
    const Value& operator[](std::size_t index) const;  // None when out of range or no array
    const Value& operator[](int index) const;
    const Value* find(std::string_view key) const;  // nullptr when absent or no dictionary
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // A dotted key path ("subsonic-response.error.code"). A step into a dictionary takes
    // the entry; a step into an array applies the rest of the path to every element and
    // gives the array of results, with a null where an element gives nothing.
    Value valueForKeyPath(std::string_view path) const;

    // Mutation. None turns into the container on first use; on any other type these do
    // nothing and return false. Setting None removes the key; appending None is ignored.
    bool set(std::string key, Value value);
    bool remove(std::string_view key);
    bool append(Value value);
    // Copy-on-write access to the payload; nullptr on another type (None becomes empty).
    platform::Dictionary* mutableDictionary();
    platform::Array* mutableArray();

    // A readable one-line rendering for logs and for stringify of non-scalars: strings as
    // they are at top level, null as "<null>", containers in a JSON-like form.
    std::string description() const;

    friend bool operator==(const Value& a, const Value& b);
    friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

private:
    using Storage = std::variant<std::monostate, NullTag, bool, std::int64_t, double,
                                 std::shared_ptr<const std::string>,
                                 std::shared_ptr<const platform::Data>, platform::Date,
                                 std::shared_ptr<const platform::Array>,
                                 std::shared_ptr<const platform::Dictionary>>;
    Storage v_;

    // Built in place rather than assigned over a default value: assigning into the variant
    // makes GCC inline a destructor of an alternative that was never there.
    template <class T>
    static Storage integerStorage(T i) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t))
            return std::move(fromUnsigned(i).v_);
        else
            return Storage(std::in_place_type<std::int64_t>, static_cast<std::int64_t>(i));
    }
};

// An insertion-ordered string-keyed map of Values. Large dictionaries keep a hash index so
// look-ups stay O(1); small ones (most reply records) search linearly, which is faster.
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;

    Dictionary();
    Dictionary(std::initializer_list<Entry> entries);
    Dictionary(const Dictionary& other);
    Dictionary(Dictionary&&) noexcept;
    Dictionary& operator=(const Dictionary& other);
    Dictionary& operator=(Dictionary&&) noexcept;
    ~Dictionary();

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    const Value& operator[](std::string_view key) const;  // None when absent

    // Replaces the value of an existing key in place (keeping its position) or appends.
    // Setting None removes the key.
    void set(std::string key, Value value);
    bool remove(std::string_view key);
    void clear();
    void reserve(std::size_t n) { entries_.reserve(n); }
    // Appends without looking for an existing key: for parsers that have already checked.
    void appendUnchecked(std::string key, Value value);
    // Moves the entries out into a dictionary that holds exactly them, leaving this one empty
    // with its capacity kept: parsers build in one scratch dictionary per nesting level and
    // allocate each result once.
    Dictionary extractCompact();

    std::vector<std::string> keys() const;

    friend bool operator==(const Dictionary& a, const Dictionary& b);

private:
    struct Index;
    std::ptrdiff_t indexOf(std::string_view key) const;
    void rebuildIndex();

    std::vector<Entry> entries_;
    std::unique_ptr<Index> index_;
};

}  // namespace platform
