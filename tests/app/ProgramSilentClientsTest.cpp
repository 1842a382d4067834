// Local programs that open connections and say nothing (any local user can reach the page's
// port, the user's own programs the control socket): the player's own page and its own
// commands still get in.
#include "ProgramHarness.h"
#include "RawControlClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <vector>

using namespace programtest;

namespace {

class ProgramSilentClientsTest : public ProgramFixture {};

int connectToPort(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One GET on a connection of its own: the head and the body as they came ("" when none).
std::string httpGet(int port, const std::string& target, const std::string& cookie = "") {
    const int fd = connectToPort(port);
    if (fd < 0) return "";
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                (cookie.empty() ? "" : "\r\nCookie: " + cookie) + "\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string all;
    char buffer[16384];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return all;
}

TEST_F(ProgramSilentClientsTest, SilentConnectionsLockOutNeitherThePageNorTheCommands) {
    Child app = start({"--ui", "--output", "none"});
    std::string address;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (auto l = app.line(deadline))
        if (l->rfind("UI: ", 0) == 0) {
            address = l->substr(4);
            break;
        }
    ASSERT_FALSE(address.empty()) << app.seen;
    const int port = std::atoi(address.c_str() + address.rfind(':') + 1);
    const std::string token = address.substr(address.find("/?t="));

    // As many connections as the page server takes, each saying nothing; then the page.
    std::vector<int> silent;
    for (std::size_t i = 0; i < 64; ++i) {
        const int fd = connectToPort(port);
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    const auto asked = std::chrono::steady_clock::now();
    const std::string opened = httpGet(port, token);
    const auto at = opened.find("Set-Cookie: ");
    ASSERT_NE(at, std::string::npos) << opened;
    const std::string cookie = opened.substr(at + 12, opened.find(';', at) - at - 12);
    const std::string frame = httpGet(port, "/frame", cookie);
    EXPECT_EQ(frame.rfind("HTTP/1.1 200", 0), 0u) << frame.substr(0, 200);
    EXPECT_TRUE(contains(frame, "\"views\"")) << frame.substr(0, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
    for (const int fd : silent) ::close(fd);

    // As many control clients as the player serves at once, each saying nothing; then a command.
    std::vector<std::unique_ptr<RawClient>> quiet;
    for (int i = 0; i < 32; ++i) {
        quiet.push_back(std::make_unique<RawClient>(runtime / "tonaric.sock"));
        ASSERT_TRUE(quiet.back()->connected());
    }
    auto [rc, out] = run({"state", "--compact"});
    EXPECT_EQ(rc, 0) << out;
    EXPECT_TRUE(contains(out, "\"applicationState\"")) << out;
    quiet.clear();
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace
