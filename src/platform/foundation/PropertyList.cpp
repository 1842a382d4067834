/*
 * Converts between Value trees and property lists by way of libplist's node trees. Reading scans
 * the raw bytes for NUL characters, lets the library build a node tree and copies that recursively
 * into a Value; writing builds the node tree first and then prints it as XML or binary. The two
 * recursive converters mirror each other, so a change in how one treats integers or dates needs
 * its counterpart in the other. A failure inside the recursion travels up as a null node with a
 * message, and the public functions turn it into an Error.
 */
#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/Files.h"

namespace platform {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr double kPlistEpoch = 978307200.0;

// plist_free releases a node with all its children, so a PlistPtr may hold only the root of a
// tree, never a node that a container has already taken in.
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

struct MallocFree {
    void operator()(char* p) const { std::free(p); }
};
using MallocString = std::unique_ptr<char, MallocFree>;

// Copies the node and everything below it; the tree stays the caller's. A node type without a case
// of its own reads as None.
Value fromPlist(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // The library keeps signed integers in this field as their two's complement.
        return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return Value::fromUnsigned(u);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* s = nullptr;
        if (plist_get_node_type(node) == PLIST_STRING)
            plist_get_string_val(node, &s);
        else
            plist_get_key_val(node, &s);
        // The getter hands out a malloc'd copy. The returned string is built from it before
        // `owned` frees it at the end of the scope.
        MallocString owned(s);
        return Value(s ? std::string(s) : std::string());
    }
    case PLIST_DATA: {
        char* d = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &d, &len);
        MallocString owned(d);
        const auto* b = reinterpret_cast<const std::uint8_t*>(d);
        // Without a buffer the range is empty whatever `len` says.
        return Value(Data(b, b + (d ? len : 0)));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The ends of the range are where later and earlier dates were clamped to: they stand
        // for the sentinels, so that "forever" and "never" come back as written.
        if (usec == 0 && sec == std::numeric_limits<int32_t>::max()) return Value(Date::distantFuture());
        if (usec == 0 && sec == std::numeric_limits<int32_t>::min()) return Value(Date::distantPast());
        // Stored seconds count from 2001, a Date's from 1970: sec 0 with usec 500000 gives
        // 978307200.5.
        return Value(Date(kPlistEpoch + sec + usec / 1e6));
    }
    case PLIST_ARRAY: {
        Array a;
        uint32_t n = plist_array_get_size(node);
        a.reserve(n);
        for (uint32_t i = 0; i < n; ++i) a.push_back(fromPlist(plist_array_get_item(node, i)));
        return Value(std::move(a));
    }
    case PLIST_DICT: {
        Dictionary d;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t val = nullptr;
            plist_dict_next_item(node, it, &key, &val);
            // The key is a fresh copy on each round and has to be freed, while `val` still belongs
            // to the dictionary. A null `val` is what marks the end.
            MallocString owned(key);
            if (val == nullptr) break;
            d.set(key ? key : "", fromPlist(val));
        }
        std::free(it);
        return Value(std::move(d));
    }
    default: return Value();
    }
}

