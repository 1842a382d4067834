#include "platform/net/HttpClient.h"
#include "platform/net/ServerTrust.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/net/CurlGlobal.h"
#include "platform/net/TlsTrust.h"
#include "platform/net/Url.h"
#include "platform/net/UrlError.h"

#include <curl/curl.h>
#include <pthread.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::net {

namespace {

using Clock = std::chrono::steady_clock;

struct EasyFree {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct SListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using EasyPtr = std::unique_ptr<CURL, EasyFree>;
using SListPtr = std::unique_ptr<curl_slist, SListFree>;
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

void stopHttpClientsAtExit();

bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string mimeTypeOf(const std::string& contentType) {
    return lower(trim(contentType.substr(0, contentType.find(';'))));
}

}  // namespace

// One request on the I/O thread, across the redirects it follows.
struct Transfer {
    uint64_t id = 0;
    std::shared_ptr<HttpTask> task;
    HttpRequest original;
    HttpRequest current;
    HttpHandlers handlers;
    EasyPtr easy;
    SListPtr headerList;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HttpResponse response;
    FilePtr file;
    int redirects = 0;
    TlsHandshakeState tls;
    bool bodyStarted = false;
    bool discardBody = false;
    bool tooLarge = false;  // the body passed the request's maxBodyBytes
    bool continuationRefused = false;  // the answer does not continue the file (continueFileAt)
    bool paused = false;
    Clock::time_point lastActivity = Clock::now();
    // The original request's total time-out, from its start; none when it has none.
    std::optional<Clock::time_point> deadline;
    HttpTask::Control* control = nullptr;
};

struct HttpTask::Control {
    explicit Control(Deliver d) : deliver(std::move(d)) {
        // No I/O thread may be inside a handshake when the TLS library takes its state down.
        initCurlOnce(stopHttpClientsAtExit);
        multi = curl_multi_init();
    }
    ~Control() { curl_multi_cleanup(multi); }

    // Any thread. False when the client is shutting down.
    bool post(std::function<void()> command) {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) return false;
        commands.push_back(std::move(command));
        curl_multi_wakeup(multi);
        return true;
    }

    void shutdown() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            curl_multi_wakeup(multi);
        }
        // The last owner may let go on the I/O thread itself (from inside a handler's
        // captures): then the thread finishes on its own and frees the client when done. If
        // the process's exit is joining this thread at that moment, it holds the join lock and
        // completes the join once the thread ends; waiting for that lock here would never end.
        if (thread.get_id() == std::this_thread::get_id()) {
            std::unique_lock<std::mutex> joining(joinMutex, std::try_to_lock);
            if (joining.owns_lock() && thread.joinable()) thread.detach();
            return;
        }
        // The owner's destructor and the process's exit may both get here.
        std::lock_guard<std::mutex> joining(joinMutex);
        if (thread.joinable()) thread.join();
    }

    // ---- I/O thread from here on ----
    void run();
    void begin(std::unique_ptr<Transfer> t);
    bool configure(Transfer& t);
    void onDone(Transfer& t, CURLcode code);
    // Positions the file for the answer of a continuation; false when it does not continue it.
    static bool placeContinuation(Transfer& t);
    bool followRedirect(Transfer& t, const std::string& target, int status);
    void complete(Transfer& t, std::optional<Error> error);
    void cancel(uint64_t id);
    void setPaused(uint64_t id, bool paused);
    void checkIdle();
    Transfer* find(uint64_t id) {
        auto it = transfers.find(id);
        return it == transfers.end() ? nullptr : it->second.get();
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user);
    static size_t onBody(char* data, size_t size, size_t count, void* user);
    static void reserveAnnouncedBody(Transfer& t, int64_t limit);
    static CURLcode onSslContext(CURL*, void* sslCtx, void* user);

    Deliver deliver;
    CURLM* multi = nullptr;
    std::thread thread;
    std::mutex joinMutex;
    std::mutex mutex;
    std::vector<std::function<void()>> commands;
    bool stopping = false;
    std::atomic<size_t> active{0};
    std::atomic<uint64_t> nextId{1};
    std::map<uint64_t, std::unique_ptr<Transfer>> transfers;
};

