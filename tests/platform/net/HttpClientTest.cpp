#include "HttpTestFixture.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/net/UrlError.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace platform::net;
using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::FakeRequest;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return s;
}

// Polls a condition another thread makes true (not a timer: the server's own progress).
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

std::string tempPath(const std::string& name) {
    return (std::filesystem::path(std::getenv("TONARIC_HOME")) / name).string();
}

}  // namespace

TEST_F(HttpFixture, GetHeadAndFormPostReachTheServerAsBuilt) {
    FakeHttpServer server;
    server.setHandler([](const FakeRequest& r) {
        if (r.path == "/json") return FakeReply::json("{\"a\":1}");
        return FakeReply::text(200, "echo:" + r.method + ":" + r.body);
    });

    HttpRequest g = get(server.baseUrl() + "json?x=1");
    g.setHeader("Authorization", basicAuthorization("user", "pa:ss"));
    HttpResult r = fetch(g);
    ASSERT_TRUE(r.ok()) << r.error->description();
    EXPECT_EQ(r.response.status, 200);
    EXPECT_EQ(r.response.body, "{\"a\":1}");
    EXPECT_EQ(r.response.mimeType, "application/json");
    EXPECT_EQ(r.response.expectedLength, 7);

    HttpRequest h = get(server.baseUrl() + "head");
    h.method = "HEAD";
    r = fetch(h);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.response.body, "");

    HttpRequest p = get(server.baseUrl() + "form");
    p.method = "POST";
    p.body = "a=b%20c&id=1&id=2";
    p.contentType = "application/x-www-form-urlencoded; charset=utf-8";
    r = fetch(p);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.response.body, "echo:POST:a=b%20c&id=1&id=2");

    auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].target, "/json?x=1");
    ASSERT_NE(log[0].header("Authorization"), nullptr);
    EXPECT_EQ(*log[0].header("Authorization"), "Basic dXNlcjpwYTpzcw==");
    EXPECT_EQ(log[1].method, "HEAD");
    EXPECT_EQ(log[2].paramValues("id"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(*log[2].param("a"), "b c");
    EXPECT_EQ(*log[2].header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
}

TEST_F(HttpFixture, UnacceptableStatusOrContentTypeIsADecodingErrorThatKeepsTheAnswer) {
    FakeHttpServer server;
    server.setHandler([](const FakeRequest& r) {
        if (r.path == "/401") return FakeReply::text(401, "who are you");
        if (r.path == "/html") return FakeReply::text(200, "<html/>", "text/html");
        return FakeReply::text(200, "{}", "text/javascript; charset=utf-8");
    });
    HttpResult r = fetch(get(server.baseUrl() + "401"));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->is(kResponseDecodingErrorDomain, urlerror::kBadServerResponse));
    EXPECT_EQ(r.response.status, 401);
    EXPECT_EQ(r.response.body, "who are you");
    EXPECT_EQ(r.error->description(), "ResponseDecodingErrorDomain -1011 (HTTP 401)");  // what logs show

    HttpRequest json = get(server.baseUrl() + "html");
    json.acceptableContentTypes = {"application/json", "text/json", "text/javascript"};
    r = fetch(json);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->is(kResponseDecodingErrorDomain, urlerror::kCannotDecodeContentData));

    json.url = server.baseUrl() + "js";
    EXPECT_TRUE(fetch(json).ok());
}

TEST_F(HttpFixture, ABodyLimitCutsALongAnswerAndKeepsItsOutcome) {
    FakeHttpServer server;
    const std::string big = pattern(300000);
    server.setHandler([&](const FakeRequest& r) {
        if (r.path == "/short") return FakeReply::text(200, "tiny");
        if (r.path == "/gone") return FakeReply::text(404, big);
        return FakeReply::text(200, big, "application/octet-stream");
    });
    struct Case {
        const char* path;
        size_t limit;
        bool ok;
        size_t kept;
        bool truncated;
    } cases[] = {
        {"big", 1000, true, 1000, true},
        {"big", 300000, true, 300000, false},  // exactly the limit: nothing was cut
        {"short", 1000, true, 4, false},
        {"gone", 1000, false, 1000, true},     // the status still decides
    };
    for (const auto& c : cases) {
        HttpRequest request = get(server.baseUrl() + c.path);
        request.keepBodyBytes = c.limit;
        HttpResult r = fetch(request);
        EXPECT_EQ(r.ok(), c.ok) << c.path << " " << c.limit;
        EXPECT_EQ(r.response.body.size(), c.kept) << c.path << " " << c.limit;
        EXPECT_EQ(r.response.truncated, c.truncated) << c.path << " " << c.limit;
        if (c.kept > 4) {
            EXPECT_EQ(r.response.body, big.substr(0, c.kept)) << c.path;
        }
    }
}

