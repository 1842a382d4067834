/*
 * Writes server records as labelled text lines, each record followed by a link that carries its
 * settings as query items. serverShareText walks the list and calls serverShareLink for each
 * server, passing on the same password choice, so lines and link agree on what is left out. Both
 * only read the records and build strings; showing or sending the result is up to the caller.
 */
#include "ViewControllers/Settings/ServerShareText.h"

#include "DeepLinks/DeepLinkGrammar.h"
#include "platform/foundation/Text.h"

namespace tonaric {

namespace {

// The link must already end in "?" when the first item is added: that item then gets no separator
// and later ones get "&", as in "?url=...&username=...". Only the value is encoded, so the key has
// to be plain URL text.
void appendShareQueryItem(std::string& link, const char* key, const std::string& value) {
    link += link.back() == '?' ? "" : "&";
    link += key;
    link += '=';
    link += platform::text::percentEncoded(value, platform::text::PercentEncoding::FormValue);
}

// Token authentication is off only for records that hold scheme 1.
bool shareAllowsTokenAuth(const MediaProvider& server) { return server.authSchemeValue() != 1; }

}  // namespace

std::string serverShareLink(MediaProvider& server, bool withPasswords) {
    std::string link = std::string(deeplink::kScheme) + "://server?";
    appendShareQueryItem(link, "url", server.address());
    appendShareQueryItem(link, "username", server.username());
    // With passwords asked for, a server without a stored one still gets an empty "password" item,
    // whereas an empty name or basic authentication password leaves its item out.
    if (withPasswords) appendShareQueryItem(link, "password", server.password().value_or(""));
    if (!server.name().empty()) appendShareQueryItem(link, "name", server.name());
    appendShareQueryItem(link, "selfsigned", server.allowSelfSignedCertValue() ? "1" : "0");
    appendShareQueryItem(link, "tokenauth", shareAllowsTokenAuth(server) ? "1" : "0");
    if (!server.httpBasicAuthUsername().empty())
        appendShareQueryItem(link, "httpbasicusername", server.httpBasicAuthUsername());
    if (withPasswords) {
        if (auto basic = server.httpBasicAuthPassword(); basic && !basic->empty())
            appendShareQueryItem(link, "httpbasicpassword", *basic);
    }
    return link;
}

std::string serverShareText(const std::vector<MediaProvider::Ptr>& servers, bool withPasswords) {
    std::vector<std::string> lines;
    for (const auto& server : servers) {
        // Null entries are skipped and leave no blank line behind.
        if (!server) continue;
        lines.push_back(server->name());
        lines.push_back("a: " + server->address());
        lines.push_back("u: " + server->username());
        if (withPasswords) lines.push_back("p: " + server->password().value_or(""));
        lines.push_back(std::string("selfsigned SSL: ") + (server->allowSelfSignedCertValue() ? "1" : "0"));
        lines.push_back(std::string("auth: ") + (server->authSchemeValue() == 1 ? "user/pass" : "token/salt"));
        if (!server->googleCastUsername().empty()) {
            lines.push_back("castUser: " + server->googleCastUsername());
            if (withPasswords) lines.push_back("castPwd: " + server->googleCastPassword().value_or(""));
        }
        if (!server->httpBasicAuthUsername().empty()) {
            lines.push_back("basicAuthUser: " + server->httpBasicAuthUsername());
            if (withPasswords) lines.push_back("basicAuthPwd: " + server->httpBasicAuthPassword().value_or(""));
            lines.push_back(std::string("basicAuthEndabled: ") + (server->httpBasicAuthEnabledValue() ? "1" : "0"));
        }
        lines.push_back(serverShareLink(*server, withPasswords));
        lines.push_back("");
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Newlines go between lines only. As each server ends with an empty line, the text closes
        // with one newline after the last link, and a blank line separates two servers. An empty
        // list gives an empty string.
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace tonaric
