#pragma once
// One HTTP request as the client sends it, with its trust settings and redirect rule.
// A plain value: build it on any thread and hand it to HttpClient::start.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Which certificates a request accepts. The chain and the host name are always verified
// against the trusted roots, unless the server's public key is pinned: then exactly that key
// is accepted (the pin replaces both checks, since self-signed certificates often name
// another host or an IP address) and every other certificate is refused.
struct TlsTrust {
    // SHA-256 of the server certificate's SubjectPublicKeyInfo, 64 lower-case hex digits.
    std::string pinnedKeySha256;
    // A PEM bundle of trusted roots used instead of the system's; empty: the system's.
    std::string caBundlePath;

    bool isPinned() const { return !pinnedKeySha256.empty(); }
};

struct HttpRequest {
    std::string method = "GET";  // "GET", "HEAD" or "POST"
    std::string url;
    HeaderList headers;
    std::string body;            // sent for POST
    std::string contentType;     // Content-Type of the body, when there is one
    double timeoutSeconds = 60;  // no answer, or no data for this long, ends the request
    // When above 0, the request ends with a time-out this long after it started, however
    // steadily bytes arrive and across its redirects: a bound for a caller that must answer
    // in time (a slow server sending a byte every now and then never trips the idle time-out).
    double totalTimeoutSeconds = 0;
    TlsTrust trust;

    // Answers accepted as success; any other status ends in a response-decoding error
    // (the answer is still handed over).
    int acceptableStatusMin = 200;
    int acceptableStatusMax = 299;
    // When not empty, the answer's MIME type must be one of these (compared without
    // parameters, case-insensitively).
    std::vector<std::string> acceptableContentTypes;

    // When set, the body goes into this file instead of memory (truncated first, or appended
    // to when `appendToFile`).
    std::optional<std::string> downloadPath;
    bool appendToFile = false;
    // When set, no more than this many body bytes are read: a longer answer is handed over
    // cut there, as the success it would have been, with `HttpResponse::truncated` set.
    std::optional<std::size_t> keepBodyBytes;
    // With downloadPath, for a range request: the answer continues the file at this offset.
    // The file is kept; a 206 answer whose Content-Range starts at the offset is written
    // there as it arrives, a 200 answer (the server sent everything again) replaces the file
    // from its start, and any other answer writes nothing and fails (kBadServerResponse with
    // its status). -1: not a continuation.
    int64_t continueFileAt = -1;
    // The most a body kept in memory may hold; a larger answer ends the request with
    // kDataLengthExceedsMaximum and its bytes are let go. -1: no limit. Files are not limited.
    int64_t maxBodyBytes = -1;

    int maxRedirects = 16;
    // A request whose credentials travel in its body or query (which no redirect rule can
    // take out) sets this: a redirect to another origin (scheme, host or port) then ends it
    // with kRedirectToAnotherOrigin instead of handing them to a host nobody named. Every
    // request loses its Authorization header on the way to another origin.
    bool keepsToItsOrigin = false;

    void setHeader(const std::string& name, std::string value);
    void removeHeader(const std::string& name);
    const std::string* header(const std::string& name) const;
};

// Why a redirect is being followed: the request that was sent, the redirect's status and the
// absolute target address (query included).
struct RedirectInfo {
    const HttpRequest& sent;
    const HttpRequest& original;
    int status = 0;
    std::string target;
};

// Decides what is sent instead of a redirect. Runs on the client's I/O thread. Returns the
// request to send, or nothing to stop and hand the redirect answer over as it is.
// Redirects from https to http, and to another origin for a request that keeps to its own,
// are refused before the hook is asked.
using RedirectHook = std::function<std::optional<HttpRequest>(const RedirectInfo&)>;

// What a browser does: 307/308 repeat the request, 301/302/303 fetch the target with GET
// (HEAD stays HEAD) and drop the body.
std::optional<HttpRequest> defaultRedirect(const RedirectInfo& info);

// "Basic " + base64("user:password").
std::string basicAuthorization(const std::string& user, const std::string& password);

}  // namespace platform::net
