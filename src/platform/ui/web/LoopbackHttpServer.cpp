/*
 * Serves HTTP on the loopback address from one thread that polls all the sockets. Bytes read
 * gather in a connection until parseHttpRequest finds a whole request, which the handler then gets
 * on that same thread with the mutex released. Answers may come from other threads: HttpExchange
 * appends them to the connection's output under the mutex and wakes the poll, and the server
 * thread alone writes to the sockets. A connection goes from Reading to Awaiting, then back to
 * Reading or on to Streaming. Exchanges know it by id, so an answer for a closed one is dropped.
 */
#include "platform/ui/web/LoopbackHttpServer.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/ThreadName.h"

namespace platform::ui::web {

namespace {

// header() returns a reference, so the answer for a missing header has to outlive the call.
const std::string kNoHeaderValue;

std::string lowerCaseAscii(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 can have.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimHttpSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one name or value after the query has been split, so an encoded "&" or "=" does not act
// as a separator. "%41+b" gives "A b" (4 * 16 + 1 = 65); a "%" without two hex digits after it
// stays as it is.
std::string percentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hexDigitValue(s[i + 1]), lo = hexDigitValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i] == '+' ? ' ' : s[i]);
    }
    return out;
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
    }
    return "Status";
}

// Writes the status line and headers up to the blank line. Content-Length is the size of the
// response's body even when the caller sends only the head, as for HEAD; a stream goes without it
// because its length is not known.
std::string serializeHead(const HttpResponse& r, bool withLength, bool close) {
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reasonPhrase(r.status) + "\r\n";
    out += "Content-Type: " + r.contentType + "\r\n";
    if (withLength) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    for (auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    return out;
}

// NeedMore leaves the input as it is, to be parsed again from its start when more bytes have come.
enum class ParseOutcome { NeedMore, Complete, Failed };

struct ParsedHttpRequest {
    HttpRequest request;
    // Bytes of the input this request took up; what follows belongs to the next request.
    std::size_t consumed = 0;
    bool keepAlive = true;
    int failureStatus = 0;
    std::string failure;
};

// Parses the request at the front of the input without removing it; the caller erases the consumed
// bytes. On failure it leaves a status and a reason that can be sent back as the answer.
ParseOutcome parseHttpRequest(const std::string& in, ParsedHttpRequest& out) {
    auto fail = [&](int status, std::string why) {
        out.failureStatus = status;
        out.failure = std::move(why);
        return ParseOutcome::Failed;
    };
    std::size_t headEnd = in.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        // Checked before the blank line is found too, so a head that does not end cannot keep
        // growing.
        if (in.size() > LoopbackHttpServer::kMaxHeaderBytes) return fail(431, "the request head is too large");
        return ParseOutcome::NeedMore;
    }
    if (headEnd > LoopbackHttpServer::kMaxHeaderBytes) return fail(431, "the request head is too large");
    std::string_view head(in.data(), headEnd);
    std::size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    // The target lies between the first and the last space: in "GET /a HTTP/1.1" they are at 3 and
    // 6, which gives "/a". With a single space both searches find the same one, and the line is
    // refused.
    std::size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return fail(400, "malformed request line");
    auto& req = out.request;
    req.method = std::string(requestLine.substr(0, sp1));
    req.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
    std::string_view version = requestLine.substr(sp2 + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return fail(400, "unsupported HTTP version");
    if (req.target.empty() || req.target[0] != '/') return fail(400, "the target must be a path");
    std::size_t q = req.target.find('?');
    req.path = req.target.substr(0, q);
    req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    // The default of each version: 1.1 keeps the connection open, 1.0 does not. A Connection
    // header can change it below.
    out.keepAlive = version == "HTTP/1.1";

    std::size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        std::size_t end = head.find("\r\n", pos);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(pos, end - pos);
        // After the last line this lies beyond the end of the head, which ends the loop.
        pos = end + 2;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return fail(400, "malformed header line");
        std::string name = lowerCaseAscii(std::string(line.substr(0, colon)));
        // Refuses "Host : x", and also an indented continuation line that happens to hold a colon.
        if (name.find_first_of(" \t") != std::string::npos) return fail(400, "malformed header name");
        std::string value = trimHttpSpace(line.substr(colon + 1));
        auto [it, inserted] = req.headers.emplace(name, value);
        if (!inserted) {
            // Two differing answers to "who is this for" must not be left to chance.
            if (name == "host" || name == "origin" || name == "content-length" || name == "transfer-encoding")
                return fail(400, "repeated " + name + " header");
            // Other repeated headers are joined in order: "a" and "b" become "a, b". Cookies are
            // joined with "; " because cookie() splits at semicolons.
            it->second += (name == "cookie" ? "; " : ", ") + value;
        }
    }
    // A chunked body is not decoded here, and if it were let through, its bytes would be taken for
    // the next request.
    if (req.headers.count("transfer-encoding")) return fail(501, "request bodies must have a Content-Length");
    std::size_t bodyLength = 0;
    if (auto it = req.headers.find("content-length"); it != req.headers.end()) {
        const std::string& v = it->second;
        // Nine digits at most keep stoul from overflowing, and the digit test refuses the sign and
        // spaces that stoul would accept.
        if (v.empty() || v.size() > 9 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return fail(400, "malformed Content-Length");
        bodyLength = std::stoul(v);
        if (bodyLength > LoopbackHttpServer::kMaxBodyBytes) return fail(413, "the request body is too large");
    }
    // The 4 is the blank line's "\r\n\r\n": a head of 40 bytes with a body of 10 makes 54.
    std::size_t total = headEnd + 4 + bodyLength;
    if (in.size() < total) return ParseOutcome::NeedMore;
    req.body = in.substr(headEnd + 4, bodyLength);
    if (auto it = req.headers.find("connection"); it != req.headers.end()) {
        std::string c = lowerCaseAscii(it->second);
        if (c.find("close") != std::string::npos) out.keepAlive = false;
        if (c.find("keep-alive") != std::string::npos && version == "HTTP/1.0") out.keepAlive = true;
    }
    out.consumed = total;
    return ParseOutcome::Complete;
}

}  // namespace