// A large answer of announced length is kept in one buffer of its size: grown by doubling, it
// held its old and new buffers together at each step, up to half as much again as its size.
TEST_F(HttpFixture, AnAnswerOfAnnouncedLengthIsKeptInOneBufferOfItsSize) {
    FakeHttpServer server;
    const std::string big = pattern(3000000);
    server.setHandler([&](const FakeRequest&) { return FakeReply::text(200, big, "application/octet-stream"); });
    HttpRequest request = get(server.baseUrl() + "big");
    request.maxBodyBytes = 64 * 1024 * 1024;
    HttpResult r = fetch(request);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.response.body, big);
    EXPECT_LT(r.response.body.capacity(), big.size() + big.size() / 20);
}

TEST_F(HttpFixture, TransportFailuresMapToUrlErrors) {
    FakeHttpServer server;
    server.setHandler([](const FakeRequest& r) {
        FakeReply reply = FakeReply::text(200, std::string(1000, 'x'));
        if (r.path == "/slow") reply.delay = std::chrono::seconds(30);
        if (r.path == "/drop") reply.drop = true;
        if (r.path == "/cut") reply.dropAfterBodyBytes = 10;
        return reply;
    });
    HttpRequest slow = get(server.baseUrl() + "slow");
    slow.timeoutSeconds = 0.2;
    HttpResult r = fetch(slow);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->is(kUrlErrorDomain, urlerror::kTimedOut)) << r.error->description();

    r = fetch(get(server.baseUrl() + "drop"));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->is(kUrlErrorDomain, urlerror::kNetworkConnectionLost)) << r.error->description();

    r = fetch(get(server.baseUrl() + "cut"));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->is(kUrlErrorDomain, urlerror::kNetworkConnectionLost)) << r.error->description();

    // A port nobody listens on: bind one, learn it, close it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    r = fetch(get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/"));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->is(kUrlErrorDomain, urlerror::kCannotConnectToHost)) << r.error->description();

    r = fetch(get("ftp://127.0.0.1/file"));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->is(kUrlErrorDomain, urlerror::kUnsupportedURL)) << r.error->description();
}

// A server that sends a byte every 40 ms never trips a 0.6 s idle time-out (wide, so that a
// loaded machine's late byte does not trip it either); only the total time-out ends it, across
// a redirect and while suspended as well.
TEST_F(HttpFixture, TotalTimeOutEndsARequestThatTricklesBytesAlsoAcrossARedirectAndWhileSuspended) {
    FakeHttpServer server;
    server.setHandler([&](const FakeRequest& r) {
        if (r.path == "/hop") {
            FakeReply reply = FakeReply::redirect(307, server.baseUrl() + "trickle");
            reply.delay = std::chrono::milliseconds(200);
            return reply;
        }
        FakeReply reply = FakeReply::text(200, std::string(60, 'x'));
        reply.trickle = std::chrono::milliseconds(40);
        return reply;
    });
    struct Case {
        const char* path;
        double total;
        bool suspend;
        bool ok;
    };
    for (const Case& c : {Case{"trickle", 0, false, true}, Case{"trickle", 1.0, false, false},
                          Case{"hop", 0.9, false, false}, Case{"trickle", 1.0, true, false}}) {
        HttpRequest request = get(server.baseUrl() + c.path);
        request.timeoutSeconds = 0.6;
        request.totalTimeoutSeconds = c.total;
        const auto start = std::chrono::steady_clock::now();
        std::optional<HttpResult> result;
        auto task = client->start(request, {[&](HttpResult r) { result = std::move(r); }});
        if (c.suspend) task->suspend();
        ASSERT_TRUE(queue.runUntil([&] { return result.has_value(); })) << c.path;
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(result->ok(), c.ok) << c.path << " " << c.total;
        if (c.ok) {
            EXPECT_EQ(result->response.body.size(), 60u);  // 2.4 s of bytes, never 0.6 s apart
            continue;
        }
        EXPECT_TRUE(result->error->is(kUrlErrorDomain, urlerror::kTimedOut)) << result->error->description();
        EXPECT_GE(took, c.total - 0.05) << c.path;
        EXPECT_LT(took, c.total + 1.0) << c.path;  // before the 2.4 s the body takes
        EXPECT_LT(result->response.receivedLength, 40) << c.path;
    }
}

