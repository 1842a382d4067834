#pragma once
// A proxy on 127.0.0.1 in front of a peer server on 127.0.0.1 that makes each track's first
// audio download stop half-way for a while, as a server that pauses its reply does: the
// stream or download GET of a track id is held after half its Content-Length, the first
// time only, then goes on. Everything else passes through. One thread accepts; one thread
// a connection relays a single request (the proxy asks the peer to close after it).
// With `holdReplyOf(view)` it holds instead the reply to the first request of that view (the
// request itself reaches the peer at once), as a server slow to answer does, and no audio.
// `goDown` stops it listening, so that the server looks down (connections are refused), and
// `comeBack` listens again on the same port. It keeps every request it relayed, body and all.

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace programtest {

class PausingProxy {
public:
    struct Request {
        std::string view;  // "scrobble" for "POST /rest/scrobble.view"
        std::string line;  // the request line
        std::string body;  // a form's fields, for a POST
    };

    PausingProxy(int peerPort, std::chrono::milliseconds pause) : peerPort_(peerPort), pause_(pause) {
        listener_ = listenOn(0);
        sockaddr_in at{};
        socklen_t len = sizeof at;
        if (listener_ < 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &len) != 0) return;
        port_ = ntohs(at.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~PausingProxy() {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        std::vector<std::thread> relays;
        {
            std::lock_guard lk(m_);
            relays.swap(relays_);
        }
        for (auto& t : relays) t.join();
        if (listener_ >= 0) ::close(listener_);
    }
    // From now on the reply to the first request of `view` ("star": "/rest/star.view") is held
    // for the pause before the player gets it; audio downloads pass through.
    // With `bodyPart` only a request whose form holds it is held ("submission=1").
    void holdReplyOf(const std::string& view, const std::string& bodyPart = "") {
        std::lock_guard lk(m_);
        heldView_ = view;
        heldBodyPart_ = bodyPart;
        heldViewDone_ = false;
    }
    // The views asked for so far, in the order their requests came.
    std::vector<std::string> views() const {
        std::lock_guard lk(m_);
        std::vector<std::string> views;
        for (const Request& r : requests_) views.push_back(r.view);
        return views;
    }
    // The requests relayed so far, in the order they came.
    std::vector<Request> requests() const {
        std::lock_guard lk(m_);
        return requests_;
    }
    // The server looks down from when this returns: nothing listens on the proxy's port.
    // Requests already relayed go on.
    void goDown() { setDown(true); }
    // Listening again, on the same port; false when another process took it meanwhile.
    bool comeBack() {
        setDown(false);
        return !down_.load();
    }
    // 0 when the proxy could not listen.
    int port() const { return port_; }
    // How many downloads were held half-way so far.
    int pauses() const { return pauses_.load(); }

private:
    static int listenOn(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 16) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // The listener is closed and opened again by the accepting thread only; the caller waits
    // until it has done so.
    void setDown(bool down) {
        wantDown_ = down;
        while (down_.load() != down && !stop_ && acceptor_.joinable()) {
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 20);
            if (!down && down_.load() && reopenFailed_.exchange(false)) return;
        }
    }
    void acceptLoop() {
        while (!stop_) {
            if (wantDown_.load() != down_.load()) {
                if (wantDown_.load()) {
                    ::close(listener_);
                    listener_ = -1;
                    down_ = true;
                } else if ((listener_ = listenOn(port_)) >= 0) {
                    down_ = false;
                } else {
                    reopenFailed_ = true;
                }
            }
            if (listener_ < 0) {
                pollfd none{-1, 0, 0};
                ::poll(&none, 0, 20);
                continue;
            }
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::lock_guard lk(m_);
            relays_.emplace_back([this, client] {
                relay(client);
                ::close(client);
            });
        }
    }
    // Waits for `fd` to be readable, giving up when the proxy stops.
    bool readable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, 100);
            if (r > 0) return true;
            if (r < 0) return false;
        }
        return false;
    }
    // Reads up to the end of the headers; what came (possibly with body bytes after them).
    bool readHead(int fd, std::string& into) {
        char chunk[4096];
        while (into.find("\r\n\r\n") == std::string::npos) {
            if (!readable(fd)) return false;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            into.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }
    // Reads a request's head and the whole body its Content-Length announces.
    bool readRequest(int fd, std::string& into) {
        if (!readHead(fd, into)) return false;
        const auto bodyStart = into.find("\r\n\r\n") + 4;
        const std::string head = lower(into.substr(0, bodyStart));
        const auto cl = head.find("\r\ncontent-length:");
        const std::size_t length = cl == std::string::npos ? 0 : std::stoul(head.substr(cl + 17));
        char chunk[4096];
        while (into.size() < bodyStart + length) {
            if (!readable(fd)) return false;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            into.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }
    static bool sendAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    static std::string lower(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    // The id of an audio GET (stream or download view), or "".
    static std::string audioId(const std::string& requestLine) {
        if (requestLine.rfind("GET ", 0) != 0) return "";
        if (requestLine.find("/rest/stream") == std::string::npos && requestLine.find("/rest/download") == std::string::npos) return "";
        auto at = requestLine.find("?id=");
        if (at == std::string::npos) at = requestLine.find("&id=");
        if (at == std::string::npos) return "";
        const auto from = at + 4;
        return requestLine.substr(from, requestLine.find_first_of("& ", from) - from);
    }

    // The view of a request line ("GET /rest/stream.view?id=1 HTTP/1.1": "stream"), or "".
    static std::string viewOf(const std::string& requestLine) {
        const auto at = requestLine.find("/rest/");
        if (at == std::string::npos) return "";
        const auto from = at + 6;
        return requestLine.substr(from, requestLine.find_first_of(".?/ ", from) - from);
    }
    bool heldViewMode() {
        std::lock_guard lk(m_);
        return !heldView_.empty();
    }
    void waitOutThePause() {
        const auto until = std::chrono::steady_clock::now() + pause_;
        while (!stop_ && std::chrono::steady_clock::now() < until) {
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 50);
        }
    }

    void relay(int client) {
        std::string request;
        if (!readRequest(client, request)) return;
        const auto headEnd = request.find("\r\n\r\n");
        // The same request with "Connection: close": one request a connection.
        std::string head;
        std::size_t lineStart = 0;
        std::string requestLine;
        while (lineStart < headEnd) {
            const auto lineEnd = request.find("\r\n", lineStart);
            const std::string line = request.substr(lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 2;
            if (requestLine.empty()) requestLine = line;
            if (lower(line).rfind("connection:", 0) == 0) continue;
            head += line + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        const std::string view = viewOf(requestLine);
        bool holdReply = false;
        {
            std::lock_guard lk(m_);
            const std::string body = request.substr(headEnd + 4);
            requests_.push_back({view, requestLine, body});
            if (!heldView_.empty() && view == heldView_ && !heldViewDone_ &&
                (heldBodyPart_.empty() || body.find(heldBodyPart_) != std::string::npos))
                holdReply = heldViewDone_ = true;
        }
        const std::string id = heldViewMode() ? std::string() : audioId(requestLine);

        const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(peerPort_));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (peer < 0 || ::connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
            !sendAll(peer, head.data(), head.size()) ||
            !sendAll(peer, request.data() + headEnd + 4, request.size() - headEnd - 4)) {
            if (peer >= 0) ::close(peer);
            return;
        }
        std::string reply;
        if (!readHead(peer, reply)) {
            ::close(peer);
            return;
        }
        // Half of the body of a track's first audio reply, then the pause.
        std::size_t holdAt = 0;
        const auto replyHeadEnd = reply.find("\r\n\r\n") + 4;
        const std::string replyHead = lower(reply.substr(0, replyHeadEnd));
        if (const auto cl = replyHead.find("content-length:"); !id.empty() && cl != std::string::npos) {
            std::lock_guard lk(m_);
            if (held_.insert(id).second) holdAt = std::stoul(replyHead.substr(cl + 15)) / 2;
        }
        std::size_t body = reply.size() - replyHeadEnd;
        if (holdReply) {
            ++pauses_;
            waitOutThePause();
        }
        bool ok = sendAll(client, reply.data(), reply.size());
        char chunk[16384];
        while (ok && readable(peer)) {
            std::size_t want = sizeof chunk;
            if (holdAt && body < holdAt) want = std::min(want, holdAt - body);
            const ssize_t n = ::recv(peer, chunk, want, 0);
            if (n <= 0) break;
            body += static_cast<std::size_t>(n);
            ok = sendAll(client, chunk, static_cast<std::size_t>(n));
            if (holdAt && body >= holdAt) {
                holdAt = 0;
                ++pauses_;
                waitOutThePause();
            }
        }
        ::close(peer);
    }

    int peerPort_;
    std::chrono::milliseconds pause_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> wantDown_{false};
    std::atomic<bool> down_{false};
    std::atomic<bool> reopenFailed_{false};
    std::atomic<int> pauses_{0};
    mutable std::mutex m_;
    std::set<std::string> held_;
    std::string heldView_;
    std::string heldBodyPart_;
    bool heldViewDone_ = false;
    std::vector<Request> requests_;
    std::vector<std::thread> relays_;
    std::thread acceptor_;
};

}  // namespace programtest
