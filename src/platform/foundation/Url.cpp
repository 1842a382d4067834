/*
 * Checks a URL text once, splits it, and answers questions about it from stored offsets. parse
 * first validates the characters and escapes of the whole text, then walks left to right through
 * scheme, authority, path, query and fragment, noting where each begins and ends. Offsets, unlike
 * pointers, stay right when a Url is copied, but the views handed out point into one Url's own
 * text and must not outlive it. The functions that build or edit a URL compose a new text and send
 * it through parse again, so the offsets match the new text.
 */
#include "platform/foundation/Url.h"

#include <cctype>

namespace platform {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Expects a character that isHex has accepted. "F" is lowered to "f", which is 5 past "a", and so
// gives 15.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

// The characters a URL text may hold (unreserved, reserved and "%" for escapes).
bool isUrlCharacter(char ch) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f) return false;
    switch (c) {
        case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
            return false;
        default:
            return true;
    }
}

bool escapesAreWellFormed(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        // Both digits must lie inside the text: "%4" has size 2 and i + 2 is 2, so it fails, while
        // "%41" has size 3 and goes on to the digit check.
        if (i + 2 >= s.size()) return false;
        if (!isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
        i += 2;
    }
    return true;
}

}  // namespace

// The result is raw bytes: "%C3%A9" becomes two bytes and "%00" a NUL, with no check that they
// form valid UTF-8. A "+" stays a plus.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
        i += 2;
    }
    return out;
}

std::optional<Url> Url::parse(std::string_view text) {
    for (char c : text)
        if (!isUrlCharacter(c)) return std::nullopt;
    if (!escapesAreWellFormed(text)) return std::nullopt;

    Url url;
    url.text_ = std::string(text);
    const std::string& s = url.text_;

    // scheme
    std::size_t colon = s.find(':');
    // A colon at position 0 would mean an empty scheme. The first character must be a letter, so
    // "1a:" fails although digits are accepted further on.
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(s[0]))) return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        char c = s[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    url.scheme_ = {true, 0, colon};
    std::size_t pos = colon + 1;

    // authority
    if (s.compare(pos, 2, "//") == 0) {
        std::size_t begin = pos + 2;
        std::size_t end = s.find_first_of("/?#", begin);
        if (end == std::string::npos) end = s.size();
        url.authority_ = {true, begin, end};
        std::size_t hostBegin = begin;
        // The last "@" before the end of the authority closes the user info, so in "u@v@h" the
        // user is "u@v" and the host "h". The search runs backwards and could leave the authority,
        // hence the test against begin below.
        std::size_t at = s.rfind('@', end - 1);
        if (at != std::string::npos && at >= begin && end > begin) {
            // The first colon splits user from password, and later ones belong to the password. A
            // colon past the "@" introduces a port, so it is not taken here.
            std::size_t userColon = s.find(':', begin);
            if (userColon != std::string::npos && userColon < at) {
                url.user_ = {true, begin, userColon};
                url.password_ = {true, userColon + 1, at};
            } else {
                url.user_ = {true, begin, at};
            }
            hostBegin = at + 1;
        }
        std::size_t hostEnd = end;
        // A bracketed host such as "[::1]" has colons of its own, so the port can start only after
        // the "]". The brackets stay part of the host.
        if (hostBegin < end && s[hostBegin] == '[') {
            std::size_t close = s.find(']', hostBegin);
            if (close == std::string::npos || close >= end) return std::nullopt;
            hostEnd = close + 1;
            if (hostEnd < end && s[hostEnd] != ':') return std::nullopt;
        } else {
            std::size_t portColon = s.find(':', hostBegin);
            // The search may run on into the path or query; a colon found there is no port
            // separator.
            if (portColon != std::string::npos && portColon < end) hostEnd = portColon;
        }
        url.host_ = {true, hostBegin, hostEnd};
        if (hostEnd < end) {  // ":" port
            std::string_view digits = std::string_view(s).substr(hostEnd + 1, end - hostEnd - 1);
            // "h:" with nothing after the colon is accepted and leaves the port unset.
            if (!digits.empty()) {
                long value = 0;
                for (char c : digits) {
                    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
                    value = value * 10 + (c - '0');
                    // Checked after each digit, so value never grows past 655359 and a long row of
                    // digits cannot overflow it.
                    if (value > 65535) return std::nullopt;
                }
                url.port_ = static_cast<int>(value);
            }
        }
        pos = end;
    }

    std::size_t pathEnd = s.find_first_of("?#", pos);
    if (pathEnd == std::string::npos) pathEnd = s.size();
    url.path_ = {true, pos, pathEnd};
    pos = pathEnd;
    if (pos < s.size() && s[pos] == '?') {
        // Only "#" ends the query, so a further "?" is part of it.
        std::size_t queryEnd = s.find('#', pos + 1);
        if (queryEnd == std::string::npos) queryEnd = s.size();
        url.query_ = {true, pos + 1, queryEnd};
        pos = queryEnd;
    }
    if (pos < s.size() && s[pos] == '#') url.fragment_ = {true, pos + 1, s.size()};
    return url;
}

