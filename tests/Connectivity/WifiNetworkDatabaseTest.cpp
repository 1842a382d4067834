/*
 * Checks the remembered Wi-Fi networks: how they are stored in user defaults, ordered, replaced,
 * removed and matched against the network in use. A scripted source shared with each fixture
 * database decides which network counts as connected, so a test can switch it while the database
 * lives. Most cases keep their defaults in memory; the restart case uses a file named after the
 * running test. The last case leaves the fixture and asks the NetworkManager source itself, with
 * the bus address pointing nowhere.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Connectivity/WifiNetworkDatabase.h"
#include "platform/foundation/UserDefaults.h"

namespace tonaric {
namespace {

// Answers what the test scripted: the connected network, or none.
class ScriptedWifiSource : public ConnectedWifiSource {
public:
    std::optional<ConnectedWifi> connectedWifi() override { return connected; }
    std::optional<std::string> wirelessInterfaceName() override {
        return connected ? std::optional<std::string>(connected->interfaceName) : std::nullopt;
    }
    std::optional<ConnectedWifi> connected;
};

std::vector<std::string> bssidsOf(const std::vector<WifiNetworkInfo>& networks) {
    std::vector<std::string> out;
    for (const auto& n : networks) out.push_back(n.bssid);
    return out;
}

class WifiNetworkDatabaseTest : public ::testing::Test {
protected:
    std::filesystem::path defaultsFile() const {
        const char* home = std::getenv("TONARIC_HOME");
        return std::filesystem::path(home ? home : "/tmp") /
               (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".plist");
    }
    // Clears what an earlier run left under the same test name, since a leftover list would be
    // loaded and break the exact comparisons. Removing a file that does not exist is no error.
    void SetUp() override { std::filesystem::remove(defaultsFile()); }

    std::shared_ptr<ScriptedWifiSource> wifi = std::make_shared<ScriptedWifiSource>();
};

TEST_F(WifiNetworkDatabaseTest, RecordsSurviveARestartWithEveryKindOfLimit) {
    {
        // The inner block destroys this database before the second one reads the same path, so the
        // records must come back from the stored value.
        WifiNetworkDatabase db(platform::UserDefaults::atPath(defaultsFile()), wifi);
        // Leaving out the limit means "not set", which differs from an explicit 0: the first is
        // described as NotSet, the second as Unlimited, and both must survive storage as distinct
        // values.
        db.addNetwork(WifiNetworkInfo::newWithSsid("Hotel", "AA:00:00:00:00:01"));
        db.addNetwork(WifiNetworkInfo::newWithSsid("Home", "AA:00:00:00:00:02", 0));
        db.addNetwork(WifiNetworkInfo::newWithSsid("Office", "AA:00:00:00:00:03", 512));
    }
    WifiNetworkDatabase again(platform::UserDefaults::atPath(defaultsFile()), wifi);
    const std::vector<WifiNetworkInfo> expected = {
        {"Hotel", "AA:00:00:00:00:01", WifiNetworkInfo::kBitRateLimitNotSet},
        {"Home", "AA:00:00:00:00:02", 0},
        {"Office", "AA:00:00:00:00:03", 512},
    };
    EXPECT_EQ(again.wifiNetworks(), expected);
    EXPECT_NE(again.debugDescription().find("bitRateLimit=NotSet"), std::string::npos);
    EXPECT_NE(again.debugDescription().find("bitRateLimit=Unlimited"), std::string::npos);
    EXPECT_NE(again.debugDescription().find("bitRateLimit=512 kbps"), std::string::npos);
}

TEST_F(WifiNetworkDatabaseTest, AddingAKnownBssidReplacesItAtTheEndAndListsSortBySsidThenBssid) {
    WifiNetworkDatabase db(platform::UserDefaults::inMemory(), wifi);
    db.addNetwork(WifiNetworkInfo::newWithSsid("Cafe", "03", 100));
    db.addNetwork(WifiNetworkInfo::newWithSsid("Attic", "02"));
    db.addNetwork(WifiNetworkInfo::newWithSsid("Cafe", "01"));
    db.addNetwork(std::nullopt);
    // Before this call the stored order is 03, 02, 01, as the empty optional added nothing. The
    // known 03 is dropped from the front and its new record appended, giving 02, 01, 03.
    db.addNetwork(WifiNetworkInfo::newWithSsid("Cafe renamed", "03", 200));
    EXPECT_EQ(bssidsOf(db.wifiNetworks()), (std::vector<std::string>{"02", "01", "03"}));
    EXPECT_EQ(db.networkWithBSSID("03")->bitRateLimit, 200u);
    EXPECT_EQ(bssidsOf(db.allNetworks()), (std::vector<std::string>{"02", "01", "03"}));
    // Up to here the sorted and stored orders happen to agree. This record is appended last but
    // sorts first: Attic/00, Attic/02, Cafe/01, Cafe renamed/03.
    db.addNetwork(WifiNetworkInfo::newWithSsid("Attic", "00"));
    EXPECT_EQ(bssidsOf(db.allNetworks()), (std::vector<std::string>{"00", "02", "01", "03"}));

    // Removal goes by BSSID alone: the name does not match the stored "Attic", yet 02 goes. The
    // unknown 99 on the next line changes nothing, although its name is in the list.
    db.removeNetwork(WifiNetworkInfo::newWithSsid("whatever", "02"));
    db.removeNetwork(WifiNetworkInfo::newWithSsid("Cafe", "99"));
    EXPECT_EQ(bssidsOf(db.allNetworks()), (std::vector<std::string>{"00", "01", "03"}));
    EXPECT_FALSE(db.networkWithBSSID(""));
    EXPECT_FALSE(db.networkWithBSSID("02"));
}

TEST_F(WifiNetworkDatabaseTest, AnUnreadableStoredValueGivesAnEmptyList) {
    // Three ways to be unreadable: no list at all, a list with one good entry followed by one
    // whose BSSID is a number, and a list of something other than dictionaries. The second shows
    // that one bad entry discards the whole list, the good entry included.
    const platform::Value unreadable[] = {
        platform::Value("not a list"),
        platform::Value::array({platform::Value::dictionary({{"Ssid", "A"}, {"Bssid", "01"}, {"BitRateLimit", 5}}),
                                platform::Value::dictionary({{"Ssid", "B"}, {"Bssid", 2}, {"BitRateLimit", 5}})}),
        platform::Value::array({platform::Value(3)}),
    };
    for (const auto& value : unreadable) {
        auto defaults = platform::UserDefaults::inMemory();
        defaults->set(kWifiNetworksDefaultsKey, value);
        WifiNetworkDatabase db(defaults, wifi);
        EXPECT_TRUE(db.wifiNetworks().empty());
        db.addNetwork(WifiNetworkInfo::newWithSsid("New", "01"));
        // A second database over the same defaults finds exactly one record, so adding replaced
        // the unreadable value with a proper list.
        EXPECT_EQ(WifiNetworkDatabase(defaults, wifi).wifiNetworks().size(), 1u);
    }
}

TEST_F(WifiNetworkDatabaseTest, TheConnectedNetworkIsFoundByItsBssid) {
    WifiNetworkDatabase db(platform::UserDefaults::inMemory(), wifi);
    db.addNetwork(WifiNetworkInfo::newWithSsid("Home", "AA:BB:CC:DD:EE:FF", 320));
    EXPECT_FALSE(db.infoForConnectedWifiNetwork());
    EXPECT_FALSE(db.createInfoForConnectedWifiNetwork());

    wifi->connected = ConnectedWifi{"wlan0", "Home", "AA:BB:CC:DD:EE:FF"};
    EXPECT_EQ(db.infoForConnectedWifiNetwork()->bitRateLimit, 320u);
    wifi->connected = ConnectedWifi{"wlan0", "Home", "aa:bb:cc:dd:ee:ff"};  // BSSIDs compare exactly
    EXPECT_FALSE(db.infoForConnectedWifiNetwork());
    auto made = db.createInfoForConnectedWifiNetwork();
    ASSERT_TRUE(made);
    // The new record takes name and BSSID from the connection and has no limit set; the 320 of the
    // stored record with the upper-case BSSID is not carried over.
    EXPECT_EQ(*made, WifiNetworkInfo::newWithSsid("Home", "aa:bb:cc:dd:ee:ff"));
    EXPECT_EQ(db.wifiNetworks().size(), 1u);  // made, not stored
}

TEST(NetworkManagerWifi, WithoutASystemBusThereIsNoNetwork) {
    const char* saved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string previous = saved ? saved : "";
    const auto missing = std::filesystem::temp_directory_path() / "tonaric-no-such-bus";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + missing.string()).c_str(), 1);
    auto source = networkManagerWifiSource();
    EXPECT_FALSE(source->connectedWifi());
    EXPECT_FALSE(source->wirelessInterfaceName());
    // The variable belongs to the whole process, so later cases need it back as it was. Unset and
    // empty are different states, hence the two branches.
    if (saved) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previous.c_str(), 1);
    else ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace tonaric
