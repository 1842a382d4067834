#include "ControlSocket.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"

namespace fs = std::filesystem;

namespace tonaric::program {

namespace {

bool addressFor(const fs::path& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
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
        const ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

// One line without its newline; false at the end of input or for an overlong line.
bool readLine(int fd, std::string& line) {
    line.clear();
    char c;
    while (true) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return !line.empty();
        if (c == '\n') return true;
        if (line.size() > 64 * 1024) return false;
        line.push_back(c);
    }
}

}  // namespace

fs::path controlSocketPath() {
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt) return fs::path(rt) / "tonaric.sock";
    fs::path dir = platform::files::dataFolder() / "run";
    std::error_code ec;
    fs::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    return dir / "tonaric.sock";
}

int sendCommand(const std::string& command) {
    const int fd = connectTo(controlSocketPath());
    if (fd < 0) {
        std::fprintf(stderr, "tonaric: no running player (start it with `tonaric`)\n");
        return 1;
    }
    std::string answer;
    const bool ok = writeAll(fd, command + "\n") && readLine(fd, answer);
    ::close(fd);
    if (!ok) return 1;
    std::puts(answer.c_str());
    return answer.rfind("error", 0) == 0 ? 1 : 0;
}

bool playerIsRunning() {
    const int fd = connectTo(controlSocketPath());
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::unique_ptr<ControlServer> ControlServer::listen(const fs::path& path, Handler handler) {
    // A socket left by a player that died is removed; a live one means we are not alone.
    if (int probe = connectTo(path); probe >= 0) {
        ::close(probe);
        std::fprintf(stderr, "tonaric: a player is already running (%s)\n", path.c_str());
        return nullptr;
    }
    sockaddr_un addr;
    if (!addressFor(path, addr)) {
        std::fprintf(stderr, "tonaric: the socket path is too long: %s\n", path.c_str());
        return nullptr;
    }
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    const mode_t old = ::umask(0177);  // owner only from the first moment
    const int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::umask(old);
    if (rc != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        std::fprintf(stderr, "tonaric: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<ControlServer>(new ControlServer(path, fd, std::move(handler)));
}

ControlServer::ControlServer(fs::path path, int fd, Handler handler)
    : path_(std::move(path)), fd_(fd), handler_(std::move(handler)) {
    thread_ = std::thread([this] { serve(); });
}

ControlServer::~ControlServer() { close(); }

void ControlServer::close() {
    if (fd_ < 0) return;
    closing_ = true;
    ::shutdown(fd_, SHUT_RDWR);  // ends the accept below
    {
        std::lock_guard lock(clientMutex_);
        if (client_ >= 0) ::shutdown(client_, SHUT_RD);  // and a client that says nothing (an answer on its way still goes)
    }
    // A command may be waiting for the main loop, which is this thread: run it meanwhile.
    platform::RunLoop::main().runUntil([this] { return finished_.load(); }, std::chrono::seconds(30));
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
}

void ControlServer::serve() {
    auto& loop = platform::RunLoop::main();
    while (true) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;  // the listener was shut down
        }
        {
            std::lock_guard lock(clientMutex_);
            client_ = client;
        }
        std::string line;
        while (readLine(client, line)) {
            auto promise = std::make_shared<std::promise<std::string>>();
            auto answered = std::make_shared<std::atomic<bool>>(false);
            std::future<std::string> future = promise->get_future();
            loop.post([this, line, promise, answered] {
                handler_(line, [promise, answered](std::string answer) {
                    if (!answered->exchange(true)) promise->set_value(std::move(answer));
                });
            });
            // A command that waits on the network answers later; a player that is ending
            // does not leave its client waiting for an answer that will not come.
            while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
                if (closing_ && !answered->exchange(true)) promise->set_value("error: the player is ending");
            if (!writeAll(client, future.get() + "\n")) break;
        }
        {
            std::lock_guard lock(clientMutex_);
            client_ = -1;
        }
        ::close(client);
    }
    finished_ = true;
    loop.wake();
}

}  // namespace tonaric::program
