/*
 * Runs one download per stream on its own thread and queues the body bytes until the caller takes
 * them with read. The thread picks its path by scheme: for ftp libcurl does the whole transfer and
 * calls back with data; for http and https libcurl only connects, and the request, response head
 * and chunk framing are handled here. Both paths hand bytes to push and progress to setState,
 * which share one mutex with the readers. Closing raises a flag that the waits check. A
 * process-wide list of streams lets the exit handler end their threads.
 */
#include "platform/net/ReadStream.h"

#include "platform/foundation/Digest.h"

#include "platform/net/CurlGlobal.h"
#include "platform/net/TlsTrust.h"
#include "platform/net/Url.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::net {

namespace {

// How far the I/O thread may run ahead of the reader before it waits.
constexpr size_t kQueueCap = 1u << 20;

// The casts to unsigned char matter: std::tolower is undefined for negative values, which a plain
// char above 127 can be.
bool startsWithNoCase(const std::string& s, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Gives the first matching header's value without its leading blanks, or an empty string when
// there is none. The search starts at 1 because entry 0 is the status line, and the colon in the
// key keeps a longer header name from matching.
std::string headerValue(const std::vector<std::string>& head, const char* name) {
    std::string key = std::string(name) + ":";
    for (size_t i = 1; i < head.size(); ++i) {
        if (!startsWithNoCase(head[i], key.c_str())) continue;
        size_t p = key.size();
        while (p < head[i].size() && (head[i][p] == ' ' || head[i][p] == '\t')) ++p;
        return head[i].substr(p);
    }
    return {};
}

class CurlReadStream;

// The streams whose I/O threads may still run, for the process's exit. Never destroyed: the
// exit handler may run after the static objects are gone.
struct LiveReadStreams {
    std::mutex mutex;
    // Plain pointers, not owned: a stream enters itself in its constructor and leaves in its
    // destructor, both under the mutex.
    std::vector<CurlReadStream*> streams;
};

LiveReadStreams& liveReadStreams() {
    static auto* live = new LiveReadStreams;
    return *live;
}

void stopReadStreamsAtExit();

class CurlReadStream final : public ReadStream {
public:
    explicit CurlReadStream(const ReadStreamOptions& o) : options_(o) {
        initCurlOnce(stopReadStreamsAtExit);
        {
            // Listed before the thread starts, so the exit handler can find each stream whose
            // thread is running.
            auto& live = liveReadStreams();
            std::lock_guard lk(live.mutex);
            live.streams.push_back(this);
        }
        // Started last, when the other members are initialized, since run uses them at once.
        thread_ = std::thread([this] { run(); });
    }
    ~CurlReadStream() override {
        // The thread is joined before the list's mutex is taken. The exit handler holds that mutex
        // while it joins, so a destructor running beside it waits below, and the object stays
        // alive until the handler is done with it.
        endThread();
        auto& live = liveReadStreams();
        std::lock_guard lk(live.mutex);
        std::erase(live.streams, this);
    }

    // Closes the stream and waits for its I/O thread to end. The owner's destructor and the
    // process's exit may both get here.
    void endThread() {
        // Closing comes first, or the join could wait for a thread that is itself waiting for
        // queue space. The join mutex makes a second caller wait for the first join; it then finds
        // the thread no longer joinable.
        close();
        std::lock_guard joining(joinMutex_);
        if (thread_.joinable()) thread_.join();
    }

    State state() const override {
        std::lock_guard lk(m_);
        return state_;
    }
    Failure failure() const override {
        std::lock_guard lk(m_);
        return failure_;
    }
    size_t bytesAvailable() const override {
        std::lock_guard lk(m_);
        return queue_.size();
    }
    // Never waits for data: it copies what is queued, up to length, and wakes the I/O thread only
    // when it has made room. Queued bytes can still be read after the state has become AtEnd or
    // Error.
    size_t read(void* buffer, size_t length) override {
        std::lock_guard lk(m_);
        size_t n = std::min(length, queue_.size());
        std::copy(queue_.begin(), queue_.begin() + static_cast<long>(n), static_cast<uint8_t*>(buffer));
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(n));
        if (n) space_.notify_all();
        return n;
    }
    std::vector<std::string> responseHead() const override {
        std::lock_guard lk(m_);
        return head_;
    }
    int64_t resourceSize() const override { return resourceSize_.load(); }
    long nativeSocket() const override { return socket_.load(); }
    void close() override {
        closing_.store(true);
        // The lock closes a gap: without it the flag could be set and the wake-up sent between
        // push's check of the flag and its wait, and push would sleep on.
        std::lock_guard lk(m_);
        space_.notify_all();
    }

private:
    static CURLcode onSslContext(CURL*, void* ctx, void* user) {
        installCertificateVerifier(ctx, &static_cast<CurlReadStream*>(user)->tls_);
        return CURLE_OK;
    }
    static size_t onFtpData(char* data, size_t size, size_t n, void* user) {
        auto* s = static_cast<CurlReadStream*>(user);
        // The value -2 marks that no data has come yet, so this block runs for the first data
        // only. The length libcurl reports covers the part still to come: with offset 100 and 900
        // bytes left the stored size is 1000.
        if (s->resourceSize_.load() == -2) {
            curl_off_t len = -1;
            curl_easy_getinfo(s->easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
            s->resourceSize_.store(len >= 0 ? len + s->options_.offset : -1);
            curl_socket_t sock = CURL_SOCKET_BAD;
            curl_easy_getinfo(s->easy_, CURLINFO_ACTIVESOCKET, &sock);
            s->socket_.store(static_cast<long>(sock));
            s->setState(State::Open);
        }
        // Returning fewer bytes than were offered makes libcurl end the transfer; push refuses
        // them only when the stream is closing.
        return s->push(data, size * n) ? size * n : 0;
    }

    void setState(State st, Failure f = Failure::None) {
        std::lock_guard lk(m_);
        // AtEnd and Error are final: the first outcome stands, and later calls change neither the
        // state nor the failure.
        if (state_ == State::AtEnd || state_ == State::Error) return;
        state_ = st;
        if (f != Failure::None) failure_ = f;
    }
    // Queues body bytes, waiting while the reader is far behind; false once closing.
    bool push(const char* data, size_t n) {
        std::unique_lock lk(m_);
        // The cap is tested before the insert and the block then goes in whole, so the queue can
        // pass the cap by up to one block. With 1048575 bytes queued, a further 16384 are still
        // accepted.
        space_.wait(lk, [&] { return closing_.load() || queue_.size() < kQueueCap; });
        if (closing_.load()) return false;
        queue_.insert(queue_.end(), data, data + n);
        return true;
    }

    // libcurl asks this while it connects and transfers; non-zero ends the transfer.
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<CurlReadStream*>(user)->closing_.load() ? 1 : 0;
    }

    void applyCommon(CURL* e) {
        // Without this libcurl may use signals for time-outs in name look-up, which does not work
        // with several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // A stream closed while it connects (a server that accepts and never answers the
        // handshake) ends then, not at the connect time-out: its owner and the process's exit
        // wait for its thread.
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &CurlReadStream::onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
        // libcurl calls the progress function only when this option is 0.
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
        if (!options_.proxyHost.empty()) {
            curl_easy_setopt(e, CURLOPT_PROXY, options_.proxyHost.c_str());
            curl_easy_setopt(e, CURLOPT_PROXYPORT, static_cast<long>(options_.proxyPort));
            curl_easy_setopt(e, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
            if (!options_.proxyUser.empty() || !options_.proxyPassword.empty()) {
                curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, options_.proxyUser.c_str());
                curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, options_.proxyPassword.c_str());
            }
        } else if (!options_.useSystemProxy) {
            // An empty proxy string tells libcurl to use none; leaving the option unset would let
            // it take one from the environment.
            curl_easy_setopt(e, CURLOPT_PROXY, "");
        }
    }

