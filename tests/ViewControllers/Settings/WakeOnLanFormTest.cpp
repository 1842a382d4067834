// The "Wake On Lan" form of the server status screen over the real Wake-on-LAN controller:
// what it stores, what it hands the controller and what reaches a UDP receiver on 127.0.0.1.
// Packets to any other address are recorded and never sent.
#include "ServerScreensFixture.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "Connectivity/InterfaceBroadcast.h"
#include "Connectivity/WakeOnLanController.h"
#include "ViewControllers/Settings/ServerStatusViewController.h"
#include "ViewControllers/Settings/ServerWakeOnLanForm.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/forms/FormValueCells.h"

using namespace tonaric;
namespace ui = platform::ui;
namespace forms = platform::ui::forms;

namespace {

// A UDP socket bound to the loopback address on a port the system picks, so that runs side by side
// do not compete for a fixed one. Packets queue in the socket until drain() takes them.
class UdpReceiver {
public:
    UdpReceiver() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Zero-initialized, so the port is 0 and bind() picks a free one.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t n = sizeof a;
        // Reads back the port that bind() chose; it arrives in network byte order, hence the
        // ntohs() below.
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n), 0);
        port_ = ntohs(a.sin_port);
    }
    ~UdpReceiver() { ::close(fd_); }
    int port() const { return port_; }
    // The datagrams waiting now (the sends have completed when the controller reported them).
    std::vector<std::size_t> drain() {
        std::vector<std::size_t> sizes;
        pollfd p{fd_, POLLIN, 0};
        // A timeout of 0 makes poll() return at once, so the loop ends when the queue is empty and
        // never waits for a packet still to come.
        while (::poll(&p, 1, 0) == 1) {
            std::uint8_t buffer[512];
            // recv() gives -1 on an error; the clamp records that as size 0, where a plain cast
            // would give a huge number. The buffer is well above the 102 bytes a test expects, so
            // a somewhat longer packet shows its real size.
            sizes.push_back(static_cast<std::size_t>(std::max<ssize_t>(0, ::recv(fd_, buffer, sizeof buffer, 0))));
        }
        return sizes;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Sends through real sockets to 127.0.0.0/8 only; records every packet.
class LoopbackOnlySender : public SystemMagicPacketSender {
public:
    // Both address and port come in network byte order, which is why the text form uses ntohs()
    // and the range check uses ntohl().
    int send(std::uint32_t address, std::uint16_t port, bool broadcast, const MagicPacketBytes& packet) override {
        char text[INET_ADDRSTRLEN] = {};
        in_addr a{};
        a.s_addr = address;
        ::inet_ntop(AF_INET, &a, text, sizeof text);
        {
            // The lock covers only the list and is released before the socket call, so sent() does
            // not wait for a send to finish.
            std::lock_guard<std::mutex> l(mutex_);
            sent_.push_back(std::string(text) + ":" + std::to_string(ntohs(port)));
        }
        if ((ntohl(address) >> 24) != 127) return kMagicPacketSent;
        return SystemMagicPacketSender::send(address, port, broadcast, packet);
    }
    std::vector<std::string> sent() {
        // Returns a copy taken under the lock, so a caller can compare it while further packets
        // are being recorded.
        std::lock_guard<std::mutex> l(mutex_);
        return sent_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> sent_;
};

// Stands in for the app as the controller's delegate: it supplies the addresses when the
// controller asks before a wake, and keeps each reported result in order of arrival.
class ResultRecorder : public WakeOnLanControllerDelegate {
public:
    void wakeOnLanControllerPrepareForWake(WakeOnLanController& c) override {
        // With no Wi-Fi address from here, the local packet depends on what the form stored. The
        // WAN address is loopback, so a WAN packet can reach the receiver too.
        c.setCurrentWiFiBroadcastAddress(std::nullopt);
        c.setAddressForWakeOnWAN(std::string("127.0.0.1"));
    }
    void wakeOnLanControllerDidSendWolPacket(WakeOnLanController&, WakeOnLanResult result, std::uint64_t,
                                             platform::Date) override {
        results.push_back(result);
    }
    std::vector<WakeOnLanResult> results;
};

// One IPv4 entry of an interface list, as getifaddrs hands it.
struct InterfaceEntry {
    // `entry` holds raw pointers into this object's own name, address and mask, so the object must
    // stay where it was built; a copy would still point into the first one.
    InterfaceEntry(const char* name, const char* address, const char* netmask) : name(name) {
        addr.sin_family = mask.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &addr.sin_addr);
        ::inet_pton(AF_INET, netmask, &mask.sin_addr);
        // `this->name` is the member string; the parameter of the same name is a const pointer and
        // would not fit the mutable `ifa_name`.
        entry.ifa_name = this->name.data();
        // The flag says the interface can broadcast, but no broadcast address is filled in, so it
        // has to be worked out from the address and the netmask.
        entry.ifa_flags = IFF_UP | IFF_BROADCAST;
        entry.ifa_addr = reinterpret_cast<sockaddr*>(&addr);
        entry.ifa_netmask = reinterpret_cast<sockaddr*>(&mask);
    }
    std::string name;
    sockaddr_in addr{}, mask{};
    ifaddrs entry{};
};

// Runs the form between a real controller and a recording sender. A value typed into a row goes to
// the server record and the controller, a test row makes the controller send through `sender`, and
// the outcome comes back through `recorder`. Cases call show() first, then work on whichever
// screen is on top, and check the record, the controller, the recorded packets and the receiver
// separately.
class WakeOnLanForm : public test::ServerScreensFixture {
protected:
    void SetUp() override {
        ServerScreensFixture::SetUp();
        server = addServer("Home", "http://music.example/", "anna", true);
        // The controller starts without a MAC or address, so whatever it later sends with came
        // from the form or the delegate.
        controller = WakeOnLanController::newWithMacAddress("", "", std::nullopt, std::nullopt, sender);
        controller->setDelegate(recorder);
        // A copy is changed and put in place of the original at the end; this must happen before
        // show(), which hands `services` to the screen.
        auto s = std::make_shared<ServerStatusServices>(*services);
        // These hooks capture the fixture, so they must not be called after it is gone.
        s->wakeOnLanController = [this] { return controller; };
        s->setWakeOnLanEnabled = [this](bool on) { server->setValue("wakeOnLanEnabled", on); };
        // The handed list: a wired interface, then the Wi-Fi one on 192.168.1.0/24.
        s->wifiBroadcastAddress = [this] { return ipv4BroadcastAddressOfInterface("wlan0", &wired.entry); };
        wired.entry.ifa_next = &wifi.entry;
        services = s;
    }

    void show() {
        screen = std::make_shared<ServerStatusViewController>(services);
        // The status screen is the root, so one pop from the Wake On Lan form leads back to its
        // row.
        navigation = std::make_shared<ui::NavigationController>(screen);
        kit = std::make_unique<ui::KitHarness>(navigation);
        kit->driver().settle();
    }
    // The cast is unchecked: call this only while a form screen is on top.
    forms::FormViewController& top() { return static_cast<forms::FormViewController&>(*navigation->topViewController()); }
    std::shared_ptr<forms::FormBaseCell> cell(const std::string& key) {
        auto ip = top().formController()->indexPathForKey(key);
        if (!ip) return nullptr;
        // The row is scrolled in and laid out first, because a table holds cells only for rows on
        // screen; cellForRow() could otherwise find none.
        top().tableView()->scrollToRow(*ip, ui::TableScrollPosition::None, false);
        top().tableView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<forms::FormBaseCell>(top().tableView()->cellForRow(*ip));
    }
    ::testing::AssertionResult tapKey(const std::string& key) {
        auto c = cell(key);
        if (!c) return ::testing::AssertionFailure() << "no row " << key;
        // cell() returned a cell, so the key has an index path and can be dereferenced here.
        auto status = kit->driver().tapRow(*top().tableView(), *top().formController()->indexPathForKey(key));
        kit->driver().settle();
        if (!status.ok) return ::testing::AssertionFailure() << key << ": " << status.error;
        return ::testing::AssertionSuccess();
    }
    // Replaces a text row's contents and ends its editing.
    ::testing::AssertionResult typeInto(const std::string& key, const std::string& text) {
        if (auto r = tapKey(key); !r) return r;
        auto field = std::dynamic_pointer_cast<forms::FormTextFieldCell>(cell(key));
        if (!field) return ::testing::AssertionFailure() << key << " is no text row";
        // One backward delete for each byte of the present text, which matches the characters
        // because the tests type ASCII only. Each later step runs only if the one before worked,
        // so the error reported is that of the first failure.
        auto status = kit->driver().deleteBackward(static_cast<int>(field->textField()->text().size()));
        // An empty `text` just clears the row; Return still follows, so the emptied row goes
        // through the same end of editing.
        if (status.ok && !text.empty()) status = kit->driver().type(text);
        if (status.ok) status = kit->driver().pressReturn();
        kit->driver().settle();
        if (!status.ok) return ::testing::AssertionFailure() << key << ": " << status.error;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult flipSwitch(const std::string& key) {
        auto c = std::dynamic_pointer_cast<forms::FormSwitchCell>(cell(key));
        if (!c) return ::testing::AssertionFailure() << key << " is no switch row";
        auto status = kit->driver().tap(std::static_pointer_cast<ui::View>(c->switchControl()));
        kit->driver().settle();
        if (!status.ok) return ::testing::AssertionFailure() << key << ": " << status.error;
        return ::testing::AssertionSuccess();
    }
    void waitForResults(std::size_t n) {
        // `n` is the total since the test began, not the number of new results. A failed ASSERT
        // leaves only this helper, and the calling test goes on to its own checks.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return recorder->results.size() >= n; }));
        kit->driver().settle();
    }
    std::string detail(const std::string& key) {
        auto c = cell(key);
        return c && c->detailTextLabel() ? c->detailTextLabel()->text() : "<none>";
    }
    std::string fieldText(const std::string& key) {
        auto c = std::dynamic_pointer_cast<forms::FormTextFieldCell>(cell(key));
        return c ? c->textField()->text() : "<none>";
    }
    // The server record as a fresh start of the app reads it from the database file.
    struct Reopened {
        // The record is kept together with the model, store and context it was read through, so
        // these live as long as the test looks at it.
        std::shared_ptr<platform::ManagedObjectModel> model;
        std::shared_ptr<platform::PersistentStoreCoordinator> store;
        std::shared_ptr<platform::ManagedObjectContext> context;
        std::shared_ptr<platform::ManagedObject> server;
    };
    Reopened reopen() {
        Reopened r;
        r.model = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*r.model);
        EXPECT_EQ(r.model->finalize(), "");
        platform::Error error;
        // A second coordinator on the same database file, so the values come from what was written
        // there and not from the fixture's live objects.
        r.store = platform::PersistentStoreCoordinator::open(r.model, dbPath, &error);
        EXPECT_TRUE(r.store) << error.description();
        // The caller gets a null `server` here, as it does when no record is named "Home", so
        // tests check it before use.
        if (!r.store) return r;
        r.context = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, r.store);
        for (auto& o : r.context->fetch(platform::FetchRequest("MediaProvider")))
            if (o->stringValue("name") == "Home") r.server = o;
        return r;
    }

    MediaProvider::Ptr server;
    std::shared_ptr<LoopbackOnlySender> sender = std::make_shared<LoopbackOnlySender>();
    std::shared_ptr<ResultRecorder> recorder = std::make_shared<ResultRecorder>();
    std::shared_ptr<WakeOnLanController> controller;
    InterfaceEntry wired{"eth0", "10.0.0.5", "255.0.0.0"};
    InterfaceEntry wifi{"wlan0", "192.168.1.10", "255.255.255.0"};
    UdpReceiver receiver;
    std::shared_ptr<ServerStatusViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
    // Declared last and therefore destroyed first, while the screens, the receiver and the
    // controller still exist.
    std::unique_ptr<ui::KitHarness> kit;
};

}  // namespace