TEST_F(HttpFixture, CancelEndsWithTheCancelledErrorAlsoBeforeItStarted) {
    FakeHttpServer server;
    server.setHandler([](const FakeRequest&) {
        FakeReply reply = FakeReply::text(200, "late");
        reply.delay = std::chrono::seconds(30);
        return reply;
    });
    std::optional<HttpResult> first, second;
    auto a = client->start(get(server.baseUrl() + "a"), {[&](HttpResult r) { first = std::move(r); }});
    a->cancel();  // most likely before the I/O thread has even seen it
    ASSERT_TRUE(queue.runUntil([&] { return first.has_value(); }));
    ASSERT_FALSE(first->ok());
    EXPECT_TRUE(isCancelled(*first->error));
    EXPECT_EQ(a->state(), HttpTask::State::Completed);

    auto b = client->start(get(server.baseUrl() + "b"), {[&](HttpResult r) { second = std::move(r); }});
    ASSERT_TRUE(waitFor([&] {
        for (const auto& r : server.requests())
            if (r.path == "/b") return true;
        return false;
    }));
    b->cancel();
    ASSERT_TRUE(queue.runUntil([&] { return second.has_value(); }));
    EXPECT_TRUE(isCancelled(*second->error));
    EXPECT_EQ(client->activeCount(), 0u);
}

TEST_F(HttpFixture, DestroyingTheClientCancelsWhatRuns) {
    FakeHttpServer server;
    server.setHandler([](const FakeRequest&) {
        FakeReply reply = FakeReply::text(200, "late");
        reply.delay = std::chrono::seconds(30);
        return reply;
    });
    std::optional<HttpResult> result;
    client->start(get(server.baseUrl()), {[&](HttpResult r) { result = std::move(r); }});
    client.reset();
    queue.drain();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(isCancelled(*result->error));
}

TEST_F(HttpFixture, DownloadToFileReportsProgressAndHonoursRanges) {
    const std::string data = pattern(3 * 1024 * 1024 + 17);
    FakeHttpServer server;
    server.setHandler([&](const FakeRequest& r) { return FakeReply::ranged(r, data, "audio/mpeg"); });

    HttpRequest whole = get(server.baseUrl() + "rest/stream.view?id=1");
    whole.downloadPath = tempPath("whole.mp3");
    int64_t sum = 0, lastTotal = 0, expected = 0;
    int steps = 0;
    HttpHandlers h;
    h.progress = [&](int64_t step, int64_t total, int64_t exp) {
        sum += step;
        EXPECT_GT(total, lastTotal);
        lastTotal = total;
        expected = exp;
        ++steps;
    };
    HttpResult r = fetch(whole, h);
    ASSERT_TRUE(r.ok()) << r.error->description();
    EXPECT_EQ(r.response.body, "");
    EXPECT_EQ(readFile(*whole.downloadPath), data);
    EXPECT_EQ(sum, static_cast<int64_t>(data.size()));
    EXPECT_EQ(expected, static_cast<int64_t>(data.size()));
    EXPECT_GT(steps, 1);

    // Resume: the first part is on disk, the rest is asked for with a range and appended.
    std::string part = tempPath("part.mp3");
    std::ofstream(part, std::ios::binary) << data.substr(0, 1000);
    HttpRequest rest = get(server.baseUrl() + "rest/stream.view?id=1");
    rest.downloadPath = part;
    rest.appendToFile = true;
    rest.setHeader("Range", "bytes=1000-");
    r = fetch(rest);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.response.status, 206);
    EXPECT_EQ(readFile(part), data);

    HttpRequest past = rest;
    past.setHeader("Range", "bytes=" + std::to_string(data.size()) + "-");
    r = fetch(past);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.response.status, 416);

    HttpRequest nowhere = whole;
    nowhere.downloadPath = tempPath("missing-folder/x.mp3");
    r = fetch(nowhere);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->is(kUrlErrorDomain, urlerror::kCannotCreateFile));
}

