#pragma once
// A browser page as the renderer sees it, for benchmarks of the program's screens: it holds the
// event stream of frames open (a thread of its own reads it) and posts input as the page
// does, each request on a connection of its own.
//
// Threads: construct and destroy on the main thread (the renderer's); `post`, and the frame
// callbacks, run on the caller's thread and the reader thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/web/WebRenderer.h"

namespace benchsupport {

class PageClient {
public:
    // Called on the reader thread with each frame's JSON as it arrives.
    using FrameSeen = std::function<void(const std::string& frame)>;

    explicit PageClient(platform::ui::web::WebRenderer& renderer)
        : port_(renderer.port()), cookie_(renderer.keys().cookieName() + "=" + renderer.keys().session) {
        fd_ = connectLoopback(port_);
        if (fd_ < 0) return;
        const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nCookie: " + cookie_ +
                                    "\r\n\r\n";
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
        reader_ = std::thread([this] { read(); });
    }
    ~PageClient() {
        stop_ = true;
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    PageClient(const PageClient&) = delete;
    PageClient& operator=(const PageClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    std::size_t framesReceived() const { return frames_.load(); }
    std::size_t bytesReceived() const { return bytes_.load(); }

    void onFrame(FrameSeen seen) {
        std::lock_guard lock(mutex_);
        seen_ = std::move(seen);
    }

    // POSTs `body` to `path` as the page does and returns the answer's body ("" when it failed).
    std::string post(const std::string& path, const std::string& body) const {
        const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
        return exchange("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nOrigin: " + origin +
                        "\r\nCookie: " + cookie_ + "\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }
    // GETs `path` as the page does and returns the answer's body ("" when it failed).
    std::string get(const std::string& path) const {
        return exchange("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nCookie: " + cookie_ +
                        "\r\nConnection: close\r\n\r\n");
    }
    // The CPU time the thread reading the stream has taken (the page's, not the program's).
    double readerCpuSeconds() const {
        timespec t{};
        clock_gettime(readerClock_.load(), &t);
        return t.tv_sec + t.tv_nsec / 1e9;
    }

private:
    std::string exchange(const std::string& request) const {
        const int fd = connectLoopback(port_);
        if (fd < 0) return {};
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        const auto body0 = answer.find("\r\n\r\n");
        return body0 == std::string::npos ? std::string() : answer.substr(body0 + 4);
    }

    static int connectLoopback(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Server-sent events: "id: N\nevent: frame\ndata: {...}\n\n".
    void read() {
        clockid_t clock{};
        pthread_getcpuclockid(pthread_self(), &clock);
        readerClock_ = clock;
        std::string pending;
        char buffer[65536];
        while (!stop_) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            bytes_ += static_cast<std::size_t>(n);
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos; pending.erase(0, end + 2)) {
                const auto data = pending.find("data: ");
                if (data == std::string::npos || data > end) continue;
                if (pending.find("event: frame") > end) continue;
                ++frames_;
                FrameSeen seen;
                {
                    std::lock_guard lock(mutex_);
                    seen = seen_;
                }
                if (seen) seen(pending.substr(data + 6, end - data - 6));
            }
        }
    }

    std::uint16_t port_;
    std::string cookie_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> frames_{0}, bytes_{0};
    std::atomic<clockid_t> readerClock_{CLOCK_THREAD_CPUTIME_ID};
    std::mutex mutex_;
    FrameSeen seen_;
    std::thread reader_;
};

}  // namespace benchsupport
