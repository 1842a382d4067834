/*
 * Runs a CastChannel against a fake receiver on the loopback address and checks what it reports
 * through its three callbacks: opened, message and closed. The fixture stores these reports in
 * members, and each test runs the main run loop until the one it needs has arrived. Covered are a
 * normal exchange over TLS, bad frames, a lost connection, failures to open, a receiver that stops
 * reading and a large burst of messages. Tests that act from the receiver's side first wait until
 * it counts the connection, because the channel can report itself open earlier.
 */
#include "platform/cast/CastChannel.h"
#include "platform/cast/CastError.h"
#include "platform/cast/CastFrame.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "support/lib/FakeCastReceiver.h"
#include "support/lib/TestCertificates.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

using platform::Error;
using platform::RunLoop;
using platform::cast::CastChannel;
using platform::cast::CastMessage;

namespace {

// The callbacks write into members of the fixture, so a test that opens several channels must
// reset those members in between.
class CastChannelFixture : public ::testing::Test {
protected:
    // Must stay above receiver, whose initializer takes its certificate from here.
    testsupport::TestPki pki{(std::filesystem::path(std::getenv("TONARIC_HOME")) / "pki").string()};
    testsupport::FakeCastReceiver receiver{pki.selfSigned("receiver", {"receiver.local"}, {"127.0.0.1"})};

    // Two levels with three states: empty means no report yet, an empty inner value means the
    // channel opened, and an inner Error means that opening failed.
    std::optional<std::optional<Error>> opened;
    std::vector<CastMessage> messages;
    std::optional<Error> closed;

    // Returns after the first report, be it success or failure, and leaves the verdict to the
    // caller. A value left in opened from an earlier call would end the wait at once, so it has to
    // be reset before a second channel.
    std::shared_ptr<CastChannel> openChannel(std::uint16_t port) {
        auto channel = CastChannel::make("127.0.0.1", port,
                                         {[this](const std::optional<Error>& e) { opened = e; },
                                          [this](const CastMessage& m) { messages.push_back(m); },
                                          [this](const Error& e) { closed = e; }});
        channel->open();
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return opened.has_value(); }));
        return channel;
    }

    // A heartbeat message that the fake receiver counts by its type and answers with PONG.
    static CastMessage castPing() {
        CastMessage m;
        m.sourceId = "sender-0";
        m.destinationId = "receiver-0";
        m.nameSpace = "urn:x-cast:com.google.cast.tp.heartbeat";
        m.payloadUtf8 = R"({"type":"PING"})";
        return m;
    }
};

}  // namespace

TEST_F(CastChannelFixture, TalksToASelfSignedReceiverOverTls) {
    auto channel = openChannel(receiver.port());
    ASSERT_FALSE(opened->has_value()) << (*opened)->description();
    EXPECT_EQ(channel->state(), CastChannel::State::Open);
    Error error;
    ASSERT_TRUE(channel->send(castPing(), &error)) << error.description();
    // send() only hands the message over. The answer arrives on a later turn of the run loop.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages[0].nameSpace, "urn:x-cast:com.google.cast.tp.heartbeat");
    EXPECT_EQ(messages[0].destinationId, "sender-0");
    EXPECT_EQ(platform::parseJson(messages[0].payloadUtf8)["type"].string(), "PONG");
    EXPECT_EQ(receiver.countOfType("PING"), 1u);

    // 70 * 1024 is 71680 bytes of payload, more than a frame may carry. The channel refuses it at
    // the send with a protocol error, and nothing has to go out for that.
    CastMessage tooBig = castPing();
    tooBig.payloadUtf8 = std::string(70 * 1024, ' ');
    EXPECT_FALSE(channel->send(tooBig, &error));
    EXPECT_EQ(error.code, platform::cast::kCastErrorProtocol);
}

