#pragma once
// Small URL helpers over libcurl's URL parser: parts, joining, and the forms of an address
// that may be logged or stored (without credentials).

#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

struct UrlParts {
    std::string scheme;  // lower case
    std::string user;
    std::string password;
    std::string host;
    int port = 0;        // 0: the scheme's default
    std::string path;
    std::string query;   // without "?"
};

std::optional<UrlParts> parseUrl(const std::string& url);

// The host of an absolute URL, or "" when it is none.
std::string urlHost(const std::string& url);

// The URL with its query (and fragment) removed; the input when it is no URL.
std::string urlWithoutQuery(const std::string& url);

// The URL with user and password removed; the input when it is no URL.
std::string urlWithoutUserInfo(const std::string& url);

// The URL with user and password set (both percent-encoded); the input when it is no URL.
std::string urlWithUserInfo(const std::string& url, const std::string& user,
                            const std::string& password);

// A reference resolved against a base URL; nothing when either is unusable.
std::optional<std::string> resolveUrl(const std::string& base, const std::string& reference);

// The value of the first query item named `name`, percent-decoded; nothing when absent.
std::optional<std::string> queryItem(const std::string& url, const std::string& name);

// Percent-decoding of a query component ("+" stays "+").
std::string percentDecode(const std::string& text);

// "http" or "https" (lower case, whatever case the text has) when the text is a web address
// with a host; nothing otherwise.
std::optional<std::string> webAddressScheme(std::string_view address);

}  // namespace platform::net