Url Url::fileUrl(std::string_view absolutePath) {
    static const char* kHex = "0123456789ABCDEF";
    std::string text = "file://";
    for (char ch : absolutePath) {
        auto c = static_cast<unsigned char>(ch);
        // "%", "?" and "#" are left out of this list on purpose: kept as they are, they would read
        // as an escape or cut the path short. A "%" in a file name thus becomes "%25".
        bool keep = std::isalnum(c) || std::string_view("/-._~!$&'()*+,;=:@").find(ch) != std::string_view::npos;
        if (keep) {
            text.push_back(ch);
        } else {
            text.push_back('%');
            text.push_back(kHex[c >> 4]);
            text.push_back(kHex[c & 15]);
        }
    }
    return *parse(text);
}

bool Url::isFileUrl() const {
    std::string_view s = scheme();
    return s.size() == 4 && std::tolower(static_cast<unsigned char>(s[0])) == 'f' &&
           std::tolower(static_cast<unsigned char>(s[1])) == 'i' && std::tolower(static_cast<unsigned char>(s[2])) == 'l' &&
           std::tolower(static_cast<unsigned char>(s[3])) == 'e';
}

// parse has already checked the escapes, and no delimiter is a hex digit, so a part cannot begin
// or end inside one. The undecoded path is just the fallback.
std::string Url::decodedPath() const { return percentDecode(path()).value_or(std::string(path())); }

// Names and values are views into this Url and stay percent-encoded. "a=1&&b" gives three items:
// "a" with "1", an empty name without a value, and "b" without a value.
std::vector<Url::QueryItem> Url::queryItems() const {
    std::vector<QueryItem> items;
    auto q = query();
    if (!q) return items;
    std::string_view rest = *q;
    for (;;) {
        std::size_t amp = rest.find('&');
        std::string_view item = rest.substr(0, amp);
        std::size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            items.push_back({item, std::nullopt});
        else
            items.push_back({item.substr(0, eq), item.substr(eq + 1)});
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

Url Url::withoutUserInfo() const {
    if (!user_.present) return *this;
    std::size_t cut = (password_.present ? password_.end : user_.end) + 1;  // past the "@"
    std::string text = text_.substr(0, user_.begin) + text_.substr(cut);
    return *parse(text);
}

Url Url::withoutQueryItems(const std::vector<std::string_view>& names) const {
    if (!query_.present) return *this;
    std::string kept;
    bool keptAny = false;
    std::string_view rest = part(query_);
    for (;;) {
        std::size_t amp = rest.find('&');
        std::string_view item = rest.substr(0, amp);
        std::string_view name = item.substr(0, item.find('='));
        bool drop = false;
        // Names are compared as they stand in the text, so an item written "%61" is not dropped by
        // the name "a".
        for (auto n : names) drop = drop || n == name;
        if (!drop) {
            if (keptAny) kept.push_back('&');
            kept.append(item);
            keptAny = true;
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    // query_.begin is just past the "?", so one less cuts the "?" off too; it comes back below
    // only if an item was kept.
    std::string text = text_.substr(0, query_.begin - 1);
    if (keptAny) text += "?" + kept;
    text += text_.substr(query_.end);
    return *parse(text);
}

}  // namespace platform
