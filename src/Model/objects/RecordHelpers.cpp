#include "Model/objects/RecordHelpers.h"

#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/foundation/DateFormat.h"

namespace tonaric::record {

std::string decodeHtmlEntities(std::string_view s) {
    // interim: named entities most servers use, and numeric ones
    if (s.find('&') == std::string_view::npos) return std::string(s);
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '&') {
            std::size_t semi = s.find(';', i);
            if (semi != std::string_view::npos && semi - i <= 10) {
                std::string_view ent = s.substr(i + 1, semi - i - 1);
                std::string rep;
                if (ent == "amp") rep = "&";
                else if (ent == "lt") rep = "<";
                else if (ent == "gt") rep = ">";
                else if (ent == "quot") rep = "\"";
                else if (ent == "apos") rep = "'";
                else if (ent.size() > 1 && ent[0] == '#') {
                    long cp = (ent[1] == 'x' || ent[1] == 'X') ? std::strtol(std::string(ent.substr(2)).c_str(), nullptr, 16)
                                                               : std::strtol(std::string(ent.substr(1)).c_str(), nullptr, 10);
                    if (cp > 0 && cp < 0x110000) icu::UnicodeString(static_cast<UChar32>(cp)).toUTF8String(rep);
                }
                if (!rep.empty()) {
                    out += rep;
                    i = semi + 1;
                    continue;
                }
            }
        }
        out += s[i++];
    }
    return out;
}

std::optional<platform::Date> parseIso8601(std::string_view s) { return platform::parseIso8601(s); }
std::string formatIso8601(platform::Date d) { return platform::formatIso8601(d); }
int calendarYear(platform::Date d) { return platform::calendarYear(d); }

std::string lowercase(std::string_view s) {
    bool ascii = true;
    for (unsigned char c : s) ascii = ascii && c < 0x80;
    std::string out;
    if (ascii) {
        out.assign(s);
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    }
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

bool isBlacklistCoverArtUrl(std::string_view url) {
    constexpr std::string_view suffix = "/2a96cbd8b46e442fc41c2b86b821562f.png";
    return url.size() >= suffix.size() && url.substr(url.size() - suffix.size()) == suffix;
}

bool booleanSense(const platform::Value& v) {
    if (auto b = v.getBool()) return *b;
    if (auto i = v.getInteger()) return *i != 0;
    if (auto d = v.getDouble()) return *d != 0;
    if (!v.isString()) return false;
    std::string_view s = v.string();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::int64_t integerOfString(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        int digit = s[i] - '0';
        if (v > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        v = v * 10 + digit;
    }
    return negative ? -v : v;
}

std::int64_t integerOf(const platform::Value& v) {
    if (auto b = v.getBool()) return *b ? 1 : 0;
    if (auto i = v.getInteger()) return *i;
    if (v.isDouble()) {
        double d = *v.getDouble();
        if (std::isnan(d)) return 0;
        if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    if (v.isString()) return integerOfString(v.string());
    return 0;
}

bool isAudioBookGenre(std::string_view genre) {
    static const std::array<std::string_view, 15> names = {
        "audio book", "speech", "spoken word", "audiobook", "speech & spoken", "talbok", "cd-bok", "comedy",
        "books & spoken", "humour", "general books", "drama", "lydbog", "audio theatre", "audiotheatre"};
    std::string lower = lowercase(genre);
    for (auto n : names)
        if (lower == n) return true;
    return false;
}

std::string className(const platform::Value& v) {
    switch (v.type()) {
        case platform::Value::Type::Bool: return "Boolean";
        case platform::Value::Type::Integer:
        case platform::Value::Type::Double: return "Number";
        case platform::Value::Type::String: return "String";
        case platform::Value::Type::Dictionary: return "Dictionary";
        case platform::Value::Type::Array: return "Array";
        case platform::Value::Type::Date: return "Date";
        case platform::Value::Type::Data: return "Data";
        case platform::Value::Type::Null: return "Null";
        default: return "None";
    }
}

void log(int level, const char* tag, const std::string& message) {
    (void)level;
    (void)tag;
    (void)message;
}

}  // namespace tonaric::record