    // Body of the I/O thread, and the one place where the handle is created and freed. The paths
    // below return here whatever their outcome. An address that does not parse or has another
    // scheme ends as a Connect failure.
    void run() {
        easy_ = curl_easy_init();
        if (!easy_) {
            setState(State::Error, Failure::Connect);
            return;
        }
        auto parts = parseUrl(options_.url);
        if (parts && parts->scheme == "ftp") {
            runFtp();
        } else if (parts && (parts->scheme == "http" || parts->scheme == "https")) {
            runHttp(*parts);
        } else {
            setState(State::Error, Failure::Connect);
        }
        curl_easy_cleanup(easy_);
        easy_ = nullptr;
        // The socket belonged to the handle just freed, so its number must no longer be given out.
        socket_.store(-1);
    }

    void runFtp() {
        CURL* e = easy_;
        curl_easy_setopt(e, CURLOPT_URL, options_.url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
        applyCommon(e);
        // The value "-" selects active mode and lets libcurl choose the local address for the
        // server to connect back to. Other values leave libcurl's passive default.
        if (options_.ftpPassive == 0) curl_easy_setopt(e, CURLOPT_FTPPORT, "-");
        if (options_.offset) curl_easy_setopt(e, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(options_.offset));
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlReadStream::onFtpData);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
        // Set before the transfer, since both the data callback and the check after it test for
        // this marker.
        resourceSize_.store(-2);
        CURLcode rc = curl_easy_perform(e);
        if (resourceSize_.load() == -2) {
            // an empty resource: no data callback ran
            curl_off_t len = -1;
            curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
            resourceSize_.store(len >= 0 ? len + options_.offset : -1);
        }
        // A close makes libcurl return an error code, from the progress or the data callback, but
        // it counts as a normal end.
        if (rc == CURLE_OK || closing_.load()) setState(State::AtEnd);
        else setState(State::Error, Failure::Connect);
    }