namespace {

// The clients whose I/O threads may still run, for the process's exit. Never destroyed: the
// exit handler may run after the static objects are gone.
struct LiveHttpClients {
    std::mutex mutex;
    std::vector<std::weak_ptr<HttpTask::Control>> controls;
};

LiveHttpClients& liveHttpClients() {
    static auto* live = new LiveHttpClients;
    return *live;
}

void registerLiveHttpClient(const std::shared_ptr<HttpTask::Control>& control) {
    auto& live = liveHttpClients();
    std::lock_guard<std::mutex> lock(live.mutex);
    std::erase_if(live.controls, [](const auto& weak) { return weak.expired(); });
    live.controls.push_back(control);
}

// Ends every client's transfers (as cancelled) and its I/O thread. A client that the process
// never destroys would otherwise still be talking TLS while the process exits.
void stopHttpClientsAtExit() {
    std::vector<std::shared_ptr<HttpTask::Control>> running;
    {
        auto& live = liveHttpClients();
        std::lock_guard<std::mutex> lock(live.mutex);
        for (const auto& weak : live.controls)
            if (auto control = weak.lock()) running.push_back(std::move(control));
        live.controls.clear();
    }
    for (const auto& control : running) control->shutdown();
}

}  // namespace

void HttpTask::cancel() {
    if (auto c = control_.lock()) {
        uint64_t id = id_;
        c->post([raw = c.get(), id] { raw->cancel(id); });
    }
}

void HttpTask::suspend() {
    auto c = control_.lock();
    State expected = State::Running;
    if (!c || !state_.compare_exchange_strong(expected, State::Suspended)) return;
    uint64_t id = id_;
    c->post([raw = c.get(), id] { raw->setPaused(id, true); });
}

void HttpTask::resume() {
    auto c = control_.lock();
    State expected = State::Suspended;
    if (!c || !state_.compare_exchange_strong(expected, State::Running)) return;
    uint64_t id = id_;
    c->post([raw = c.get(), id] { raw->setPaused(id, false); });
}

size_t HttpTask::Control::onHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string line = trim(std::string(data, n));
    t.lastActivity = Clock::now();
    if (line.rfind("HTTP/", 0) == 0) {
        t.response.headers.clear();
        size_t sp = line.find(' ');
        t.response.status = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
    } else if (!line.empty()) {
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            t.response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    } else if (t.response.status >= 200) {
        if (const std::string* type = t.response.header("Content-Type"))
            t.response.mimeType = mimeTypeOf(*type);
        curl_off_t length = -1;
        curl_easy_getinfo(t.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        t.response.expectedLength = length;
    }
    return n;
}

bool HttpTask::Control::placeContinuation(Transfer& t) {
    std::FILE* f = t.file.get();
    int64_t at = -1;
    if (t.response.status == 200) {
        at = 0;  // everything again
    } else if (t.response.status == 206) {
        // "bytes START-END/TOTAL"
        const std::string* range = t.response.header("Content-Range");
        if (range && range->rfind("bytes ", 0) == 0) {
            char* end = nullptr;
            const long long start = std::strtoll(range->c_str() + 6, &end, 10);
            if (end != range->c_str() + 6 && *end == '-' && start == t.current.continueFileAt) at = start;
        }
    }
    if (at < 0) return false;
    std::fflush(f);
    return ::ftruncate(::fileno(f), static_cast<off_t>(at)) == 0 && std::fseek(f, static_cast<long>(at), SEEK_SET) == 0;
}

