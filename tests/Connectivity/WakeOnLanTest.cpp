/*
 * Checks Wake-on-LAN at two levels: the packet function with its MAC check, and the controller
 * that repeats packets on a timer and reports to a delegate. The packet bytes are proved by
 * sending over a real loopback socket and reading them back, while addresses, ports and broadcast
 * flags are read from a sender that records and transmits nothing. The controller tests run on a
 * virtual clock: enabling sends the first round, advancing ten seconds brings the next, and
 * settling the main run loop delivers the reports. Ports, counts and failure codes are followed
 * through to the delegate's results.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Connectivity/MagicPacket.h"
#include "Connectivity/WakeOnLanController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {
namespace {

// A UDP socket on 127.0.0.1 (a free port) that the tests read the packets from.
class LoopbackUdpListener {
public:
    // Binds with the port left at 0, so the system picks a free one, and getsockname then tells
    // which. Test runs side by side therefore do not collide.
    LoopbackUdpListener() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        // GoogleTest's fatal assertions return from the function and cannot be used in a
        // constructor, so the checks here are the kind that carry on.
        EXPECT_GE(fd_, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t n = sizeof a;
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n), 0);
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackUdpListener() { ::close(fd_); }
    int port() const { return port_; }
    // The next datagram, waiting up to 30 s; empty when none came.
    std::vector<std::uint8_t> receive() {
        pollfd p{fd_, POLLIN, 0};
        // The limit turns a lost packet into an empty result and a failed comparison instead of a
        // test that hangs.
        if (::poll(&p, 1, 30000) != 1) return {};
        // Far larger than the 102 bytes expected, so a packet that is too long shows up as such
        // and is not cut to the right length.
        std::vector<std::uint8_t> buffer(512);
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        // An error, which recv reports as -1, and an empty datagram both come out as an empty
        // vector.
        buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buffer;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Resolves names from a table and sends through real sockets (to loopback addresses only).
class TableResolvingSender : public SystemMagicPacketSender {
public:
    explicit TableResolvingSender(std::map<std::string, std::string> table) : table_(std::move(table)) {}
    // The address is returned in network byte order, as inet_pton writes it; a name not in the
    // table yields nothing.
    std::optional<std::uint32_t> resolve(const std::string& host) override {
        auto it = table_.find(host);
        if (it == table_.end()) return std::nullopt;
        in_addr a{};
        EXPECT_EQ(::inet_pton(AF_INET, it->second.c_str(), &a), 1);
        return a.s_addr;
    }

private:
    std::map<std::string, std::string> table_;
};

// Resolves from a table and records where each packet would have gone, sending nothing.
class RecordingSender : public TableResolvingSender {
public:
    struct Sent {
        std::string address;
        int port;
        bool broadcast;
    };
    using TableResolvingSender::TableResolvingSender;
    // Address and port arrive in network byte order, so they are turned into text and a host-order
    // number before they are kept. The packet's bytes are ignored.
    int send(std::uint32_t address, std::uint16_t port, bool broadcast, const MagicPacketBytes&) override {
        char text[INET_ADDRSTRLEN] = {};
        in_addr a{};
        a.s_addr = address;
        ::inet_ntop(AF_INET, &a, text, sizeof text);
        // The lock lets packets be recorded on one thread while a test reads the list on another.
        std::lock_guard<std::mutex> l(mutex_);
        sent_.push_back({text, ntohs(port), broadcast});
        // The packet is recorded even when a failure code is returned, so the list counts attempts
        // and not successes.
        return code;
    }
    // Hands out a copy taken under the lock, so a test can go through it while more packets come
    // in.
    std::vector<Sent> sent() {
        std::lock_guard<std::mutex> l(mutex_);
        return sent_;
    }
    // What send answers. A test sets a failure code here to see how the controller reports it.
    std::atomic<int> code{kMagicPacketSent};

private:
    std::mutex mutex_;
    std::vector<Sent> sent_;
};

TEST(MagicPacket, TheMacCheckAcceptsOnlyTwelveDigitsInPairs) {
    struct Case {
        const char* mac;
        bool valid;
    };
    // Colons and dashes may be mixed or left out altogether, and one after the last digit is
    // accepted. Leaving out only the first, as in 0011:22:33:44:55, is refused although the twelve
    // digits are there, and so are blanks and a leading separator.
    const Case cases[] = {
        {"00:11:22:33:44:55", true},   {"00-11-22-33-44-55", true},   {"001122334455", true},
        {"00:11-22:33-44:55", true},   {"aA:bB:cC:dD:eE:fF", true},   {"001122334455:", true},
        {"0011:22:33:44:55", false},   {"00:11:22:33:44:55:66", false}, {"00112233445566", false},
        {"00:11:22:33:44", false},     {"", false},                   {":00:11:22:33:44:55", false},
        {"00:11:22:33:44:5g", false},  {"00 11 22 33 44 55", false},
    };
    for (const auto& c : cases) EXPECT_EQ(mac_isValidMacAddress(c.mac), c.valid) << c.mac;
}

TEST(MagicPacket, EverySpellingOfTheMacSendsTheSamePacketToTheListener) {
    LoopbackUdpListener listener;
    // The table knows only server.lan, so the dotted address used at the end cannot have been
    // found through it.
    TableResolvingSender sender(std::map<std::string, std::string>{{"server.lan", "127.0.0.1"}});
    // A magic packet is six 0xFF bytes followed by the MAC sixteen times: 6 + 16 * 6 = 102 bytes.
    std::vector<std::uint8_t> expected(6, 0xFF);
    for (int r = 0; r < 16; ++r)
        for (std::uint8_t b : {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}) expected.push_back(b);
    // The last spelling has eight pairs. The packet is made from the first six and dd:ee is
    // ignored, so sending is more lenient here than the MAC check, which refuses extra digits.
    for (const char* mac : {"00:11:22:aa:bb:cc", "00-11-22-AA-BB-CC", "001122aabbcc", "00:11:22:aa:bb:cc:dd:ee"}) {
        EXPECT_EQ(sendMagicPacket("server.lan", mac, listener.port(), false, sender), kMagicPacketSent) << mac;
        EXPECT_EQ(listener.receive(), expected) << mac;
    }
    // A dotted address needs no look-up.
    EXPECT_EQ(sendMagicPacket("127.0.0.1", "001122aabbcc", listener.port(), true, sender), kMagicPacketSent);
    EXPECT_EQ(listener.receive(), expected);
}

TEST(MagicPacket, ABadMacSendsNothingAndAnUnknownHostGoesToTheBroadcastAddress) {
    RecordingSender sender(std::map<std::string, std::string>{{"server.lan", "127.0.0.2"}});
    // One is empty, one a pair short, one has a letter that is no hex digit, and one uses a
    // separator other than colon or dash.
    for (const char* mac : {"", "00:11:22:33:44", "00:11:22:33:44:5g", "00+11+22+33+44+55"})
        EXPECT_EQ(sendMagicPacket("server.lan", mac, 9, true, sender), kMagicPacketInvalidMac) << mac;
    EXPECT_EQ(sendMagicPacket("server.lan", nullptr, 9, true, sender), kMagicPacketInvalidMac);
    EXPECT_TRUE(sender.sent().empty());

    EXPECT_EQ(sendMagicPacket("no-such-host", "001122334455", 9, true, sender), kMagicPacketSent);
    EXPECT_EQ(sendMagicPacket("server.lan", "001122334455", 7, false, sender), kMagicPacketSent);
    auto sent = sender.sent();
    ASSERT_EQ(sent.size(), 2u);
    // A failed look-up does not end the sending: the packet goes to the limited broadcast address,
    // with the port the caller gave.
    EXPECT_EQ(sent[0].address, "255.255.255.255");
    EXPECT_EQ(sent[0].port, 9);
    EXPECT_TRUE(sent[0].broadcast);
    EXPECT_EQ(sent[1].address, "127.0.0.2");
    EXPECT_FALSE(sent[1].broadcast);
}

class RecordingDelegate : public WakeOnLanControllerDelegate {
public:
    // The controller asks here before it sends, and the answer is given by calling back into it. A
    // test therefore sets wifi and wan before the packets are due.
    void wakeOnLanControllerPrepareForWake(WakeOnLanController& c) override {
        ++prepares;
        c.setCurrentWiFiBroadcastAddress(wifi);
        c.setAddressForWakeOnWAN(wan);
    }
    void wakeOnLanControllerDidSendWolPacket(WakeOnLanController&, WakeOnLanResult result, std::uint64_t attempts,
                                             platform::Date) override {
        // Delegates may count on being called on the main thread, wherever the packet was sent.
        EXPECT_TRUE(platform::RunLoop::isMainThread());
        results.push_back({result, attempts});
    }
    std::optional<std::string> wifi, wan;
    int prepares = 0;
    std::vector<std::pair<WakeOnLanResult, std::uint64_t>> results;
};

class WakeOnLanControllerTest : public ::testing::Test {
protected:
    std::shared_ptr<WakeOnLanController> make(const std::string& mac, const std::string& broadcast) {
        // The two ports differ so that a recorded packet shows its kind: 9 for the local packets,
        // 4009 for the one over the internet.
        auto c = WakeOnLanController::newWithMacAddress(mac, broadcast, 9, 4009, sender);
        c->setDelegate(delegate);
        return c;
    }
    void settle() { platform::RunLoop::main().runUntilIdle(); }
    // The packet counts alone, in the order reported, for tests that check the results separately.
    std::vector<std::uint64_t> counts() const {
        std::vector<std::uint64_t> out;
        for (auto& [r, n] : delegate->results) out.push_back(n);
        return out;
    }

    // Declared first, so it is in force before the other members are made and is released after
    // them.
    platform::ScopedVirtualClock clock;
    std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>(
        std::map<std::string, std::string>{{"lan.example", "127.0.0.10"}, {"wan.example", "127.0.0.20"}});
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(WakeOnLanControllerTest, EachTickSendsTheThreePacketsAndCountsGoOneFourSeven) {
    delegate->wifi = "127.0.0.255";
    delegate->wan = "wan.example";
    auto c = make("00:11:22:33:44:55", "lan.example");
    c->setEnabled(true);
    settle();
    clock.advance(platform::seconds(10));
    clock.advance(platform::seconds(10));
    settle();
    // The report goes out after the first packet of a round, and the count covers all packets so
    // far: 0 + 1, then 3 + 1, then 6 + 1.
    EXPECT_EQ(counts(), (std::vector<std::uint64_t>{1, 4, 7}));
    EXPECT_EQ(delegate->prepares, 3);
    const auto sent = sender->sent();
    ASSERT_EQ(sent.size(), 9u);
    // Within a round the order is fixed: the configured address, the Wi-Fi broadcast address from
    // the delegate, then the internet address. Only the last goes out without the broadcast flag.
    EXPECT_EQ(sent[0].address, "127.0.0.10");
    EXPECT_EQ(sent[0].port, 9);
    EXPECT_TRUE(sent[0].broadcast);
    EXPECT_EQ(sent[1].address, "127.0.0.255");
    EXPECT_TRUE(sent[1].broadcast);
    EXPECT_EQ(sent[2].address, "127.0.0.20");
    EXPECT_EQ(sent[2].port, 4009);
    EXPECT_FALSE(sent[2].broadcast);
    EXPECT_EQ(c->numberOfPacketsSent(), 9u);

    // Disabling stops the timer: no more packets however long we wait.
    c->setEnabled(false);
    // With the timer gone, the minute that follows must leave the total at nine.
    EXPECT_FALSE(c->hasRetryTimer());
    clock.advance(platform::seconds(60));
    settle();
    EXPECT_EQ(sender->sent().size(), 9u);
}

TEST_F(WakeOnLanControllerTest, AnEmptyBroadcastAddressIsReportedOnEveryTickWhileTheOtherPacketsGo) {
    delegate->wifi = "127.0.0.255";
    delegate->wan = "wan.example";
    auto c = make("001122334455", "");
    c->setEnabled(true);
    clock.advance(platform::seconds(10));
    settle();
    ASSERT_EQ(delegate->results.size(), 2u);
    for (auto& [result, count] : delegate->results) EXPECT_EQ(result, WakeOnLanResultBadConfiguration);
    // The refused packet is not counted but the other two of the round are, so the first report
    // says 0, the second says 2, and four packets are recorded in all.
    EXPECT_EQ(counts(), (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(sender->sent().size(), 4u);
}

TEST_F(WakeOnLanControllerTest, AnInvalidMacIsReportedOnceAndStartsNoTimer) {
    auto c = make("0011:22:33:44:55", "lan.example");
    c->setEnabled(true);
    settle();
    // The switch keeps the user's choice even though nothing runs, so enabled alone does not tell
    // that packets are going out.
    EXPECT_TRUE(c->enabled());
    EXPECT_FALSE(c->hasRetryTimer());
    EXPECT_EQ(delegate->results, (std::vector<std::pair<WakeOnLanResult, std::uint64_t>>{{WakeOnLanResultBadConfiguration, 0}}));
    // Three timer periods pass, which would bring more reports if a timer had been started after
    // all.
    clock.advance(platform::seconds(30));
    settle();
    EXPECT_EQ(delegate->results.size(), 1u);
    EXPECT_TRUE(sender->sent().empty());
}

TEST_F(WakeOnLanControllerTest, SendFailuresMapToResultsAndDestructionStopsTheTimer) {
    struct Case {
        int code;
        WakeOnLanResult result;
    };
    // Failing to open the socket and failing to allow broadcast share one result, while a short
    // send has its own.
    const Case cases[] = {{kMagicPacketNoSocket, WakeOnLanResultSocketFailed},
                          {kMagicPacketNoBroadcast, WakeOnLanResultSocketFailed},
                          {kMagicPacketShortSend, WakeOnLanResultSendFailed}};
    for (const auto& k : cases) {
        delegate->results.clear();
        sender->code = k.code;
        // A new controller for each case starts counting afresh. The expected count is 1, so a
        // failed attempt is counted, unlike one refused for its configuration.
        auto c = make("00:11:22:33:44:55", "lan.example");
        c->sendWakeOnLanPacket();
        settle();
        EXPECT_EQ(delegate->results, (std::vector<std::pair<WakeOnLanResult, std::uint64_t>>{{k.result, 1}})) << k.code;
    }

    // Back to success for the second part; the sender is shared and would otherwise keep the last
    // failure code.
    sender->code = kMagicPacketSent;
    {
        auto c = make("00:11:22:33:44:55", "lan.example");
        c->setEnabled(true);
        settle();
    }
    // The sender already holds the packets of the failure cases and the first round, so the check
    // compares with this number and not with zero.
    const auto before = sender->sent().size();
    clock.advance(platform::seconds(30));
    settle();
    EXPECT_EQ(sender->sent().size(), before);
}

TEST_F(WakeOnLanControllerTest, TheInternetTestPacketAsksTheDelegateFirstAndIsReported) {
    delegate->wan = "wan.example";
    auto c = make("00:11:22:33:44:55", "lan.example");
    c->sendWakeOnWanPacket();
    settle();
    // The internet address is known only from the delegate, so it has to be asked even for a
    // single test packet; the name it gives resolves to 127.0.0.20.
    EXPECT_EQ(delegate->prepares, 1);
    ASSERT_EQ(sender->sent().size(), 1u);
    EXPECT_EQ(sender->sent()[0].address, "127.0.0.20");
    EXPECT_EQ(delegate->results, (std::vector<std::pair<WakeOnLanResult, std::uint64_t>>{{WakeOnLanResultSent, 1}}));
}

TEST_F(WakeOnLanControllerTest, AnUnsetPortMeansNineAndAPortOutOfRangeIsABadConfiguration) {
    struct Case {
        std::optional<int> port;
        std::optional<int> sentTo;  // nothing: refused
    };
    // Both unset and 0 mean 9, and 65535 is the highest port accepted. The refused values would
    // look valid if cut to 16 bits: -1 and the largest int would both become 65535, and 65536
    // would become 0.
    const Case cases[] = {{std::nullopt, 9}, {0, 9}, {7, 7}, {65535, 65535}, {-1, std::nullopt},
                          {65536, std::nullopt}, {std::numeric_limits<int>::max(), std::nullopt}};
    for (const auto& k : cases) {
        const std::string label = k.port ? std::to_string(*k.port) : "unset";
        delegate->results.clear();
        delegate->wan = "wan.example";
        // The sender is shared by all the cases, so each looks only at the packets added after
        // this point.
        const auto before = sender->sent().size();
        // The same port is given for the local and the internet packet, so one case checks both
        // settings.
        auto c = WakeOnLanController::newWithMacAddress("00:11:22:33:44:55", "lan.example", k.port, k.port, sender);
        c->setDelegate(delegate);
        c->sendWakeOnLanPacket();
        c->sendWakeOnWanPacket();
        settle();
        const auto sent = sender->sent();
        if (k.sentTo) {
            ASSERT_EQ(sent.size(), before + 2) << label;
            EXPECT_EQ(sent[before].port, *k.sentTo) << label;
            EXPECT_EQ(sent[before + 1].port, *k.sentTo) << label;
            // One count runs across both kinds of packet, so the local one reports 1 and the
            // internet one 2.
            EXPECT_EQ(delegate->results, (std::vector<std::pair<WakeOnLanResult, std::uint64_t>>{
                                             {WakeOnLanResultSent, 1}, {WakeOnLanResultSent, 2}}))
                << label;
        } else {
            // A refused port is caught before anything reaches the sender, and both reports keep
            // the count at 0.
            EXPECT_EQ(sent.size(), before) << label;
            EXPECT_EQ(delegate->results, (std::vector<std::pair<WakeOnLanResult, std::uint64_t>>{
                                             {WakeOnLanResultBadConfiguration, 0}, {WakeOnLanResultBadConfiguration, 0}}))
                << label;
        }
    }
    // Asked directly, the packet refuses such a port too instead of wrapping it.
    EXPECT_EQ(sendMagicPacket("lan.example", "00:11:22:33:44:55", 65536 + 9, true, *sender), kMagicPacketBadPort);
    // Wrapped to 16 bits, 65536 + 9 would pass as port 9. Port 0 is refused here as well, since
    // reading it as 9 is the controller's doing and not the packet function's.
    EXPECT_EQ(sendMagicPacket("lan.example", "00:11:22:33:44:55", 0, true, *sender), kMagicPacketBadPort);
}

}  // namespace
}  // namespace tonaric