TEST_F(CastChannelFixture, ABadFrameFromTheDeviceClosesTheConnectionWithAnError) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        long long code;
    };
    // The first four bytes are the frame's length, highest byte first. The oversized case
    // announces 65537 bytes but sends one, so it must be refused on the length alone, without
    // waiting for the rest. The malformed case announces 2 and sends both, but they do not parse
    // as a message.
    const Case cases[] = {
        {"oversized", {0x00, 0x01, 0x00, 0x01, 'x'}, platform::cast::kCastErrorProtocol},
        {"malformed", {0x00, 0x00, 0x00, 0x02, 0x0f, 0x0f}, platform::cast::kCastErrorProtocol},
    };
    for (const Case& c : cases) {
        // The cases share the fixture's members. A closed value from the round before would
        // satisfy the wait below before the new frame was even read.
        opened.reset();
        closed.reset();
        messages.clear();
        auto channel = openChannel(receiver.port());
        ASSERT_FALSE(opened->has_value()) << c.name;
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return receiver.openConnections() == 1; }));
        receiver.sendRaw(c.bytes);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return closed.has_value(); })) << c.name;
        EXPECT_EQ(closed->domain, platform::cast::kCastErrorDomain) << c.name;
        EXPECT_EQ(closed->code, c.code) << c.name;
        // The bad frame must not reach the message callback, not even in part.
        EXPECT_TRUE(messages.empty()) << c.name;
        EXPECT_EQ(channel->state(), CastChannel::State::Closed);
        EXPECT_FALSE(channel->send(castPing()));
        // The old connection has to be gone before the next round, where a count of 1 must mean
        // the new one.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return receiver.openConnections() == 0; })) << c.name;
    }
}

TEST_F(CastChannelFixture, TheDeviceHangingUpIsReportedAsClosed) {
    auto channel = openChannel(receiver.port());
    ASSERT_FALSE(opened->has_value());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return receiver.openConnections() == 1; }));
    receiver.dropConnections();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return closed.has_value(); }));
    EXPECT_EQ(closed->domain, platform::cast::kCastErrorDomain);
    // Depending on how the connection ends, the hang-up shows as a plain close or as a TLS
    // failure, so both codes are accepted.
    EXPECT_TRUE(closed->code == platform::cast::kCastErrorClosed || closed->code == platform::cast::kCastErrorTlsFailed)
        << closed->description();
}

