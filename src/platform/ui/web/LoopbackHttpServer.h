#pragma once
// A small HTTP/1.1 server bound to 127.0.0.1 only, for the browser renderer: keep-alive
// connections, requests with a Content-Length body, answers given at once or later from
// another thread, and long-lived event streams (server-sent events).
//
// It knows nothing of access rules or of views: the handler decides every answer. A HEAD
// request reaches the handler as the GET it stands for and gets that answer's head only.
// Requests larger than the limits below are answered 413/431 and the connection is closed;
// malformed ones get 400.
//
// Threads: the server reads and writes on its own thread and calls the handler there. An
// Exchange may be answered, and a stream written to, from any thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::ui::web {

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string target;  // as sent: "/img/img-3.png?x=1"
    std::string path;    // the target without its query
    std::string query;   // after '?', undecoded
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    // The header's value, or empty.
    const std::string& header(const std::string& lowerCaseName) const;
    // The query parameter's value, percent-decoded; nothing when absent.
    std::optional<std::string> queryParameter(const std::string& name) const;
    // The value of a cookie of the Cookie header; nothing when absent.
    std::optional<std::string> cookie(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // beside Content-Type/Length

    static HttpResponse text(int status, std::string body);
};

namespace detail {
struct HttpServerCore;
}

// One request's answer, or the event stream it opened.
class HttpExchange {
public:
    HttpExchange(std::shared_ptr<detail::HttpServerCore> core, std::uint64_t connection);
    // Sends the answer (only the first call counts).
    void respond(HttpResponse response);
    // Answers with the head of an endless "text/event-stream"; `head`'s body goes first.
    void openEventStream(HttpResponse head);
    // Appends to an open event stream; false once the client has gone (or the server stopped).
    bool send(const std::string& bytes);
    bool isOpen() const;

private:
    std::shared_ptr<detail::HttpServerCore> core_;
    std::uint64_t connection_;
};

class LoopbackHttpServer {
public:
    static constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
    static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
    // An event stream whose client reads slower than this much backlog is closed; the client
    // reconnects and starts again from a full frame.
    static constexpr std::size_t kMaxStreamBacklog = 16 * 1024 * 1024;
    // Connections open at once, so that a local program opening connections without end cannot
    // use up the player's files. A new one past it takes the place of the oldest connection that
    // has not sent a whole request (any local user can open silent ones: they must not lock out
    // the player's own page); only when every connection is busy is the new one closed at once.
    static constexpr std::size_t kMaxConnections = 64;
    // A request whose head has not come whole this long after its first bytes is cut off.
    static constexpr std::chrono::milliseconds kRequestHeadTime{2000};
    // A connection with nothing of a request sent (opened, or answered and kept for the next
    // request) is closed this long after it opened or its last answer went out. A browser keeps
    // its connections far longer and may send on one just as the server closes it, and it opens
    // some before it needs them: the longer this is, the rarer that race; the cap on connections
    // bounds what idle ones hold.
    static constexpr std::chrono::milliseconds kIdleConnectionTime{30000};

    using Handler = std::function<void(const HttpRequest&, std::shared_ptr<HttpExchange>)>;

    // Listens on 127.0.0.1:`port` (0: a free port the system picks). Nothing, with `problem`
    // naming the cause, when the port cannot be taken.
    static std::unique_ptr<LoopbackHttpServer> start(std::uint16_t port, Handler handler, std::string* problem);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // Closes every connection and stops the thread; answers given later go nowhere.
    void stop();

private:
    LoopbackHttpServer(std::shared_ptr<detail::HttpServerCore> core, std::uint16_t port);
    std::shared_ptr<detail::HttpServerCore> core_;
    std::uint16_t port_;
};

}  // namespace platform::ui::web
