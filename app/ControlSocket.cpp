#include "ControlSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>

#include <poll.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "ControlSocketIo.h"
#include "platform/foundation/RunLoop.h"

namespace fs = std::filesystem;

namespace tonaric::program {

using SteadyClock = std::chrono::steady_clock;
using namespace socketio;

std::optional<AnswerBound> playerAnswerBound(const std::string& line) {
    // The server check has 15 s of its own; the rest covers a main loop that gets to the
    // command late or is busy when the check's time is up.
    if (line.rfind("server add ", 0) == 0)
        return AnswerBound{kServerAddAnswerBound, "error: the player was too busy to try the server within " +
                                                      std::to_string(kServerAddAnswerBound.count()) + " s"};
    return std::nullopt;
}

std::unique_ptr<ControlServer> ControlServer::listen(const fs::path& path, Handler handler, AnswerBounds bounds) {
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
    if (rc != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
        std::fprintf(stderr, "tonaric: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<ControlServer>(new ControlServer(path, fd, std::move(handler), std::move(bounds)));
}

ControlServer::ControlServer(fs::path path, int fd, Handler handler, AnswerBounds bounds)
    : path_(std::move(path)), fd_(fd), handler_(std::move(handler)), bounds_(std::move(bounds)) {
    acceptThread_ = std::thread([this] { acceptClients(); });
}

ControlServer::~ControlServer() { close(); }

void ControlServer::close(std::chrono::steady_clock::time_point until) {
    if (fd_ < 0) return;
    closing_ = true;
    ::shutdown(fd_, SHUT_RDWR);  // ends the accept below
    {
        std::lock_guard lock(clientsMutex_);
        for (auto& c : clients_)
            if (c.fd >= 0) ::shutdown(c.fd, SHUT_RD);  // a client that says nothing (an answer on its way still goes)
    }
    // A command may be waiting for the main loop, which is this thread: run it meanwhile.
    auto allDone = [this] {
        if (!acceptDone_) return false;
        std::lock_guard lock(clientsMutex_);
        for (auto& c : clients_)
            if (!c.done) return false;
        return true;
    };
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    platform::RunLoop::main().runUntil(allDone, std::max(left, std::chrono::milliseconds(0)));
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::lock_guard lock(clientsMutex_);
        for (auto& c : clients_)
            if (c.thread.joinable()) c.thread.join();
        clients_.clear();
    }
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
}

void ControlServer::reapFinishedClients() {
    std::lock_guard lock(clientsMutex_);
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (it->done) {
            it->thread.join();
            it = clients_.erase(it);
        } else {
            ++it;
        }
    }
}

void ControlServer::acceptClients() {
    // Enough for scripts and media keys at once; past it a client is told at once, so that a
    // flood of silent connections cannot take every thread.
    constexpr std::size_t kMaxClients = 32;
    while (true) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;  // the listener was shut down
        }
        // An answer the client does not read does not hold its thread for ever.
        timeval sendLimit{5, 0};
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
        reapFinishedClients();
        std::lock_guard lock(clientsMutex_);
        // A full table makes room by closing the oldest client that has not said what it
        // wants: silent connections cannot lock out one that works. Clients being dropped
        // still count towards a hard bound on threads.
        std::size_t live = 0;
        for (const auto& c : clients_) live += c.dropped ? 0 : 1;
        const bool full = live >= kMaxClients && (clients_.size() >= 2 * kMaxClients || !dropOldestSilentClient());
        if (closing_ || full) {
            writeFramed(client, closing_ ? "error: the player is ending" : "error: the player is busy with other clients");
            ::close(client);
            continue;
        }
        auto& connection = clients_.emplace_back();
        connection.fd = client;
        connection.thread = std::thread([this, &connection] {
            serveClient(connection);
            std::lock_guard done(clientsMutex_);
            ::close(connection.fd);
            connection.fd = -1;
            connection.done = true;
            platform::RunLoop::main().wake();
        });
    }
    acceptDone_ = true;
    platform::RunLoop::main().wake();
}