TEST_F(HttpFixture, SuspendedDownloadResumesAndCompletesIntact) {
    const std::string data = pattern(8 * 1024 * 1024);
    FakeHttpServer server;
    server.setHandler([&](const FakeRequest& r) { return FakeReply::ranged(r, data, "audio/flac"); });
    HttpRequest req = get(server.baseUrl() + "big");
    req.downloadPath = tempPath("big.flac");
    std::optional<HttpResult> result;
    std::shared_ptr<HttpTask> task;
    bool suspendedOnce = false, resumed = false;
    int64_t atSuspend = 0, afterSuspend = 0;
    HttpHandlers h;
    h.completion = [&](HttpResult r) { result = std::move(r); };
    h.progress = [&](int64_t, int64_t total, int64_t) {
        if (!suspendedOnce) {
            suspendedOnce = true;
            task->suspend();
            EXPECT_EQ(task->state(), HttpTask::State::Suspended);
            atSuspend = total;
        } else {
            afterSuspend = total;
        }
    };
    task = client->start(req, h);
    ASSERT_TRUE(queue.runUntil([&] { return suspendedOnce; }));
    queue.drain();
    // Whatever was already on its way may still arrive; then the transfer stands still.
    resumed = true;
    task->resume();
    ASSERT_TRUE(queue.runUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->ok()) << result->error->description();
    EXPECT_TRUE(resumed);
    EXPECT_GT(afterSuspend, atSuspend);
    EXPECT_EQ(readFile(*req.downloadPath), data);
}

TEST_F(HttpFixture, RedirectsAreFollowedAndReportedButNeverDownToPlainHttp) {
    FakeHttpServer target;
    target.setHandler([](const FakeRequest& r) { return FakeReply::text(200, "at target " + r.method + " " + r.body); });
    FakeHttpServer origin;
    origin.setHandler([&](const FakeRequest& r) {
        if (r.path == "/303") return FakeReply::redirect(303, target.baseUrlWithHost("localhost") + "x?q=1");
        if (r.path == "/307") return FakeReply::redirect(307, target.baseUrl() + "y");
        if (r.path == "/loop") return FakeReply::redirect(302, "/loop");
        return FakeReply::text(404, "");
    });
    std::vector<std::string> hosts;
    HttpHandlers h;
    h.redirected = [&](const std::string& host) { hosts.push_back(host); };
    // Only the answer that carries the caller's body shows its head, before its first bytes.
    std::vector<std::string> events;
    h.head = [&](const HttpResponse& head) {
        events.push_back("head " + std::to_string(head.status) + " " + head.mimeType + " " + head.body);
    };
    h.progress = [&](int64_t, int64_t, int64_t) {
        if (events.empty() || events.back() != "progress") events.push_back("progress");
    };

    HttpRequest post = get(origin.baseUrl() + "303");
    post.method = "POST";
    post.body = "a=1";
    post.contentType = "application/x-www-form-urlencoded";
    HttpResult r = fetch(post, h);
    ASSERT_TRUE(r.ok()) << r.error->description();
    EXPECT_EQ(r.response.body, "at target GET ");
    EXPECT_EQ(r.response.url, target.baseUrlWithHost("localhost") + "x?q=1");
    EXPECT_EQ(hosts, std::vector<std::string>{"localhost"});
    EXPECT_EQ(events, (std::vector<std::string>{"head 200 text/plain ", "progress"}));

    post.url = origin.baseUrl() + "307";
    r = fetch(post, h);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.response.body, "at target POST a=1");

    HttpRequest loop = get(origin.baseUrl() + "loop");
    loop.maxRedirects = 3;
    r = fetch(loop);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->is(kUrlErrorDomain, urlerror::kHTTPTooManyRedirects));

    // A hook may decline: the redirect answer itself comes back, as an unacceptable status.
    HttpHandlers declining;
    declining.redirectHook = [](const RedirectInfo&) { return std::optional<HttpRequest>(); };
    r = fetch(get(origin.baseUrl() + "307"), declining);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.response.status, 307);
}

