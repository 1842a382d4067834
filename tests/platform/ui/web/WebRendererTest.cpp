// The browser renderer over real HTTP on 127.0.0.1: who gets in, what the page receives, and
// what the page's input does to the kit. The clients run on their own threads while the
// test's thread turns the main run loop, as the program's would.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/web/WebRenderer.h"

using namespace platform;
using namespace platform::ui;
using namespace platform::ui::web;

namespace {

struct WebAnswer {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::string error;  // the client's own failure
};

int connectToLoopbackPort(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one answer with a Content-Length body (none for the answer to a HEAD).
WebAnswer readWebAnswer(int fd, std::string& pending, bool headOnly = false) {
    WebAnswer a;
    char buffer[8192];
    auto fill = [&]() {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        pending.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    std::size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos)
        if (!fill()) {
            a.error = "the connection ended before the head";
            return a;
        }
    std::istringstream head(pending.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    a.status = std::atoi(line.substr(9, 3).c_str());
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A header sent twice counts as both, joined as a browser joins them.
        auto& value = a.headers[name];
        value += (value.empty() ? "" : ", ") + line.substr(colon + 2);
    }
    std::size_t length = std::stoul(a.headers.count("content-length") ? a.headers["content-length"] : "0");
    if (headOnly) length = 0;
    while (pending.size() < headEnd + 4 + length)
        if (!fill()) {
            a.error = "the connection ended in the body";
            return a;
        }
    a.body = pending.substr(headEnd + 4, length);
    pending.erase(0, headEnd + 4 + length);
    return a;
}

// Sends raw request bytes from another thread and turns the main loop until the answer is in.
// For a HEAD, whatever else the server sends before it closes lands in the body.
WebAnswer webRoundTrip(std::uint16_t port, const std::string& request) {
    const bool headOnly = request.rfind("HEAD ", 0) == 0;
    WebAnswer answer;
    std::atomic<bool> done{false};
    std::thread client([&] {
        int fd = connectToLoopbackPort(port);
        if (fd < 0) {
            answer.error = "cannot connect";
        } else {
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            std::string pending;
            answer = readWebAnswer(fd, pending, headOnly);
            if (headOnly) {
                char buffer[4096];
                for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) pending.append(buffer, static_cast<std::size_t>(n));
                answer.body = pending;
            }
            ::close(fd);
        }
        done = true;
        RunLoop::main().wake();
    });
    RunLoop::main().runUntil([&] { return done.load(); }, std::chrono::seconds(60));
    client.join();
    return answer;
}

// A renderer over a kit window, with the page's own credentials at hand.
struct WebFixture {
    // The page's device panel changes the process's device settings; a case leaves them as it
    // found them, so the next case in the same process starts from the same device.
    struct DeviceSettings {
        double brightness = Screen::main().brightness();
        std::string textSize = Application::shared().preferredContentSizeCategory();
        bool voiceOver = Accessibility::isVoiceOverRunning();
    } device;
    KitHarness kit;
    std::unique_ptr<WebRenderer> renderer;
    std::string host, origin, cookie;

    WebFixture() {
        std::string problem;
        renderer = WebRenderer::start({}, &problem);
        EXPECT_TRUE(renderer) << problem;
        host = "127.0.0.1:" + std::to_string(renderer->port());
        origin = "http://" + host;
        cookie = renderer->keys().cookieName() + "=" + renderer->keys().session;
    }
    ~WebFixture() {
        Screen::main().setBrightness(device.brightness);
        Application::shared().setPreferredContentSizeCategory(device.textSize);
        Accessibility::setVoiceOverRunning(device.voiceOver);
    }

    WebAnswer get(const std::string& target, const std::string& extra = "") {
        return webRoundTrip(renderer->port(), "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + cookie +
                                                  "\r\n" + extra + "\r\n");
    }
    WebAnswer post(const std::string& target, const std::string& body, const std::string& originHeader) {
        std::string request = "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + cookie +
                              "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        if (!originHeader.empty()) request += "Origin: " + originHeader + "\r\n";
        return webRoundTrip(renderer->port(), request + "\r\n" + body);
    }
    Value input(const std::string& json) {
        auto a = post("/input", json, origin);
        EXPECT_EQ(a.status, 200) << a.body << a.error;
        return parseJson(a.body);
    }
};

// Every label text of the views a frame carries, in its order (the tree's, depth first).
std::vector<std::string> frameTexts(const std::string& frameJson) {
    Value frame = parseJson(frameJson);
    std::vector<std::string> out;
    for (auto& view : frame["views"].arrayItems())
        for (auto& line : view["text"]["lines"].arrayItems()) out.push_back(line["text"].string());
    return out;
}

}  // namespace

