// Receivers announced on the network: the device each service record names, and the list the
// user's own devices and the announced ones make together.
#include <gtest/gtest.h>

#include "platform/cast/CastDiscoveryManager.h"

namespace {

using platform::cast::CastDevice;
using platform::cast::CastDiscoveryManager;
using Record = CastDiscoveryManager::ServiceRecord;

TEST(CastDiscovery, AServiceRecordNamesItsDeviceFromItsTxtRecord) {
    struct Case {
        const char* what;
        Record record;
        const char* id;
        const char* name;
        const char* model;
        const char* status;
    };
    const Case cases[] = {
        {"every field", {"Chromecast-abc", "192.168.1.20", 8009, {{"id", "abc123"}, {"fn", "Living Room"}, {"md", "Chromecast Audio"}, {"rs", "Now casting"}}},
         "abc123", "Living Room", "Chromecast Audio", "Now casting"},
        {"no friendly name", {"Chromecast-abc", "10.0.0.5", 8010, {{"id", "abc123"}}}, "abc123", "Chromecast-abc", "", ""},
        {"no id, no names", {"", "10.0.0.5", 8010, {}}, "10.0.0.5:8010", "10.0.0.5", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = CastDiscoveryManager::deviceFromServiceRecord(c.record);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->uniqueId(), c.id);
        EXPECT_EQ(device->friendlyName(), c.name);
        EXPECT_EQ(device->host(), c.record.host);
        EXPECT_EQ(device->port(), c.record.port);
        EXPECT_EQ(device->modelName(), c.model);
        EXPECT_EQ(device->statusText(), c.status);
    }
    // A record without a host, or with port 0, gives no address to connect to, so the result is
    // null even though an id was announced. Callers have to check for that.
    EXPECT_EQ(CastDiscoveryManager::deviceFromServiceRecord({"x", "", 8009, {{"id", "a"}}}), nullptr);
    EXPECT_EQ(CastDiscoveryManager::deviceFromServiceRecord({"x", "10.0.0.5", 0, {{"id", "a"}}}), nullptr);
}

TEST(CastDiscovery, TheUsersDevicesComeFirstAndAnAnnouncedOneIsListedOnce) {
    // The two user entries cover both ways of matching: this one shares its id with an announced
    // device, while the next one was entered by address and can match by host and port alone.
    auto mine = std::make_shared<CastDevice>("kitchen-id", "Kitchen (mine)", "10.0.0.7", 8009);
    auto mineByAddress = std::make_shared<CastDevice>("10.0.0.8:8009", "Office", "10.0.0.8", 8009);
    auto kitchen = CastDiscoveryManager::deviceFromServiceRecord({"k", "10.0.0.99", 8009, {{"id", "kitchen-id"}, {"fn", "Kitchen"}}});
    // Same host and port as the user's Office but a different id, so a match by id would miss it.
    auto office = CastDiscoveryManager::deviceFromServiceRecord({"o", "10.0.0.8", 8009, {{"id", "office-id"}}});
    auto den = CastDiscoveryManager::deviceFromServiceRecord({"d", "10.0.0.9", 8009, {{"id", "den-id"}, {"fn", "Den"}}});
    // The den announced a second time under another address. Its id is already in the list, so the
    // first object stays and this one is dropped.
    auto denAgain = CastDiscoveryManager::deviceFromServiceRecord({"d", "fe80::1", 8009, {{"id", "den-id"}, {"fn", "Den"}}});
    // Five announced entries shrink to one: kitchen matches by id, office by address, denAgain
    // repeats den, and the null entry is skipped. With the user's two that makes three.
    const auto merged = CastDiscoveryManager::mergedDevices({mine, mineByAddress}, {kitchen, office, den, denAgain, nullptr});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0], mine);  // the user's entry wins over the announced one with its id
    EXPECT_EQ(merged[1], mineByAddress);
    EXPECT_EQ(merged[2], den);
    EXPECT_EQ(CastDiscoveryManager::mergedDevices({}, {den}).size(), 1u);
}

}  // namespace