size_t HttpTask::Control::onBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    t.lastActivity = Clock::now();
    if (!t.bodyStarted) {
        t.bodyStarted = true;
        // The body of a redirect we are about to follow is never the caller's data.
        t.discardBody = isRedirectStatus(t.response.status) && t.response.header("Location") != nullptr;
        if (!t.discardBody && t.handlers.head) {
            auto head = t.handlers.head;
            HttpResponse copy = t.response;
            copy.body.clear();
            t.control->deliver([head, copy = std::move(copy)] { head(copy); });
        }
    }
    if (t.discardBody) return n;
    if (t.file && t.current.continueFileAt >= 0 && t.response.receivedLength == 0 && !placeContinuation(t)) {
        t.continuationRefused = true;
        return 0;  // libcurl ends the transfer; nothing was written
    }
    // Past the caller's cut: keep what fits and stop reading (libcurl ends the transfer
    // with a write error, which onDone reads as the cut the caller asked for).
    const size_t taken = n;
    if (const auto& limit = t.current.keepBodyBytes) {
        const auto room = *limit - std::min<size_t>(*limit, static_cast<size_t>(t.response.receivedLength));
        if (n > room) {
            n = room;
            t.response.truncated = true;
        }
    }
    if (t.file) {
        // Flushed at once: the progress reported below counts these bytes, and a reader of the
        // growing file (a player) must find them there.
        if (std::fwrite(data, 1, n, t.file.get()) != n || std::fflush(t.file.get()) != 0) return 0;
    } else {
        const int64_t limit = t.current.maxBodyBytes;
        if (limit >= 0 && (t.response.expectedLength > limit ||
                           static_cast<int64_t>(t.response.body.size() + n) > limit)) {
            t.tooLarge = true;
            std::string().swap(t.response.body);
            return 0;  // libcurl ends the transfer
        }
        if (t.response.body.empty()) reserveAnnouncedBody(t, limit);
        t.response.body.append(data, n);
    }
    t.response.receivedLength += static_cast<int64_t>(n);
    if (t.handlers.progress) {
        auto progress = t.handlers.progress;
        int64_t step = static_cast<int64_t>(n), total = t.response.receivedLength,
                expected = t.response.expectedLength;
        t.control->deliver([progress, step, total, expected] { progress(step, total, expected); });
    }
    return t.response.truncated ? 0 : taken;
}

// A body kept in memory is given the room its announced length asks for at once: grown by
// doubling, a large reply held its old and its new buffer together at each step, up to half as
// much again as its size. Only as much as the request lets through is taken on a server's word.
void HttpTask::Control::reserveAnnouncedBody(Transfer& t, int64_t limit) {
    constexpr int64_t kMostTakenOnTrust = 8LL * 1024 * 1024;
    int64_t room = t.response.expectedLength;
    if (room <= 0) return;
    room = std::min(room, limit >= 0 ? limit : kMostTakenOnTrust);
    if (const auto& keep = t.current.keepBodyBytes) room = std::min(room, static_cast<int64_t>(*keep));
    // The announced length is the encoded one when the body comes compressed.
    t.response.body.reserve(static_cast<std::size_t>(room));
}

CURLcode HttpTask::Control::onSslContext(CURL*, void* sslCtx, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    installCertificateVerifier(sslCtx, &t.tls);
    return CURLE_OK;
}

