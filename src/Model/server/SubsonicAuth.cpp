/*
 * Builds the parameters that log a request in, as pure functions over settings.
 * chooseSubsonicAuthMode picks a mode from what the server supports, and subsonicParams turns that
 * mode and the stored credentials into a parameter set. Missing credentials give no set at all
 * rather than one with empty values, and callers have to handle that.
 */
#include "Model/server/SubsonicAuth.h"

#include "platform/foundation/Digest.h"

#include <sstream>
#include <vector>

namespace tonaric {

namespace {

void addCommon(SubsonicParams& p, const std::string& clientName) {
    p.set("v", kSubsonicProtocolVersion);
    p.set("c", clientName.empty() ? std::string(kSubsonicDefaultClientName) : clientName);
    p.set("f", "json");
}

// Splits "1.13.0" into 1, 13, 0. A part without leading digits counts as 0, and an empty text
// gives no parts.
std::vector<long> versionParts(const std::string& text) {
    std::vector<long> parts;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, '.')) parts.push_back(std::strtol(item.c_str(), nullptr, 10));
    return parts;
}

}  // namespace

SubsonicParams subsonicProbeParams(const std::string& clientName) {
    SubsonicParams p;
    addCommon(p, clientName);
    return p;
}

std::optional<SubsonicParams> subsonicTokenParams(const std::string& user, const std::string& password,
                                                  const std::string& clientName) {
    if (user.empty() || password.empty()) return std::nullopt;
    // The same salt has to go into "s" and into the hash, since the server repeats the hash from
    // it. As it is new for every call, two sets for one user differ.
    std::string salt = platform::uuidString();
    SubsonicParams p;
    p.set("u", user);
    p.set("s", salt);
    p.set("t", platform::md5Hex(password + salt));
    addCommon(p, clientName);
    return p;
}

std::optional<SubsonicParams> subsonicPasswordParams(const std::string& user, const std::string& password,
                                                     const std::string& clientName) {
    if (user.empty() || password.empty()) return std::nullopt;
    SubsonicParams p;
    p.set("u", user);
    p.set("p", encEncodePassword(password));
    addCommon(p, clientName);
    return p;
}

std::string encEncodePassword(const std::string& password) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "enc:";
    // The unsigned type matters: bytes from 0x80 up could be negative as plain char and index
    // outside the table. The two bytes of "é" become C3A9.
    for (unsigned char c : password) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

SubsonicAuthMode chooseSubsonicAuthMode(bool tokenAuthSupported, int authScheme) {
    // Values 0 and 2 allow a token, while 1 and 3 force the password. Probe is never returned.
    if (tokenAuthSupported && (authScheme & ~2) == 0) return SubsonicAuthMode::Token;
    return SubsonicAuthMode::Password;
}

std::optional<SubsonicParams> subsonicParams(SubsonicAuthMode mode, const SubsonicServerSettings& s,
                                             const std::string& clientName, bool forGoogleCast) {
    auto make = [&](const std::string& user, const std::string& password) {
        return mode == SubsonicAuthMode::Token ? subsonicTokenParams(user, password, clientName)
                                               : subsonicPasswordParams(user, password, clientName);
    };
    // Has to come before make(), which treats every mode but Token as a password login.
    if (mode == SubsonicAuthMode::Probe) return subsonicProbeParams(clientName);
    if (forGoogleCast) {
        if (auto cast = make(s.googleCastUsername, s.googleCastPassword)) return cast;
        // A Cast device's addresses are readable on its whole network: the server user's
        // password never goes there, only a token of it.
        if (mode != SubsonicAuthMode::Token) return std::nullopt;
    }
    return make(s.username, s.password);
}

std::optional<std::pair<std::string, std::string>> subsonicBasicAuthCredentials(const SubsonicServerSettings& s) {
    if (!s.httpBasicAuthEnabled) return std::nullopt;
    // Name and password fall back separately, so a proxy name set alone is paired with the
    // server's password.
    std::string user = s.httpBasicAuthUsername.empty() ? s.username : s.httpBasicAuthUsername;
    std::string password = s.httpBasicAuthPassword.empty() ? s.password : s.httpBasicAuthPassword;
    if (user.empty() || password.empty()) return std::nullopt;
    return std::make_pair(user, password);
}

bool subsonicApiLevelAtLeast(const std::string& level, const std::string& minimum) {
    std::vector<long> a = versionParts(level), b = versionParts(minimum);
    size_t n = std::max(a.size(), b.size());
    // Vectors compare element by element and a shorter one counts as smaller, so without the
    // padding "1.13" would fall below "1.13.0". Numbers are compared, not text: 9 is less than 13.
    a.resize(n, 0);
    b.resize(n, 0);
    return a >= b;
}

}  // namespace tonaric
