#include "platform/cast/CastChannel.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/cast/CastError.h"
#include "platform/cast/CastFrame.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

namespace platform::cast {

namespace {

// Real-time limits for the network itself (not timers of the program): a device that takes
// longer than this to accept a connection or finish a handshake is not usable.
constexpr int kCastConnectTimeoutMs = 10000;
constexpr int kCastWriteTimeoutMs = 10000;
// Writes never wait on the main thread: what the socket does not take now is queued, up to
// this much; a device that takes nothing for kCastWriteTimeoutMs, or lets the queue grow past
// it, is dropped.
constexpr std::size_t kCastMaxQueuedBytes = 1024 * 1024;
constexpr std::size_t kCastWriteChunk = 16 * 1024;
// One turn of the main loop reads at most this much and delivers at most this many messages,
// so a device that never stops sending cannot hold the loop (and its timers) up.
constexpr std::size_t kCastReadBytesPerTurn = 64 * 1024;
constexpr unsigned kCastMessagesPerTurn = 64;

std::string castOpenSslReason() {
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return "no details";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

// OpenSSL writes with write(2): a peer that hung up would raise SIGPIPE and end the process.
// The signal is blocked on this thread while OpenSSL writes, and one it raised is consumed.
class CastSigpipeGuard {
public:
    CastSigpipeGuard() {
        sigset_t pipeSet;
        sigemptyset(&pipeSet);
        sigaddset(&pipeSet, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSet, &old_);
    }
    ~CastSigpipeGuard() {
        sigset_t pending;
        sigpending(&pending);
        if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipeSet;
            sigemptyset(&pipeSet);
            sigaddset(&pipeSet, SIGPIPE);
            timespec zero{0, 0};
            while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    CastSigpipeGuard(const CastSigpipeGuard&) = delete;
    CastSigpipeGuard& operator=(const CastSigpipeGuard&) = delete;

private:
    sigset_t old_;
    bool wasPending_ = false;
};

bool castWaitFd(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

// A TCP connection with a deadline; -1 and `why` on failure.
int castConnectTcp(const std::string& host, std::uint16_t port, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0) {
        why = "cannot resolve " + host + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    why = "no address for " + host;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) continue;
        int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            if (castWaitFd(fd, POLLOUT, kCastConnectTimeoutMs)) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                rc = err == 0 ? 0 : -1;
                errno = err;
            } else {
                errno = ETIMEDOUT;
            }
        }
        if (rc == 0) break;
        why = "cannot connect to " + host + ":" + service + ": " + std::strerror(errno);
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(list);
    if (fd >= 0) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

}  // namespace

struct CastChannel::Impl {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    int fd = -1;
    ObserverToken watch;
    ObserverToken writeWatch;  // only while queued bytes wait for room in the socket
    CastFrameReader reader;
    std::vector<std::uint8_t> outgoing;  // framed messages not yet taken by the socket
    std::size_t outgoingSent = 0;        // bytes at the front of `outgoing` already written
    std::optional<std::chrono::steady_clock::time_point> stalledSince;

    ~Impl() {
        watch.reset();
        writeWatch.reset();
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
        if (fd >= 0) ::close(fd);
    }

    // Runs on the worker: TCP, then the TLS handshake.
    std::optional<Error> connect(const std::string& host, std::uint16_t port) {
        std::string why;
        fd = castConnectTcp(host, port, why);
        if (fd < 0) return castError(kCastErrorConnectFailed, why);
        ctx = SSL_CTX_new(TLS_client_method());
        if (!ctx) return castError(kCastErrorTlsFailed, "TLS context: " + castOpenSslReason());
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        // Receivers show self-signed certificates; see the header.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
        ssl = SSL_new(ctx);
        if (!ssl || SSL_set_fd(ssl, fd) != 1)
            return castError(kCastErrorTlsFailed, "TLS session: " + castOpenSslReason());
        SSL_set_mode(ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCastConnectTimeoutMs);
        CastSigpipeGuard noSigpipe;
        for (;;) {
            int rc = SSL_connect(ssl);
            if (rc == 1) return std::nullopt;
            int err = SSL_get_error(ssl, rc);
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if ((err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) && left.count() > 0) {
                castWaitFd(fd, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, static_cast<int>(left.count()));
                continue;
            }
            return castError(kCastErrorTlsFailed, "TLS handshake with " + host + " failed: " +
                                                      (left.count() > 0 ? castOpenSslReason() : std::string("timed out")));
        }
    }

    std::size_t queuedBytes() const { return outgoing.size() - outgoingSent; }

    enum class WriteResult { Done, WantWrite, WantRead, Failed };
    // Writes what the socket takes now and leaves the rest queued. A write that could not
    // finish is repeated later with at least the same length, as TLS asks (the buffer may move).
    WriteResult writeQueued(Error& error) {
        CastSigpipeGuard noSigpipe;
        while (outgoingSent < outgoing.size()) {
            const std::size_t chunk = std::min(outgoing.size() - outgoingSent, kCastWriteChunk);
            std::size_t written = 0;
            int rc = SSL_write_ex(ssl, outgoing.data() + outgoingSent, chunk, &written);
            if (rc == 1) {
                outgoingSent += written;
                stalledSince.reset();
                if (outgoingSent >= 4 * kCastWriteChunk) {
                    outgoing.erase(outgoing.begin(), outgoing.begin() + static_cast<std::ptrdiff_t>(outgoingSent));
                    outgoingSent = 0;
                }
                continue;
            }
            int err = SSL_get_error(ssl, rc);
            if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) {
                const auto now = std::chrono::steady_clock::now();
                if (!stalledSince) stalledSince = now;
                if (now - *stalledSince > std::chrono::milliseconds(kCastWriteTimeoutMs)) {
                    error = castError(kCastErrorTlsFailed, "the device stopped taking data");
                    return WriteResult::Failed;
                }
                return err == SSL_ERROR_WANT_WRITE ? WriteResult::WantWrite : WriteResult::WantRead;
            }
            error = castError(kCastErrorTlsFailed, "TLS write failed: " + castOpenSslReason());
            return WriteResult::Failed;
        }
        outgoing.clear();
        outgoingSent = 0;
        stalledSince.reset();
        return WriteResult::Done;
    }
};

std::shared_ptr<CastChannel> CastChannel::make(std::string host, std::uint16_t port, Callbacks callbacks) {
    return std::shared_ptr<CastChannel>(new CastChannel(std::move(host), port, std::move(callbacks)));
}

CastChannel::CastChannel(std::string host, std::uint16_t port, Callbacks callbacks)
    : host_(std::move(host)), port_(port), callbacks_(std::move(callbacks)) {}

CastChannel::~CastChannel() = default;

void CastChannel::open() {
    if (state_ != State::Idle) return;
    state_ = State::Opening;
    std::weak_ptr<CastChannel> weak = weak_from_this();
    DispatchQueue::global().async([weak, host = host_, port = port_] {
        auto conn = std::make_shared<Impl>();
        std::optional<Error> error = conn->connect(host, port);
        if (error) conn.reset();
        RunLoop::main().post([weak, conn, error] {
            if (auto self = weak.lock()) self->didConnect(conn, error);
        });
    });
}

void CastChannel::didConnect(std::shared_ptr<Impl> connection, std::optional<Error> error) {
    if (state_ != State::Opening) return;  // closed meanwhile
    if (error) {
        state_ = State::Closed;
        if (callbacks_.opened) callbacks_.opened(error);
        return;
    }
    impl_ = std::move(connection);
    state_ = State::Open;
    std::weak_ptr<CastChannel> weak = weak_from_this();
    impl_->watch = RunLoop::main().watchFileDescriptor(impl_->fd, [weak](unsigned) {
        if (auto self = weak.lock()) self->onReadable();
    });
    if (callbacks_.opened) callbacks_.opened(std::nullopt);
}

void CastChannel::onReadable() {
    if (state_ != State::Open || writeFailed_) return;
    auto keep = shared_from_this();
    std::uint8_t buf[16 * 1024];
    std::size_t readBytes = 0;
    unsigned delivered = 0;
    for (;;) {
        // First the messages already read, then more from the socket.
        CastMessage message;
        for (;;) {
            if (delivered >= kCastMessagesPerTurn) {
                readOnNextTurn();
                return;
            }
            auto result = impl_->reader.next(message);
            if (result == CastFrameReader::Result::NeedMore) break;
            if (result == CastFrameReader::Result::Error) {
                fail(castError(kCastErrorProtocol, impl_->reader.error()));
                return;
            }
            ++delivered;
            if (callbacks_.received) callbacks_.received(message);
            if (state_ != State::Open || writeFailed_) return;  // closed by the callback
        }
        if (readBytes >= kCastReadBytesPerTurn) {
            readOnNextTurn();
            return;
        }
        std::size_t got = 0;
        int rc = SSL_read_ex(impl_->ssl, buf, sizeof buf, &got);
        if (rc != 1) {
            int err = SSL_get_error(impl_->ssl, rc);
            if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) break;
            if (err == SSL_ERROR_ZERO_RETURN || (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0))
                fail(castError(kCastErrorClosed, "the device closed the connection"));
            else
                fail(castError(kCastErrorTlsFailed, "TLS read failed: " + castOpenSslReason()));
            return;
        }
        readBytes += got;
        impl_->reader.feed(buf, got);
    }
    // A write that waited for the device's data can go on now.
    if (impl_->queuedBytes() > 0) flushOutgoing();
}

void CastChannel::readOnNextTurn() {
    // Data already decrypted by TLS, or frames already read, do not make the socket readable
    // again: read on at the loop's next turn, after what else waits.
    std::weak_ptr<CastChannel> weak = weak_from_this();
    RunLoop::main().post([weak] {
        if (auto self = weak.lock()) self->onReadable();
    });
}

void CastChannel::flushOutgoing() {
    if (state_ != State::Open || writeFailed_ || !impl_) return;
    Error error;
    switch (impl_->writeQueued(error)) {
        case Impl::WriteResult::Done:
            impl_->writeWatch.reset();
            return;
        case Impl::WriteResult::WantWrite:
            if (!impl_->writeWatch) {
                std::weak_ptr<CastChannel> weak = weak_from_this();
                impl_->writeWatch = RunLoop::main().watchFileDescriptor(impl_->fd, [weak](unsigned) {
                    if (auto self = weak.lock()) self->flushOutgoing();
                }, RunLoop::kFdWritable);
            }
            return;
        case Impl::WriteResult::WantRead:
            // TLS needs the device's data first; the next read goes on with the write.
            impl_->writeWatch.reset();
            return;
        case Impl::WriteResult::Failed:
            failAfterWrite(error);
            return;
    }
}

void CastChannel::failAfterWrite(const Error& error) {
    // Senders in this turn learn at once that the channel is gone; the closed callback comes
    // on a later turn, never inside a send.
    if (writeFailed_) return;
    writeFailed_ = true;
    auto keep = shared_from_this();
    RunLoop::main().post([keep, error] { keep->fail(error); });
}

bool CastChannel::send(const CastMessage& message, Error* error) {
    if (state_ != State::Open || writeFailed_) {
        if (error) *error = castError(kCastErrorNotConnected, "the connection to the device is not open");
        return false;
    }
    auto frame = frameCastMessage(message);
    if (!frame) {
        if (error) *error = castError(kCastErrorProtocol, "message over the 64 KiB frame limit");
        return false;
    }
    if (impl_->queuedBytes() + frame->size() > kCastMaxQueuedBytes) {
        const Error full = castError(kCastErrorTlsFailed, "the device stopped taking data");
        if (error) *error = full;
        failAfterWrite(full);
        return false;
    }
    impl_->outgoing.insert(impl_->outgoing.end(), frame->begin(), frame->end());
    flushOutgoing();
    if (writeFailed_) {
        if (error) *error = castError(kCastErrorTlsFailed, "the write to the device failed");
        return false;
    }
    return true;
}

std::size_t CastChannel::queuedBytes() const { return impl_ ? impl_->queuedBytes() : 0; }

void CastChannel::fail(const Error& error) {
    if (state_ != State::Open) return;
    writeFailed_ = false;
    state_ = State::Closed;
    impl_.reset();
    if (callbacks_.closed) callbacks_.closed(error);
}

void CastChannel::close() {
    if (state_ == State::Open && impl_) {
        CastSigpipeGuard noSigpipe;
        SSL_shutdown(impl_->ssl);
    }
    state_ = State::Closed;
    impl_.reset();
}

}  // namespace platform::cast
