/*
 * Implements a variant value that is cheap to copy and the ordered dictionary it can hold.
 * Strings, data, arrays and dictionaries sit behind shared pointers, so copies of a Value share
 * one payload until a change goes through mutableDictionary or mutableArray, which first make it
 * unshared. Lookups that find nothing return references to constant empty objects, so reads can be
 * chained without checks. Dictionary keeps its entries in insertion order and adds a hash index
 * from key to position once it grows large; changes to the entries must keep that index in step.
 */
#include "platform/foundation/Value.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <unordered_map>

namespace platform {

namespace {

// Below this size a linear search beats hashing (most reply records have 10-30 keys).
constexpr std::size_t kIndexThreshold = 32;

// Shared results for reads that miss. They are returned by reference, which is why they must live
// as long as the program and stay constant.
const Value kNone;
const std::string kEmptyString;
const Data kEmptyData;
const Array kEmptyArray;
const Dictionary kEmptyDictionary;

// A payload may be changed in place only while this Value is its sole owner. The fence pairs
// with the release of the last other owner so its reads happen before our writes.
template <class T>
T* unshare(std::shared_ptr<const T>& p) {
    if (p.use_count() != 1) {
        p = std::make_shared<const T>(*p);
    } else {
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    // Every payload was created non-const by make_shared, so writing through it is sound.
    return const_cast<T*>(p.get());
}

void appendQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    out += '"';
}

void appendDouble(std::string& out, double d) {
    if (std::isnan(d)) {
        out += "nan";
        return;
    }
    if (std::isinf(d)) {
        out += d < 0 ? "-inf" : "inf";
        return;
    }
    // The shortest form that reads back as the same double needs at most 24 characters, so the
    // buffer suffices. 0.1 gives "0.1" and 1.0 gives "1".
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr);
}

void appendDate(std::string& out, Date d) {
    // "2024-05-01 12:00:00 +0000", the form the phone's dates describe themselves in.
    std::time_t t = static_cast<std::time_t>(std::floor(d.secondsSince1970));
    std::tm tm{};
    // The variant with a caller's buffer, as gmtime's shared result could be overwritten by
    // another thread.
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    out += buf;
}

// Appends to one string throughout the recursion. `nested` is false only for the outermost value,
// so a string alone prints bare, while inside an array or dictionary it is quoted and cannot blur
// with the separators.
void describe(std::string& out, const Value& v, bool nested) {
    switch (v.type()) {
    case Value::Type::None: out += "(none)"; break;
    case Value::Type::Null: out += "<null>"; break;
    case Value::Type::Bool: out += *v.getBool() ? "1" : "0"; break;
    case Value::Type::Integer: out += std::to_string(*v.getInteger()); break;
    case Value::Type::Double: appendDouble(out, *v.getDouble()); break;
    case Value::Type::String:
        if (nested)
            appendQuoted(out, v.string());
        else
            out += v.string();
        break;
    case Value::Type::Data: {
        static const char* hex = "0123456789abcdef";
        out += '<';
        for (std::uint8_t b : v.data()) {
            out += hex[b >> 4];
            out += hex[b & 15];
        }
        out += '>';
        break;
    }
    case Value::Type::Date: appendDate(out, *v.getDate()); break;
    case Value::Type::Array: {
        out += '[';
        bool first = true;
        for (const Value& e : v.arrayItems()) {
            if (!first) out += ", ";
            first = false;
            describe(out, e, true);
        }
        out += ']';
        break;
    }
    case Value::Type::Dictionary: {
        out += '{';
        bool first = true;
        for (const auto& [k, e] : v.dictionaryItems()) {
            if (!first) out += ", ";
            first = false;
            appendQuoted(out, k);
            out += ": ";
            describe(out, e, true);
        }
        out += '}';
        break;
    }
    }
}

// Follows one name of the path, then calls itself for the rest. Dots always separate, so a key
// that contains one cannot be reached. A name that is missing, or asked of something that holds no
// keys, gives None.
Value keyPathStep(const Value& v, std::string_view path) {
    if (path.empty()) return v;
    auto dot = path.find('.');
    std::string_view head = path.substr(0, dot);
    std::string_view rest = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    bool last = dot == std::string_view::npos;
    if (const Array* a = v.getArray()) {
        Array out;
        out.reserve(a->size());
        for (const Value& e : *a) {
            // An array uses up no name: each element gets the same, whole path. For "a.b" on {a:
            // [{b: 1}, {b: 2}]} the result is [1, 2].
            Value r = keyPathStep(e, path);
            // An element without a result still gets an entry, so positions match those of the
            // source array.
            out.push_back(r.isNone() ? Value(nullptr) : std::move(r));
        }
        return Value(std::move(out));
    }
    const Value* child = v.find(head);
    if (child == nullptr) return Value();
    return last ? *child : keyPathStep(*child, rest);
}

}  // namespace