TEST(WebRendererAccessTest, OnlyThePrintedAddressOpensThePageAndOnlyThePageDrivesIt) {
    WebFixture web;
    const auto& keys = web.renderer->keys();
    const std::string port = std::to_string(web.renderer->port());
    ASSERT_EQ(keys.token.size(), 32u);
    EXPECT_NE(keys.token, keys.session);
    EXPECT_EQ(web.renderer->address(), "http://127.0.0.1:" + port + "/?t=" + keys.token);

    // The token is traded for the cookie, once, on the way to the token-free address.
    auto trade = webRoundTrip(web.renderer->port(), "GET /?t=" + keys.token + " HTTP/1.1\r\nHost: " + web.host + "\r\n\r\n");
    EXPECT_EQ(trade.status, 303);
    EXPECT_EQ(trade.headers["location"], "/");
    EXPECT_EQ(trade.headers["set-cookie"],
              keys.cookieName() + "=" + keys.session + "; Path=/; HttpOnly; SameSite=Strict");

    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const std::string cookie = "Cookie: " + web.cookie + "\r\n";
    const std::string json = "Content-Type: application/json\r\nContent-Length: 15\r\n";
    const std::string typed = "{\"type\":\"nope\"}";
    const Case cases[] = {
        {"no cookie, no token", "GET / HTTP/1.1\r\nHost: " + web.host + "\r\n\r\n", 403},
        {"a wrong token", "GET /?t=" + std::string(32, '0') + " HTTP/1.1\r\nHost: " + web.host + "\r\n\r\n", 403},
        {"a wrong cookie", "GET /frame HTTP/1.1\r\nHost: " + web.host + "\r\nCookie: " + keys.cookieName() + "=" +
                               std::string(32, 'a') + "\r\n\r\n", 403},
        {"the cookie", "GET / HTTP/1.1\r\nHost: " + web.host + "\r\n" + cookie + "\r\n", 200},
        {"localhost", "GET / HTTP/1.1\r\nHost: localhost:" + port + "\r\n" + cookie + "\r\n", 200},
        {"a foreign host name (DNS rebinding)", "GET / HTTP/1.1\r\nHost: attacker.example:" + port + "\r\n" + cookie + "\r\n", 403},
        {"another port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n" + cookie + "\r\n", 403},
        {"no Host", "GET / HTTP/1.0\r\n" + cookie + "\r\n", 403},
        {"a token for the right cookie", "GET /frame?t=x HTTP/1.1\r\nHost: " + web.host + "\r\n" + cookie + "\r\n", 403},
        {"a POST from our origin", "POST /input HTTP/1.1\r\nHost: " + web.host + "\r\n" + cookie + json +
                                       "Origin: " + web.origin + "\r\n\r\n" + typed, 200},
        {"a POST from another origin", "POST /input HTTP/1.1\r\nHost: " + web.host + "\r\n" + cookie + json +
                                           "Origin: http://attacker.example\r\n\r\n" + typed, 403},
        {"a POST without an origin", "POST /input HTTP/1.1\r\nHost: " + web.host + "\r\n" + cookie + json + "\r\n" + typed, 403},
        {"a GET of the input", "GET /input HTTP/1.1\r\nHost: " + web.host + "\r\n" + cookie + "\r\n", 405},
        {"nothing there", "GET /etc/passwd HTTP/1.1\r\nHost: " + web.host + "\r\n" + cookie + "\r\n", 404},
        {"an image path out of its folder", "GET /img/..%2f..%2fpasswd.png HTTP/1.1\r\nHost: " + web.host + "\r\n" + cookie + "\r\n", 404},
    };
    for (const auto& c : cases) {
        auto a = webRoundTrip(web.renderer->port(), c.request);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body << a.error;
        if (a.status == 403) {
            EXPECT_EQ(a.body.rfind("forbidden: ", 0), 0u) << c.what;
        }
        // Every answer carries the policy; none opens itself to other origins.
        EXPECT_NE(a.headers["content-security-policy"].find("script-src 'self'"), std::string::npos) << c.what;
        EXPECT_EQ(a.headers.count("access-control-allow-origin"), 0u) << c.what;
    }
}

TEST(WebRendererAccessTest, ThePortListensOnTheLoopbackAddressOnly) {
    WebFixture web;
    // The kernel's table of TCP sockets: the listening one (state 0A) for our port is bound to
    // 127.0.0.1 (0100007F in the table's byte order), not to every address.
    std::ifstream table("/proc/net/tcp");
    ASSERT_TRUE(table) << "no /proc/net/tcp";
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, "%04X", web.renderer->port());
    std::string line, listenedOn;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 4) == portHex) listenedOn = local;
    }
    EXPECT_EQ(listenedOn, std::string("0100007F:") + portHex);
}

TEST(WebRendererServerTest, MalformedAndOversizedRequestsAreRefusedWithTheirCause) {
    WebFixture web;
    struct Case {
        const char* what;
        std::string request;
        int status;
        const char* cause;
    };
    const Case cases[] = {
        {"no request line", "HELLO\r\n\r\n", 400, "malformed request line"},
        {"an absolute target", "GET http://x/ HTTP/1.1\r\nHost: " + web.host + "\r\n\r\n", 400, "path"},
        {"two Host headers", "GET / HTTP/1.1\r\nHost: " + web.host + "\r\nHost: attacker.example\r\n\r\n", 400, "repeated host"},
        {"a chunked body", "POST /input HTTP/1.1\r\nHost: " + web.host + "\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501,
         "Content-Length"},
        {"a huge body", "POST /input HTTP/1.1\r\nHost: " + web.host + "\r\nContent-Length: 999999999\r\n\r\n", 413, "too large"},
        {"a huge head", "GET / HTTP/1.1\r\nHost: " + web.host + "\r\nX: " + std::string(20000, 'x') + "\r\n\r\n", 431, "too large"},
    };
    for (const auto& c : cases) {
        auto a = webRoundTrip(web.renderer->port(), c.request);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.error;
        EXPECT_NE(a.body.find(c.cause), std::string::npos) << c.what << ": " << a.body;
    }
    // The server still answers afterwards.
    EXPECT_EQ(web.get("/").status, 200);
}