TEST_F(WakeOnLanForm, TestSendsOnePacketToTheReceiverAndTheValuesOutliveARestart) {
    show();
    EXPECT_EQ(detail("serverWakeOnLanForm"), "Off");
    ASSERT_TRUE(tapKey("serverWakeOnLanForm"));
    auto form = screen->serverStatusForm()->serverWakeOnLanForm;
    ASSERT_TRUE(form);
    ASSERT_EQ(top().formController()->form(), form) << "the form's screen is on top";
    EXPECT_EQ(std::static_pointer_cast<forms::FormTextFieldCell>(cell("broadcastAddress"))->textField()->placeholder(),
              "192.168.1.255");

    ASSERT_TRUE(typeInto("macAddress", "aa:bb:cc:dd:ee:ff"));
    ASSERT_TRUE(typeInto("broadcastAddress", "127.0.0.1"));
    // The receiver's port is known only at run time, so it is typed as text and must come back as
    // the same number from the record and the controller.
    ASSERT_TRUE(typeInto("broadcastPort", std::to_string(receiver.port())));
    EXPECT_EQ(server->stringValue("wakeOnLanMac"), "aa:bb:cc:dd:ee:ff") << "stored as typed";
    EXPECT_EQ(controller->macAddress(), "aa:bb:cc:dd:ee:ff");
    EXPECT_EQ(controller->broadcastAddress(), "127.0.0.1");
    EXPECT_EQ(controller->broadcastPort(), receiver.port());

    ASSERT_TRUE(tapKey("wakeOnLanTest"));
    waitForResults(1);
    EXPECT_EQ(recorder->results, std::vector<WakeOnLanResult>{WakeOnLanResultSent});
    // A magic packet is 6 bytes of 0xFF followed by the 6-byte MAC 16 times: 6 + 16 * 6 = 102.
    EXPECT_EQ(receiver.drain(), std::vector<std::size_t>{102});
    EXPECT_EQ(sender->sent(), std::vector<std::string>{"127.0.0.1:" + std::to_string(receiver.port())});

    // Shown again, the MAC row holds the digits alone.
    ASSERT_TRUE(navigation->popViewController(false));
    kit->driver().settle();
    ASSERT_TRUE(tapKey("serverWakeOnLanForm"));
    // Only the display changes: the record still holds the 17 typed characters, as the reopened
    // store shows below, while the row has the 12 hex digits in capitals.
    EXPECT_EQ(fieldText("macAddress"), "AABBCCDDEEFF");
    EXPECT_EQ(fieldText("broadcastPort"), std::to_string(receiver.port()));

    auto restart = reopen();
    ASSERT_TRUE(restart.server);
    auto& reopened = restart.server;
    EXPECT_EQ(reopened->stringValue("wakeOnLanMac"), "aa:bb:cc:dd:ee:ff");
    EXPECT_EQ(reopened->stringValue("wakeOnLanBroadcastAddress"), "127.0.0.1");
    EXPECT_EQ(reopened->int64Value("wakeOnLanBroadcastPort"), receiver.port());
}

