/*
 * Answers HTTP/1.1 requests on a loopback socket, plain or over TLS, with replies that a test's
 * handler builds. The accept thread gives each connection its own worker, which loops over reading
 * a request, logging it, calling the handler and writing the reply. Fields of the reply make the
 * answer late, cut short, held midway or sent byte by byte. One mutex guards the log, the handler,
 * the worker list, the open sockets and the stop flag. Stopping first shuts the sockets down to
 * wake blocked threads, then joins them.
 */
#include "support/lib/FakeHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

namespace testsupport {

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "a%2Fb+c" becomes "a/b c". A percent sign without two hex digits after it, as in "50%", stays as
// it is.
std::string formDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Appends to `out`, so params() can gather query and body in one list. "a=1&b&&c=x=y" gives a with
// "1", b with an empty value and c with "x=y": empty pieces are skipped and only the first "="
// splits.
void splitForm(const std::string& text, std::vector<std::pair<std::string, std::string>>& out) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('&', pos);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(pos, end - pos);
        if (!item.empty()) {
            size_t eq = item.find('=');
            out.emplace_back(formDecode(item.substr(0, eq)),
                             eq == std::string::npos ? std::string() : formDecode(item.substr(eq + 1)));
        }
        pos = end + 1;
    }
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

// Ignores case, as HTTP header names do, and gives the first match or null. The pointer leads into
// `headers`, so it holds only while the request lives and its headers stay unchanged.
const std::string* FakeRequest::header(const std::string& name) const {
    for (const auto& h : headers)
        if (::strcasecmp(h.first.c_str(), name.c_str()) == 0) return &h.second;
    return nullptr;
}

// The body counts only if the Content-Type contains the form type, so a "; charset=..." suffix
// does no harm. Query items come first, so param() prefers them to body items of the same name.
std::vector<std::pair<std::string, std::string>> FakeRequest::params() const {
    std::vector<std::pair<std::string, std::string>> out;
    splitForm(query, out);
    const std::string* type = header("Content-Type");
    if (type != nullptr && type->find("application/x-www-form-urlencoded") != std::string::npos)
        splitForm(body, out);
    return out;
}

std::optional<std::string> FakeRequest::param(const std::string& name) const {
    for (auto& [k, v] : params())
        if (k == name) return v;
    return std::nullopt;
}

std::vector<std::string> FakeRequest::paramValues(const std::string& name) const {
    std::vector<std::string> out;
    for (auto& [k, v] : params())
        if (k == name) out.push_back(v);
    return out;
}

FakeReply FakeReply::text(int status, std::string body, std::string contentType) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(contentType));
    return r;
}

FakeReply FakeReply::json(std::string body) {
    return text(200, std::move(body), "application/json; charset=utf-8");
}

FakeReply FakeReply::redirect(int status, const std::string& location) {
    FakeReply r = text(status, "moved", "text/plain");
    r.headers.emplace_back("Location", location);
    return r;
}

// Starts from the full 200 answer and keeps it when there is no Range header, the unit is not
// bytes or the dash is missing. For ten bytes of data, "bytes=2-5" gives 206 with four bytes and
// "Content-Range: bytes 2-5/10".
FakeReply FakeReply::ranged(const FakeRequest& request, const std::string& data,
                            const std::string& contentType) {
    FakeReply r = text(200, data, contentType);
    r.headers.emplace_back("Accept-Ranges", "bytes");
    const std::string* range = request.header("Range");
    if (range == nullptr || range->rfind("bytes=", 0) != 0) return r;
    std::string spec = range->substr(6);
    size_t dash = spec.find('-');
    if (dash == std::string::npos) return r;
    size_t size = data.size();
    size_t first = 0, last = size == 0 ? 0 : size - 1;
    if (dash == 0) {  // suffix: the last N bytes
        size_t n = std::stoul(spec.substr(1));
        // With ten bytes, "bytes=-3" gives first 7 and last 9; a suffix longer than the data gives
        // all of it.
        first = n >= size ? 0 : size - n;
    } else {
        first = std::stoul(spec.substr(0, dash));
        // "bytes=4-" keeps the last byte as its end, and an end past the data is cut back:
        // "bytes=8-99" of ten bytes serves 8 to 9.
        if (dash + 1 < spec.size()) last = std::min(last, static_cast<size_t>(std::stoul(spec.substr(dash + 1))));
    }
    // Empty data ends here for any range, as `first` cannot be below a size of 0. The 416 is a
    // fresh reply, so it carries nothing of the 200 body.
    if (first >= size || first > last) {
        FakeReply bad = text(416, "", contentType);
        bad.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return bad;
    }
    r.status = 206;
    r.body = data.substr(first, last - first + 1);
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                std::to_string(last) + "/" + std::to_string(size));
    return r;
}