namespace {

// A browser that announces what the test says, or cannot start when given a reason.
struct CastDiscoveryTestBrowser : CastDiscoveryManager::ServiceBrowser {
    // These point at variables of the test, because the manager takes ownership of the browser
    // while the test still needs the callbacks and the flag. The variables must outlive the
    // browser, since stop() writes through running.
    Changed* changed;
    bool* running;
    Ended* ended = nullptr;
    std::optional<std::string> whyNot;
    CastDiscoveryTestBrowser(Changed* c, bool* r, Ended* e = nullptr, std::optional<std::string> why = std::nullopt)
        : changed(c), running(r), ended(e), whyNot(std::move(why)) {}
    // An empty result means browsing has begun; a text is the reason it has not. The reason is
    // returned before anything is stored, so a failed start leaves the test's callbacks and flag
    // untouched.
    std::optional<std::string> start(Changed c, Ended e) override {
        if (whyNot) return whyNot;
        *changed = std::move(c);
        // Tests that do not end browsing themselves pass no place for this callback.
        if (ended) *ended = std::move(e);
        *running = true;
        return std::nullopt;
    }
    void stop() override { *running = false; }
};

struct CastDiscoveryTestListener : platform::cast::CastDiscoveryManagerListener {
    int updates = 0;
    void didUpdateDeviceList() override { ++updates; }
};

TEST(CastDiscovery, AnnouncedReceiversFollowTheUsersListWhileDiscoveryRuns) {
    // Declared outside the inner block, like running, so that both still exist when the manager is
    // destroyed and its browser writes to them.
    CastDiscoveryManager::ServiceBrowser::Changed announce;
    bool running = false;
    auto listener = std::make_shared<CastDiscoveryTestListener>();
    {
        CastDiscoveryManager manager;
        manager.addListener(listener);
        manager.setServiceBrowser(std::make_unique<CastDiscoveryTestBrowser>(&announce, &running));
        manager.setDevices({std::make_shared<CastDevice>("kitchen-id", "Kitchen", "10.0.0.7", 8009)});
        EXPECT_FALSE(running);  // nothing is browsed before discovery starts
        manager.startDiscovery();
        ASSERT_TRUE(running);
        ASSERT_TRUE(announce);
        EXPECT_TRUE(manager.isBrowsing());
        // Earlier calls may already have notified the listener, so the count is compared with this
        // value and not with zero.
        const int before = listener->updates;
        // The call carries the whole list of receivers, not a change to it. Kitchen has the id of
        // a user's device and is folded into it, which leaves two devices and one notification.
        announce({{"d", "10.0.0.9", 8009, {{"id", "den-id"}, {"fn", "Den"}}},
                  {"k", "10.0.0.7", 8009, {{"id", "kitchen-id"}, {"fn", "Kitchen speaker"}}}});
        EXPECT_EQ(listener->updates, before + 1);
        ASSERT_EQ(manager.deviceCount(), 2u);
        // The user's name is kept over the announced "Kitchen speaker".
        EXPECT_EQ(manager.deviceAtIndex(0)->friendlyName(), "Kitchen");
        const auto den = manager.deviceWithUniqueId("den-id");
        ASSERT_NE(den, nullptr);
        EXPECT_EQ(den->friendlyName(), "Den");
        // the user's list changes: the announced receiver stays, with the same object
        manager.setDevices({});
        // Still two: with the user's list empty, the announced kitchen that its entry had covered
        // now shows up beside the den.
        ASSERT_EQ(manager.deviceCount(), 2u);
        // Compares pointers, not ids: code that holds a device keeps the listed object when the
        // list is rebuilt.
        EXPECT_EQ(manager.deviceWithUniqueId("den-id"), den);
        // the den is no longer announced
        announce({{"k", "10.0.0.7", 8009, {{"id", "kitchen-id"}}}});
        // The new announcement leaves the den out, and that alone removes it.
        ASSERT_EQ(manager.deviceCount(), 1u);
        EXPECT_EQ(manager.deviceWithUniqueId("den-id"), nullptr);
    }
    EXPECT_FALSE(running);  // the manager stops its browser when it goes
}

TEST(CastDiscovery, WithoutBrowsingTheUsersListIsAllThereIsAndTheReasonIsHeard) {
    auto listener = std::make_shared<CastDiscoveryTestListener>();
    CastDiscoveryManager manager;
    manager.addListener(listener);
    std::vector<std::string> reasons;
    manager.onBrowsingEnded = [&reasons](const std::string& reason) { reasons.push_back(reason); };
    CastDiscoveryManager::ServiceBrowser::Changed announce;
    CastDiscoveryManager::ServiceBrowser::Ended end;
    bool running = false;

    // a browser that cannot start
    manager.setServiceBrowser(
        std::make_unique<CastDiscoveryTestBrowser>(&announce, &running, &end, std::string("no daemon here")));
    manager.setDevices({std::make_shared<CastDevice>("kitchen-id", "Kitchen", "10.0.0.7", 8009)});
    manager.startDiscovery();
    EXPECT_FALSE(manager.isBrowsing());
    EXPECT_FALSE(running);
    // The run loop has not turned since startDiscovery(), so the reason is reported from within
    // that call, and exactly once.
    EXPECT_EQ(reasons, std::vector<std::string>{"no daemon here"});
    ASSERT_EQ(manager.deviceCount(), 1u);
    EXPECT_EQ(manager.deviceAtIndex(0)->uniqueId(), "kitchen-id");
    EXPECT_GE(listener->updates, 1);  // the user's list is published all the same

    // one that browses, then loses the daemon: the announced receivers go, the user's stay
    CastDiscoveryManager again;
    again.addListener(listener);
    // Both managers report into the same vector, so the first one's reason stays at the front and
    // the later check looks at back().
    again.onBrowsingEnded = manager.onBrowsingEnded;
    // Without a fourth argument there is no reason to refuse, so this start succeeds and fills
    // announce and end.
    again.setServiceBrowser(std::make_unique<CastDiscoveryTestBrowser>(&announce, &running, &end));
    again.setDevices({std::make_shared<CastDevice>("kitchen-id", "Kitchen", "10.0.0.7", 8009)});
    again.startDiscovery();
    ASSERT_TRUE(again.isBrowsing());
    ASSERT_TRUE(end);
    announce({{"d", "10.0.0.9", 8009, {{"id", "den-id"}}}});
    ASSERT_EQ(again.deviceCount(), 2u);
    // The listener is shared with the first manager, so its count already includes earlier
    // updates.
    const int before = listener->updates;
    end("the daemon went away");
    EXPECT_FALSE(again.isBrowsing());
    EXPECT_EQ(reasons.back(), "the daemon went away");
    // Losing the browser takes the den away and tells the listener once, without a separate notice
    // for the reason.
    EXPECT_EQ(listener->updates, before + 1);
    ASSERT_EQ(again.deviceCount(), 1u);
    EXPECT_EQ(again.deviceAtIndex(0)->uniqueId(), "kitchen-id");
}

}  // namespace
