/*
 * Checks how a machine identifier, an optional simulated identifier, a screen size and an optional
 * description of the computer become one record of names, type and rank. Most tests pass fixed
 * input to workOut and to the text parsers, so their results do not depend on the computer that
 * runs them. The notch question is then answered from the finished record. One test asks the
 * running system instead, and can only check what holds on differing computers.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include "Application/SystemInformation.h"
#include "Application/SystemModelTable.h"

namespace tonaric {
namespace {

TEST(SystemInformation, ModelTable) {
    // Pins the number of entries, so adding or removing a model means changing this figure too.
    EXPECT_EQ(systemModelTable().size(), 127u);
    // One row for each way an identifier can resolve. A number such as iPhone99,1 gets the plain
    // family name with the family's own type, here 49, instead of failing. The simulated
    // identifier counts beside x86_64, where iPhone12,1 gives type 37 and the suffix
    // "(Simulator)", but not beside aarch64, where the same value leaves type 0.
    struct Case {
        const char* machine;
        std::optional<std::string> simulated;
        SystemProductType product;
        // Kept apart because they can differ: iPhone6,1 has type 20 but rank 19.
        int type, rank;
        const char* name;
        const char* full;
        bool notch;
    } cases[] = {
        {"iPhone13,2", std::nullopt, SystemProductTypeIPhone, 41, 41, "iPhone 12", "iPhone 12", true},
        {"iPhone6,1", std::nullopt, SystemProductTypeIPhone, 20, 19, "iPhone 5s", "iPhone 5s (GSM)", false},
        {"iPhone99,1", std::nullopt, SystemProductTypeIPhone, 49, 49, "iPhone", "iPhone", true},
        {"iPad99,1", std::nullopt, SystemProductTypeIPad, 3, 3, "iPad", "iPad", false},
        {"iPad13,8", std::nullopt, SystemProductTypeIPad, 102, 102, "iPad Pro (5th Gen)", "iPad Pro (5th Gen) (12.9\")", false},
        {"iPod7,1", std::nullopt, SystemProductTypeIPod, 55, 55, "iPod Touch", "iPod Touch (6th Gen)", false},
        {"Macmini9,1", std::nullopt, SystemProductTypeMac, 106, 106, "Mac mini (M1, 2020)", "Mac mini (M1, 2020)", false},
        {"MacPro99,1", std::nullopt, SystemProductTypeMac, 103, 103, "Mac", "Mac", false},
        {"x86_64", std::string("iPhone12,1"), SystemProductTypeSimulator, 37, 37, "iPhone 11 (Simulator)",
         "iPhone 11 (Simulator)", true},
        // A Linux computer that simulates no phone is named as one, whatever its processor.
        {"x86_64", std::nullopt, SystemProductTypeSimulator, 1, 1, "Linux computer", "Linux computer", false},
        {"aarch64", std::nullopt, SystemProductTypeUnknown, 0, 0, "Linux computer", "Linux computer", false},
        {"aarch64", std::string("iPhone12,1"), SystemProductTypeUnknown, 0, 0, "Linux computer", "Linux computer", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        // The screen is passed in landscape, 900 by 400, so that the portrait checks below prove
        // the sides are swapped: width 400, height 900.
        auto f = SystemInformation::workOut(c.machine, c.simulated, {900, 400});
        EXPECT_EQ(f.productType, c.product);
        EXPECT_EQ(f.hardwareType, c.type);
        EXPECT_EQ(f.rank, c.rank);
        EXPECT_EQ(f.displayName, c.name);
        EXPECT_EQ(f.fullName, c.full);
        // The rows share one screen size, yet the iPhone 12 has a notch and the iPhone 5s has
        // none, so for these the model decides and not the screen.
        EXPECT_EQ(SystemInformation::isNotchDevice(f), c.notch);
        EXPECT_EQ(f.machineIdentifier, c.machine);
        EXPECT_EQ(f.screenWidth, 400) << "portrait";
        EXPECT_EQ(f.screenHeight, 900);
    }
    // An empty screen size is accepted; the family name does not need one.
    EXPECT_EQ(SystemInformation::workOut("iPad2,5", std::nullopt, {}).productTypeName, "iPad");
    // a simulator with a notch-sized screen
    EXPECT_TRUE(SystemInformation::isNotchDevice(SystemInformation::workOut("i386", std::nullopt, {375, 812})));
    // Both screens are 375 wide, so the height alone separates 812, with a notch, from 667,
    // without.
    EXPECT_FALSE(SystemInformation::isNotchDevice(SystemInformation::workOut("i386", std::nullopt, {375, 667})));
}

TEST(SystemInformation, AComputerIsNamedAfterItsModelAndItsHostName) {
    using C = SystemInformation::Computer;
    // The computer's description holds the model first and the host name second, and either may be
    // missing. The model becomes the name and the host goes in brackets after the kind: with no
    // model and the host "pi" the result is "Linux computer" and "computer (pi)".
    struct Case {
        const char* machine;
        std::optional<std::string> simulated;
        C computer;
        const char* name;
        const char* kind;  // what "This %@" is filled with
    } cases[] = {
        {"x86_64", std::nullopt, C{"Dell Inc. XPS 13 9310", "anna-laptop"}, "Dell Inc. XPS 13 9310", "computer (anna-laptop)"},
        {"aarch64", std::nullopt, C{std::nullopt, "pi"}, "Linux computer", "computer (pi)"},
        {"x86_64", std::nullopt, C{}, "Linux computer", "computer"},
        // A simulated phone keeps its own names.
        {"x86_64", std::string("iPhone12,1"), C{"Dell Inc. XPS 13 9310", "anna-laptop"}, "iPhone 11 (Simulator)", "iOS Simulator"},
        {"iPhone13,2", std::nullopt, C{"Dell Inc. XPS 13 9310", "anna-laptop"}, "iPhone 12", "iPhone"},
    };
    for (const auto& c : cases) {
        // The name is added to the trace because x86_64 stands in several rows.
        SCOPED_TRACE(c.machine + std::string(" ") + c.name);
        const auto f = SystemInformation::workOut(c.machine, c.simulated, {375, 667}, c.computer);
        EXPECT_EQ(f.displayName, c.name);
        // These rows expect the short and the full name to be equal, so one column serves both.
        EXPECT_EQ(f.fullName, c.name);
        EXPECT_EQ(f.productTypeName, c.kind);
        EXPECT_EQ(f.machineIdentifier, c.machine);
    }
    // What boards say when nobody filled the fields is no model.
    EXPECT_EQ(SystemInformation::modelNameFromFirmware("LENOVO", "ThinkPad X1"), "LENOVO ThinkPad X1");
    // A product that already begins with the maker's name does not get it a second time.
    EXPECT_EQ(SystemInformation::modelNameFromFirmware("HP", "HP EliteBook 840"), "HP EliteBook 840");
    // With an empty product the maker stands alone, without a trailing space.
    EXPECT_EQ(SystemInformation::modelNameFromFirmware("QEMU", ""), "QEMU");
    EXPECT_EQ(SystemInformation::modelNameFromFirmware("System manufacturer", "System Product Name"), std::nullopt);
    EXPECT_EQ(SystemInformation::modelNameFromFirmware("To Be Filled By O.E.M.", "To Be Filled By O.E.M."), std::nullopt);
    EXPECT_EQ(SystemInformation::modelNameFromFirmware("", ""), std::nullopt);
}

TEST(SystemInformation, ThisMachine) {
    struct utsname u {};
    ASSERT_EQ(::uname(&u), 0);
    EXPECT_EQ(SystemInformation::hardwareIdentifier(), u.machine);
    const std::string machine = u.machine;
    // Only these two processors have firm expectations; on another one the test goes straight on
    // to the names.
    if (machine == "x86_64") {
        EXPECT_TRUE(SystemInformation::isSimulator());
        EXPECT_EQ(SystemInformation::hardwareType(), 1);
    } else if (machine == "aarch64") {
        EXPECT_EQ(SystemInformation::productType(), SystemProductTypeUnknown);
    }
    // No phone's names for this computer, in any of the places a person reads them.
    for (const auto& name : {SystemInformation::hardwareDisplayName(), SystemInformation::hardwareDisplayNameFull(),
                             SystemInformation::productTypeName()}) {
        EXPECT_EQ(name.find("iOS"), std::string::npos) << name;
        EXPECT_EQ(name.find("Simulator"), std::string::npos) << name;
        EXPECT_EQ(name.find("Unknown"), std::string::npos) << name;
    }
    // rfind with position 0 matches only at the very start, so a host name may follow "computer"
    // but nothing may come before it.
    EXPECT_EQ(SystemInformation::productTypeName().rfind("computer", 0), 0u) << SystemInformation::productTypeName();
    // Real memory figures change from moment to moment, so being above zero is as much as can be
    // asked.
    EXPECT_GT(SystemInformation::getMemoryUsed(), 0u);
    EXPECT_GT(SystemInformation::getSystemMemoryFree(), 0u);
    EXPECT_GT(SystemInformation::getSystemMemoryUsed(), 0u);
}

TEST(SystemInformation, MemoryFigures) {
    // "Active(anon)" is there to catch loose matching: its 100 kB must not be taken for "Active"
    // or added to the sum.
    const std::string meminfo =
        "MemTotal:       16000000 kB\nMemFree:         2000000 kB\nActive:          5000000 kB\n"
        "Inactive:        3000000 kB\nActive(anon):    100 kB\nUnevictable:       10000 kB\n";
    EXPECT_EQ(SystemInformation::memoryFreeFromMeminfo(meminfo), 2000000ull * 1024);
    // Used memory is active, inactive and unevictable together: 5000000 + 3000000 + 10000 =
    // 8010000 kB, times 1024 for bytes.
    EXPECT_EQ(SystemInformation::memoryUsedFromMeminfo(meminfo), (5000000ull + 3000000 + 10000) * 1024);
    // A missing line gives no value rather than zero, so a caller can tell "not known" from "none
    // free".
    EXPECT_FALSE(SystemInformation::memoryFreeFromMeminfo("MemTotal: 5 kB\n").has_value());
    EXPECT_FALSE(SystemInformation::memoryUsedFromMeminfo("garbage").has_value());
    // The second field counts resident pages, so 250 pages of 4096 bytes make 1024000 bytes.
    EXPECT_EQ(SystemInformation::residentFromStatm("1000 250 30 1 0 100 0\n", 4096), 250ull * 4096);
    EXPECT_FALSE(SystemInformation::residentFromStatm("", 4096).has_value());
}

}  // namespace
}  // namespace tonaric