// Names are stored in lower case, so the name asked for must be in lower case too.
const std::string& HttpRequest::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? kNoHeaderValue : it->second;
}

// The first match wins. For "a=1&b", "a" gives "1", "b" gives an empty string, and a name that
// does not occur gives nullopt.
std::optional<std::string> HttpRequest::queryParameter(const std::string& name) const {
    std::string_view rest(query);
    while (!rest.empty()) {
        std::size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        std::size_t eq = pair.find('=');
        if (percentDecode(pair.substr(0, eq)) == name)
            return eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1));
    }
    return std::nullopt;
}

// Splits at the first "=" only, so "a=b=c" gives "b=c" for "a". The value is returned without
// decoding, and a piece without "=" is skipped.
std::optional<std::string> HttpRequest::cookie(const std::string& name) const {
    std::string_view rest(header("cookie"));
    while (!rest.empty()) {
        std::size_t semi = rest.find(';');
        std::string pair = trimHttpSpace(rest.substr(0, semi));
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        std::size_t eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    }
    return std::nullopt;
}

HttpResponse HttpResponse::text(int status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    // Done before the head is written, so the Content-Length counts the added newline.
    if (!r.body.empty() && r.body.back() != '\n') r.body.push_back('\n');
    return r;
}

namespace detail {

struct HttpConnection {
    enum class State { Reading, Awaiting, Streaming };
    int fd = -1;
    // Bytes received but not yet parsed, and bytes queued but not yet sent.
    std::string in, out;
    // Requests are parsed only in Reading. Awaiting holds back the next request until this one is
    // answered, which keeps the answers in order; Streaming drops whatever the client sends.
    State state = State::Reading;
    bool keepAlive = true;
    // Once set, no further request is parsed and no stream bytes are accepted; the connection
    // closes when its output has drained.
    bool closeAfterWrite = false;
    bool headOnly = false;  // the request awaiting its answer is a HEAD
    // Since when it owes a request: opened, answered and kept alive, or since the first bytes
    // of its next request came.
    std::chrono::steady_clock::time_point readingSince = std::chrono::steady_clock::now();