// Another port is another origin: the password of one server is not handed to the next.
TEST_F(HttpFixture, CredentialsStayWithTheirOriginAcrossRedirects) {
    FakeHttpServer other;
    other.setHandler([](const FakeRequest& r) {
        return FakeReply::text(200, std::string("other ") + (r.header("Authorization") ? "auth" : "none") + " " + r.body);
    });
    FakeHttpServer origin;
    origin.setHandler([&](const FakeRequest& r) {
        if (r.path == "/away") return FakeReply::redirect(307, other.baseUrl() + "x");
        if (r.path == "/here") return FakeReply::redirect(307, origin.baseUrl() + "same");
        return FakeReply::text(200, std::string("same ") + (r.header("Authorization") ? "auth" : "none") + " " + r.body);
    });
    struct Case {
        const char* path;
        bool keepsToItsOrigin;
        const char* body;  // "" when refused
    } cases[] = {
        {"away", false, "other none u=me&p=secret"},  // the header goes, the caller's body is its own
        {"here", false, "same auth u=me&p=secret"},
        {"here", true, "same auth u=me&p=secret"},
        {"away", true, ""},
    };
    for (const Case& c : cases) {
        HttpRequest post = get(origin.baseUrl() + c.path);
        post.method = "POST";
        post.body = "u=me&p=secret";
        post.keepsToItsOrigin = c.keepsToItsOrigin;
        post.setHeader("Authorization", basicAuthorization("me", "secret"));
        const size_t before = other.requestCount();
        HttpResult r = fetch(post);
        if (*c.body) {
            ASSERT_TRUE(r.ok()) << c.path << " " << r.error->description();
            EXPECT_EQ(r.response.body, c.body);
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_TRUE(r.error->is(kUrlErrorDomain, urlerror::kRedirectToAnotherOrigin)) << r.error->description();
        ASSERT_TRUE(r.error->userInfo);
        EXPECT_EQ((*r.error->userInfo)["redirectedTo"].string(), "127.0.0.1");
        EXPECT_EQ(other.requestCount(), before);  // nothing was sent there
    }
}

TEST(UrlErrorTable, CurlFailuresMapToTheCodesConnectivityExpects) {
    struct Case {
        int curl;
        long osErrno;
        CertificateVerdict verdict;
        long long code;
    } cases[] = {
        {7, ECONNREFUSED, CertificateVerdict::NotChecked, urlerror::kCannotConnectToHost},
        {7, ENETUNREACH, CertificateVerdict::NotChecked, urlerror::kNotConnectedToInternet},
        {7, EHOSTUNREACH, CertificateVerdict::NotChecked, urlerror::kCannotConnectToHost},  // no route to the host
        {28, 0, CertificateVerdict::NotChecked, urlerror::kTimedOut},
        {6, 0, CertificateVerdict::NotChecked, urlerror::kCannotFindHost},
        {52, 0, CertificateVerdict::NotChecked, urlerror::kNetworkConnectionLost},
        {60, 0, CertificateVerdict::UnknownRoot, urlerror::kServerCertificateHasUnknownRoot},
        {60, 0, CertificateVerdict::NotChecked, urlerror::kServerCertificateUntrusted},
        {60, 0, CertificateVerdict::BadDate, urlerror::kServerCertificateHasBadDate},
        {35, 0, CertificateVerdict::PinMismatch, urlerror::kUserCancelledAuthentication},
        {35, 0, CertificateVerdict::NotChecked, urlerror::kSecureConnectionFailed},
        {42, 0, CertificateVerdict::NotChecked, urlerror::kCancelled},
        {23, 0, CertificateVerdict::NotChecked, urlerror::kCannotWriteToFile},
        {47, 0, CertificateVerdict::NotChecked, urlerror::kHTTPTooManyRedirects},
    };
    for (const Case& c : cases) {
        platform::Error e = urlErrorFromCurl(c.curl, c.osErrno, c.verdict);
        EXPECT_EQ(e.domain, kUrlErrorDomain);
        EXPECT_EQ(e.code, c.code) << "curl code " << c.curl;
    }
}

TEST(HttpClientMainLoop, HandlersRunOnTheMainRunLoop) {
    FakeHttpServer server;
    server.setHandler([](const FakeRequest&) { return FakeReply::text(200, std::string(200000, 'z')); });
    HttpClient client;
    HttpRequest r;
    r.url = server.baseUrl();
    std::optional<HttpResult> result;
    bool progressOnMain = true;
    HttpHandlers h;
    h.progress = [&](int64_t, int64_t, int64_t) { progressOnMain = progressOnMain && platform::RunLoop::isMainThread(); };
    h.completion = [&](HttpResult res) {
        EXPECT_TRUE(platform::RunLoop::isMainThread());
        result = std::move(res);
    };
    client.start(r, h);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->ok());
    EXPECT_EQ(result->response.body.size(), 200000u);
    EXPECT_TRUE(progressOnMain);
}

