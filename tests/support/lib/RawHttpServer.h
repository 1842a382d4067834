#pragma once
// A loopback server for protocols that bend HTTP: the handler gets each request's head and
// writes whatever bytes it likes (an "ICY" status line, no content length, in-band metadata,
// a cut-off body), then returns to close the connection. Listens on 127.0.0.1 (a free port).
//
// Threads: one accept thread and one thread per connection; the handler runs on a connection
// thread. Every public method may be called from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class RawHttpServer {
public:
    class Connection {
    public:
        explicit Connection(int fd, std::atomic<uint64_t>& total) : fd_(fd), total_(total) {}
        // Writes all bytes; false once the peer is gone.
        bool write(const void* data, size_t size);
        bool write(const std::string& text) { return write(text.data(), text.size()); }
        // Reads the next request head on the connection (after a proxy's CONNECT, say); "" when
        // the peer closed first.
        std::string readHead();

    private:
        int fd_;
        std::atomic<uint64_t>& total_;
    };
    using Handler = std::function<void(const std::string& requestHead, Connection&)>;

    explicit RawHttpServer(Handler handler);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const;  // "http://127.0.0.1:PORT/"
    std::vector<std::string> requests() const;
    uint64_t bytesWritten() const { return written_.load(); }
    // Closes every connection (blocked writes fail) and stops accepting.
    void stop();

    // A request head's path, and one of its header values ("" when absent; name compared
    // without case).
    static std::string pathOf(const std::string& head);
    static std::string headerOf(const std::string& head, const std::string& name);

private:
    void acceptLoop();
    void serve(int fd);

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::string> log_;
    std::vector<std::thread> workers_;
    std::vector<int> openFds_;
    std::atomic<uint64_t> written_{0};
};

}  // namespace testsupport