    // Waiting for a request that has not come whole (nothing of its own to send either).
    bool silent() const { return state == State::Reading && !closeAfterWrite && out.empty(); }
    // When a silent connection runs out of time.
    std::chrono::steady_clock::time_point deadline() const {
        // With nothing received the idle limit applies; from the first byte on, the whole request,
        // body included, has to arrive within the head limit.
        return readingSince + (in.empty() ? LoopbackHttpServer::kIdleConnectionTime : LoopbackHttpServer::kRequestHeadTime);
    }
};

// The state shared by the server, its thread and the exchanges. The mutex guards the connections
// and the stopping flag, and methods whose names end in Locked expect it to be held already.
struct HttpServerCore : std::enable_shared_from_this<HttpServerCore> {
    std::mutex mutex;
    int listenFd = -1;
    int wakeFd = -1;
    bool stopping = false;
    // Ids count up and are not reused, unlike descriptors, so a late answer cannot reach a newer
    // connection that was given the same descriptor number.
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, HttpConnection> connections;
    LoopbackHttpServer::Handler handler;
    std::thread thread;

    // Makes a poll in progress return by adding one to the event counter. The write can be ignored
    // when it fails on a full counter, since the descriptor is readable then anyway.
    void wake() {
        std::uint64_t one = 1;
        ssize_t ignored = ::write(wakeFd, &one, sizeof one);
        (void)ignored;
    }

    // Queues bytes for a connection; false when it is gone.
    bool queue(std::uint64_t id, const std::string& bytes, bool streamOnly) {
        {
            std::lock_guard lock(mutex);
            auto it = connections.find(id);
            if (stopping || it == connections.end() || it->second.closeAfterWrite) return false;
            if (streamOnly && it->second.state != HttpConnection::State::Streaming) return false;
            // Counts what is still unsent plus the new bytes; they are queued whole or not at all.
            if (it->second.out.size() + bytes.size() > LoopbackHttpServer::kMaxStreamBacklog) {
                it->second.closeAfterWrite = true;  // a reader that stopped reading
                return false;
            }
            it->second.out += bytes;
        }
        // The poll may have begun while this output was empty, and would then not be watching for
        // room to write.
        wake();
        return true;
    }

    void answer(std::uint64_t id, const HttpResponse& response, bool stream) {
        {
            std::lock_guard lock(mutex);
            auto it = connections.find(id);
            // Only the first answer to a request counts: it moves the state out of Awaiting, so a
            // second one ends here.
            if (stopping || it == connections.end() || it->second.state != HttpConnection::State::Awaiting) return;
            auto& c = it->second;
            if (c.headOnly) {
                // The head a GET would get, with the length of the body it would carry; a
                // stream has no end to wait for, so its connection closes after the head.
                c.out += serializeHead(response, !stream, stream || !c.keepAlive);
                c.state = HttpConnection::State::Reading;
                c.readingSince = std::chrono::steady_clock::now();
                if (stream || !c.keepAlive) c.closeAfterWrite = true;
            } else if (stream) {
                // No length and no close header: the stream lasts as long as the connection, and
                // the body becomes its first bytes.
                c.out += serializeHead(response, false, false) + response.body;
                c.state = HttpConnection::State::Streaming;
            } else {
                c.out += serializeHead(response, true, !c.keepAlive) + response.body;
                c.state = HttpConnection::State::Reading;
                c.readingSince = std::chrono::steady_clock::now();
                if (!c.keepAlive) c.closeAfterWrite = true;
            }
        }
        wake();
    }

