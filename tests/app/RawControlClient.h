#pragma once
// A client of the control socket that writes exactly what the test tells it, for requests the
// tonaric program itself would never send (half-framed, silent, abandoned).

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ProgramHarness.h"

namespace programtest {

// A client of the control socket that writes what it is told, byte for byte.
class RawClient {
public:
    explicit RawClient(const fs::path& socket) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket.c_str(), sizeof(addr.sun_path) - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    // Sends what it can; a player that answered and closed early takes less.
    void send(const std::string& bytes) {
        std::size_t off = 0;
        while (off < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += static_cast<std::size_t>(n);
        }
    }
    // Everything the player sends until it closes the connection.
    std::string answer() {
        std::string all;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        char buf[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) continue;
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            all.append(buf, static_cast<std::size_t>(n));
        }
        return all;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

inline std::string framed(const std::string& payload) { return std::to_string(payload.size()) + "\n" + payload; }

}  // namespace programtest
