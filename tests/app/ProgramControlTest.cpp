// The control socket and the commands as a careful user meets them: requests that cannot be
// jammed or smuggled, answers of any size, servers tried before they are kept, private files,
// one player per data folder, and mistakes answered as errors.
#include "ProgramHarness.h"
#include "RawControlClient.h"

#include <atomic>
#include <cstring>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "support/lib/FakeHttpServer.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/RawHttpServer.h"

using namespace programtest;

namespace {

// A port where a web server speaks plain HTTP, as one answers bytes that are no HTTP (a TLS
// greeting): "400 Bad Request" at once, and the connection closes.
class PlainHttpPort {
public:
    PlainHttpPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd_, 8), 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            while (!done_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) continue;
                pollfd hello{client, POLLIN, 0};
                char greeting[2048];
                if (::poll(&hello, 1, 2000) > 0) (void)::recv(client, greeting, sizeof greeting, 0);
                const std::string answer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
                ::shutdown(client, SHUT_RDWR);
                ::close(client);
            }
        });
    }
    ~PlainHttpPort() {
        done_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string httpsAddress() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class ProgramControlTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        mergeStandardError = true;  // the program's own complaints are part of what is checked
    }
    fs::path socket() const { return runtime / "tonaric.sock"; }
    // A fresh player given its first server, on its main screens.
    Child startWithServer(const testsupport::FakeSubsonicServer& server) {
        Child app = start({"--output", "none"});
        EXPECT_TRUE(app.waitForLine("No server yet"));
        EXPECT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
        EXPECT_TRUE(app.waitForLine("main screens"));
        return app;
    }
    // The answer text of a framed answer, checked against its announced length.
    static std::string payloadOf(const std::string& answer) {
        const auto nl = answer.find('\n');
        EXPECT_NE(nl, std::string::npos) << answer;
        if (nl == std::string::npos) return answer;
        const std::string body = answer.substr(nl + 1);
        EXPECT_EQ(std::to_string(body.size()), answer.substr(0, nl)) << "announced length";
        return body;
    }
};

TEST_F(ProgramControlTest, NoClientCanJamTheSocketOrSmuggleASecondCommand) {
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("No server yet"));

    // A client that connects and says nothing, and one that sends half a request: the others
    // are served meanwhile, and each of the two gets an error once its time is up.
    RawClient idle(socket()), half(socket());
    ASSERT_TRUE(idle.connected());
    half.send("12\nsta");
    EXPECT_TRUE(contains(state(), "\"screen\":\"onboarding\""));
    EXPECT_EQ(run({"lifecycle", "resign"}).second, "ok\n");
    EXPECT_EQ(payloadOf(idle.answer()), "error: the request did not arrive within 2 s");
    EXPECT_EQ(payloadOf(half.answer()), "error: the request did not arrive within 2 s");

    struct Case {
        std::string bytes;
        std::string answer;
    };
    const Case raw[] = {
        // A newline inside one request is refused, not run as a second command.
        {framed("open tonaricapp://pause\nlifecycle background"), "error: a command cannot hold control characters"},
        {framed("state\r"), "error: a command cannot hold control characters"},
        {framed("state\t"), "error: a command cannot hold control characters"},
        {"state\n", "error: the request is not framed"},
        {framed(std::string(1 << 20, 'x')), "error: the request is longer than 65536 bytes"},
        {"99999999999999\n", "error: the request is not framed"},
        {framed("bogus"), "error: unknown command"},
    };
    for (const auto& c : raw) {
        RawClient client(socket());
        client.send(c.bytes);
        const std::string answer = payloadOf(client.answer());
        EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << c.bytes.substr(0, 40) << " => " << answer;
    }
    // The smuggled line did nothing: the app is where `lifecycle resign` left it.
    EXPECT_TRUE(contains(state(), "\"applicationState\":\"inactive\""));

    // The program itself refuses to send such a command.
    auto [rc, out] = run({"open", "tonaricapp://pause\nlifecycle background"});
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(out, "tonaric: a command cannot hold control characters (line breaks, carriage returns, tabs, ...)\n");
    EXPECT_TRUE(contains(state(), "\"applicationState\":\"inactive\""));

    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// The client as scripts and media-key bindings use it, against a stand-in player on the socket:
// a player that takes the request and never answers costs a bounded wait and says so; an answer
// far larger than any one read arrives whole.
TEST_F(ProgramControlTest, TheClientWaitsABoundedTimeAndTakesAnAnswerOfAnySize) {
    fs::create_directories(socket().parent_path());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket().c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(listener, 4), 0);

    std::string big;
    for (int i = 0; big.size() < (1u << 20); ++i) big += "line " + std::to_string(i) + "\n";
    big += "end";
    std::atomic<bool> done{false};
    std::vector<std::string> requests;
    std::thread player([&] {
        // First connection: read the request and keep silent until the test ends.
        // Second: answer with a megabyte.
        std::vector<int> held;
        for (int n = 0; n < 2; ++n) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) break;
            std::string got;
            char buf[256];
            while (got.find('\n') == std::string::npos || got.size() < got.find('\n') + 1 + std::stoul(got.substr(0, got.find('\n')))) {
                const ssize_t r = ::read(fd, buf, sizeof buf);
                if (r <= 0) break;
                got.append(buf, static_cast<std::size_t>(r));
            }
            requests.push_back(got);
            if (n == 0) {
                held.push_back(fd);
                continue;
            }
            const std::string answer = framed(big);
            std::size_t off = 0;
            while (off < answer.size()) {
                const ssize_t w = ::send(fd, answer.data() + off, answer.size() - off, MSG_NOSIGNAL);
                if (w <= 0) break;
                off += static_cast<std::size_t>(w);
            }
            ::close(fd);
        }
        while (!done) {
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 20);
        }
        for (int fd : held) ::close(fd);
    });

    const auto before = std::chrono::steady_clock::now();
    auto [rc, out] = run({"state"});
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, "tonaric: the player did not answer within 15 s\n");
    EXPECT_GE(waited, std::chrono::seconds(14)) << "gave up before its time";

    auto [rc2, out2] = run({"state"});
    EXPECT_EQ(rc2, 0);
    EXPECT_EQ(out2.size(), big.size() + 1);
    EXPECT_TRUE(out2 == big + "\n") << "the answer arrived changed";

    done = true;
    player.join();
    ::close(listener);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], framed("state"));
}

TEST_F(ProgramControlTest, LinksAndCommandsItDoesNotKnowAreErrorsAndOpenedLinksKeepNoSecrets) {
    testsupport::FakeSubsonicServer server;
    Child app = startWithServer(server);
    ASSERT_FALSE(HasFailure());
    // With a server and a player, a link is carried out at once (not kept for later).
    ASSERT_EQ(run({"open", "tonaricapp://pause"}).second, "ok\n");

    struct Case {
        std::string link;
        std::string answer;
    };
    const Case cases[] = {
        {"tonaricapp://dance", "error: unknown link command \"dance\""},
        {"tonaricapp://play?albun=x", "error: unknown parameter \"albun\" for the link command \"play\""},
        {"tonaricapp://set?volume=3", "error: unknown parameter \"volume\" for the link command \"set\""},
        {"tonaricapp://play?random=planets", "error: unknown kind \"planets\" for random"},
        {"tonaricapp://play?album=No%20Such%20Album", "error: no album named \"No Such Album\""},
        {"tonaricapp://server?url=ftp://h/&username=u&password=hunter2", "error: a server link needs an http or https address"},
        {"tonaricapp://server?url=http://u:hunter2@h/&username=u&password=p", "error: a server link needs an http or https address"},
        {"tonaricapp:server?url=http://h/&username=u&password=hunter2&x", "error: unknown link command"},
        {"tonaricapp://play?album=x&password=hunter2", "error: unknown parameter \"password\" for the link command \"play\""},
        {"tonaricapp://set?repeat=on&sender=widget", "ok"},
        // values and forms a command link cannot take: refused, nothing changed
        {"tonaricapp://set?rate=nan", "error: the rate \"nan\" is not a number"},
        {"tonaricapp://set?rate=inf", "error: the rate \"inf\" is not a number"},
        // a setting's value the player would ignore or misread is refused, not answered "ok"
        {"tonaricapp://set?rate=99", "error: the rate 99 is outside 0.5 to 2"},
        {"tonaricapp://set?rate=0.1", "error: the rate 0.1 is outside 0.5 to 2"},
        {"tonaricapp://set?sleeptimer=3", "error: the sleep timer takes endoftrack, off or whole minutes from 5"},
        {"tonaricapp://set?sleeptimer=soon", "error: the sleep timer takes endoftrack, off or whole minutes from 5"},
        {"tonaricapp://set?offlinemode=maybe", "error: offlinemode is on or off, not \"maybe\""},
        {"tonaricapp://play?album=x&shuffle=sometimes", "error: shuffle is on or off, not \"sometimes\""},
        {"tonaricapp://set", "error: a set link names at least one setting"},
        {"tonaricapp://set?sender=widget", "error: a set link names at least one setting"},
        {"tonaricapp://set?eq=NoSuchPreset", "error: no equalizer preset named \"nosuchpreset\""},
        {"tonaricapp://set?rate=2&sleeptimer=EndOfTrack&shuffle=1&eq=off", "ok"},
        {"tonaricapp://next#frag", "error: a link of the player has no fragment"},
        {"tonaricapp://user:pw@next", "error: a link of the player has no user part"},
        {"TONARICAPP://pause", "ok"},
        // a next that cannot move says why, as `remote next` does
        {"tonaricapp://next", "error: nothing is playing"},
        // an over-long link is not echoed whole
        {"tonaricapp://" + std::string(5000, 'x'), "error: unknown link command \"" + std::string(40, 'x') + "...\""},
    };
    for (const auto& c : cases) {
        auto [rc, out] = run({"open", c.link});
        EXPECT_EQ(out.rfind(c.answer, 0), 0u) << c.link.substr(0, 80) << " => " << out.substr(0, 200);
        EXPECT_LT(out.size(), 300u) << c.link.substr(0, 80);
        EXPECT_EQ(rc, c.answer == "ok" ? 0 : 1) << c.link.substr(0, 80);
    }
    // Only scheme and command of each link are kept, and only the last few.
    for (int i = 0; i < 12; ++i) run({"open", "tonaricapp://pause?sender=n" + std::to_string(i)});
    const std::string s = state();
    EXPECT_FALSE(contains(s, "hunter2")) << s;
    EXPECT_FALSE(contains(s, "sender=")) << s;
    const auto urls = s.substr(s.find("\"openedUrls\":["));
    EXPECT_EQ(std::count(urls.begin(), urls.begin() + static_cast<long>(urls.find(']')), ','), 9) << urls;

    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
    const std::string all = log();
    EXPECT_FALSE(contains(all, "hunter2"));
    EXPECT_TRUE(contains(all, "open URL tonaricapp://play?album=x")) << "the link is logged without its password\n" << all;
}