TEST_F(WakeOnLanForm, ABadMacIsReportedAndEmptyRowsFallBackToTheWifiAddressAndPortNine) {
    show();
    ASSERT_TRUE(tapKey("serverWakeOnLanForm"));
    // Three bytes instead of six, so no packet can be made of it.
    ASSERT_TRUE(typeInto("macAddress", "00:11:22"));
    ASSERT_TRUE(tapKey("wakeOnLanTest"));
    waitForResults(1);
    EXPECT_EQ(recorder->results, std::vector<WakeOnLanResult>{WakeOnLanResultBadConfiguration});
    // The refusal comes before the sender is called, so not even a recorded packet exists.
    EXPECT_TRUE(sender->sent().empty());
    EXPECT_EQ(server->stringValue("wakeOnLanMac"), "00:11:22") << "a MAC the controller refuses is still stored as typed";

    // Empty address and port rows: the Wi-Fi broadcast address and port 9 are stored and used
    // (recorded only: nothing leaves 127.0.0.0/8).
    ASSERT_TRUE(typeInto("macAddress", "00-11-22-33-44-55"));
    // The port is typed and then cleared, so the row passes through a real change from 7 to empty;
    // a row never touched would not show that the old value goes away.
    ASSERT_TRUE(typeInto("broadcastPort", "7"));
    ASSERT_TRUE(typeInto("broadcastPort", ""));
    // Empty means no value in the form, not 0; the 9 checked below appears in the record only
    // after the test row is tapped.
    EXPECT_FALSE(screen->serverStatusForm()->serverWakeOnLanForm->broadcastPort.has_value());
    ASSERT_TRUE(tapKey("wakeOnLanTest"));
    // Two in total: the bad configuration from above and this send.
    waitForResults(2);
    EXPECT_EQ(recorder->results.back(), WakeOnLanResultSent);
    EXPECT_EQ(sender->sent(), std::vector<std::string>{"192.168.1.255:9"});
    EXPECT_EQ(server->stringValue("wakeOnLanBroadcastAddress"), "192.168.1.255");
    EXPECT_EQ(server->int64Value("wakeOnLanBroadcastPort"), 9);
    EXPECT_EQ(fieldText("broadcastAddress"), "") << "the row keeps showing the placeholder";
    EXPECT_EQ(fieldText("broadcastPort"), "");
}