    // Waits until the socket is ready; false when closing.
    bool waitSocket(curl_socket_t s, short events) {
        while (!closing_.load()) {
            pollfd p{s, events, 0};
            // Waits in steps of 50 ms, so that a close is noticed even when the socket stays
            // silent. Error and hang-up events also count as ready; the next send or receive then
            // brings out the result.
            int r = ::poll(&p, 1, 50);
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        }
        return false;
    }

    bool sendAll(curl_socket_t s, const std::string& text) {
        size_t sent = 0;
        while (sent < text.size()) {
            size_t n = 0;
            // libcurl may take only part of the text, so sent moves on by what it took and the
            // next round offers the rest.
            CURLcode rc = curl_easy_send(easy_, text.data() + sent, text.size() - sent, &n);
            if (rc == CURLE_AGAIN) {
                if (!waitSocket(s, POLLOUT)) return false;
                continue;
            }
            if (rc != CURLE_OK) return false;
            sent += n;
        }
        return true;
    }

    // Reads what the socket has: >0 bytes, 0 end of stream, -1 error or closing.
    long receive(curl_socket_t s, char* buf, size_t cap) {
        for (;;) {
            size_t n = 0;
            // The call does not block: CURLE_AGAIN means nothing has arrived yet, while success
            // with 0 bytes means the peer has closed the connection.
            CURLcode rc = curl_easy_recv(easy_, buf, cap, &n);
            if (rc == CURLE_AGAIN) {
                if (!waitSocket(s, POLLIN)) return -1;
                continue;
            }
            if (rc != CURLE_OK) return -1;
            return static_cast<long>(n);
        }
    }