    // Erasing makes the iterator invalid, so a caller that loops has to take the next one first.
    void closeConnectionLocked(std::map<std::uint64_t, HttpConnection>::iterator it) {
        ::close(it->second.fd);
        connections.erase(it);
    }

    void run() {
        setCurrentThreadName("ui-http");
        // Slot 0 is the listening socket and slot 1 the wake descriptor; connections start at slot
        // 2, so ids[0] belongs to fds[2].
        std::vector<pollfd> fds;
        std::vector<std::uint64_t> ids;
        std::vector<std::pair<std::uint64_t, HttpRequest>> ready;
        std::vector<std::pair<std::uint64_t, HttpResponse>> refusals;
        for (;;) {
            fds.clear();
            ids.clear();
            {
                // The poll set is copied under the lock and polled without it, so other threads
                // can queue answers while this one sleeps.
                std::lock_guard lock(mutex);
                if (stopping) break;
                fds.push_back({listenFd, POLLIN, 0});
                fds.push_back({wakeFd, POLLIN, 0});
                for (auto& [id, c] : connections) {
                    short events = POLLIN;
                    if (!c.out.empty()) events |= POLLOUT;
                    fds.push_back({c.fd, events, 0});
                    ids.push_back(id);
                }
            }
            if (::poll(fds.data(), fds.size(), untilNextSilentDeadlineMs()) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents & POLLIN) {
                std::uint64_t count;
                // Reading sets the counter back to zero; otherwise each later poll would return at
                // once. Several wakes before this read count as one.
                ssize_t ignored = ::read(wakeFd, &count, sizeof count);
                (void)ignored;
            }
            ready.clear();
            {
                std::lock_guard lock(mutex);
                // A connection accepted here has no slot in this round's poll set and is first
                // served in the next round.
                if (fds[0].revents & POLLIN) acceptConnectionsLocked();
                for (std::size_t i = 0; i < ids.size(); ++i) {
                    auto it = connections.find(ids[i]);
                    // Accepting may have closed this one to make room.
                    if (it == connections.end()) continue;
                    short revents = fds[i + 2].revents;
                    if (!serviceConnectionLocked(it->second, revents, ids[i], ready)) closeConnectionLocked(it);
                }
                // After the reads: a request that came as its connection's time ran out is
                // served, not cut off with its bytes unread.
                closeSilentConnectionsLocked();
                // Connections answered since the poll began are written on the next round.
            }
            // Runs with the mutex released, because respond() and send() lock it and it is not
            // recursive. A slow handler holds up all the connections, as they share this thread.
            for (auto& [id, request] : ready) {
                auto exchange = std::make_shared<HttpExchange>(shared_from_this(), id);
                if (handler) {
                    handler(request, exchange);
                } else {
                    exchange->respond(HttpResponse::text(503, "no handler"));
                }
            }
        }
        std::lock_guard lock(mutex);
        for (auto& [id, c] : connections) ::close(c.fd);
        connections.clear();
    }