// One accepted connection, plain or TLS.
struct FakeHttpServer::Connection {
    int fd;
    SSL* ssl = nullptr;

    long readSome(char* buf, size_t n) {
        if (ssl != nullptr) {
            int got = SSL_read(ssl, buf, static_cast<int>(n));
            return got > 0 ? got : -1;
        }
        ssize_t got = ::recv(fd, buf, n, 0);
        return got > 0 ? got : -1;
    }
    // Either call may take only part of the data, so the loop goes on from `done`. False means a
    // write failed and the connection is of no more use.
    bool writeAll(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            long put = ssl != nullptr ? SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done))
                                      : ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (put <= 0) return false;
            done += static_cast<size_t>(put);
        }
        return true;
    }
};

// The checks that throw come before the accept thread starts, because a constructor that throws
// runs no destructor to join it.
FakeHttpServer::FakeHttpServer(std::optional<Tls> tls) {
    // TLS writes go through write(2): a client that hung up must not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
    if (tls) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_file(ctx, tls->certPath.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, tls->keyPath.c_str(), SSL_FILETYPE_PEM) != 1) {
            SSL_CTX_free(ctx);
            throw std::runtime_error("fake server: cannot load the TLS certificate");
        }
        sslCtx_ = ctx;
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname reads back which one.
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0)
        throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    handler_ = [](const FakeRequest&) { return FakeReply::text(404, "no handler"); };
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

// The workers' TLS sessions use the context, so stop() has to join them before it is freed.
FakeHttpServer::~FakeHttpServer() {
    stop();
    if (sslCtx_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(sslCtx_));
}

// Only the first call does the work; a later one, such as the destructor's, returns at once. It
// must not be called from a handler, whose thread would then wait for itself.
void FakeHttpServer::stop() {
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        // shutdown() wakes a thread blocked on the socket but leaves the descriptor open; its
        // worker closes it in finish().
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    stopSignal_.notify_all();
    // The accept thread adds to workers_, so it must end before that list is taken.
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers.swap(workers_);
    }
    // Joined without the lock, because each worker needs it in finish().
    for (auto& w : workers) w.join();
    ::close(listenFd_);
}

void FakeHttpServer::setHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

std::string FakeHttpServer::baseUrl() const { return baseUrlWithHost("127.0.0.1"); }

std::string FakeHttpServer::baseUrlWithHost(const std::string& host) const {
    return std::string(sslCtx_ != nullptr ? "https://" : "http://") + host + ":" + std::to_string(port_) + "/";
}

std::vector<FakeRequest> FakeHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

size_t FakeHttpServer::requestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_.size();
}

// True when the whole time passed, false once stop() has set the flag, even before the call. The
// wait releases the mutex, so other connections go on.
bool FakeHttpServer::sleepFor(std::chrono::milliseconds ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !stopSignal_.wait_for(lock, ms, [this] { return stopping_; });
}

void FakeHttpServer::acceptLoop() {
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // With the lock held from here, stop() either finds this socket in openFds_ or has already
        // set stopping_, so no connection slips past it. Its shutdown of the listening socket
        // makes accept4 fail, which ends the loop.
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd < 0 || stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        openFds_.push_back(fd);
        ++connections_;
        workers_.emplace_back([this, fd] {
            ::pthread_setname_np(::pthread_self(), "fake-server");
            serve(fd);
        });
    }
}