// Connections that never finish a request cannot lock the page out (any local user can open
// them): a new one takes the place of the oldest silent one, and one that began a request head
// is closed once the time for a head is up.
TEST(WebRendererServerTest, SilentConnectionsMakeRoomForThePageAndAreClosedWhenTheirTimeIsUp) {
    WebFixture web;
    std::vector<int> silent;
    const auto opened = std::chrono::steady_clock::now();
    const std::string begun = "GET / HTTP/1.1\r\n";
    for (std::size_t i = 0; i < LoopbackHttpServer::kMaxConnections; ++i) {
        const int fd = connectToLoopbackPort(web.renderer->port());
        ASSERT_GE(fd, 0);
        ::send(fd, begun.data(), begun.size(), MSG_NOSIGNAL);
        silent.push_back(fd);
    }
    // The server has taken them all once a request past them is served; until then a new
    // connection may still be in the listen queue.
    const auto page = web.get("/");
    EXPECT_EQ(page.status, 200) << page.error;
    // Closed: an end of stream, or a reset when the server closed it before it had read the
    // begun head (the system then resets the connection rather than ending it).
    auto closed = [](int fd) {
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    };
    EXPECT_TRUE(closed(silent.front())) << "the oldest silent connection was kept: " << std::strerror(errno);
    // The others go when their time is up (each wait is the server's, bounded by the socket's).
    for (std::size_t i = 1; i < silent.size(); ++i) EXPECT_TRUE(closed(silent[i])) << i << ": " << std::strerror(errno);
    EXPECT_GE(std::chrono::steady_clock::now() - opened, LoopbackHttpServer::kRequestHeadTime);
    EXPECT_LT(std::chrono::steady_clock::now() - opened, LoopbackHttpServer::kIdleConnectionTime)
        << "a begun request head had the time of an idle connection";
    for (const int fd : silent) ::close(fd);
    EXPECT_EQ(web.get("/").status, 200);
}

// A browser keeps its connection for the next request, may read a large answer (the 10 MB
// emoji font) for longer than the time for a request head and come back after a pause: the
// connection is still there for the request that follows. A request begun and left unfinished
// on it has only a head's time.
TEST(WebRendererServerTest, AKeptConnectionIsThereForTheNextRequestAfterASlowAnswerAndAPause) {
    WebFixture web;
    const std::string head = " HTTP/1.1\r\nHost: " + web.host + "\r\nCookie: " + web.cookie + "\r\n\r\n";
    WebAnswer font, next;
    bool unfinishedClosed = false;
    std::chrono::steady_clock::duration unfinishedWait{};
    std::atomic<bool> done{false};
    std::thread client([&] {
        const int fd = connectToLoopbackPort(web.renderer->port());
        if (fd < 0) {
            font.error = "cannot connect";
        } else {
            const std::string first = "GET /font/NotoColorEmoji.ttf" + head;
            ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
            // Slowly at first, past the time for a request head, with more of the answer than
            // the sockets hold still to come; then the rest at once.
            std::string pending;
            char buffer[4096];
            const auto start = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - start < LoopbackHttpServer::kRequestHeadTime + std::chrono::milliseconds(500)) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                pending.append(buffer, static_cast<std::size_t>(n));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            font = readWebAnswer(fd, pending);
            // A browser may come back to a kept connection after longer than a request head
            // may take.
            std::this_thread::sleep_for(LoopbackHttpServer::kRequestHeadTime + std::chrono::milliseconds(300));
            const std::string second = "GET /page.css" + head;
            ::send(fd, second.data(), second.size(), MSG_NOSIGNAL);
            next = readWebAnswer(fd, pending);
            // A request begun on it and left unfinished is cut off once a head's time is up.
            const std::string partial = "GET /page.css HTTP/1.1\r\n";
            ::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
            const auto begun = std::chrono::steady_clock::now();
            char byte;
            unfinishedClosed = ::recv(fd, &byte, 1, 0) == 0;
            unfinishedWait = std::chrono::steady_clock::now() - begun;
            ::close(fd);
        }
        done = true;
        RunLoop::main().wake();
    });
    RunLoop::main().runUntil([&] { return done.load(); }, std::chrono::seconds(60));
    client.join();
    ASSERT_EQ(font.status, 200) << font.error;
    EXPECT_GT(font.body.size(), 8u << 20) << "an answer larger than the sockets hold";
    EXPECT_EQ(next.status, 200) << next.error;
    EXPECT_TRUE(unfinishedClosed) << "an unfinished request head kept its connection";
    EXPECT_LT(unfinishedWait, LoopbackHttpServer::kIdleConnectionTime / 2) << "an unfinished head had the time of an idle kept connection";
}