    // Lets libcurl do the connecting, any proxy tunnel and the TLS handshake, then sends the
    // request and reads the response through the same handle.
    void runHttp(const UrlParts& u) {
        CURL* e = easy_;
        const bool tls = u.scheme == "https";
        int port = u.port ? u.port : (tls ? 443 : 80);
        std::string host = u.host;
        // This address only serves the connection; the path and query go into the request text
        // further down.
        std::string origin = u.scheme + "://" + host + ":" + std::to_string(port) + "/";
        curl_easy_setopt(e, CURLOPT_URL, origin.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // Makes curl_easy_perform return once connected, without sending a request; curl_easy_send
        // and curl_easy_recv need a handle connected this way.
        curl_easy_setopt(e, CURLOPT_CONNECT_ONLY, 1L);
        applyCommon(e);
        // The request is written for the host itself, with a path and not a full address, so the
        // proxy has to pass bytes through a CONNECT tunnel, for plain http too.
        if (!options_.proxyHost.empty()) curl_easy_setopt(e, CURLOPT_HTTPPROXYTUNNEL, 1L);
        // Filled in before the connect, because the TLS context callback hands a pointer to this
        // member to the verifier. The pin is lowered so that either letter case gives the same
        // value.
        tls_ = TlsHandshakeState();
        std::string pin = options_.trust.pinnedKeySha256;
        std::transform(pin.begin(), pin.end(), pin.begin(), [](unsigned char c) { return std::tolower(c); });
        tls_.pinnedKeySha256 = pin;
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &CurlReadStream::onSslContext);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
        if (!options_.trust.caBundlePath.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options_.trust.caBundlePath.c_str());
        if (options_.trust.isPinned()) {
            // With a pin, libcurl's check of the host name is off, and identity rests on the key;
            // without one, the name must match the certificate.
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
            // a pinned handshake never resumes a session checked under other rules (the
            // connection is this handle's own: forbidding reuse would close it after connecting)
            curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        } else {
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        }
        CURLcode rc = curl_easy_perform(e);
        // A close during the connect makes the perform fail through the progress callback; it is
        // reported as an end, not as an error.
        if (rc != CURLE_OK && closing_.load()) {
            setState(State::AtEnd);
            return;
        }
        if (rc != CURLE_OK) {
            // A verdict left by the verifier marks the failure as Tls whatever code libcurl
            // returns. The test of tls below keeps plain http failures as Connect.
            bool tlsFailure = tls_.verdict != CertificateVerdict::NotChecked || rc == CURLE_PEER_FAILED_VERIFICATION ||
                              rc == CURLE_SSL_CONNECT_ERROR || rc == CURLE_SSL_CERTPROBLEM || rc == CURLE_SSL_CACERT_BADFILE;
            setState(State::Error, tlsFailure && tls ? Failure::Tls : Failure::Connect);
            return;
        }
        curl_socket_t s = CURL_SOCKET_BAD;
        curl_easy_getinfo(e, CURLINFO_ACTIVESOCKET, &s);
        socket_.store(static_cast<long>(s));
        std::string target = u.path.empty() ? "/" : u.path;
        if (!u.query.empty()) target += "?" + u.query;
        // The Host header names the port only when it differs from the scheme's own: https with
        // 443 sends the bare host, while http with 443 sends the host followed by ":443".
        bool defaultPort = u.port == 0 || (tls && u.port == 443) || (!tls && u.port == 80);
        std::string hostHeader = defaultPort ? host : host + ":" + std::to_string(u.port);
        if (!sendAll(s, buildGetRequest(options_, target, hostHeader))) {
            setState(State::Error, Failure::Connect);
            return;
        }
        receiveResponse(s);
    }