TEST_F(CastChannelFixture, NoListenerAndNoTlsAreOpenErrors) {
    // A port nobody listens on: bind one, note it, close it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the system choose a free one, and getsockname then tells which it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const auto closedPort = ntohs(addr.sin_port);
    ::close(fd);
    auto channel = openChannel(closedPort);
    ASSERT_TRUE(opened->has_value());
    EXPECT_EQ((*opened)->code, platform::cast::kCastErrorConnectFailed);
    // The message shown to the user has to name the address that could not be reached.
    EXPECT_NE(platform::cast::castErrorMessage(**opened).find("127.0.0.1"), std::string::npos);

    // A listener that accepts and hangs up without TLS.
    int plain = ::socket(AF_INET, SOCK_STREAM, 0);
    // addr still holds the port of the first socket, so it is set back to zero to get a fresh one.
    addr.sin_port = 0;
    ::bind(plain, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(plain, 1);
    ::getsockname(plain, reinterpret_cast<sockaddr*>(&addr), &len);
    // accept() blocks, and this thread is busy running the loop inside openChannel, so the hang-up
    // needs a thread of its own.
    std::thread hangUp([plain] {
        int c = ::accept(plain, nullptr, nullptr);
        if (c >= 0) ::close(c);
    });
    opened.reset();
    auto second = openChannel(ntohs(addr.sin_port));
    // Joined before the listener is closed, so that accept() is finished with the descriptor.
    hangUp.join();
    ::close(plain);
    ASSERT_TRUE(opened->has_value());
    // The TCP connection did succeed here, which is why the code differs from the one for the
    // closed port.
    EXPECT_EQ((*opened)->code, platform::cast::kCastErrorTlsFailed);
}

// A device that stops reading never holds the sender up: what the connection does not take
// is queued and goes out once the device reads again, in order; a device that lets the queue
// grow past its limit is dropped with an error, on a later turn than the send.
TEST_F(CastChannelFixture, ADeviceThatStopsReadingGetsItsMessagesQueuedAndIsDroppedWhenTheQueueIsFull) {
    auto channel = openChannel(receiver.port());
    ASSERT_FALSE(opened->has_value()) << (*opened)->description();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return receiver.openConnections() == 1; }));
    receiver.setReading(false);

    CastMessage big = castPing();
    // 60 * 1024 filler bytes plus the JSON around them: large enough to fill the buffers quickly,
    // yet still accepted as one frame. The type stays PING so that the receiver counts each one.
    big.payloadUtf8 = R"({"type":"PING","pad":")" + std::string(60 * 1024, 'x') + "\"}";
    // Fills the connection's buffers until the sender keeps bytes of its own.
    std::size_t sent = 0;
    Error error;
    // The queue stays at zero as long as the connection takes everything, so the first bytes left
    // over end the loop. The cap of 1000 messages ends it if that never happens, and the check
    // after it tells the two cases apart.
    while (channel->queuedBytes() == 0 && sent < 1000) {
        ASSERT_TRUE(channel->send(big, &error)) << sent << ": " << error.description();
        ++sent;
    }
    ASSERT_GT(channel->queuedBytes(), 0u) << "the connection took " << sent << " messages";
    // Sent while older bytes are still waiting, so these must line up behind them. They also raise
    // sent, which has to match the receiver's total.
    for (int i = 0; i < 3; ++i, ++sent) ASSERT_TRUE(channel->send(big, &error)) << error.description();

    receiver.setReading(true);
    // An exact match: a lost message would keep the count below sent until the wait times out.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return receiver.countOfType("PING") == sent; },
                                         std::chrono::seconds(60)))
        << receiver.countOfType("PING") << " of " << sent;
    EXPECT_EQ(channel->queuedBytes(), 0u);
    EXPECT_FALSE(closed.has_value());

    receiver.setReading(false);
    bool refused = false;
    // Nothing runs the loop between these sends, so the queue only grows until one send is
    // refused. That send leaves its reason in error.
    for (int i = 0; i < 1000 && !refused; ++i) refused = !channel->send(big, &error);
    ASSERT_TRUE(refused);
    EXPECT_EQ(error.code, platform::cast::kCastErrorTlsFailed);
    EXPECT_NE(platform::cast::castErrorMessage(error).find("stopped taking data"), std::string::npos)
        << platform::cast::castErrorMessage(error);
    EXPECT_FALSE(closed.has_value());  // not inside the send
    // The channel is finished from the refusal on: even a small message is turned away before the
    // closed callback has run.
    EXPECT_FALSE(channel->send(castPing()));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return closed.has_value(); }));
    EXPECT_EQ(closed->code, platform::cast::kCastErrorTlsFailed);
    EXPECT_EQ(channel->state(), CastChannel::State::Closed);
}

// A burst of messages is delivered whole, also the ones that arrive together with many
// others and wait inside the connection after the socket has nothing more to read.
TEST_F(CastChannelFixture, ABurstOfMessagesFromTheDeviceIsDeliveredWhole) {
    auto channel = openChannel(receiver.port());
    ASSERT_FALSE(opened->has_value()) << (*opened)->description();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return receiver.openConnections() == 1; }));
    // Reuses the ids of the ping and changes only the payload, which is enough for a message that
    // just has to be delivered.
    CastMessage pong = castPing();
    pong.payloadUtf8 = R"({"type":"PONG"})";
    // All 1000 frames are joined into one buffer and sent with a single call, so a read on the
    // channel's side can hold many frames or end in the middle of one.
    std::vector<std::uint8_t> burst;
    for (int i = 0; i < 1000; ++i) {
        auto frame = platform::cast::frameCastMessage(pong);
        ASSERT_TRUE(frame);
        burst.insert(burst.end(), frame->begin(), frame->end());
    }
    receiver.sendRaw(burst);
    // Waits for the exact number, and a timeout prints how many messages did arrive.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return messages.size() == 1000; })) << messages.size();
    EXPECT_FALSE(closed.has_value());
}