TEST_F(WakeOnLanForm, EnabledWakesAtOnceWithoutTheWanPortWhichOnlyItsOwnTestSaves) {
    show();
    ASSERT_TRUE(tapKey("serverWakeOnLanForm"));
    auto form = screen->serverStatusForm()->serverWakeOnLanForm;
    // The third accepted spelling in these tests, with no separators, after colons and dashes.
    ASSERT_TRUE(typeInto("macAddress", "001122334455"));
    ASSERT_TRUE(typeInto("broadcastAddress", "127.0.0.1"));
    ASSERT_TRUE(typeInto("broadcastPort", std::to_string(receiver.port())));
    // A WAN port in the form that its row has not saved yet.
    form->wanPort = receiver.port();

    ASSERT_TRUE(flipSwitch("wakeOnLanEnabled"));
    EXPECT_TRUE(server->boolValue("wakeOnLanEnabled"));
    // The switch must reach both sides: the record, through the services hook, and the running
    // controller.
    EXPECT_TRUE(controller->enabled());
    waitForResults(1);
    // The sequence's second packet, to the server's internet address, follows the first.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return sender->sent().size() >= 2; }));
    // One datagram although two packets went out: the second was addressed to port 9, where this
    // receiver does not listen.
    EXPECT_EQ(receiver.drain(), std::vector<std::size_t>{102}) << "a wake message goes out at once";
    EXPECT_EQ(server->int64Value("wakeOnWanPort"), 0) << "switching does not save the WAN port";
    EXPECT_EQ(sender->sent().back(), "127.0.0.1:9") << "the sequence's internet packet used the old WAN port";

    ASSERT_TRUE(navigation->popViewController(false));
    kit->driver().settle();
    EXPECT_EQ(detail("serverWakeOnLanForm"), "On");
    ASSERT_TRUE(tapKey("serverWakeOnLanForm"));
    ASSERT_TRUE(flipSwitch("wakeOnLanEnabled"));
    EXPECT_FALSE(controller->enabled());
    // No retry may be left pending, or a late packet could mix with those of the WAN test below.
    EXPECT_FALSE(controller->hasRetryTimer());

    // The wake sequence may have left more than one result, so the wait below counts from here
    // instead of from a fixed number.
    const std::size_t before = recorder->results.size();
    // Empties the socket, so the drain at the end sees the WAN test's packet alone.
    receiver.drain();
    ASSERT_TRUE(tapKey("wakeOnWanTest"));
    waitForResults(before + 1);
    // The same unsaved port from the form is now in the record and the controller, and the packet
    // below goes to it instead of 9.
    EXPECT_EQ(server->int64Value("wakeOnWanPort"), receiver.port()) << "the WAN test saves its port first";
    EXPECT_EQ(controller->wakeOnWanPort(), receiver.port());
    EXPECT_EQ(sender->sent().back(), "127.0.0.1:" + std::to_string(receiver.port()));
    EXPECT_EQ(receiver.drain(), std::vector<std::size_t>{102});

    ASSERT_TRUE(navigation->popViewController(false));
    kit->driver().settle();
    EXPECT_EQ(detail("serverWakeOnLanForm"), "Off");
}

