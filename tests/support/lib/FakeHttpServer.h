#pragma once
// A loopback HTTP/1.1 server for tests: listens on 127.0.0.1 (a free port), optionally over
// TLS, answers every request through a handler, logs what it received, and can delay
// answers, fail with any status, drop connections and serve byte ranges.
//
// Threads: one accept thread and one thread per connection; the handler runs on a
// connection thread. Every public method may be called from any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct FakeRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;
    std::string query;
    Headers headers;
    std::string body;

    const std::string* header(const std::string& name) const;
    // Query items followed by the items of a form body, percent-decoded ("+" is a space).
    std::vector<std::pair<std::string, std::string>> params() const;
    // The first value of a parameter, or nothing.
    std::optional<std::string> param(const std::string& name) const;
    // Every value of a parameter, in order.
    std::vector<std::string> paramValues(const std::string& name) const;
};

struct FakeReply {
    int status = 200;
    Headers headers;
    std::string body;
    std::chrono::milliseconds delay{0};         // wait before answering
    bool drop = false;                          // close without answering
    std::optional<size_t> dropAfterBodyBytes;   // send the head and this much body, then close
    // Send the head and this much body, call `hold` (it may block the connection thread until
    // the test lets the rest go), then send the rest.
    std::optional<size_t> holdAfterBodyBytes;
    std::function<void()> hold;
    // No Content-Length: the body ends when the server closes the connection (a length the
    // client cannot know in advance).
    bool closeDelimited = false;
    // When set, the body goes out one byte at a time with this pause before each: a server
    // that is never idle for long and yet never done.
    std::chrono::milliseconds trickle{0};

    static FakeReply text(int status, std::string body, std::string contentType = "text/plain");
    static FakeReply json(std::string body);
    static FakeReply redirect(int status, const std::string& location);
    // The data, or the part a "Range: bytes=a-b" header asks for (206, or 416 past the end).
    static FakeReply ranged(const FakeRequest& request, const std::string& data,
                            const std::string& contentType);
};

class FakeHttpServer {
public:
    struct Tls {
        std::string certPath;
        std::string keyPath;
    };
    using Handler = std::function<FakeReply(const FakeRequest&)>;

    explicit FakeHttpServer(std::optional<Tls> tls = std::nullopt);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    void setHandler(Handler handler);
    int port() const { return port_; }
    // "http://127.0.0.1:PORT/" or "https://...", ending in "/".
    std::string baseUrl() const;
    // The same with another host name that resolves to this server (e.g. "localhost").
    std::string baseUrlWithHost(const std::string& host) const;

    std::vector<FakeRequest> requests() const;
    size_t requestCount() const;
    size_t connectionCount() const { return connections_.load(); }

    // Ends waits of delayed answers and closes every connection.
    void stop();

private:
    struct Connection;
    void acceptLoop();
    void serve(int fd);
    bool sleepFor(std::chrono::milliseconds ms);

    int listenFd_ = -1;
    int port_ = 0;
    void* sslCtx_ = nullptr;
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
    Handler handler_;
    std::vector<FakeRequest> log_;
    std::vector<std::thread> workers_;
    std::vector<int> openFds_;
    std::atomic<size_t> connections_{0};
};

}  // namespace testsupport