#if !defined(__SANITIZE_THREAD__)
// A child process starts a TLS request to a listener that never answers and exits while it
// waits. With `handlerOwnsClient`, the request's handler holds the only owner of the client,
// so the client is destroyed on its own I/O thread while the exit is ending that thread.
// Returns whether the child ended by itself, its status and what its handler reported.
// Set in the forked child only. The child inherits the leak checker's record of the parent's
// threads, which do not exist in it: the blocks those threads hold (their thread-local state)
// would be reported as leaks at the child's exit, so the check is off there.
bool g_inForkedExitChild = false;
struct ExitOutcome {
    bool ended = false;
    int status = 0;
    std::string heard;
};
ExitOutcome exitWhileATransferWaits(bool handlerOwnsClient) {
    ExitOutcome out;
    // A listener that never answers: the client's handshake waits on it.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) return out;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return out;
    const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    int report[2];
    if (::pipe(report) != 0) return out;

    const pid_t child = ::fork();
    if (child < 0) return out;
    if (child == 0) {
        g_inForkedExitChild = true;
        ::close(report[0]);
        static std::shared_ptr<HttpClient>* outliving = nullptr;  // never destroyed
        // Handlers run on the I/O thread, so the report is written before the process is gone.
        outliving = new std::shared_ptr<HttpClient>(
            std::make_shared<HttpClient>([](std::function<void()> work) { work(); }));
        const int fd = report[1];
        HttpRequest request;
        request.url = url;
        std::shared_ptr<HttpClient> owner = handlerOwnsClient ? *outliving : nullptr;
        (*outliving)->start(request, {[fd, owner = std::move(owner)](HttpResult result) {
            const std::string word =
                result.error && result.error->is(kUrlErrorDomain, urlerror::kCancelled) ? "cancelled" : "ended otherwise";
            (void)!::write(fd, word.data(), word.size());
            // The exit has taken its turn to end the I/O thread by the time the handler lets
            // the client go (it ends the thread right after asking the transfers to end).
            if (owner) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }});
        if (handlerOwnsClient) outliving->reset();
        std::exit(0);
    }
    ::close(report[1]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd p{report[0], POLLIN, 0};
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
        char buffer[64];
        const ssize_t n = ::read(report[0], buffer, sizeof buffer);
        if (n <= 0) break;  // the child has gone
        out.heard.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    pid_t waited = 0;
    // The child's report comes before its exit completes: give the exit a few seconds of its own.
    const auto exitEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((waited = ::waitpid(child, &out.status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < exitEnd) {
        pollfd none{-1, 0, 0};
        (void)::poll(&none, 0, 20);
    }
    if (waited == 0) ::kill(child, SIGKILL), (void)::waitpid(child, &out.status, 0);
    ::close(listener);
    out.ended = waited == child;
    return out;
}

#if defined(__SANITIZE_ADDRESS__)
// Asked by the leak checker when the process exits.
extern "C" int __lsan_is_turned_off() { return g_inForkedExitChild ? 1 : 0; }
#endif
#endif

// The application's clients live until the process ends. When it exits, their transfers end
// (as cancelled) before the TLS library takes its state down, instead of an I/O thread still
// talking TLS meanwhile. A client whose last owner is a handler of its own transfer goes away
// on its I/O thread while the exit ends that thread; the exit still completes.
TEST(HttpClientAtExit, AnExitingProcessEndsTheTransfersOfClientsThatOutliveIt) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer does not follow threads started after a fork";
#else
    for (const bool handlerOwnsClient : {false, true}) {
        SCOPED_TRACE(handlerOwnsClient ? "the handler holds the last owner" : "the client outlives the process");
        const ExitOutcome out = exitWhileATransferWaits(handlerOwnsClient);
        EXPECT_TRUE(out.ended) << "the exiting process did not end";
        EXPECT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0) << "status " << out.status;
        EXPECT_EQ(out.heard, "cancelled") << "the transfer was not ended before the process exited";
    }
#endif
}
