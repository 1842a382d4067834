#pragma once
// Sends bytes to a page server on 127.0.0.1 and reads what comes back until the server closes
// or stays quiet for a moment (a request it still waits on the rest of); the main run loop turns
// meanwhile, as the program's does while its page server answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/foundation/RunLoop.h"

namespace tonaric::fuzz {

inline void pageRoundTrip(std::uint16_t port, const std::string& bytes) {
    std::atomic<bool> done{false};
    std::thread client([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval quiet{0, 50 * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            char buffer[16384];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        }
        ::close(fd);
        done = true;
        platform::RunLoop::main().wake();
    });
    platform::RunLoop::main().runUntil([&] { return done.load(); }, std::chrono::seconds(10));
    client.join();
}

}  // namespace tonaric::fuzz