// The server thread against the main loop: clients on four threads ask for the page, frames
// and input while every main-loop turn changes the tree; then the renderer stops under them.
// Every answer is whole and either served or "stopped"; nothing after the stop is served.
TEST(WebRendererServerTest, ClientsOnManyThreadsWhileTheTreeChangesAndTheRendererStops) {
    WebFixture web;
    auto label = std::make_shared<Label>();
    label->setFrame({20, 100, 300, 40});
    web.kit.root()->view()->addSubview(label);
    const std::uint16_t port = web.renderer->port();
    const std::string head = " HTTP/1.1\r\nHost: " + web.host + "\r\nCookie: " + web.cookie + "\r\n";
    const std::string input = R"({"type":"key","key":"Escape"})";
    const std::string requests[] = {
        "GET /frame" + head + "\r\n",
        "GET /" + head + "\r\n",
        "POST /input" + head + "Origin: " + web.origin + "\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(input.size()) + "\r\n\r\n" + input,
    };

    std::atomic<int> served{0}, stopped{0}, running{0};
    std::atomic<bool> stopClients{false};
    std::mutex mutex;
    std::vector<std::string> unexpected;
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
        ++running;
        clients.emplace_back([&, c] {
            for (int i = c; !stopClients; ++i) {
                int fd = connectToLoopbackPort(port);
                if (fd < 0) break;  // the renderer has stopped
                const std::string& request = requests[static_cast<std::size_t>(i) % std::size(requests)];
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
                std::string pending;
                WebAnswer a = readWebAnswer(fd, pending);
                ::close(fd);
                if (a.status == 200) {
                    ++served;
                } else if (a.status == 503) {
                    ++stopped;
                } else if (a.status != 0 || !stopClients) {
                    std::lock_guard lock(mutex);
                    unexpected.push_back(request.substr(0, request.find(' ', 5)) + ": " + std::to_string(a.status) + " " +
                                         a.body + a.error);
                }
                RunLoop::main().wake();
            }
            --running;
            RunLoop::main().wake();
        });
    }
    int turn = 0;
    const bool enough = RunLoop::main().runUntil(
        [&] {
            label->setText("turn " + std::to_string(++turn));
            return served >= 300;
        },
        std::chrono::seconds(120));
    EXPECT_TRUE(enough) << served << " answers served";

    // Stopped while requests are in flight: those already handed to the main loop are
    // answered that the renderer has stopped; new connections are refused.
    stopClients = true;
    web.renderer.reset();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return running == 0; }, std::chrono::seconds(120)));
    for (auto& t : clients) t.join();
    EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " unexpected answers, the first: " << unexpected.front();
    const int after = connectToLoopbackPort(port);
    if (after >= 0) ::close(after);
    EXPECT_LT(after, 0);
}