// Returns a new node that the caller owns, or null with the reason in `failure` for a value that
// cannot be stored. One such value anywhere in the tree makes the whole conversion fail.
plist_t toPlist(const Value& v, std::string& failure) {
    switch (v.type()) {
    // Containers skip None before they recurse, so None gets here only as the root. A Null fails
    // at any depth.
    case Value::Type::None:
    case Value::Type::Null: failure = "a null cannot be stored in a property list"; return nullptr;
    case Value::Type::Bool: return plist_new_bool(*v.getBool() ? 1 : 0);
    // The cast keeps the bits: -1 goes in as 18446744073709551615, and the opposite cast in
    // fromPlist makes it -1 again.
    case Value::Type::Integer: return plist_new_uint(static_cast<uint64_t>(*v.getInteger()));
    case Value::Type::Double: return plist_new_real(*v.getDouble());
    case Value::Type::String:
        // The library takes C strings: a NUL would silently cut the text short.
        if (v.string().find('\0') != std::string::npos) {
            failure = "a text with a NUL character cannot be stored in a property list";
            return nullptr;
        }
        return plist_new_string(v.string().c_str());
    case Value::Type::Data:
        return plist_new_data(reinterpret_cast<const char*>(v.data().data()), v.data().size());
    case Value::Type::Date: {
        double rel = v.getDate()->secondsSince1970 - kPlistEpoch;
        double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
        // Clamping comes before the casts because converting an out-of-range double to int32_t is
        // undefined. Both limits are whole numbers, so a clamped date gets usec 0 and meets the
        // sentinel tests in fromPlist.
        if (rel < lo) rel = lo;
        if (rel > hi) rel = hi;
        // Rounding down rather than towards zero keeps the fraction non-negative before 2001:
        // -0.25 becomes sec -1 and usec 750000, which add up to -0.25 again.
        double whole = std::floor(rel);
        auto usec = static_cast<int32_t>(std::lround((rel - whole) * 1e6));
        auto sec = static_cast<int32_t>(whole);
        // Rounding can fill up a whole second: 4.9999999 gives sec 4 and usec 1000000, carried
        // over to sec 5 and usec 0.
        if (usec >= 1000000 && sec < std::numeric_limits<int32_t>::max()) {
            ++sec;
            usec -= 1000000;
        }
        return plist_new_date(sec, usec);
    }
    case Value::Type::Array: {
        // Holding the half-built array here frees it, with the items already appended, when a
        // later element fails.
        PlistPtr a(plist_new_array());
        for (const Value& e : v.arrayItems()) {
            // None leaves no gap: an array of 1, None, 2 is stored as two items.
            if (e.isNone()) continue;
            plist_t item = toPlist(e, failure);
            if (!item) return nullptr;
            // The array takes ownership of `item`, so it must not be freed separately.
            plist_array_append_item(a.get(), item);
        }
        return a.release();
    }
    case Value::Type::Dictionary: {
        PlistPtr d(plist_new_dict());
        for (const auto& [k, e] : v.dictionaryItems()) {
            if (e.isNone()) continue;
            // Keys are passed as C strings too and would be cut at the NUL, so two different keys
            // could become one.
            if (k.find('\0') != std::string::npos) {
                failure = "a key with a NUL character cannot be stored in a property list";
                return nullptr;
            }
            plist_t item = toPlist(e, failure);
            if (!item) return nullptr;
            plist_dict_set_item(d.get(), k.c_str(), item);
        }
        return d.release();
    }
    }
    return nullptr;
}