// ---- Value ----

Value::Value(const char* s) : v_(std::make_shared<const std::string>(s ? s : "")) {}
Value::Value(std::string s) : v_(std::make_shared<const std::string>(std::move(s))) {}
Value::Value(std::string_view s) : v_(std::make_shared<const std::string>(s)) {}
Value::Value(platform::Data d) : v_(std::make_shared<const platform::Data>(std::move(d))) {}
Value::Value(platform::Array a) : v_(std::make_shared<const platform::Array>(std::move(a))) {}
Value::Value(platform::Dictionary d)
    : v_(std::make_shared<const platform::Dictionary>(std::move(d))) {}

// Values above the signed maximum, 2^63 - 1, do not fit Integer and become a Double, which keeps
// about 16 digits of them.
Value Value::fromUnsigned(std::uint64_t u) {
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return Value(static_cast<double>(u));
    return Value(static_cast<std::int64_t>(u));
}

Value Value::array(std::initializer_list<Value> items) {
    platform::Array a;
    a.reserve(items.size());
    for (const Value& v : items)
        if (v.exists()) a.push_back(v);
    return Value(std::move(a));
}

Value Value::dictionary(std::initializer_list<std::pair<std::string, Value>> entries) {
    platform::Dictionary d;
    // Goes through set, so a repeated key keeps its first place with the last value, and a None
    // leaves no entry.
    for (const auto& [k, v] : entries) d.set(k, v);
    return Value(std::move(d));
}

std::optional<bool> Value::getBool() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> Value::getInteger() const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    return std::nullopt;
}

std::optional<double> Value::getDouble() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    // Integers answer as doubles too, rounded beyond 2^53. getInteger does not do the reverse, so
    // callers that care for exactness ask it first.
    if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    return std::nullopt;
}

const std::string* Value::getString() const {
    if (auto* p = std::get_if<std::shared_ptr<const std::string>>(&v_)) return p->get();
    return nullptr;
}

const platform::Data* Value::getData() const {
    if (auto* p = std::get_if<std::shared_ptr<const platform::Data>>(&v_)) return p->get();
    return nullptr;
}

std::optional<platform::Date> Value::getDate() const {
    if (auto* d = std::get_if<platform::Date>(&v_)) return *d;
    return std::nullopt;
}

const platform::Array* Value::getArray() const {
    if (auto* p = std::get_if<std::shared_ptr<const platform::Array>>(&v_)) return p->get();
    return nullptr;
}

const platform::Dictionary* Value::getDictionary() const {
    if (auto* p = std::get_if<std::shared_ptr<const platform::Dictionary>>(&v_)) return p->get();
    return nullptr;
}

// The reference points into the shared payload, or to the constant empty string for other types.
// It must not be used after the Values that hold the payload are gone; the same goes for the three
// accessors below.
const std::string& Value::string() const {
    const std::string* s = getString();
    return s ? *s : kEmptyString;
}

const platform::Data& Value::data() const {
    const platform::Data* d = getData();
    return d ? *d : kEmptyData;
}

const platform::Array& Value::arrayItems() const {
    const platform::Array* a = getArray();
    return a ? *a : kEmptyArray;
}

const platform::Dictionary& Value::dictionaryItems() const {
    const platform::Dictionary* d = getDictionary();
    return d ? *d : kEmptyDictionary;
}

// Counts elements of arrays and dictionaries; other types, strings among them, give 0.
std::size_t Value::size() const {
    if (const auto* a = getArray()) return a->size();
    if (const auto* d = getDictionary()) return d->size();
    return 0;
}

const Value& Value::operator[](std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : kNone;
}

const Value& Value::operator[](std::size_t index) const {
    const platform::Array* a = getArray();
    if (a == nullptr || index >= a->size()) return kNone;
    return (*a)[index];
}

const Value& Value::operator[](int index) const {
    if (index < 0) return kNone;
    return (*this)[static_cast<std::size_t>(index)];
}

const Value* Value::find(std::string_view key) const {
    const platform::Dictionary* d = getDictionary();
    return d ? d->find(key) : nullptr;
}

Value Value::valueForKeyPath(std::string_view path) const { return keyPathStep(*this, path); }

// Turns None into an empty dictionary and returns null for other types. Use the pointer before the
// Value is copied again: a copy shares the payload, and a later write through the old pointer
// would show in both.
platform::Dictionary* Value::mutableDictionary() {
    if (isNone()) v_ = std::make_shared<const platform::Dictionary>();
    auto* p = std::get_if<std::shared_ptr<const platform::Dictionary>>(&v_);
    return p ? unshare(*p) : nullptr;
}

platform::Array* Value::mutableArray() {
    if (isNone()) v_ = std::make_shared<const platform::Array>();
    auto* p = std::get_if<std::shared_ptr<const platform::Array>>(&v_);
    return p ? unshare(*p) : nullptr;
}

bool Value::set(std::string key, Value value) {
    // Tested first so that the pointer below cannot be null.
    if (!isNone() && !isDictionary()) return false;
    // The value argument holds its own reference, so storing a dictionary inside itself makes
    // unshare copy it first, and no cycle arises. A None argument removes the key, and on a None
    // Value leaves an empty dictionary.
    mutableDictionary()->set(std::move(key), std::move(value));
    return true;
}

bool Value::remove(std::string_view key) {
    // A miss ends here, before mutableDictionary would copy a shared payload or turn None into a
    // dictionary.
    if (!contains(key)) return false;
    return mutableDictionary()->remove(key);
}

bool Value::append(Value value) {
    if (!isNone() && !isArray()) return false;
    platform::Array* a = mutableArray();
    // The array has already been made by now, so appending a missing value to None still leaves an
    // empty array and returns true.
    if (value.exists()) a->push_back(std::move(value));
    return true;
}

std::string Value::description() const {
    std::string out;
    describe(out, *this, false);
    return out;
}

bool operator==(const Value& a, const Value& b) {
    using T = Value::Type;
    T ta = a.type(), tb = b.type();
    // Integers and doubles compare by numeric value, as the phone's numbers do.
    if ((ta == T::Integer || ta == T::Double) && (tb == T::Integer || tb == T::Double)) {
        // Two integers are compared exactly, because as doubles 2^53 and 2^53 + 1 would be equal.
        // A mixed pair goes through doubles, so 1 equals 1.0, whereas a Bool never equals a
        // number.
        if (ta == T::Integer && tb == T::Integer) return *a.getInteger() == *b.getInteger();
        return *a.getDouble() == *b.getDouble();
    }
    if (ta != tb) return false;
    switch (ta) {
    case T::None:
    case T::Null: return true;
    case T::Bool: return *a.getBool() == *b.getBool();
    case T::String: return *a.getString() == *b.getString();
    case T::Data: return *a.getData() == *b.getData();
    case T::Date: return *a.getDate() == *b.getDate();
    // Shared payloads are equal without a walk through them. An array holding a NaN therefore
    // equals its own copy, though not one built separately.
    case T::Array: return a.getArray() == b.getArray() || *a.getArray() == *b.getArray();
    case T::Dictionary:
        return a.getDictionary() == b.getDictionary() || *a.getDictionary() == *b.getDictionary();
    default: return false;
    }
}

// ---- Dictionary ----

namespace {

// With is_transparent, and std::equal_to<> in the map, a string_view can be looked up without
// building a string.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
}  // namespace