    // Collects socket data in pending, splits off the head once it is complete, then passes the
    // body on in one of three ways: by length, by chunks, or until the connection closes. Bytes
    // that arrive together with the head stay in pending and are handled in the same round.
    void receiveResponse(curl_socket_t s) {
        std::string pending;
        char buf[16384];
        bool headDone = false;
        bool chunked = false;
        int64_t remaining = -1;  // content length left; -1 until the connection closes
        // chunk decoder
        enum { Size, Data, DataEnd, Trailer } cstate = Size;
        uint64_t chunkLeft = 0;
        for (;;) {
            long n = receive(s, buf, sizeof buf);
            if (n < 0) {
                setState(closing_.load() ? State::AtEnd : State::Error, Failure::Protocol);
                return;
            }
            // Whether a closed connection is a proper end depends on the framing. With a length of
            // 10 and 4 bytes received, 6 remain and the body was cut short; with no length given,
            // the close is the end. A chunked body has its own end mark, so a close before it is
            // an error.
            if (n == 0) {
                if (!headDone) {
                    setState(State::Error, Failure::Protocol);
                } else if (chunked || remaining > 0) {
                    setState(State::Error, Failure::Protocol);  // cut short
                } else {
                    setState(State::AtEnd);
                }
                return;
            }
            pending.append(buf, static_cast<size_t>(n));
            if (!headDone) {
                // From here the loop treats everything as body up to the close, because chunked
                // stays false and remaining stays -1. The bytes gathered so far are pushed whole,
                // status line included.
                if (pending.size() >= 4 && pending.compare(0, 4, "ICY ") == 0) {
                    // The raw status and header lines are the caller's to parse.
                    {
                        std::lock_guard lk(m_);
                        head_ = {"HTTP/1.0 200 OK"};
                    }
                    setState(State::Open);
                    headDone = true;
                    if (!push(pending.data(), pending.size())) return;
                    pending.clear();
                    continue;
                }
                // The head ends at an empty line, with CRLF line ends or, failing that, bare LF;
                // skip is the length of the mark found. Without either, more data is awaited until
                // over 65536 bytes have piled up.
                size_t end = pending.find("\r\n\r\n");
                size_t skip = 4;
                if (end == std::string::npos) {
                    end = pending.find("\n\n");
                    skip = 2;
                }
                if (end == std::string::npos) {
                    if (pending.size() > 65536) {
                        setState(State::Error, Failure::Protocol);
                        return;
                    }
                    continue;
                }
                std::vector<std::string> head;
                size_t p = 0;
                while (p < end) {
                    size_t le = pending.find('\n', p);
                    // The last line has no line end before end, so its search runs past it or
                    // finds nothing; cutting at end keeps body bytes out of the head.
                    if (le == std::string::npos || le > end) le = end;
                    std::string line = pending.substr(p, le - p);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    head.push_back(line);
                    p = le + 1;
                }
                pending.erase(0, end + skip);
                std::string te = headerValue(head, "Transfer-Encoding");
                // Chunks are undone only for an HTTP/1.1 status line. A chunked body ignores any
                // Content-Length, so remaining stays -1 then.
                chunked = startsWithNoCase(te, "chunked") && !head.empty() && startsWithNoCase(head[0], "HTTP/1.1");
                std::string cl = headerValue(head, "Content-Length");
                if (!chunked && !cl.empty()) remaining = std::strtoll(cl.c_str(), nullptr, 10);
                {
                    // The head is stored before the state becomes Open, so a caller that sees Open
                    // also finds the head.
                    std::lock_guard lk(m_);
                    head_ = std::move(head);
                }
                setState(State::Open);
                headDone = true;
            }
            if (!chunked) {
                size_t take = pending.size();
                // Bytes beyond the announced length are dropped: with 5 remaining and 8 pending, 5
                // are pushed and 3 discarded. A length of 0 pushes nothing and ends the stream at
                // once, without waiting for the close.
                if (remaining >= 0) take = static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(take)));
                if (take && !push(pending.data(), take)) return;
                if (remaining >= 0) remaining -= static_cast<int64_t>(take);
                pending.clear();
                if (remaining == 0) {
                    setState(State::AtEnd);
                    return;
                }
                continue;
            }
            // chunked transfer
            for (;;) {
                if (cstate == Data) {
                    size_t take = static_cast<size_t>(std::min<uint64_t>(chunkLeft, pending.size()));
                    if (take == 0) break;
                    if (!push(pending.data(), take)) return;
                    pending.erase(0, take);
                    chunkLeft -= take;
                    if (chunkLeft == 0) cstate = DataEnd;
                    continue;
                }
                size_t le = pending.find('\n');
                if (le == std::string::npos) {
                    // Bounds a size or trailer line that never ends; chunk data does not come this
                    // way.
                    if (pending.size() > 8192) {
                        setState(State::Error, Failure::Protocol);
                        return;
                    }
                    break;
                }
                std::string line = pending.substr(0, le);
                pending.erase(0, le + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // Takes the line end that follows the chunk's data, so that it is not read as the
                // next size.
                if (cstate == DataEnd) {
                    cstate = Size;
                    continue;
                }
                if (cstate == Trailer) {
                    if (line.empty()) {
                        setState(State::AtEnd);
                        return;
                    }
                    continue;
                }
                char* stop = nullptr;
                // Sizes are hexadecimal, and parsing stops at the first other character: "1a;x=y"
                // gives 26. A line without any digits at its start is a protocol error.
                chunkLeft = std::strtoull(line.c_str(), &stop, 16);
                if (stop == line.c_str()) {
                    setState(State::Error, Failure::Protocol);
                    return;
                }
                // A size of 0 marks the last chunk; what follows is trailer lines up to an empty
                // one.
                cstate = chunkLeft ? Data : Trailer;
            }
        }
    }

    // Not changed after construction, so the I/O thread reads it without the lock.
    ReadStreamOptions options_;
    // Used by the I/O thread alone, its libcurl callbacks included.
    CURL* easy_ = nullptr;
    TlsHandshakeState tls_;
    // Guards the queue, the head, the state and the failure; the atomics below are read without
    // it.
    mutable std::mutex m_;
    std::condition_variable space_;
    std::deque<uint8_t> queue_;
    std::vector<std::string> head_;
    State state_ = State::Opening;
    Failure failure_ = Failure::None;
    std::atomic<bool> closing_{false};
    std::atomic<int64_t> resourceSize_{-1};
    std::atomic<long> socket_{-1};
    std::mutex joinMutex_;
    std::thread thread_;
};