// Whether a list holds a text with a NUL character. The library aborts the whole process when
// asked for such a text (as a value or as a key), so the list is refused before it is parsed.
// XML cannot hold a NUL byte at all (the library's reader lets one through into the text). In
// the binary form the scan follows the object offsets of the trailer and reads the strings'
// markers and lengths, each checked against the input; anything malformed is left to the
// parser, which refuses it.
bool plistHasTextWithNul(std::string_view bytes) {
    const size_t n = bytes.size();
    if (bytes.substr(0, 6) != "bplist") return bytes.find('\0') != std::string_view::npos;
    // A binary list has at least an 8-byte header and a 32-byte trailer; the reads relative to `n`
    // below rely on this.
    if (n < 8 + 32) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    auto bigEndian = [&](uint64_t at, uint64_t width) -> std::optional<uint64_t> {
        // `at > n` is tested before the subtraction, which would otherwise wrap around to a huge
        // unsigned number.
        if (width == 0 || width > 8 || at > n || n - at < width) return std::nullopt;
        uint64_t v = 0;
        for (uint64_t i = 0; i < width; ++i) v = v << 8 | p[at + i];
        return v;
    };
    // Byte 6 of the trailer gives the width of an offset, bytes 8 to 15 the number of objects and
    // the last 8 bytes the position of the offset table.
    const uint64_t offsetSize = p[n - 32 + 6];
    const auto count = bigEndian(n - 24, 8), table = bigEndian(n - 8, 8);
    if (!count || !table || offsetSize == 0 || offsetSize > 8 || *table > n) return false;
    // The stated count is capped by what fits behind the table start, so a huge number cannot
    // prolong the loop: with the table at 100, 140 bytes in all and 2-byte offsets, at most 20
    // entries are looked at.
    const uint64_t listed = std::min<uint64_t>(*count, (n - *table) / offsetSize);
    for (uint64_t i = 0; i < listed; ++i) {
        const auto at = bigEndian(*table + i * offsetSize, offsetSize);
        if (!at || *at >= n) continue;
        const unsigned kind = p[*at] >> 4;  // 5: ASCII text, 6: UTF-16 text
        if (kind != 0x5 && kind != 0x6) continue;
        uint64_t length = p[*at] & 0xF;
        uint64_t start = *at + 1;
        if (length == 0xF) {  // the length follows as an integer object
            if (start >= n || (p[start] >> 4) != 0x1) continue;
            // The low four bits are the exponent of the width: 0x10 means 1 byte, 0x13 means 8.
            // Larger widths are turned down by bigEndian.
            const uint64_t width = uint64_t{1} << (p[start] & 0xF);
            const auto l = bigEndian(start + 1, width);
            if (!l) continue;
            length = *l;
            start += 1 + width;
        }
        const uint64_t unit = kind == 0x5 ? 1 : 2;
        // Dividing the remaining space avoids the overflow that `length * unit` could have. The
        // length of UTF-16 text counts 2-byte units.
        if (start > n || length > (n - start) / unit) continue;
        for (uint64_t c = 0; c < length; ++c) {
            const uint64_t pos = start + c * unit;
            // In UTF-16 both bytes of a unit must be zero: "A" is 00 41 and is no NUL.
            if (p[pos] == 0 && (unit == 1 || p[pos + 1] == 0)) return true;
        }
    }
    return false;
}

Error plistError(int code, const std::string& message) {
    return Error(kPropertyListErrorDomain, code,
                 std::make_shared<const Value>(Value::dictionary({{"message", message}})));
}

}  // namespace

Value parsePropertyList(std::string_view bytes, Error* error) {
    if (plistHasTextWithNul(bytes)) {
        if (error) *error = plistError(kPropertyListUnreadable, "a text of the property list holds a NUL character");
        return Value();
    }
    plist_t root = nullptr;
    // The library takes a 32-bit length, which the cast would cut for larger input. Such input,
    // like an empty one, leaves `root` null and is reported as unreadable.
    if (!bytes.empty() && bytes.size() <= std::numeric_limits<uint32_t>::max())
        plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (root == nullptr) {
        if (error) *error = plistError(kPropertyListUnreadable, "not a property list");
        return Value();
    }
    PlistPtr owned(root);
    return fromPlist(root);
}

std::optional<std::string> serializePropertyList(const Value& value, PropertyListFormat format,
                                                 Error* error) {
    std::string failure;
    PlistPtr root(toPlist(value, failure));
    if (!root) {
        if (error) *error = plistError(kPropertyListUnstorableValue, failure);
        return std::nullopt;
    }
    char* out = nullptr;
    uint32_t len = 0;
    if (format == PropertyListFormat::Xml) {
        plist_to_xml(root.get(), &out, &len);
        // The length is given explicitly because the binary form, built the same way below, may
        // contain zero bytes.
        std::string s(out ? out : "", out ? len : 0);
        plist_to_xml_free(out);
        return s;
    }
    plist_to_bin(root.get(), &out, &len);
    std::string s(out ? out : "", out ? len : 0);
    plist_to_bin_free(out);
    return s;
}

// The error's domain tells the stages apart: a failed read is reported by readFile, bad content by
// parsePropertyList.
Value readPropertyListFile(const std::filesystem::path& path, Error* error) {
    auto bytes = files::readFile(path, error);
    if (!bytes) return Value();
    return parsePropertyList(*bytes, error);
}

bool writePropertyListFile(const std::filesystem::path& path, const Value& value,
                           PropertyListFormat format, Error* error) {
    // Serialising comes first, so a value that cannot be stored leaves an existing file untouched.
    auto bytes = serializePropertyList(value, format, error);
    if (!bytes) return false;
    return files::writeFileAtomically(path, *bytes, error);
}

}  // namespace platform