bool HttpTask::Control::configure(Transfer& t) {
    t.easy.reset(curl_easy_init());
    t.headerList.reset();
    t.response = HttpResponse();
    t.bodyStarted = t.discardBody = t.tooLarge = false;
    t.tls = TlsHandshakeState();
    t.tls.pinnedKeySha256 = lower(t.current.trust.pinnedKeySha256);
    t.lastActivity = Clock::now();
    CURL* e = t.easy.get();
    if (e == nullptr) return false;
    const HttpRequest& r = t.current;
    auto timeoutMs = static_cast<long>(std::max(1.0, r.timeoutSeconds * 1000));

    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Control::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Control::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

    // TLS: the chain and the host name are always checked; a pin replaces both.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Control::onSslContext);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t);
    if (!r.trust.caBundlePath.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, r.trust.caBundlePath.c_str());
    if (r.trust.isPinned()) {
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
        // A pinned handshake must happen on its own connection: never borrow one (or a TLS
        // session) checked under other rules, never lend ours.
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    } else {
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    }

    curl_slist* list = nullptr;
    for (const auto& [name, value] : r.headers)
        list = curl_slist_append(list, (name + ": " + value).c_str());
    if (!r.contentType.empty() && r.header("Content-Type") == nullptr)
        list = curl_slist_append(list, ("Content-Type: " + r.contentType).c_str());
    if (r.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
        list = curl_slist_append(list, "Expect:");
    } else if (r.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    t.headerList.reset(list);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
    // Bodies kept in memory may come compressed; files are written byte for byte so that
    // ranges and resumed downloads line up.
    if (!r.downloadPath) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    return curl_multi_add_handle(multi, e) == CURLM_OK;
}

void HttpTask::Control::begin(std::unique_ptr<Transfer> owned) {
    Transfer& t = *owned;
    transfers[t.id] = std::move(owned);
    if (t.original.totalTimeoutSeconds > 0)
        t.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(t.original.totalTimeoutSeconds));
    if (t.current.downloadPath) {
        // A continuation keeps the bytes there; where it writes is decided by the answer.
        const char* mode = t.current.continueFileAt >= 0 ? "r+b" : t.current.appendToFile ? "ab" : "wb";
        t.file.reset(std::fopen(t.current.downloadPath->c_str(), mode));
        if (!t.file && t.current.continueFileAt >= 0) t.file.reset(std::fopen(t.current.downloadPath->c_str(), "w+b"));
        if (!t.file) return complete(t, urlError(urlerror::kCannotCreateFile));
    }
    if (!configure(t)) complete(t, urlError(urlerror::kBadURL));
}

bool HttpTask::Control::followRedirect(Transfer& t, const std::string& target, int status) {
    if (++t.redirects > t.current.maxRedirects) {
        complete(t, urlError(urlerror::kHTTPTooManyRedirects));
        return true;
    }
    const bool crossOrigin = urlOrigin(target) != urlOrigin(t.current.url);
    if (crossOrigin && t.original.keepsToItsOrigin) {
        auto to = parseUrl(target);
        complete(t, Error(kUrlErrorDomain, urlerror::kRedirectToAnotherOrigin,
                          std::make_shared<const Value>(
                              Value::dictionary({{"redirectedTo", Value(to ? to->host : std::string())}}))));
        return true;
    }
    RedirectInfo info{t.current, t.original, status, target};
    std::optional<HttpRequest> next =
        t.handlers.redirectHook ? t.handlers.redirectHook(info) : defaultRedirect(info);
    if (!next) return false;
    auto from = parseUrl(t.current.url);
    auto to = parseUrl(next->url);
    if (!to) {
        complete(t, urlError(urlerror::kRedirectToNonExistentLocation));
        return true;
    }
    // What a browser does: a password for one server is not sent to another.
    if (urlOrigin(next->url) != urlOrigin(t.current.url)) next->removeHeader("Authorization");
    // A pinned key stands for one server: at another origin the certificate is verified as
    // for any other address.
    if (next->trust.isPinned() && urlOrigin(next->url) != urlOrigin(t.current.url)) next->trust.pinnedKeySha256.clear();
    // Never step down from TLS: the body and the headers (credentials) would go out in clear.
    if (from && from->scheme == "https" && to->scheme != "https") {
        complete(t, urlError(urlerror::kAppTransportSecurityRequiresSecureConnection));
        return true;
    }
    if (t.handlers.redirected) {
        auto redirected = t.handlers.redirected;
        deliver([redirected, host = to->host] { redirected(host); });
    }
    curl_multi_remove_handle(multi, t.easy.get());
    t.current = std::move(*next);
    if (!configure(t)) complete(t, urlError(urlerror::kBadURL));
    return true;
}