TEST_F(ProgramControlTest, AServerIsTriedBeforeItIsKeptAndAFailureSaysWhy) {
    PlainHttpPort plain;
    testsupport::FakeSubsonicServer good;
    // Not a Subsonic server: a web server that knows no such page.
    testsupport::FakeHttpServer web;
    web.setHandler(
        [](const testsupport::FakeRequest&) { return testsupport::FakeReply::text(404, "<html>not here</html>", "text/html"); });
    // One that fails every request, and one that sends every request back to itself.
    testsupport::FakeHttpServer failing;
    failing.setHandler(
        [](const testsupport::FakeRequest&) { return testsupport::FakeReply::text(500, "<html>oops</html>", "text/html"); });
    // A web server without the API: "not implemented".
    testsupport::FakeHttpServer unimplemented;
    unimplemented.setHandler([](const testsupport::FakeRequest&) {
        return testsupport::FakeReply::text(501, "<html>not implemented</html>", "text/html");
    });
    testsupport::FakeHttpServer looping;
    looping.setHandler([&looping](const testsupport::FakeRequest& r) {
        return testsupport::FakeReply::redirect(302, looping.baseUrl() + r.path.substr(1));
    });
    // One that takes the connection and never answers, and one whose answer never ends.
    std::atomic<bool> finished{false};
    testsupport::RawHttpServer silent([&](const std::string&, testsupport::RawHttpServer::Connection&) {
        while (!finished) {
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 20);
        }
    });
    testsupport::RawHttpServer huge([](const std::string&, testsupport::RawHttpServer::Connection& c) {
        c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 104857600\r\n\r\n");
        const std::string zeros(1 << 16, '0');
        for (int i = 0; i < 1600 && c.write(zeros); ++i) {
        }
    });
    int closedPort = 0;
    {
        testsupport::RawHttpServer gone([](const std::string&, testsupport::RawHttpServer::Connection&) {});
        closedPort = gone.port();
        gone.stop();
    }
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort) + "/";

    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    struct Case {
        std::string url, password;
        int rc;
        std::string answer;
    };
    const Case cases[] = {
        {good.address(), "wrong", 1, "error: authentication failed"},
        {refused, "sesame", 1, "error: the server is not reachable at " + refused},
        {web.baseUrl(), "sesame", 1, "error: no Subsonic server answers at " + web.baseUrl()},
        {huge.baseUrl(), "sesame", 1, "error: no Subsonic server answers at " + huge.baseUrl() + " (its answer is far too large)"},
        {failing.baseUrl(), "sesame", 1, "error: the server failed (HTTP 500) at " + failing.baseUrl() + "\n"},
        {unimplemented.baseUrl(), "sesame", 1, "error: no Subsonic server answers at " + unimplemented.baseUrl()},
        // https to a port that speaks plain http: no certificate was ever looked at
        {plain.httpsAddress(), "sesame", 1, "error: the server at " + plain.httpsAddress() + " does not speak TLS"},
        // a scheme's case does not matter: the server is tried (and refuses the password)
        {"HTTP://" + good.address().substr(7), "wrong", 1, "error: authentication failed"},
        {looping.baseUrl(), "sesame", 1, "error: the server at " + looping.baseUrl() + " redirected too many times\n"},
        {silent.baseUrl(), "sesame", 1, "error: the server at " + silent.baseUrl() + " did not answer within 15 s"},
        {"http://admin:sesame@127.0.0.1:1/", "sesame", 2,
         "tonaric: the server address cannot hold a user name or password"},
    };
    for (const auto& c : cases) {
        auto [rc, out] = run({"server", "add", c.url, "admin"}, c.password + "\n");
        EXPECT_EQ(rc, c.rc) << c.url << " => " << out;
        EXPECT_EQ(out.rfind(c.answer, 0), 0u) << c.url << " => " << out;
        // Nothing was kept: still no server, still onboarding, and the player answers.
        const std::string s = state();
        EXPECT_TRUE(contains(s, "\"server\":null")) << s;
        EXPECT_TRUE(contains(s, "\"screen\":\"onboarding\"")) << s;
    }
    finished = true;

    // A good server is kept and its connection shows in the state; a bad one after it leaves
    // it selected.
    ASSERT_EQ(run({"server", "add", good.address(), "admin"}, "sesame\n").second, "ok\n");
    auto [online, s] = waitForState([](const std::string& st) { return contains(st, "\"serverStatus\":\"ServerStatusOnline\""); });
    EXPECT_TRUE(online) << s;
    EXPECT_EQ(run({"server", "add", refused, "admin"}, "sesame\n").first, 1);
    EXPECT_TRUE(contains(state(), "\"server\":\"" + good.address() + "\""));
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
    EXPECT_FALSE(contains(log(), "sesame"));

    // Without a running player the program tries the server the same way, and keeps the one
    // it had.
    auto [rc, out] = run({"server", "add", refused, "admin"}, "sesame\n");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, "tonaric: the server is not reachable at " + refused + "\n");
    Child again = start({"--output", "none"});
    ASSERT_TRUE(again.waitForLine("main screens"));
    EXPECT_TRUE(contains(state(), "\"server\":\"" + good.address() + "\""));
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(again.wait(), 0);
}

