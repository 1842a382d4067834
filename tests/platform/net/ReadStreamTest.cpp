#include "platform/net/ReadStream.h"
#include "platform/net/TlsTrust.h"
#include "support/lib/FakeHttpServer.h"
#include "support/lib/TestCertificates.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <thread>

using namespace platform::net;
using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::TestPki;

namespace platform::net {
// Names in a failed check.
void PrintTo(ReadStream::State state, std::ostream* out) {
    static const char* const names[] = {"Opening", "Open", "AtEnd", "Error"};
    *out << names[static_cast<int>(state)];
}
void PrintTo(ReadStream::Failure failure, std::ostream* out) {
    static const char* const names[] = {"None", "Connect", "Tls", "Protocol", "Closed"};
    *out << names[static_cast<int>(failure)];
}
}  // namespace platform::net

namespace {

// A stream its owner lets go only late in the process's exit, after the TLS library's own
// clean-up: as a static object destroyed then would, or as a stream thread that ends by itself
// at that moment (a read failing once the library is down).
ReadStream* g_releasedLate = nullptr;
void releaseLate() { delete g_releasedLate; }

}  // namespace

// A radio stream over TLS still playing when the process exits: its I/O thread is ended before
// the TLS library takes its state down, so that the thread's TLS error state goes with it. A
// thread that ended after that clean-up left its error state behind, reported as a leak at the
// process's exit (the leak checker runs in the child; without it the child only shows that the
// exit completes).
TEST(ReadStreamAtExit, AStreamStillPlayingEndsBeforeTheTlsLibraryCleansUp) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the leak this guards against is found by the address sanitizer's leak checker";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, where TLS starts in this case
    // Registered before the TLS library starts (the server below starts it), so it runs after
    // the library's clean-up.
    static const bool registered = std::atexit(releaseLate) == 0;
    ASSERT_TRUE(registered);
    TestPki pki((std::filesystem::path(std::getenv("TONARIC_HOME")) / "pki").string());
    const auto cert = pki.issue("radio", {}, {"127.0.0.1"});
    FakeHttpServer server(FakeHttpServer::Tls{cert.certPath, cert.keyPath});
    server.setHandler([](const testsupport::FakeRequest&) {
        FakeReply reply;
        reply.headers = {{"Content-Type", "audio/mpeg"}};
        reply.body = std::string(64 * 1024, '\x55');
        reply.closeDelimited = true;
        // The station goes on sending: the rest never comes before the process is gone.
        reply.holdAfterBodyBytes = 16 * 1024;
        reply.hold = [] {
            for (;;) ::pause();
        };
        return reply;
    });
    EXPECT_EXIT(
        {
            ReadStreamOptions o;
            o.url = server.baseUrl() + "stream";
            o.trust.caBundlePath = pki.rootPath();
            g_releasedLate = ReadStream::open(o).release();
            size_t got = 0;
            char buffer[4096];
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (got < 16 * 1024 && std::chrono::steady_clock::now() < end) {
                const size_t n = g_releasedLate->read(buffer, sizeof buffer);
                got += n;
                if (n == 0 && g_releasedLate->state() == ReadStream::State::Error) std::_Exit(3);
                if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (got < 16 * 1024) std::_Exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "exit 2: the stream's first bytes did not come; 3: the stream failed; other: the exit's leak check "
           "or a crash in the TLS library";
#endif
}

// A stream closed while its TLS handshake waits on a server that accepted the connection and
// never answers ends then, as closed (at its end), instead of at the connect time-out: its
// owner, and the process's exit, wait for its thread.
TEST(ReadStreamClose, AStreamClosedDuringItsHandshakeEndsWithoutWaitingForTheConnectTimeOut) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    ReadStreamOptions o;
    o.url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/stream";
    o.connectTimeoutMs = 60000;
    auto stream = ReadStream::open(o);
    // The connection is made (waiting to be accepted): the client is in its handshake.
    pollfd connected{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&connected, 1, 10000), 1);
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);

    stream->close();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stream->state() == ReadStream::State::Opening && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(stream->state(), ReadStream::State::AtEnd) << "the handshake went on after the stream was closed";
    EXPECT_EQ(stream->failure(), ReadStream::Failure::None);
    char byte = 0;
    EXPECT_EQ(stream->read(&byte, 1), 0u);
    stream.reset();
    ::close(accepted);
    ::close(listener);
}
