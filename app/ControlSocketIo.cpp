/*
 * Wraps the Unix socket calls for both ends of the control connection, retrying calls that a
 * signal interrupts and sending or receiving whole framed messages. Reading joins readableBefore
 * and read into a byte source for readFramed, with one deadline for the entire message, so a peer
 * that trickles bytes cannot stretch it.
 */
#include "ControlSocketIo.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tonaric::program::socketio {

namespace fs = std::filesystem;

bool addressFor(const fs::path& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    // Equal length is refused too, because the terminating zero needs the last byte of sun_path.
    if (path.native().size() >= sizeof(addr.sun_path)) return false;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    return true;
}

int connectTo(const fs::path& path) {
    sockaddr_un addr;
    if (!addressFor(path, addr)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return rather than a SIGPIPE that would
        // end the process. A partial send just moves off forward.
        const ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeFramed(int fd, const std::string& payload) { return writeAll(fd, framedMessage(payload)); }

bool readableBefore(int fd, SteadyClock::time_point deadline) {
    while (true) {
        // Worked out anew each round, so interruptions do not lengthen the wait; less than a
        // millisecond left rounds to 0 and counts as passed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(left));
        // Also true on hang-up or error, which the following read then reports.
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) return false;
    }
}

FrameRead readFramedFromSocket(int fd, SteadyClock::time_point deadline, std::size_t maxBytes, std::string& payload, std::size_t& size) {
    const FrameSource socket = [fd, deadline](char* into, std::size_t most) -> long {
        while (true) {
            if (!readableBefore(fd, deadline)) return kFrameSourceTimedOut;
            const ssize_t n = ::read(fd, into, most);
            if (n < 0 && errno == EINTR) continue;
            return n < 0 ? kFrameSourceFailed : static_cast<long>(n);
        }
    };
    return readFramed(socket, maxBytes, payload, size);
}

}  // namespace tonaric::program::socketio