void HttpTask::Control::onDone(Transfer& t, CURLcode code) {
    if (t.continuationRefused)
        return complete(t, Error(kResponseDecodingErrorDomain, urlerror::kBadServerResponse,
                                 std::make_shared<const Value>(Value::dictionary(
                                     {{"statusCode", Value(static_cast<std::int64_t>(t.response.status))}}))));
    if (t.tooLarge)
        return complete(t, Error(kUrlErrorDomain, urlerror::kDataLengthExceedsMaximum,
                                 std::make_shared<const Value>(Value::dictionary(
                                     {{"maxBodyBytes", Value(static_cast<std::int64_t>(t.current.maxBodyBytes))}}))));
    if (code == CURLE_WRITE_ERROR && t.response.truncated) code = CURLE_OK;
    if (code != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(t.easy.get(), CURLINFO_OS_ERRNO, &osErrno);
        Error error = urlErrorFromCurl(code, osErrno, t.tls.verdict);
        // A refused certificate names the key it showed: the user decides about that one.
        // Only the asked server's own key: one of a host it redirected to is not its to accept.
        if (t.tls.verdict != CertificateVerdict::NotChecked && !t.tls.seenKeySha256.empty() &&
            urlOrigin(t.current.url) == urlOrigin(t.original.url))
            error.userInfo = std::make_shared<const Value>(
                Value::dictionary({{kServerKeySha256ErrorKey, Value(t.tls.seenKeySha256)}}));
        return complete(t, std::move(error));
    }
    long status = 0;
    curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    t.response.status = static_cast<int>(status);
    // An empty answer that replaces the whole file leaves it empty.
    if (t.file && t.current.continueFileAt >= 0 && status == 200 && t.response.receivedLength == 0)
        placeContinuation(t);
    if (isRedirectStatus(status)) {
        char* location = nullptr;
        curl_easy_getinfo(t.easy.get(), CURLINFO_REDIRECT_URL, &location);
        if (location != nullptr && followRedirect(t, location, static_cast<int>(status))) return;
    }
    const HttpRequest& r = t.current;
    if (status < r.acceptableStatusMin || status > r.acceptableStatusMax)
        return complete(t, Error(kResponseDecodingErrorDomain, urlerror::kBadServerResponse,
                                 std::make_shared<const Value>(Value::dictionary({{"statusCode", Value(static_cast<std::int64_t>(status))}}))));
    if (!r.acceptableContentTypes.empty()) {
        bool accepted = std::any_of(r.acceptableContentTypes.begin(), r.acceptableContentTypes.end(),
                                    [&](const std::string& type) { return lower(type) == t.response.mimeType; });
        if (!accepted)
            return complete(t, Error(kResponseDecodingErrorDomain, urlerror::kCannotDecodeContentData));
    }
    complete(t, std::nullopt);
}