TEST(WebRendererFrameTest, TheFrameIsTheKitsTreeAndNamesComeThroughAsText) {
    WebFixture web;
    auto label = std::make_shared<Label>();
    label->setFrame({20, 100, 300, 80});
    label->setNumberOfLines(0);
    label->setText("<img src=x onerror=alert(1)> and a name long enough to wrap onto a second line");
    web.kit.root()->view()->addSubview(label);

    auto a = web.get("/frame");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.headers["content-type"], "application/json");
    Value frame = parseJson(a.body);
    EXPECT_TRUE(frame["frame"].isInteger()) << "numbered even before any page listens";
    EXPECT_EQ(frame["screen"]["width"].getDouble(), Screen::main().bounds().width());
    EXPECT_TRUE(frame["full"].getBool().value_or(false));
    EXPECT_EQ(frame["device"]["textSize"].string(), "large");
    // The lines are the kit's own, markup and all, as plain strings.
    std::vector<std::string> kitLines;
    for (auto& line : label->textLayout().lines) kitLines.push_back(line.text);
    ASSERT_GE(kitLines.size(), 2u);
    EXPECT_EQ(frameTexts(a.body), kitLines);
    EXPECT_EQ(kitLines[0].rfind("<img src=x onerror=alert(1)>", 0), 0u);

    // The page and its parts are served; the page loads nothing from elsewhere.
    auto page = web.get("/");
    EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("<script src=\"/page.js\""), std::string::npos);
    EXPECT_EQ(page.body.find("http"), std::string::npos);
    EXPECT_NE(web.get("/page.js").body.find("textContent"), std::string::npos);
    EXPECT_NE(web.get("/page.css").body.find("@font-face"), std::string::npos);
    auto font = web.get("/font/DejaVuSans-Bold.ttf");
    EXPECT_EQ(font.status, 200);
    EXPECT_GT(font.body.size(), 100000u);
    // The fonts are kept by the browser (the page is not) and asked again by their tag.
    EXPECT_EQ(font.headers["cache-control"], "private, max-age=604800");
    EXPECT_EQ(page.headers["cache-control"], "no-store");
    ASSERT_FALSE(font.headers["etag"].empty());
    auto again = web.get("/font/DejaVuSans-Bold.ttf", "If-None-Match: " + font.headers["etag"] + "\r\n");
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    EXPECT_NE(web.get("/font/DejaVuSans.ttf").headers["etag"], font.headers["etag"]);
    // The fallback faces, a collection's face as a font file of its own (browsers load no
    // collections), tried in the kit's order: colour emoji first for what shows as emoji.
    const auto fallbackStyle = web.get("/fonts.css").body;
    EXPECT_NE(fallbackStyle.find("font-family: \"TNEmojiFirst\"; src: url(\"/font/NotoColorEmoji.ttf\")"), std::string::npos);
    EXPECT_NE(fallbackStyle.find("U+1F5FB-1F64F"), std::string::npos) << "the faces from the map of Japan to the grinning face";
    EXPECT_NE(fallbackStyle.find("\"TNEmojiFirst\", \"TNSans\", \"TNFallback0\", \"TNFallback1\""), std::string::npos);
    EXPECT_NE(page.body.find("href=\"/fonts.css\""), std::string::npos);
    auto cjk = web.get("/font/wqy-microhei.ttf");
    EXPECT_EQ(cjk.status, 200);
    EXPECT_EQ(cjk.body.substr(0, 4), std::string("\0\1\0\0", 4)) << "a font file, not the collection";

    // HEAD is answered as GET without the body: no Origin is needed, the length is the GET's.
    auto head = webRoundTrip(web.renderer->port(), "HEAD / HTTP/1.1\r\nHost: " + web.host + "\r\nCookie: " + web.cookie +
                                                       "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.status, 200) << head.body;
    EXPECT_EQ(head.headers["content-length"], std::to_string(page.body.size()));
    EXPECT_EQ(head.body, "") << "no body follows the head";
    auto headless = webRoundTrip(web.renderer->port(), "HEAD /frame HTTP/1.1\r\nHost: " + web.host +
                                                           "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(headless.status, 403) << "the cookie is still needed";
    auto stream = webRoundTrip(web.renderer->port(), "HEAD /events HTTP/1.1\r\nHost: " + web.host + "\r\nCookie: " +
                                                         web.cookie + "\r\n\r\n");
    EXPECT_EQ(stream.status, 200);
    EXPECT_EQ(stream.headers["content-type"], "text/event-stream");
    EXPECT_EQ(stream.body, "") << "the stream's head, then the connection closes";
}

TEST(WebRendererFrameTest, ImagesAreServedAsPngByTheirReferenceOnly) {
    WebFixture web;
    graphics::Bitmap bitmap(4, 2);
    auto image = graphics::Image::withBitmap(std::move(bitmap), 2);
    auto view = std::make_shared<ImageView>(image);
    view->setFrame({0, 100, 2, 1});
    web.kit.root()->view()->addSubview(view);

    Value frame = parseJson(web.get("/frame").body);
    EXPECT_NE(web.get("/frame").body.find("\"ref\":\"" + image->ref() + "\""), std::string::npos);
    auto png = web.get("/img/" + image->ref() + ".png");
    EXPECT_EQ(png.status, 200);
    EXPECT_EQ(png.headers["content-type"], "image/png");
    // A reference never names another picture, so the browser keeps it (a second, contrary
    // Cache-Control would win and make every frame fetch its pictures again).
    EXPECT_EQ(png.headers["cache-control"], "private, max-age=31536000, immutable");
    EXPECT_EQ(png.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(web.get("/img/img-999999.png").status, 404);
    EXPECT_EQ(web.get("/img/" + image->ref() + ".jpg").status, 404);
}

TEST(WebRendererFrameTest, OneFramePerChangedTurnAndAFullFrameOnEveryConnect) {
    WebFixture web;
    auto label = std::make_shared<Label>();
    label->setFrame({20, 100, 300, 40});
    label->setText("first");
    web.kit.root()->view()->addSubview(label);

    // A stream reader on its own thread, keeping every event it gets.
    std::mutex mutex;
    std::string received;
    std::atomic<bool> stop{false};
    int fd = connectToLoopbackPort(web.renderer->port());
    ASSERT_GE(fd, 0);
    std::string request = "GET /events HTTP/1.1\r\nHost: " + web.host + "\r\nCookie: " + web.cookie + "\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::thread reader([&] {
        char buffer[65536];
        while (!stop) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            std::lock_guard lock(mutex);
            received.append(buffer, static_cast<std::size_t>(n));
            RunLoop::main().wake();
        }
    });
    auto eventsSoFar = [&] {
        std::lock_guard lock(mutex);
        std::vector<std::string> events;
        std::size_t pos = 0, at;
        while ((at = received.find("event: frame\ndata: ", pos)) != std::string::npos) {
            std::size_t end = received.find("\n\n", at);
            if (end == std::string::npos) break;
            events.push_back(received.substr(at + 19, end - at - 19));
            pos = end;
        }
        return events;
    };
    auto waitForEvents = [&](std::size_t count) {
        return RunLoop::main().runUntil([&] { return eventsSoFar().size() >= count; }, std::chrono::seconds(60));
    };

    ASSERT_TRUE(waitForEvents(1));
    {
        std::lock_guard lock(mutex);
        EXPECT_NE(received.find("Content-Type: text/event-stream"), std::string::npos);
    }
    EXPECT_EQ(web.renderer->streamCount(), 1u);
    const std::uint64_t first = web.renderer->frameNumber();
    EXPECT_EQ(frameTexts(eventsSoFar()[0]), std::vector<std::string>{"first"});

    // Ten changes in one turn make one frame, with the last text.
    RunLoop::main().post([&] {
        for (int i = 1; i <= 10; ++i) label->setText("change " + std::to_string(i));
    });
    RunLoop::main().runPending();
    web.kit.clock().advance(platform::seconds(1.0 / WebRenderer::kFramesPerSecond));
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(web.renderer->frameNumber(), first + 1);
    EXPECT_EQ(frameTexts(eventsSoFar()[1]), std::vector<std::string>{"change 10"});
    EXPECT_EQ(parseJson(eventsSoFar()[1])["frame"].getInteger(), static_cast<std::int64_t>(first + 1));
    // Only the label changed: the frame carries it alone, and the page keeps every other element.
    {
        Value changed = parseJson(eventsSoFar()[1]);
        EXPECT_FALSE(changed["full"].getBool().value_or(true));
        ASSERT_EQ(changed["views"].arrayItems().size(), 1u) << eventsSoFar()[1];
        EXPECT_EQ(changed["views"][0]["id"].string(), label->dumpId());
    }

    // A view taken away is named as gone, and its superview's children no longer list it.
    RunLoop::main().post([&] { label->removeFromSuperview(); });
    RunLoop::main().runPending();
    web.kit.clock().advance(platform::seconds(1.0 / WebRenderer::kFramesPerSecond));
    ASSERT_TRUE(waitForEvents(3));
    {
        Value removed = parseJson(eventsSoFar()[2]);
        ASSERT_EQ(removed["gone"].arrayItems().size(), 1u) << eventsSoFar()[2];
        EXPECT_EQ(removed["gone"][0].string(), label->dumpId());
        ASSERT_EQ(removed["views"].arrayItems().size(), 1u) << "the superview, with its new children";
        EXPECT_EQ(removed["views"][0]["id"].string(), web.kit.root()->view()->dumpId());
    }
    RunLoop::main().post([&] { web.kit.root()->view()->addSubview(label); });
    RunLoop::main().runPending();
    web.kit.clock().advance(platform::seconds(1.0 / WebRenderer::kFramesPerSecond));
    ASSERT_TRUE(waitForEvents(4));

    // A window built and shown by a timer (a toast), not by input, still makes a frame: its
    // views come marked from birth, so showing it must announce itself. Hiding it does too.
    std::shared_ptr<Window> banner;
    RunLoop::main().post([&] {
        banner = std::make_shared<Window>(Rect{0, 0, 375, 64});
        auto note = std::make_shared<Label>();
        note->setFrame({10, 20, 300, 30});
        note->setText("a banner");
        banner->addSubview(note);
        banner->setHidden(false);
    });
    RunLoop::main().runPending();
    web.kit.clock().advance(platform::seconds(1.0 / WebRenderer::kFramesPerSecond));
    ASSERT_TRUE(waitForEvents(5));
    EXPECT_EQ(frameTexts(eventsSoFar()[4]), std::vector<std::string>{"a banner"});
    RunLoop::main().post([&] { banner->setHidden(true); });
    RunLoop::main().runPending();
    web.kit.clock().advance(platform::seconds(1.0 / WebRenderer::kFramesPerSecond));
    ASSERT_TRUE(waitForEvents(6));
    EXPECT_NE(eventsSoFar()[5].find("\"" + banner->dumpId() + "\""), std::string::npos) << eventsSoFar()[5];
    banner.reset();

    // Turns that change nothing send nothing.
    web.kit.clock().advance(platform::seconds(1.0));
    EXPECT_EQ(web.renderer->frameNumber(), first + 5);

    // A second stream (a reconnect) starts with the current frame.
    auto again = connectToLoopbackPort(web.renderer->port());
    ::send(again, request.data(), request.size(), MSG_NOSIGNAL);
    std::string second;
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            char buffer[65536];
            ssize_t n = ::recv(again, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) second.append(buffer, static_cast<std::size_t>(n));
            return second.find("\n\n", second.find("data: ")) != std::string::npos;
        },
        std::chrono::seconds(60)));
    EXPECT_NE(second.find("id: " + std::to_string(first + 5) + "\n"), std::string::npos);
    EXPECT_NE(second.find("change 10"), std::string::npos);
    ::close(again);

    stop = true;
    ::shutdown(fd, SHUT_RDWR);
    reader.join();
    ::close(fd);
}

