#pragma once
// What came back for one request: the answer (when one arrived) and the failure, if any.

#include "platform/foundation/Error.h"
#include "platform/net/HttpRequest.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform::net {

struct HttpResponse {
    int status = 0;           // 0: no answer arrived
    HeaderList headers;       // of the final answer, in arrival order
    std::string url;          // the address that answered (after redirects)
    std::string mimeType;     // Content-Type without parameters, lower case
    std::string body;         // empty when the body went to a file
    int64_t expectedLength = -1;
    int64_t receivedLength = 0;
    bool truncated = false;   // the body stops at the request's keepBodyBytes
    // SHA-256 of the public key the server showed (hex), also when it was refused: the
    // address the user accepts as self-signed is pinned with this.
    std::string serverKeySha256;

    const std::string* header(const std::string& name) const;
};

struct HttpResult {
    std::optional<Error> error;  // none: success
    HttpResponse response;

    bool ok() const { return !error.has_value(); }
};

}  // namespace platform::net