bool ControlServer::dropOldestSilentClient() {
    for (auto& c : clients_) {
        if (c.done || c.dropped || c.requestRead || c.fd < 0) continue;
        c.dropped = true;
        ::shutdown(c.fd, SHUT_RDWR);  // its read ends; its thread closes it and is reaped
        return true;
    }
    return false;
}

void ControlServer::serveClient(Connection& connection) {
    const int fd = connection.fd;
    std::string request;
    std::size_t size = 0;
    const auto read = readFramedFromSocket(fd, SteadyClock::now() + kRequestDeadline, kMaxRequestBytes, request, size);
    if (read == FrameRead::Ok) connection.requestRead = true;
    std::string answer;
    switch (read) {
        case FrameRead::Ok:
            if (auto problem = commandProblem(request)) {
                answer = "error: " + *problem;
            } else {
                auto early = arrivalWatch_ ? arrivalWatch_(request) : std::nullopt;
                if (early) {
                    platform::RunLoop::main().post([this, request] {
                        handler_(request, [](std::string) {}, std::make_shared<ControlClient>());
                    });
                    answer = *early;
                } else {
                    answer = runCommand(request, fd);
                }
            }
            break;
        case FrameRead::Closed:
        case FrameRead::Failed: return;  // asked nothing (a check whether the player runs)
        case FrameRead::TimedOut:
            answer = "error: the request did not arrive within " + std::to_string(kRequestDeadline.count()) + " s";
            break;
        case FrameRead::TooLong:
            answer = "error: the request is longer than " + std::to_string(kMaxRequestBytes) + " bytes";
            break;
        case FrameRead::Malformed:
            answer = "error: the request is not framed as the tonaric program sends it (length, newline, command)";
            break;
    }
    writeFramed(fd, answer);
    ::shutdown(fd, SHUT_WR);
    if (read == FrameRead::TooLong) {
        // Read what the client still sends (briefly) so that it sees the answer rather than a
        // reset connection.
        const auto until = SteadyClock::now() + std::chrono::milliseconds(500);
        char sink[16384];
        while (readableBefore(fd, until) && ::read(fd, sink, sizeof sink) > 0) {
        }
    }
}

std::string ControlServer::runCommand(const std::string& line, int fd) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto client = std::make_shared<ControlClient>();
    const auto bound = bounds_ ? bounds_(line) : std::nullopt;
    std::future<std::string> future = promise->get_future();
    platform::RunLoop::main().post([this, line, promise, client] {
        handler_(line, [promise, client](std::string answer) {
            if (client->takeAnswer()) promise->set_value(std::move(answer));
        }, client);
    });
    // A command that waits on the network answers later; a player that is ending does not
    // leave its client waiting for an answer that will not come, and a client that hung up
    // is told to the command, which can stop what it waits for. A bounded command that has
    // not committed to its answer in time is answered here; it then stops and keeps nothing.
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (closing_ && client->takeAnswerInstead(true)) promise->set_value("error: the player is ending");
        // Gone is closed both ways: a client that only ended its sending side may well still be
        // reading for the answer.
        pollfd p{fd, 0, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) && client->takeAnswerInstead(true)) {
            client->markGone();
            promise->set_value("error: the client went away");
        }
        if (bound && ControlClient::Clock::now() >= client->arrived() + bound->within && client->takeAnswerInstead(false)) {
            client->markGone();
            promise->set_value(bound->answer);
        }
    }
    return future.get();
}

bool ControlClient::commit() {
    int expected = kOpen;
    return answer_.compare_exchange_strong(expected, kCommitted) || expected == kCommitted;
}

bool ControlClient::takeAnswerInstead(bool overCommit) {
    int expected = kOpen;
    if (answer_.compare_exchange_strong(expected, kAnswered)) return true;
    return overCommit && expected == kCommitted && answer_.compare_exchange_strong(expected, kAnswered);
}

void ControlClient::whenGone(std::function<void()> then) {
    if (gone_)
        then();
    else
        waiting_.push_back(std::move(then));
}

void ControlClient::markGone() {
    platform::RunLoop::main().post([self = shared_from_this()] {
        if (self->gone_) return;
        self->gone_ = true;
        auto waiting = std::move(self->waiting_);
        for (auto& then : waiting) then();
    });
}

}  // namespace tonaric::program