TEST(WebRendererInputTest, ThePagesPointerKeysAndWheelDriveTheKit) {
    WebFixture web;
    auto root = web.kit.root()->view();
    auto button = Button::make(ButtonType::System);
    button->setFrame({100, 100, 120, 44});
    button->setTitle("Play");
    int taps = 0;
    button->addAction(kControlEventTouchUpInside, [&](Control&, unsigned) { ++taps; });
    root->addSubview(button);
    auto field = std::make_shared<TextField>();
    field->setFrame({20, 200, 300, 36});
    root->addSubview(field);
    auto scroll = std::make_shared<ScrollView>(Rect(0, 300, 375, 200));
    scroll->setContentSize({375, 1000});
    root->addSubview(scroll);

    // A tap: down and up inside the button.
    EXPECT_TRUE(web.input(R"({"type":"touch","phase":"down","x":160,"y":122})")["ok"].getBool().value_or(false));
    EXPECT_TRUE(web.input(R"({"type":"touch","phase":"up","x":160,"y":122})")["ok"].getBool().value_or(false));
    EXPECT_EQ(taps, 1);
    // Dragged off the button before lifting: no tap.
    web.input(R"({"type":"touch","phase":"down","x":160,"y":122})");
    web.input(R"({"type":"touch","phase":"move","x":160,"y":260})");
    web.input(R"({"type":"touch","phase":"up","x":160,"y":260})");
    EXPECT_EQ(taps, 1);

    // Keys go to the first responder.
    ASSERT_TRUE(field->becomeFirstResponder());
    web.input(R"({"type":"text","text":"Abbey Roaf"})");
    web.input(R"({"type":"key","key":"Backspace"})");
    web.input(R"({"type":"text","text":"d"})");
    EXPECT_EQ(field->text(), "Abbey Road");
    // Tab moves the keyboard on to the next field of the window (from the last, to the first).
    auto second = std::make_shared<TextField>();
    second->setFrame({20, 250, 300, 36});
    root->addSubview(second);
    EXPECT_TRUE(web.input(R"({"type":"key","key":"Tab"})")["ok"].getBool().value_or(false));
    EXPECT_TRUE(second->isFirstResponder());
    EXPECT_TRUE(web.input(R"({"type":"key","key":"Tab"})")["ok"].getBool().value_or(false));
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(web.input(R"({"type":"key","key":"Escape"})")["ok"].getBool().value_or(false));
    EXPECT_FALSE(field->isFirstResponder());

    // The wheel scrolls the scroll view under the pointer, within its content.
    EXPECT_TRUE(web.input(R"({"type":"wheel","x":100,"y":400,"dx":0,"dy":120})")["ok"].getBool().value_or(false));
    EXPECT_EQ(scroll->contentOffset().y, 120);
    web.input(R"({"type":"wheel","x":100,"y":400,"dx":0,"dy":5000})");
    EXPECT_EQ(scroll->contentOffset().y, 800);

    // What cannot be done says why.
    struct Case {
        const char* json;
        const char* cause;
    };
    const Case failures[] = {
        {"not json", "not a JSON object"},
        {R"({"type":"touch","phase":"move","x":1,"y":1})", "no touch is down"},
        {R"({"type":"touch","phase":"down"})", "needs the numbers x and y"},
        {R"({"type":"text","text":"x"})", "no first responder"},
        {R"({"type":"key","key":"F1"})", "unknown key \"F1\""},
        {R"({"type":"wheel","x":100,"y":150,"dx":0,"dy":10})", "nothing scrolls at"},
        {R"({"type":"shake"})", "unknown input type \"shake\""},
        {R"({"type":"device","command":"brightness","argument":"2"})", "from 0 to 1"},
        {R"({"type":"device","command":"flashlight","argument":"on"})", "unknown device command"},
    };
    for (const auto& f : failures) {
        Value answer = web.input(f.json);
        EXPECT_EQ(answer["ok"].getBool(), false) << f.json;
        EXPECT_NE(answer["error"].string().find(f.cause), std::string::npos) << f.json << ": " << answer["error"].string();
    }
}