TEST_F(ProgramControlTest, ThePlayersFilesAreItsOwnersAndOnePlayerHoldsTheDataFolder) {
    testsupport::FakeSubsonicServer server;
    Child app = startWithServer(server);
    ASSERT_FALSE(HasFailure());

    // A second player on the same data folder, reached through another runtime folder, is
    // refused and names the one that runs.
    const fs::path otherRuntime = home / "runtime2";
    fs::create_directories(otherRuntime);
    environment["XDG_RUNTIME_DIR"] = otherRuntime.string();
    Child second = start({"--output", "none"});
    const std::string said = second.rest();
    EXPECT_EQ(second.wait(), 1);
    environment.erase("XDG_RUNTIME_DIR");
    EXPECT_TRUE(contains(said, "tonaric: a player already uses the data folder " + (home / "data").string() + " (pid " +
                                   std::to_string(app.pid) + ", control socket " + socket().string() + ")"))
        << said;

    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);

    // Everything the player made is its owner's alone.
    std::vector<std::string> open;
    for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it) {
        const auto& p = it->path();
        if (p.string().rfind(runtime.string(), 0) == 0 || p.string().rfind(otherRuntime.string(), 0) == 0) continue;
        if (p.filename() == "asound.conf") continue;
        struct stat st {};
        ASSERT_EQ(::lstat(p.c_str(), &st), 0);
        const mode_t mode = st.st_mode & 0777;
        if (S_ISDIR(st.st_mode) ? (mode & 0077) != 0 : (mode & 0077) != 0) open.push_back(p.string());
    }
    EXPECT_TRUE(open.empty()) << open.front();

    // A clean exit leaves the library in the database file itself.
    std::error_code ec;
    const fs::path db = home / "data" / "MediaDB.sqlite3";
    EXPECT_GT(fs::file_size(db, ec), 4096u) << db;
    const auto wal = fs::file_size(fs::path(db.string() + "-wal"), ec);
    EXPECT_TRUE(ec || wal == 0) << "log left with " << wal << " bytes";
}

}  // namespace