// Maps a key to its position in entries_. It has its own copies of the keys, so it does not depend
// on where the entries lie in memory.
struct Dictionary::Index {
    std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> positions;
};

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    for (const auto& [k, v] : entries) set(k, v);
}

Dictionary::Dictionary(const Dictionary& other) : entries_(other.entries_) {
    // Positions mean the same in the copied entries, so the index is copied along and not built
    // anew.
    if (other.index_) index_ = std::make_unique<Index>(*other.index_);
}

Dictionary& Dictionary::operator=(const Dictionary& other) {
    if (this != &other) {
        entries_ = other.entries_;
        index_ = other.index_ ? std::make_unique<Index>(*other.index_) : nullptr;
    }
    return *this;
}

// These are defined here and not in the class because unique_ptr needs the complete Index to
// destroy it.
Dictionary::Dictionary() = default;
Dictionary::Dictionary(Dictionary&&) noexcept = default;
Dictionary& Dictionary::operator=(Dictionary&&) noexcept = default;
Dictionary::~Dictionary() = default;

// Gives the position or -1. It uses the index when there is one and otherwise compares entry by
// entry; both ways find the same position.
std::ptrdiff_t Dictionary::indexOf(std::string_view key) const {
    if (index_) {
        auto it = index_->positions.find(key);
        return it == index_->positions.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
    }
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first == key) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// The pointer stays good until entries are added or removed, since either may move them.
const Value* Dictionary::find(std::string_view key) const {
    auto i = indexOf(key);
    return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

Value* Dictionary::find(std::string_view key) {
    auto i = indexOf(key);
    return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

const Value& Dictionary::operator[](std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : kNone;
}

void Dictionary::set(std::string key, Value value) {
    // None is never stored as an entry by this method, so a key set to None reads like one that
    // was never there.
    if (value.isNone()) {
        remove(key);
        return;
    }
    auto i = indexOf(key);
    if (i >= 0) {
        // A known key keeps its place in the order, and the index stays right because no position
        // moves.
        entries_[static_cast<std::size_t>(i)].second = std::move(value);
        return;
    }
    appendUnchecked(std::move(key), std::move(value));
}

// The caller must know that the key is new, since no search is made. A duplicate would be stored,
// yet lookups would find just the first one.
void Dictionary::appendUnchecked(std::string key, Value value) {
    // Done before the push and the move of key: the current size is the position the new entry
    // will get.
    if (index_) index_->positions.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
    // The 33rd entry is the one that first brings an index.
    if (!index_ && entries_.size() > kIndexThreshold) rebuildIndex();
}

bool Dictionary::remove(std::string_view key) {
    auto i = indexOf(key);
    if (i < 0) return false;
    entries_.erase(entries_.begin() + i);
    // Erasing moves the later entries down by one, so their indexed positions no longer hold. A
    // fall from 33 to 32 entries drops the index altogether.
    if (index_) rebuildIndex();
    return true;
}

// Moves the entries into a dictionary sized for their count. This one ends up empty but keeps its
// buffer, so it can be filled again without allocating afresh.
Dictionary Dictionary::extractCompact() {
    Dictionary out;
    out.entries_.reserve(entries_.size());
    for (Entry& e : entries_) out.entries_.push_back(std::move(e));
    entries_.clear();
    index_.reset();
    if (out.entries_.size() > kIndexThreshold) out.rebuildIndex();
    return out;
}

void Dictionary::clear() {
    entries_.clear();
    index_.reset();
}

// Keeps the rule that an index exists only above the threshold. It must run whenever entries
// change position.
void Dictionary::rebuildIndex() {
    if (entries_.size() <= kIndexThreshold) {
        index_.reset();
        return;
    }
    auto idx = std::make_unique<Index>();
    idx->positions.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
        idx->positions.emplace(entries_[i].first, i);
    index_ = std::move(idx);
}

std::vector<std::string> Dictionary::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
}

// Order does not matter. With equal sizes and no repeated keys, finding each entry of a in b is
// enough; b cannot then hold a key that a lacks.
bool operator==(const Dictionary& a, const Dictionary& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a) {
        const Value* o = b.find(k);
        if (o == nullptr || !(*o == v)) return false;
    }
    return true;
}

}  // namespace platform