// A quick click arrives as one "tap" request, and a press that moved at once as one "drag", so
// the time a slow machine takes between two requests cannot hold the finger still long enough
// for a long press.
TEST(WebRendererInputTest, AQuickClickIsATapAndAQuickMoveIsNoPressHoweverLateItsRequestsArrive) {
    WebFixture web;
    auto target = std::make_shared<View>(Rect(0, 100, 200, 200));
    web.kit.root()->view()->addSubview(target);
    int taps = 0, presses = 0;
    target->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; }));
    target->addGestureRecognizer(std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == GestureState::Began) ++presses;
    }));

    // Down and up as two requests, a second apart: the finger was held, a long press.
    web.input(R"({"type":"touch","phase":"down","x":100,"y":200})");
    web.kit.clock().advance(platform::seconds(1.0));
    web.input(R"({"type":"touch","phase":"up","x":100,"y":200})");
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(taps, 0);

    // The same click as one request is a tap, and leaves no finger down.
    EXPECT_TRUE(web.input(R"({"type":"touch","phase":"tap","x":100,"y":200})")["ok"].getBool().value_or(false));
    web.kit.clock().advance(platform::seconds(1.0));
    web.kit.driver().settle();
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(presses, 1);
    Value after = web.input(R"({"type":"touch","phase":"move","x":100,"y":210})");
    EXPECT_NE(after["error"].string().find("no touch is down"), std::string::npos) << after["error"].string();

    // A press that moved at once comes as down and its first move in one request: however
    // late the next move comes, the finger already moved, so no long press.
    EXPECT_TRUE(web.input(R"({"type":"touch","phase":"drag","x":100,"y":200,"toX":160,"toY":200})")["ok"].getBool().value_or(false));
    web.kit.clock().advance(platform::seconds(1.0));
    web.input(R"({"type":"touch","phase":"up","x":170,"y":200})");
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(taps, 1);
    Value noTo = web.input(R"({"type":"touch","phase":"drag","x":100,"y":200})");
    EXPECT_NE(noTo["error"].string().find("toX and toY"), std::string::npos) << noTo["error"].string();

    // A tap where no window is says so.
    Value nowhere = web.input(R"({"type":"touch","phase":"tap","x":-500,"y":-500})");
    EXPECT_EQ(nowhere["ok"].getBool(), false);
    EXPECT_NE(nowhere["error"].string().find("no window takes a touch"), std::string::npos) << nowhere["error"].string();
}

TEST(WebRendererInputTest, TheDevicePanelSetsBrightnessTextSizeVoiceOverAndTurnsTheScreen) {
    WebFixture web;
    EXPECT_TRUE(web.input(R"({"type":"device","command":"brightness","argument":"0.3"})")["ok"].getBool().value_or(false));
    EXPECT_DOUBLE_EQ(Screen::main().brightness(), 0.3);
    web.input(R"({"type":"device","command":"text-size","argument":"accessibility-large"})");
    web.input(R"({"type":"device","command":"voiceover","argument":"on"})");
    const double width = Screen::main().bounds().width(), height = Screen::main().bounds().height();
    web.input(R"({"type":"device","command":"rotate","argument":""})");
    EXPECT_EQ(Screen::main().bounds().width(), height);
    EXPECT_EQ(web.kit.window().bounds().width(), height);

    Value device = parseJson(web.get("/frame").body)["device"];
    EXPECT_EQ(device["brightness"].getDouble(), 0.3);
    EXPECT_EQ(device["textSize"].string(), "accessibility-large");
    EXPECT_EQ(device["voiceover"].getBool(), true);
    EXPECT_EQ(device["orientation"].string(), "landscape");
    web.input(R"({"type":"device","command":"rotate","argument":""})");
    EXPECT_EQ(Screen::main().bounds().width(), width);
}

namespace {
// Rows that open a card on a long press and count what reaches them.
struct CardRows : TableViewDataSource, TableViewDelegate {
    std::shared_ptr<ViewController> presenter;
    int selects = 0, menus = 0;
    int numberOfRows(TableView&, int) override { return 6; }
    TableViewCellPtr cellForRow(TableView& table, const IndexPath& ip) override {
        auto cell = table.dequeueReusableCell("row");
        cell->textLabel()->setText("Row " + std::to_string(ip.row));
        return cell;
    }
    void didSelectRow(TableView&, const IndexPath&) override { ++selects; }
    bool shouldShowMenuForRow(TableView&, const IndexPath&) override {
        ++menus;
        auto card = std::make_shared<FormSheetController>(std::make_shared<ViewController>());
        card->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
        presenter->present(card, true);
        return true;
    }
};
}  // namespace

