#include "DeepLinks/DeepLinkGrammar.h"

#include <cctype>
#include <cstdlib>

#include "platform/foundation/Url.h"

namespace tonaric::deeplink {

std::optional<std::vector<QueryItem>> queryItems(std::string_view url) {
    auto parsed = platform::Url::parse(url);
    if (!parsed) return std::nullopt;
    std::vector<QueryItem> out;
    for (const auto& item : parsed->queryItems()) {
        auto name = platform::percentDecode(item.name);
        std::string_view rawValue = item.value.value_or(std::string_view());
        auto value = platform::percentDecode(rawValue);
        out.push_back({name ? *name : std::string(item.name), value ? *value : std::string(rawValue)});
    }
    return out;
}

std::string command(std::string_view url) {
    auto parsed = platform::Url::parse(url);
    return parsed ? std::string(parsed->host()) : std::string();
}

bool isAppLink(std::string_view url) {
    auto parsed = platform::Url::parse(url);
    return parsed && lowercased(parsed->scheme()) == kScheme;
}

std::string loggableLink(std::string_view url) {
    auto parsed = platform::Url::parse(url);
    if (!parsed) return "(not a URL)";
    if (lowercased(parsed->host()) == "server" || parsed->hasUserInfo())
        return std::string(parsed->scheme()) + "://" + std::string(parsed->host());
    return std::string(url);
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool stringBoolValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool linkBoolValue(std::string_view text) {
    if (text == "on") return true;
    if (text == "off") return false;
    return stringBoolValue(text);
}

std::int64_t integerValue(std::string_view text) {
    std::string s(text);
    return std::strtoll(s.c_str(), nullptr, 10);
}

CountedValue countedValue(std::string_view value) {
    CountedValue out;
    auto comma = value.find(',');
    out.kind = std::string(value.substr(0, comma));
    if (comma != std::string_view::npos) {
        auto last = value.substr(value.rfind(',') + 1);
        out.count = integerValue(last);
        if (out.count < 0) out.refused = true;
    }
    return out;
}

std::int64_t effectiveCount(const CountedValue& value, std::int64_t defaultCount) {
    if (value.count <= 0) return defaultCount;
    return value.count > kMaxLinkCount ? kMaxLinkCount : value.count;
}

std::string ServerLink::host() const {
    auto parsed = platform::Url::parse(url);
    return parsed ? std::string(parsed->host()) : std::string();
}

std::optional<ServerLink> serverLink(const std::vector<QueryItem>& items) {
    ServerLink link;
    bool hasUrl = false, hasUser = false, hasPassword = false;
    auto flag = [](const std::string& v) {
        auto l = lowercased(v);
        return l == "1" || l == "true" || l == "yes" || l == "on" || stringBoolValue(l);
    };
    for (const auto& item : items) {
        auto name = lowercased(item.name);
        if (name == "url") {
            link.url = item.value;
            hasUrl = true;
        } else if (name == "username") {
            link.username = item.value;
            hasUser = true;
        } else if (name == "password") {
            link.password = item.value;
            hasPassword = true;
        } else if (name == "name") {
            link.name = item.value;
        } else if (name == "httpbasicusername") {
            link.httpBasicUsername = item.value;
        } else if (name == "httpbasicpassword") {
            link.httpBasicPassword = item.value;
        } else if (name == "selfsigned") {
            link.allowSelfSignedCerts = flag(item.value);
        } else if (name == "tokenauth") {
            link.allowTokenBasedAuth = flag(item.value);
        } else {
            return std::nullopt;
        }
    }
    if (!hasUrl || !hasUser || !hasPassword) return std::nullopt;
    return link;
}

}  // namespace tonaric::deeplink
