/*
 * Splits, edits and joins URLs through libcurl's URL handle. Each helper parses its text afresh
 * into a handle it owns, reads or changes parts and lets the handle go, so calls share no state.
 * When the text does not parse, the editing helpers return it unchanged, while the others return
 * nothing or an empty string. webAddressScheme uses the foundation parser instead.
 */
#include "platform/net/Url.h"

#include "platform/foundation/Url.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace platform::net {

namespace {

struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

UrlHandle parse(const std::string& url) {
    UrlHandle h(curl_url());
    if (!h) return nullptr;
    // With no flags libcurl does not guess a scheme, so "example.com/a" fails here, as does a
    // scheme it does not support.
    if (curl_url_set(h.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return nullptr;
    return h;
}

// A missing part and a failed read both come back as "", so callers cannot tell them apart.
std::string part(CURLU* h, CURLUPart which, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(h, which, &value, flags) != CURLUE_OK || value == nullptr) return {};
    std::string out(value);
    // The text was allocated by libcurl and must go back through curl_free once copied.
    curl_free(value);
    return out;
}

std::string whole(CURLU* h) { return part(h, CURLUPART_URL); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<UrlParts> parseUrl(const std::string& url) {
    UrlHandle h = parse(url);
    if (!h) return std::nullopt;
    UrlParts p;
    p.scheme = part(h.get(), CURLUPART_SCHEME);
    // Only the credentials are decoded. Path and query stay encoded, so an escaped "&" in a value
    // does not become a separator.
    p.user = part(h.get(), CURLUPART_USER, CURLU_URLDECODE);
    p.password = part(h.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
    p.host = part(h.get(), CURLUPART_HOST);
    std::string port = part(h.get(), CURLUPART_PORT);
    // libcurl accepts only decimal ports up to 65535, so stoi has a number in range.
    p.port = port.empty() ? 0 : std::stoi(port);
    p.path = part(h.get(), CURLUPART_PATH);
    p.query = part(h.get(), CURLUPART_QUERY);
    return p;
}

std::string urlHost(const std::string& url) {
    UrlHandle h = parse(url);
    return h ? part(h.get(), CURLUPART_HOST) : std::string();
}

std::string urlWithoutQuery(const std::string& url) {
    UrlHandle h = parse(url);
    if (!h) return url;
    // A null value removes the part from the handle.
    curl_url_set(h.get(), CURLUPART_QUERY, nullptr, 0);
    curl_url_set(h.get(), CURLUPART_FRAGMENT, nullptr, 0);
    return whole(h.get());
}

std::string urlWithoutUserInfo(const std::string& url) {
    UrlHandle h = parse(url);
    if (!h) return url;
    curl_url_set(h.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(h.get(), CURLUPART_PASSWORD, nullptr, 0);
    return whole(h.get());
}

std::string urlWithUserInfo(const std::string& url, const std::string& user,
                            const std::string& password) {
    UrlHandle h = parse(url);
    if (!h) return url;
    // Encoding keeps a "@" or ":" in the credentials from ending them early: "p@ss" is written as
    // "p%40ss".
    curl_url_set(h.get(), CURLUPART_USER, user.c_str(), CURLU_URLENCODE);
    curl_url_set(h.get(), CURLUPART_PASSWORD, password.c_str(), CURLU_URLENCODE);
    return whole(h.get());
}

std::optional<std::string> resolveUrl(const std::string& base, const std::string& reference) {
    UrlHandle h = parse(base);
    if (!h) return std::nullopt;
    if (curl_url_set(h.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return whole(h.get());
}

std::string percentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text. "%41" gives 4 * 16 + 1 = 65, "A"; a cut or non-hex
        // escape such as "100%" or "%zz" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::optional<std::string> queryItem(const std::string& url, const std::string& name) {
    UrlHandle h = parse(url);
    if (!h) return std::nullopt;
    std::string query = part(h.get(), CURLUPART_QUERY);
    size_t pos = 0;
    // For "a=1&b=2" pos goes 0, 4, 8 and stops past the length 7. After a trailing "&" pos equals
    // the length, which gives one last empty item.
    while (pos <= query.size() && !query.empty()) {
        size_t end = query.find('&', pos);
        if (end == std::string::npos) end = query.size();
        std::string item = query.substr(pos, end - pos);
        size_t eq = item.find('=');
        // Split first and decoded after, so an escaped "=" stays inside the key. Without "=" the
        // whole item is the key and its value is "".
        std::string key = percentDecode(item.substr(0, eq));
        if (key == name) return eq == std::string::npos ? std::string() : percentDecode(item.substr(eq + 1));
        pos = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> webAddressScheme(std::string_view address) {
    auto url = platform::Url::parse(address);
    if (!url || !url->hasAuthority() || url->host().empty()) return std::nullopt;
    std::string scheme(url->scheme());
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return scheme;
}

}  // namespace platform::net