    // Milliseconds until the first silent connection runs out of time; -1 when none waits.
    int untilNextSilentDeadlineMs() {
        std::lock_guard lock(mutex);
        const auto now = std::chrono::steady_clock::now();
        long long wait = -1;
        for (const auto& [id, c] : connections) {
            if (!c.silent()) continue;
            // The cast drops fractions, so 0.4 ms left would become 0 and the poll would spin
            // until the deadline; adding 1 makes it wait 1 ms. A deadline 3 ms past gives -2,
            // which is raised to 0.
            const long long left = std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline() - now)
                           .count() + 1);
            wait = wait < 0 ? left : std::min(wait, left);
        }
        // With no silent connection this is -1, which makes poll wait without a limit.
        return static_cast<int>(wait);
    }

    void closeSilentConnectionsLocked() {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = connections.begin(); it != connections.end();) {
            auto next = std::next(it);
            if (it->second.silent() && now >= it->second.deadline())
                closeConnectionLocked(it);
            it = next;
        }
    }

    // Makes room for a new connection; false when every connection is busy.
    bool closeOldestSilentConnectionLocked() {
        // Only silent connections are candidates; one that awaits its answer, streams or has
        // unsent output is kept.
        auto oldest = connections.end();
        for (auto it = connections.begin(); it != connections.end(); ++it)
            if (it->second.silent() && (oldest == connections.end() || it->second.readingSince < oldest->second.readingSince))
                oldest = it;
        if (oldest == connections.end()) return false;
        closeConnectionLocked(oldest);
        return true;
    }

    void acceptConnectionsLocked() {
        for (;;) {
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            // The listening socket does not block, so this is also how the loop ends once no
            // client is waiting.
            if (fd < 0) return;
            if (connections.size() >= LoopbackHttpServer::kMaxConnections && !closeOldestSilentConnectionLocked()) {
                ::close(fd);
                continue;
            }
            HttpConnection c;
            c.fd = fd;
            connections.emplace(nextId++, std::move(c));
        }
    }

    // False when the connection is to be closed.
    bool serviceConnectionLocked(HttpConnection& c, short revents, std::uint64_t id,
                                 std::vector<std::pair<std::uint64_t, HttpRequest>>& ready) {
        // Reads all there is, then sends, then parses at most one request. It runs for each polled
        // connection, even one without events, because a request may already lie in its input from
        // an earlier read.
        if (revents & (POLLERR | POLLNVAL)) return false;
        if (revents & POLLIN) {
            char buffer[16384];
            for (;;) {
                ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    // The first bytes of a request start its head time.
                    if (c.state == HttpConnection::State::Reading && c.in.empty())
                        c.readingSince = std::chrono::steady_clock::now();
                    if (c.state != HttpConnection::State::Streaming) c.in.append(buffer, static_cast<std::size_t>(n));
                    // Bounds what a client can pile up by sending more requests before its answer
                    // has come.
                    if (c.in.size() > LoopbackHttpServer::kMaxHeaderBytes + LoopbackHttpServer::kMaxBodyBytes + 4096)
                        return false;
                    continue;
                }
                if (n == 0) return false;  // the client closed its side
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                if (errno == EINTR) continue;
                return false;
            }
        } else if (revents & POLLHUP) {
            return false;
        }
        if (!c.out.empty()) {
            // MSG_NOSIGNAL turns a broken connection into an error instead of a SIGPIPE that would
            // end the process. Whatever the socket does not take stays queued, and the next poll
            // watches for room.
            ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            if (n > 0) {
                c.out.erase(0, static_cast<std::size_t>(n));
                // The time for the next request head counts from the end of the answer: a large
                // one (a font) can take a slow reader longer than that time to take in.
                if (c.out.empty() && c.state == HttpConnection::State::Reading)
                    c.readingSince = std::chrono::steady_clock::now();
            }
        }
        if (c.out.empty() && c.closeAfterWrite) return false;
        // Also reached after an answer was queued: its wake brings the loop round, and a request
        // that came early is parsed then.
        if (c.state == HttpConnection::State::Reading && !c.closeAfterWrite && !c.in.empty()) {
            ParsedHttpRequest parsed;
            switch (parseHttpRequest(c.in, parsed)) {
                case ParseOutcome::NeedMore: break;
                case ParseOutcome::Failed: {
                    // After a malformed request the start of the next one cannot be known, so the
                    // rest of the input is dropped and the connection closes behind the answer.
                    c.out += serializeHead(HttpResponse::text(parsed.failureStatus, parsed.failure), true, true) +
                             HttpResponse::text(parsed.failureStatus, parsed.failure).body;
                    c.closeAfterWrite = true;
                    c.in.clear();
                    break;
                }
                case ParseOutcome::Complete:
                    // Keeps the bytes of a following request for when this one has been answered.
                    c.in.erase(0, parsed.consumed);
                    c.keepAlive = parsed.keepAlive;
                    c.state = HttpConnection::State::Awaiting;
                    // A HEAD is handled as the GET it stands for; only its body is left out.
                    c.headOnly = parsed.request.method == "HEAD";
                    if (c.headOnly) parsed.request.method = "GET";
                    ready.emplace_back(id, std::move(parsed.request));
                    break;
            }
        }
        return true;
    }
};

}  // namespace detail

