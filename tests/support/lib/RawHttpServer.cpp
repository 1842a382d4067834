/*
 * Accepts loopback connections on one thread and gives each to a worker that reads the request
 * head, logs it, runs the handler and closes the socket once the handler returns. The mutex guards
 * the stop flag, the log, the worker list and the open descriptors, and is not held while the
 * handler runs. Stopping only shuts sockets down, which makes blocked calls return; the destructor
 * then joins the threads, so a handler waiting on anything but its socket has to be let go first.
 */
#include "support/lib/RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace testsupport {

bool RawHttpServer::Connection::write(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE,
        // which would end the test process. One send may take only part of the data, so the loop
        // advances by what was taken.
        ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        total_.fetch_add(static_cast<uint64_t>(n));
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string RawHttpServer::Connection::readHead() {
    std::string head;
    char c;
    while (head.size() < 65536) {
        // One byte at a time, so nothing after the blank line is consumed: those bytes may belong
        // to another protocol, such as TLS after a CONNECT.
        ssize_t n = ::recv(fd_, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        head += c;
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return head;
    }
    return {};
}

RawHttpServer::RawHttpServer(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname reads it back below.
    addr.sin_port = 0;
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listenFd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

RawHttpServer::~RawHttpServer() {
    stop();
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lk(mutex_);
        // The accept thread has ended, so the list can no longer grow. It is joined without the
        // lock because serve() takes the mutex before it finishes.
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    ::close(listenFd_);
}

std::string RawHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::vector<std::string> RawHttpServer::requests() const {
    std::lock_guard lk(mutex_);
    return log_;
}

void RawHttpServer::stop() {
    std::lock_guard lk(mutex_);
    if (stopping_) return;
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
}

void RawHttpServer::acceptLoop() {
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        std::lock_guard lk(mutex_);
        // A connection accepted while stop() ran is not in openFds_, so it is closed here and gets
        // no worker.
        if (stopping_) {
            ::close(fd);
            return;
        }
        openFds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void RawHttpServer::serve(int fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
    }
    if (head.find("\r\n\r\n") != std::string::npos) {
        // A recv may bring bytes past the blank line; they are dropped, so the log and the handler
        // see the head alone.
        head.resize(head.find("\r\n\r\n") + 4);
        {
            std::lock_guard lk(mutex_);
            log_.push_back(head);
        }
        Connection c(fd, written_);
        handler_(head, c);
    }
    std::lock_guard lk(mutex_);
    // Forgotten and closed under one lock, so stop() cannot shut down a descriptor number the
    // system has already reused.
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

std::string RawHttpServer::pathOf(const std::string& head) {
    size_t a = head.find(' ');
    if (a == std::string::npos) return {};
    size_t b = head.find(' ', a + 1);
    return head.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

std::string RawHttpServer::headerOf(const std::string& head, const std::string& name) {
    size_t p = head.find("\r\n");
    while (p != std::string::npos && p + 2 < head.size()) {
        size_t e = head.find("\r\n", p + 2);
        if (e == std::string::npos) break;
        std::string line = head.substr(p + 2, e - p - 2);
        size_t colon = line.find(':');
        // Comparing lengths first keeps std::equal inside the line.
        if (colon != std::string::npos && colon == name.size() &&
            std::equal(name.begin(), name.end(), line.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                   std::tolower(static_cast<unsigned char>(b)); })) {
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ') ++v;
            return line.substr(v);
        }
        p = e;
    }
    return {};
}

}  // namespace testsupport