// Streams the process never lets go (the audio library keeps its channels to the end) would
// otherwise still be reading TLS while the TLS library takes its state down, and a thread that
// ended after that left its TLS error state behind, unfreed. Each reader sees the stream end.
void stopReadStreamsAtExit() {
    auto& live = liveReadStreams();
    std::lock_guard lk(live.mutex);
    // The list stays locked throughout, so no stream can leave it and be destroyed while its
    // thread is being joined.
    for (CurlReadStream* stream : live.streams) stream->endThread();
}

}  // namespace

std::string buildGetRequest(const ReadStreamOptions& o, const std::string& target, const std::string& hostHeader) {
    std::string r = "GET " + target + (o.http11 ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n");
    r += "Host: " + hostHeader + "\r\n";
    if (!o.userAgent.empty()) r += "User-Agent: " + o.userAgent + "\r\n";
    // Credentials come from the address and are sent only when both parts are present: user "a"
    // with password "b" is encoded from "a:b" as "YTpi".
    if (auto u = parseUrl(o.url); u && !u->user.empty() && !u->password.empty())
        r += "Authorization: Basic " + platform::base64Encode(u->user + ":" + u->password) + "\r\n";
    // An offset of 500 asks for "bytes=500-", from that byte to the end; an offset of 0 sends no
    // Range header.
    if (o.offset) r += "Range: bytes=" + std::to_string(o.offset) + "-\r\n";
    if (o.icyMetadata) r += "Icy-MetaData: 1\r\n";
    // HTTP/1.1 keeps connections open by default, and a body without a length or chunks is read
    // until the close, so the server is asked to close.
    if (o.http11) r += "Connection: close\r\n";
    // An empty entry is skipped because an empty line would end the request head early and cut off
    // the headers after it.
    for (const auto& line : o.extraHeaders)
        if (!line.empty()) r += line + "\r\n";
    r += "\r\n";
    return r;
}

std::unique_ptr<ReadStream> ReadStream::open(const ReadStreamOptions& options) {
    return std::make_unique<CurlReadStream>(options);
}

}  // namespace platform::net