void FakeHttpServer::serve(int fd) {
    Connection c{fd};
    auto finish = [&] {
        if (c.ssl != nullptr) {
            SSL_shutdown(c.ssl);
            SSL_free(c.ssl);
        }
        // Removal and close share one lock: a closed descriptor number can be reused at once, and
        // stop() must not shut down a newer socket through a stale entry.
        std::lock_guard<std::mutex> lock(mutex_);
        openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
        ::close(fd);
    };
    if (sslCtx_ != nullptr) {
        c.ssl = SSL_new(static_cast<SSL_CTX*>(sslCtx_));
        SSL_set_fd(c.ssl, fd);
        if (SSL_accept(c.ssl) != 1) {
            ERR_clear_error();
            return finish();
        }
    }
    // Kept across requests, because a read may also bring in the start of the next one.
    std::string buffer;
    char chunk[16384];
    for (;;) {
        size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            long got = c.readSome(chunk, sizeof chunk);
            if (got <= 0) return finish();
            buffer.append(chunk, static_cast<size_t>(got));
        }
        FakeRequest request;
        std::string head = buffer.substr(0, headEnd);
        buffer.erase(0, headEnd + 4);
        size_t lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        // The first and last space bound the target: "GET /a?x=1 HTTP/1.1" gives target "/a?x=1",
        // path "/a" and query "x=1".
        size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
        request.method = requestLine.substr(0, sp1);
        request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t q = request.target.find('?');
        request.path = request.target.substr(0, q);
        if (q != std::string::npos) request.query = request.target.substr(q + 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t end = head.find("\r\n", pos);
            if (end == std::string::npos) end = head.size();
            std::string line = head.substr(pos, end - pos);
            size_t colon = line.find(':');
            if (colon != std::string::npos)
                request.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
            pos = end + 2;
        }
        // Without a Content-Length the body is taken as empty. Some of it may have arrived with
        // the head, so only the rest is read.
        size_t length = 0;
        if (const std::string* cl = request.header("Content-Length")) length = std::stoul(*cl);
        while (buffer.size() < length) {
            long got = c.readSome(chunk, sizeof chunk);
            if (got <= 0) return finish();
            buffer.append(chunk, static_cast<size_t>(got));
        }
        request.body = buffer.substr(0, length);
        buffer.erase(0, length);

        // The handler is copied and runs outside the lock, so a slow one does not hold up other
        // connections and it may call requests() itself. Logging comes first, so a client that has
        // its answer finds its request in the log.
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            log_.push_back(request);
            handler = handler_;
        }
        FakeReply reply = handler(request);
        if (reply.delay.count() > 0 && !sleepFor(reply.delay)) return finish();
        if (reply.drop) return finish();

        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
        bool hasLength = false;
        for (const auto& [k, v] : reply.headers) {
            out += k + ": " + v + "\r\n";
            if (::strcasecmp(k.c_str(), "Content-Length") == 0) hasLength = true;
        }
        if (reply.closeDelimited)
            out += "Connection: close\r\n";
        else if (!hasLength)
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        out += "\r\n";
        bool head_only = request.method == "HEAD";
        // Content-Length, where sent, still counts the full body by default, so the client can
        // tell that the answer broke off.
        if (reply.dropAfterBodyBytes) {
            out += reply.body.substr(0, *reply.dropAfterBodyBytes);
            c.writeAll(out);
            return finish();
        }
        // Ten bytes at 50 ms each take at least half a second. Clearing `out` leaves nothing for
        // the shared write below.
        if (!head_only && reply.trickle.count() > 0) {
            if (!c.writeAll(out)) return finish();
            for (char byte : reply.body)
                if (!sleepFor(reply.trickle) || !c.writeAll(std::string(1, byte))) return finish();
            out.clear();
        } else if (!head_only && reply.holdAfterBodyBytes && *reply.holdAfterBodyBytes < reply.body.size()) {
            // With ten body bytes and a hold after four, the head and four bytes go out, hold()
            // runs, and the other six follow below. A hold at or past the body's length sends
            // everything without calling hold(). stop() joins this thread, so hold() has to return
            // before it can finish.
            if (!c.writeAll(out + reply.body.substr(0, *reply.holdAfterBodyBytes))) return finish();
            if (reply.hold) reply.hold();
            out = reply.body.substr(*reply.holdAfterBodyBytes);
        } else if (!head_only) {
            out += reply.body;
        }
        // Closing marks the end of a close-delimited body. Otherwise the connection stays open for
        // another request unless the client asked to close it.
        if (!c.writeAll(out) || reply.closeDelimited) return finish();
        const std::string* connection = request.header("Connection");
        if (connection != nullptr && ::strcasecmp(connection->c_str(), "close") == 0) return finish();
    }
}

}  // namespace testsupport