// Shares ownership of the core, so an exchange may outlive the server object; its calls then find
// the core stopping and do nothing.
HttpExchange::HttpExchange(std::shared_ptr<detail::HttpServerCore> core, std::uint64_t connection)
    : core_(std::move(core)), connection_(connection) {}

void HttpExchange::respond(HttpResponse response) { core_->answer(connection_, response, false); }

// The content type given by the caller is replaced; its other headers are kept, and its body is
// sent as the first bytes of the stream.
void HttpExchange::openEventStream(HttpResponse head) {
    head.contentType = "text/event-stream";
    core_->answer(connection_, head, true);
}

// False when the connection has gone, is not streaming or has too much unsent; true means queued,
// not received.
bool HttpExchange::send(const std::string& bytes) { return core_->queue(connection_, bytes, true); }

// Tells only how things stand at this moment: the connection can close right after the lock is
// released.
bool HttpExchange::isOpen() const {
    std::lock_guard lock(core_->mutex);
    auto it = core_->connections.find(connection_);
    return !core_->stopping && it != core_->connections.end() && !it->second.closeAfterWrite;
}

// Binds, listens and starts the thread. On failure it returns null and puts the cause in problem,
// if given; the message is made before the socket is closed, as closing may change errno.
std::unique_ptr<LoopbackHttpServer> LoopbackHttpServer::start(std::uint16_t port, Handler handler, std::string* problem) {
    auto fail = [&](const std::string& what) -> std::unique_ptr<LoopbackHttpServer> {
        if (problem) *problem = what + ": " + std::strerror(errno);
        return nullptr;
    };
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("cannot make a socket");
    // Lets a restarted program bind its port again while old connections on it are still in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        auto r = fail("cannot listen on 127.0.0.1:" + std::to_string(port));
        ::close(fd);
        return r;
    }
    if (::listen(fd, 64) != 0) {
        auto r = fail("cannot listen");
        ::close(fd);
        return r;
    }
    // For port 0 the system picks a free port, so the real number is read back from the socket for
    // the server object to hold.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        auto r = fail("cannot make an event descriptor");
        ::close(fd);
        return r;
    }
    auto core = std::make_shared<detail::HttpServerCore>();
    core->listenFd = fd;
    core->wakeFd = wake;
    core->handler = std::move(handler);
    // The core is filled in before the thread starts, so these writes need no lock. The thread
    // holds its own share of the core until run() returns.
    core->thread = std::thread([core] { core->run(); });
    return std::unique_ptr<LoopbackHttpServer>(new LoopbackHttpServer(core, ntohs(addr.sin_port)));
}

LoopbackHttpServer::LoopbackHttpServer(std::shared_ptr<detail::HttpServerCore> core, std::uint16_t port)
    : core_(std::move(core)), port_(port) {}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

// May be called again, as a joined thread is no longer joinable. It must not be called from the
// handler, which runs on the very thread that is joined here.
void LoopbackHttpServer::stop() {
    if (!core_->thread.joinable()) return;
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
    }
    core_->wake();
    // The descriptors are closed only after the join, because the thread polls them until it ends.
    core_->thread.join();
    ::close(core_->listenFd);
    ::close(core_->wakeFd);
    core_->listenFd = core_->wakeFd = -1;
    // Lets go of whatever the handler captured, even while an exchange still keeps the core alive.
    core_->handler = nullptr;
}

}  // namespace platform::ui::web
