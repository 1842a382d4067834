#pragma once
// A network read stream for callers that frame their own protocol handling on top (the audio
// library's streams): one GET over HTTP/1.0 or 1.1 (http, https) or one FTP download, with
// non-blocking reads of the body. Redirects are never followed and content is never decoded;
// chunked transfer is undone. A response with an "ICY" status line is reported as an empty
// HTTP/1.0 head, and its raw status line and header lines stay in the data, so the caller can
// parse them.
//
// The I/O runs on a thread of the stream's own; read() and the state queries may be called from
// any thread. TLS follows TlsTrust: chain and host verified, or exactly the pinned key.

#include "platform/net/HttpRequest.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::net {

struct ReadStreamOptions {
    std::string url;                       // http, https or ftp; user info allowed
    std::vector<std::string> extraHeaders; // complete header lines, sent as they stand
    bool http11 = false;
    std::string userAgent;
    uint32_t offset = 0;                   // "Range: bytes=N-" (http) or the transfer offset (ftp)
    bool icyMetadata = false;              // "Icy-MetaData: 1"
    // HTTP proxy; host empty: none. useSystemProxy: libcurl's environment proxy settings.
    std::string proxyHost;
    int proxyPort = 80;
    std::string proxyUser;
    std::string proxyPassword;
    bool useSystemProxy = false;
    int ftpPassive = 1;                    // 0 active, 1 passive, 2 libcurl's default
    TlsTrust trust;
    long connectTimeoutMs = 30000;
};

class ReadStream {
public:
    enum class State { Opening, Open, AtEnd, Error };
    enum class Failure { None, Connect, Tls, Protocol, Closed };

    // Starts connecting at once; never null.
    static std::unique_ptr<ReadStream> open(const ReadStreamOptions& options);

    virtual ~ReadStream() = default;
    // Open: the head (http) or the first data (ftp) arrived. AtEnd: every byte was delivered
    // (some may still be waiting to be read).
    virtual State state() const = 0;
    virtual Failure failure() const = 0;
    // Bytes that read() can return without waiting.
    virtual size_t bytesAvailable() const = 0;
    // Up to `length` bytes that have arrived; 0 when none are waiting (see state()).
    virtual size_t read(void* buffer, size_t length) = 0;
    // The response head: status line first, then each header line, without line ends. Empty
    // for ftp and before the head arrived.
    virtual std::vector<std::string> responseHead() const = 0;
    // ftp: the resource size when the server told it (offset included), else -1.
    virtual int64_t resourceSize() const = 0;
    virtual long nativeSocket() const = 0;
    // Stops the transfer; reads return what had arrived, then the stream is at its end.
    virtual void close() = 0;
};

// The request text the stream sends for an http(s) address (exposed for tests).
std::string buildGetRequest(const ReadStreamOptions& options, const std::string& pathAndQuery,
                            const std::string& hostHeader);

}  // namespace platform::net