void HttpTask::Control::complete(Transfer& t, std::optional<Error> error) {
    if (t.easy) {
        char* url = nullptr;
        if (curl_easy_getinfo(t.easy.get(), CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr)
            t.response.url = url;
        curl_multi_remove_handle(multi, t.easy.get());
        t.easy.reset();
    }
    if (t.response.url.empty()) t.response.url = t.current.url;
    t.response.serverKeySha256 = t.tls.seenKeySha256;
    if (t.file && std::fflush(t.file.get()) != 0 && !error) error = urlError(urlerror::kCannotWriteToFile);
    t.file.reset();
    t.task->state_.store(HttpTask::State::Completed);
    HttpResult result{std::move(error), std::move(t.response)};
    // Every handler goes to the delivery thread and dies there: what they hold (often the
    // client's own owner) must never be released on this thread.
    auto handlers = std::make_shared<HttpHandlers>(std::move(t.handlers));
    std::unique_ptr<Transfer> owned = std::move(transfers[t.id]);
    transfers.erase(t.id);
    active.fetch_sub(1);
    deliver([handlers, result = std::move(result)]() mutable {
        auto completion = std::move(handlers->completion);
        handlers.reset();
        if (completion) completion(std::move(result));
    });
}

void HttpTask::Control::cancel(uint64_t id) {
    if (Transfer* t = find(id)) complete(*t, urlError(urlerror::kCancelled));
}

void HttpTask::Control::setPaused(uint64_t id, bool paused) {
    Transfer* t = find(id);
    if (t == nullptr || !t->easy || t->paused == paused) return;
    t->paused = paused;
    t->lastActivity = Clock::now();
    curl_easy_pause(t->easy.get(), paused ? CURLPAUSE_ALL : CURLPAUSE_CONT);
}

void HttpTask::Control::checkIdle() {
    auto now = Clock::now();
    std::vector<Transfer*> expired;
    for (auto& [id, t] : transfers) {
        // A suspended request still has to end by its deadline: the caller's bound is on time.
        if (t->deadline && now >= *t->deadline) {
            expired.push_back(t.get());
            continue;
        }
        if (t->paused) continue;
        auto limit = std::chrono::duration<double>(t->current.timeoutSeconds);
        if (now - t->lastActivity > limit) expired.push_back(t.get());
    }
    for (Transfer* t : expired) complete(*t, urlError(urlerror::kTimedOut));
}

void HttpTask::Control::run() {
    for (;;) {
        std::vector<std::function<void()>> batch;
        bool stop;
        {
            std::lock_guard<std::mutex> lock(mutex);
            batch.swap(commands);
            stop = stopping;
        }
        for (auto& command : batch) command();
        if (stop) break;

        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
            CURLcode code = message->data.result;
            if (t != nullptr) onDone(*t, code);
        }
        checkIdle();
        // Wake at least every 50 ms while requests run, so that idle time-outs and deadlines
        // are timely.
        curl_multi_poll(multi, nullptr, 0, transfers.empty() ? 10000 : 50, nullptr);
    }
    while (!transfers.empty()) complete(*transfers.begin()->second, urlError(urlerror::kCancelled));
}

void HttpClient::deliver(std::function<void()> work) const { control_->deliver(std::move(work)); }

HttpClient::HttpClient(Deliver deliver) : control_(std::make_shared<HttpTask::Control>(std::move(deliver))) {
    control_->thread = std::thread([c = control_] {
        ::pthread_setname_np(::pthread_self(), "http-client");  // for top -H and /proc
        c->run();
    });
    registerLiveHttpClient(control_);
}

HttpClient::HttpClient() : HttpClient(mainRunLoop()) {}

HttpClient::~HttpClient() { control_->shutdown(); }

Deliver HttpClient::mainRunLoop() {
    return [](std::function<void()> work) { platform::RunLoop::main().post(std::move(work)); };
}

std::shared_ptr<HttpClient> HttpClient::shared() {
    static std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>();
    return client;
}

void HttpClient::cancelAll() {
    control_->post([c = control_.get()] {
        while (!c->transfers.empty()) c->complete(*c->transfers.begin()->second, urlError(urlerror::kCancelled));
    });
}

size_t HttpClient::activeCount() const { return control_->active.load(); }

std::shared_ptr<HttpTask> HttpClient::start(HttpRequest request, HttpHandlers handlers) {
    uint64_t id = control_->nextId.fetch_add(1);
    auto task = std::make_shared<HttpTask>(id, control_);
    auto t = std::make_unique<Transfer>();
    t->id = id;
    t->task = task;
    t->original = request;
    t->current = std::move(request);
    t->handlers = std::move(handlers);
    t->control = control_.get();
    control_->active.fetch_add(1);
    auto shared = std::make_shared<std::unique_ptr<Transfer>>(std::move(t));
    bool posted = control_->post([c = control_.get(), shared] { c->begin(std::move(*shared)); });
    if (!posted) {
        // Shutting down: end it as cancelled, like every request the client drops.
        control_->active.fetch_sub(1);
        task->state_.store(HttpTask::State::Completed);
        auto& transfer = **shared;
        if (transfer.handlers.completion) {
            HttpResult result{urlError(urlerror::kCancelled), HttpResponse()};
            result.response.url = transfer.current.url;
            control_->deliver([completion = std::move(transfer.handlers.completion),
                               result = std::move(result)]() mutable { completion(std::move(result)); });
        }
    }
    return task;
}

}  // namespace platform::net
