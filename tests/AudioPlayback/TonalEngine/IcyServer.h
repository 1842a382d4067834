#pragma once
// A radio station on 127.0.0.1 for the engine tests. What each connection gets is decided by
// plan(n) for the n-th connection (from 0): the bytes to send, whether to keep the connection
// open without sending more (a stall) instead of closing it, and, with a metadata interval,
// the station's titles sent in band between every `metaint` bytes of audio.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine_test {

class IcyServer {
public:
    struct Answer {
        std::string bytes;
        bool hold = false;
        // With metaint > 0 the answer announces "icy-metaint" and sends a metadata block after
        // every metaint bytes: the text meta(k) for the k-th block (from 0), an empty text as
        // the zero length byte of "no change".
        uint32_t metaint = 0;
        std::function<std::string(size_t)> meta;
        // With metadata: the answer stops after the metadata block of this number until
        // release() (-1: it does not stop).
        size_t holdAfterBlock = static_cast<size_t>(-1);
    };
    // statusLine: "ICY 200 OK" (a Shoutcast server) or "HTTP/1.0 200 OK" (an Icecast one)
    explicit IcyServer(std::function<Answer(size_t)> plan, std::string statusLine = "ICY 200 OK")
        : plan_(std::move(plan)), statusLine_(std::move(statusLine)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0) return;
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~IcyServer() {
        {
            std::lock_guard lk(m_);
            stopping_ = true;
        }
        cv_.notify_all();
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (acceptor_.joinable()) acceptor_.join();
        for (auto& t : workers_) t.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/radio"; }
    size_t connections() const { return connections_.load(); }
    // Lets answers stopped after a metadata block go on.
    void release() {
        {
            std::lock_guard lk(m_);
            released_ = true;
        }
        cv_.notify_all();
    }

    // The body of an answer with metadata blocks: a length byte L, then L x 16 bytes of text
    // padded with NULs.
    // holdAt: set to the length of what comes up to and including block holdAfterBlock.
    static std::string withMetadata(const std::string& audio, uint32_t metaint,
                                    const std::function<std::string(size_t)>& meta,
                                    size_t holdAfterBlock = static_cast<size_t>(-1),
                                    size_t* holdAt = nullptr) {
        std::string out;
        size_t block = 0;
        for (size_t at = 0; at < audio.size(); at += metaint) {
            out += audio.substr(at, metaint);
            if (at + metaint > audio.size()) break;
            std::string text = meta ? meta(block) : std::string();
            const size_t units = (text.size() + 15) / 16;
            out.push_back(static_cast<char>(units));
            text.resize(units * 16, '\0');
            out += text;
            if (block++ == holdAfterBlock && holdAt) *holdAt = out.size();
        }
        return out;
    }

private:
    void acceptLoop() {
        for (;;) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            size_t n = connections_.fetch_add(1);
            std::lock_guard lk(m_);
            if (stopping_) {
                ::close(c);
                return;
            }
            workers_.emplace_back([this, c, n] { serve(c, n); });
        }
    }
    void serve(int c, size_t n) {
        std::string head;
        char buf[1024];
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t got = ::recv(c, buf, sizeof buf, 0);
            if (got <= 0) break;
            head.append(buf, static_cast<size_t>(got));
        }
        Answer a = plan_(n);
        std::string out = statusLine_ + "\r\nicy-name:Loopback FM\r\nicy-genre:Test\r\ncontent-type:audio/wav\r\n";
        if (a.metaint) out += "icy-metaint:" + std::to_string(a.metaint) + "\r\n";
        out += "\r\n";
        size_t holdAt = std::string::npos;
        if (a.metaint) {
            size_t bodyHoldAt = 0;
            const size_t head = out.size();
            out += withMetadata(a.bytes, a.metaint, a.meta, a.holdAfterBlock, &bodyHoldAt);
            if (bodyHoldAt) holdAt = head + bodyHoldAt;
        } else {
            out += a.bytes;
        }
        for (size_t sent = 0; sent < out.size();) {
            if (sent == holdAt) {
                std::unique_lock lk(m_);
                cv_.wait(lk, [&] { return stopping_ || released_; });
            }
            const size_t until = holdAt != std::string::npos && sent < holdAt ? holdAt : out.size();
            ssize_t w = ::send(c, out.data() + sent, until - sent, MSG_NOSIGNAL);
            if (w <= 0) break;
            sent += static_cast<size_t>(w);
        }
        if (a.hold) {
            std::unique_lock lk(m_);
            cv_.wait(lk, [&] { return stopping_; });
        }
        ::shutdown(c, SHUT_RDWR);
        ::close(c);
    }
    std::function<Answer(size_t)> plan_;
    std::string statusLine_;
    int fd_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    bool released_ = false;
    std::atomic<size_t> connections_{0};
};

}  // namespace engine_test
