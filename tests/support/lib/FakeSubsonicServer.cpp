/*
 * Answers Subsonic requests from tables that a test fills by view name. Each request from the HTTP
 * server goes to answer(), which first authenticates it, then copies what it needs from the tables
 * under the mutex, and replies with the lock released. A view's own handler comes first, then
 * stored media, then scripted text wrapped in an ok or failed envelope. The setters use the same
 * mutex, so a test can change views, media or the password while requests arrive.
 */
#include "support/lib/FakeSubsonicServer.h"

#include <openssl/evp.h>

namespace testsupport {

namespace {

// Covers what would break a double-quoted attribute, the place where errorXml puts the message.
// Children given to okXml are markup already and do not pass through here.
std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string jsonEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        // The backslash is escaped as well as the quote, or a message ending in one would swallow
        // the closing quote of the JSON string.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Text without the prefix is a clear password and comes back unchanged. Otherwise each pair of hex
// digits becomes one byte: "enc:6162" gives "ab". An odd number of digits gives nullopt, which
// authenticate treats as a wrong password.
std::optional<std::string> decodeEnc(const std::string& p) {
    if (p.rfind("enc:", 0) != 0) return p;
    std::string hex = p.substr(4), out;
    if (hex.size() % 2 != 0) return std::nullopt;
    for (size_t i = 0; i < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace

std::string md5HexOf(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        // High half of the byte first, so 0x3f becomes "3f"; the 16 bytes of an MD5 give 32
        // characters.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

FakeSubsonicServer::FakeSubsonicServer() : FakeSubsonicServer(Options()) {}

// The TLS setting is read from the member, since the argument has been moved from by then. This
// relies on options_ being declared before http_ in the class.
FakeSubsonicServer::FakeSubsonicServer(Options options) : options_(std::move(options)), http_(options_.tls) {
    setView("ping", "");
    http_.setHandler([this](const FakeRequest& r) { return answer(r); });
}

void FakeSubsonicServer::setView(const std::string& view, std::string jsonMembers, std::string xmlChildren) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the whole entry, so an error or handler set earlier for this view is gone. The
    // other two setters do the same.
    views_[view] = Script{std::move(jsonMembers), std::move(xmlChildren), std::nullopt, nullptr};
}

void FakeSubsonicServer::setViewError(const std::string& view, int code, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    views_[view] = Script{"", "", std::make_pair(code, message), nullptr};
}

void FakeSubsonicServer::setViewHandler(const std::string& view, FakeHttpServer::Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    views_[view] = Script{"", "", std::nullopt, std::move(handler)};
}

FakeHttpServer::Handler FakeSubsonicServer::viewHandler(const std::string& view) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = views_.find(view);
    return it == views_.end() ? nullptr : it->second.handler;
}

void FakeSubsonicServer::setMedia(const std::string& id, std::string data, std::string contentType) {
    std::lock_guard<std::mutex> lock(mutex_);
    media_[id] = Media{std::move(data), std::move(contentType)};
}

void FakeSubsonicServer::setPassword(const std::string& password) {
    // authenticate reads the password under this mutex, so a change takes effect between two
    // checks and not during one.
    std::lock_guard<std::mutex> lock(mutex_);
    options_.password = password;
}

std::string FakeSubsonicServer::viewOf(const FakeRequest& request) {
    std::string path = request.path;
    // A path outside "/rest/" has the empty name. The ".view" ending is optional: "/rest/ping" and
    // "/rest/ping.view" both give "ping".
    if (path.rfind("/rest/", 0) != 0) return {};
    path = path.substr(6);
    size_t dot = path.rfind(".view");
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::vector<FakeRequest> FakeSubsonicServer::requests(const std::string& view) const {
    std::vector<FakeRequest> out;
    for (auto& r : http_.requests())
        if (view.empty() || viewOf(r) == view) out.push_back(r);
    return out;
}

// Takes no lock, as the version stays as constructed; view handlers can therefore call it freely.
// The comma is added only when there are members, so that an empty reply remains valid JSON.
std::string FakeSubsonicServer::okJson(const std::string& members) const {
    return "{\"subsonic-response\":{\"status\":\"ok\",\"version\":\"" + options_.version + "\"" +
           (members.empty() ? "" : "," + members) + "}}";
}

std::string FakeSubsonicServer::errorJson(int code, const std::string& message) const {
    return "{\"subsonic-response\":{\"status\":\"failed\",\"version\":\"" + options_.version +
           "\",\"error\":{\"code\":" + std::to_string(code) + ",\"message\":\"" + jsonEscape(message) + "\"}}}";
}

std::string FakeSubsonicServer::okXml(const std::string& children) const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<subsonic-response xmlns=\"http://subsonic.org/restapi\" "
           "status=\"ok\" version=\"" + options_.version + "\">" + children + "</subsonic-response>";
}

std::string FakeSubsonicServer::errorXml(int code, const std::string& message) const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<subsonic-response xmlns=\"http://subsonic.org/restapi\" "
           "status=\"failed\" version=\"" + options_.version + "\"><error code=\"" + std::to_string(code) +
           "\" message=\"" + xmlEscape(message) + "\"/></subsonic-response>";
}

// Returns nothing when the login is accepted, otherwise the error code and message. User, client
// and version are required before any credentials are looked at.
std::optional<std::pair<int, std::string>> FakeSubsonicServer::authenticate(const FakeRequest& r) const {
    auto user = r.param("u");
    auto client = r.param("c");
    auto version = r.param("v");
    if (!client || !version || !user) return std::make_pair(10, std::string("Required parameter is missing."));
    std::lock_guard<std::mutex> lock(mutex_);
    auto token = r.param("t");
    auto salt = r.param("s");
    // Forgetting the token makes the check continue with the password, so a request that carries a
    // token alone ends in error 10 for the missing "p".
    if (options_.tokenRefusal == 10) token = salt = std::nullopt;
    // Either parameter selects the token login, so a token without its salt is an error even when
    // a password was sent too.
    if (token || salt) {
        if (options_.tokenRefusal == 40) return std::make_pair(40, std::string("Wrong username or password."));
        if (!options_.tokenAuth)
            return std::make_pair(41, std::string("Token authentication not supported for LDAP users."));
        if (!token || !salt) return std::make_pair(10, std::string("Required parameter is missing."));
        // The expected token is the MD5 of the password followed directly by the salt.
        if (*user != options_.user || *token != md5HexOf(options_.password + *salt))
            return std::make_pair(40, std::string("Wrong username or password."));
        return std::nullopt;
    }
    auto password = r.param("p");
    if (!password) return std::make_pair(10, std::string("Required parameter is missing."));
    auto clear = decodeEnc(*password);
    if (*user != options_.user || !clear || *clear != options_.password)
        return std::make_pair(40, std::string("Wrong username or password."));
    return std::nullopt;
}

FakeReply FakeSubsonicServer::envelope(const FakeRequest& r, int status, const std::string& okMembers,
                                       const std::string& okXmlChildren,
                                       std::optional<std::pair<int, std::string>> error) const {
    // XML is the default: any value of "f" other than "json", or none, gets it.
    bool json = r.param("f").value_or("xml") == "json";
    FakeReply reply;
    if (json) {
        reply = FakeReply::json(error ? errorJson(error->first, error->second) : okJson(okMembers));
    } else {
        reply = FakeReply::text(200, error ? errorXml(error->first, error->second) : okXml(okXmlChildren),
                                "text/xml; charset=utf-8");
    }
    reply.status = status;
    return reply;
}

FakeReply FakeSubsonicServer::answer(const FakeRequest& r) {
    std::string view = viewOf(r);
    // A refused login is still HTTP 200; the failure is told in the envelope. Nothing below runs
    // for it, so handlers see only authenticated requests.
    if (auto failure = authenticate(r)) return envelope(r, 200, "", "", failure);
    Script script;
    bool known;
    std::optional<Media> media;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = views_.find(view);
        known = it != views_.end();
        // Copied so that the handler runs without the lock. It may then take its time, or call
        // setView or viewHandler, which lock the same non-recursive mutex. A handler replaced
        // meanwhile can still be called through this copy.
        if (known) script = it->second;
        if (view == "stream" || view == "download") {
            auto m = media_.find(r.param("id").value_or(""));
            if (m != media_.end()) media = m->second;
        }
    }
    if (script.handler) return script.handler(r);
    if (media) return FakeReply::ranged(r, media->data, media->contentType);
    // Reached when no media is stored under the requested id. For these two views only a handler
    // takes precedence over this error.
    if (view == "stream" || view == "download") return envelope(r, 200, "", "", std::make_pair(70, "Song not found"));
    // Unlike the other failures here, an unknown view also carries an HTTP error status.
    if (!known) return envelope(r, 404, "", "", std::make_pair(0, "Unknown method"));
    return envelope(r, 200, script.json, script.xml, script.error);
}

}  // namespace testsupport