TEST(InterfaceBroadcast, TheNamedInterfacesIpv4BroadcastAddressFromAHandedList) {
    struct Entry {
        const char* name;
        int family;
        const char* address;
        const char* netmask;
        const char* broadcast;  // null: none given
        unsigned flags;
    };
    // Each entry rules out one shortcut. The first "wlan0" is IPv6, so the search must go on past
    // a matching name; "lo" has an address and mask but no broadcast flag; "tun0" even carries a
    // broadcast address, but without the flag.
    const Entry entries[] = {
        {"wlan0", AF_INET6, nullptr, nullptr, nullptr, IFF_BROADCAST},
        {"lo", AF_INET, "127.0.0.1", "255.0.0.0", nullptr, IFF_LOOPBACK},
        {"eth0", AF_INET, "10.1.2.3", "255.255.0.0", "10.1.255.255", IFF_BROADCAST},
        {"wlan0", AF_INET, "192.168.1.10", "255.255.255.0", nullptr, IFF_BROADCAST},
        {"tun0", AF_INET, "172.16.0.2", "255.255.255.255", "172.16.0.9", 0},
    };
    // Sized in full up front, because the list keeps pointers to the elements and a vector that
    // grew later would move them. Each entry has three slots: address, netmask and broadcast.
    std::vector<sockaddr_in> addresses(std::size(entries) * 3);
    std::vector<sockaddr_in6> v6(1);
    // Value-initialized, so a pointer that the loop does not set stays null, as for an interface
    // without that address.
    std::vector<ifaddrs> list(std::size(entries));
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        const auto& e = entries[i];
        list[i].ifa_name = const_cast<char*>(e.name);
        list[i].ifa_flags = e.flags;
        // The last entry gets null, which ends the chain.
        list[i].ifa_next = i + 1 < list.size() ? &list[i + 1] : nullptr;
        if (e.family == AF_INET6) {
            v6[0].sin6_family = AF_INET6;
            list[i].ifa_addr = reinterpret_cast<sockaddr*>(&v6[0]);
            continue;
        }
        // Entry 2, "eth0", for example uses slots 6, 7 and 8.
        sockaddr_in* a = &addresses[i * 3];
        const char* texts[] = {e.address, e.netmask, e.broadcast};
        for (int k = 0; k < 3; ++k) {
            if (!texts[k]) continue;
            a[k].sin_family = AF_INET;
            ::inet_pton(AF_INET, texts[k], &a[k].sin_addr);
        }
        list[i].ifa_addr = reinterpret_cast<sockaddr*>(&a[0]);
        list[i].ifa_netmask = reinterpret_cast<sockaddr*>(&a[1]);
        // Left null for the IPv4 "wlan0", which forces the calculation from the netmask.
        if (e.broadcast) list[i].ifa_broadaddr = reinterpret_cast<sockaddr*>(&a[2]);
    }
    EXPECT_EQ(ipv4BroadcastAddressOfInterface("wlan0", list.data()), "192.168.1.255") << "from the netmask";
    EXPECT_EQ(ipv4BroadcastAddressOfInterface("eth0", list.data()), "10.1.255.255") << "as the list gives it";
    EXPECT_EQ(ipv4BroadcastAddressOfInterface("lo", list.data()), std::nullopt) << "no broadcast interface";
    EXPECT_EQ(ipv4BroadcastAddressOfInterface("tun0", list.data()), std::nullopt) << "no broadcast interface";
    // Names match whole: "wlan1" must not fall back to "wlan0", and an empty name matches no
    // entry.
    EXPECT_EQ(ipv4BroadcastAddressOfInterface("wlan1", list.data()), std::nullopt);
    EXPECT_EQ(ipv4BroadcastAddressOfInterface("", list.data()), std::nullopt);
    // A null head is an empty list and gives no address.
    EXPECT_EQ(ipv4BroadcastAddressOfInterface("wlan0", nullptr), std::nullopt);
}