// A press held on a row as the page sends it (down, the player's clock running on, up) opens
// the row's card, and its up, which lands under the card's backdrop, selects no row.
TEST(WebRendererInputTest, ALongPressOnARowThatOpensACardIsNoTapOfTheRow) {
    WebFixture web;
    auto rows = std::make_shared<CardRows>();
    rows->presenter = web.kit.root();
    auto table = std::make_shared<TableView>(TableViewStyle::Plain);
    table->setFrame(web.kit.root()->view()->bounds());
    table->registerCell("row", [](const std::string& id) { return std::make_shared<TableViewCell>(TableViewCellStyle::Default, id); });
    table->setDataSource(rows);
    table->setDelegate(rows);
    web.kit.root()->view()->addSubview(table);
    web.kit.driver().settle();
    const Rect row = table->rectForRow({0, 2});
    const std::string at = "\"x\":100,\"y\":" + std::to_string(static_cast<int>(row.midY() + web.kit.window().frame().y()));

    web.input(R"({"type":"touch","phase":"down",)" + at + "}");
    for (int i = 0; i < 10; ++i) {
        web.kit.clock().advance(platform::seconds(0.1));
        web.kit.driver().settle();
    }
    web.input(R"({"type":"touch","phase":"up",)" + at + "}");
    web.kit.clock().advance(platform::seconds(1.0));
    web.kit.driver().settle();
    EXPECT_EQ(rows->menus, 1);
    EXPECT_EQ(rows->selects, 0) << "the press is no tap";
}

// The program's panels beside the phone travel on the page's stream: each change once, and
// every panel's newest state to a page that connects after it, so a still page asks nothing.
TEST(WebRendererFrameTest, PanelsReachEveryPageOverItsStreamOnlyWhenTheyChange) {
    WebFixture web;
    struct Stream {
        int fd = -1;
        std::mutex mutex;
        std::string received;
        std::thread reader;
        // The panel events so far, as "name value".
        std::vector<std::string> panels() {
            std::lock_guard lock(mutex);
            std::vector<std::string> out;
            for (std::size_t at = 0; (at = received.find("event: panel\n", at)) != std::string::npos; ++at) {
                std::string data;
                std::size_t line = at + 13;
                for (std::size_t end; received.compare(line, 6, "data: ") == 0 && (end = received.find('\n', line)) != std::string::npos;
                     line = end + 1)
                    data += (data.empty() ? "" : "\n") + received.substr(line + 6, end - line - 6);
                Value panel = parseJson(data);
                out.push_back(panel["name"].string() + " " + toJson(panel["value"]));
            }
            return out;
        }
        bool frameBefore(const std::string& panel) {
            std::lock_guard lock(mutex);
            const auto frame = received.find("event: frame"), first = received.find(panel);
            return frame != std::string::npos && first != std::string::npos && frame < first;
        }
    };
    auto open = [&](Stream& s) {
        s.fd = connectToLoopbackPort(web.renderer->port());
        ASSERT_GE(s.fd, 0);
        const std::string request = "GET /events HTTP/1.1\r\nHost: " + web.host + "\r\nCookie: " + web.cookie + "\r\n\r\n";
        ::send(s.fd, request.data(), request.size(), MSG_NOSIGNAL);
        s.reader = std::thread([&s] {
            char buffer[65536];
            for (ssize_t n; (n = ::recv(s.fd, buffer, sizeof buffer, 0)) > 0;) {
                std::lock_guard lock(s.mutex);
                s.received.append(buffer, static_cast<std::size_t>(n));
                RunLoop::main().wake();
            }
        });
    };
    auto close = [](Stream& s) {
        ::shutdown(s.fd, SHUT_RDWR);
        s.reader.join();
        ::close(s.fd);
    };
    auto waitFor = [](Stream& s, std::size_t count) {
        return RunLoop::main().runUntil([&] { return s.panels().size() >= count; }, std::chrono::seconds(60));
    };

    Stream first;
    open(first);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return web.renderer->streamCount() == 1; }, std::chrono::seconds(60)));
    EXPECT_TRUE(web.renderer->publish("car", "{\"connected\":false}"));
    EXPECT_TRUE(web.renderer->publish("car", "{\"connected\":false}")) << "the same again: nothing sent";
    EXPECT_TRUE(web.renderer->publish("widgets", "{\"problem\":\"none yet\",\n\"lines\":2}"));
    EXPECT_TRUE(web.renderer->publish("car", "{\"connected\":true}"));
    ASSERT_TRUE(waitFor(first, 3));
    EXPECT_EQ(first.panels(), (std::vector<std::string>{"car {\"connected\":false}", "widgets {\"problem\":\"none yet\",\"lines\":2}",
                                                         "car {\"connected\":true}"}));

    // A page that connects now gets its full frame, then each panel's newest state.
    Stream second;
    open(second);
    ASSERT_TRUE(waitFor(second, 2));
    EXPECT_EQ(second.panels(), (std::vector<std::string>{"car {\"connected\":true}", "widgets {\"problem\":\"none yet\",\"lines\":2}"}));
    EXPECT_TRUE(second.frameBefore("event: panel"));

    // A name that is not one is refused, and nothing goes out for it.
    for (const char* bad : {"", "Car", "car panel", "car\nevent: frame", "a-name-far-longer-than-any-panel-has"})
        EXPECT_FALSE(web.renderer->publish(bad, "{}")) << bad;
    RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(first.panels().size(), 3u);
    close(first);
    close(second);
}
