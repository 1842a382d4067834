/*
 * Checks how a screen is described by text and changed by commands. The first test parses size,
 * scale and idiom into a configuration with safe areas and size classes, or into a problem
 * message. The second sends device commands by name to a running harness and follows their effect
 * through the shared screen, the window, a presented controller and the application. A command
 * answers "ok" or a message that says what was wrong, so refusals are checked by a part of their
 * text.
 */
#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/DeviceSettings.h"
#include "platform/ui/KitHarness.h"

using namespace platform::ui;

TEST(DeviceSettingsTest, ScreensFromTheirSizeScaleAndIdiom) {
    struct Case {
        const char* spec;
        const char* idiom;
        Size size;
        double scale;
        double safeTop, safeBottom;
        SizeClass horizontal, vertical;
    };
    const Case cases[] = {
        {"375x667@2", "phone", {375, 667}, 2, 20, 0, SizeClass::Compact, SizeClass::Regular},
        {"390x844@3", "phone", {390, 844}, 3, 47, 34, SizeClass::Compact, SizeClass::Regular},
        {"375x812@3", "phone", {375, 812}, 3, 44, 34, SizeClass::Compact, SizeClass::Regular},
        {"667x375@2", "phone", {667, 375}, 2, 0, 0, SizeClass::Compact, SizeClass::Compact},
        {"1024x1366@2", "pad", {1024, 1366}, 2, 24, 20, SizeClass::Regular, SizeClass::Regular},
    };
    for (const auto& c : cases) {
        auto screen = parseScreen(c.spec, c.idiom);
        // A result holds either a value or a problem. The assertion stops the test here, with the
        // problem printed, before the lines below reach into a value that is not there.
        ASSERT_TRUE(screen.value) << c.spec << ": " << screen.problem;
        EXPECT_EQ(screen.value->size, c.size) << c.spec;
        EXPECT_EQ(screen.value->scale, c.scale) << c.spec;
        EXPECT_EQ(screen.value->safeAreaInsets.top, c.safeTop) << c.spec;
        EXPECT_EQ(screen.value->safeAreaInsets.bottom, c.safeBottom) << c.spec;
        EXPECT_EQ(screen.value->horizontalSizeClass, c.horizontal) << c.spec;
        EXPECT_EQ(screen.value->verticalSizeClass, c.vertical) << c.spec;
    }
    // Each of these breaks the form or its limits, such as a missing scale, a scale of 4, a width
    // of zero or a letter after the scale.
    for (const char* bad : {"375x667", "375x667@4", "0x667@2", "x@2", "375x667@2x", "99999x1@1", ""})
        EXPECT_NE(parseScreen(bad).problem.find("the screen"), std::string::npos) << bad;
    EXPECT_NE(parseScreen("375x667@2", "watch").problem.find("phone or pad"), std::string::npos);
}

TEST(DeviceSettingsTest, TurningTwiceGivesTheScreenBackAndTheWindowsFollow) {
    KitHarness kit(nullptr, *parseScreen("390x844@3").value);
    // A controller presented over the whole screen stays over it when the screen turns.
    auto shown = std::make_shared<ViewController>();
    shown->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    ASSERT_FALSE(kit.root()->present(shown, false));
    kit.driver().settle();
    // A copy, so it keeps the upright numbers to compare with after the screen has turned twice.
    auto upright = Screen::main().configuration();
    ASSERT_EQ(applyDeviceCommand("rotate", ""), "ok");
    auto sideways = Screen::main().configuration();
    EXPECT_EQ(sideways.size, (Size{844, 390}));
    EXPECT_EQ(sideways.verticalSizeClass, SizeClass::Compact);
    // The side inset is 44, not the 47 this screen has at its top when upright, so turning does
    // more than move the insets round. The second turn must still bring back the upright ones.
    EXPECT_EQ(sideways.safeAreaInsets.left, 44);
    // The window has its new size as soon as the command returns; the presented view is checked
    // only after settling.
    EXPECT_EQ(kit.window().bounds().size, (Size{844, 390}));
    kit.driver().settle();
    EXPECT_EQ(shown->view()->frame().size, (Size{844, 390})) << "the presented screen turned with the window";
    ASSERT_EQ(applyDeviceCommand("rotate", ""), "ok");
    EXPECT_EQ(Screen::main().configuration().size, upright.size);
    EXPECT_EQ(Screen::main().configuration().safeAreaInsets.top, upright.safeAreaInsets.top);
    EXPECT_EQ(Screen::main().configuration().safeAreaInsets.bottom, upright.safeAreaInsets.bottom);

    EXPECT_EQ(applyDeviceCommand("text-size", "extra-large"), "ok");
    EXPECT_EQ(Application::shared().preferredContentSizeCategory(), "UICTContentSizeCategoryXL");
    // A refused command names the bad argument or what it accepts.
    EXPECT_NE(applyDeviceCommand("text-size", "huge").find("unknown text size \"huge\""), std::string::npos);
    EXPECT_NE(applyDeviceCommand("rotate", "left").find("no argument"), std::string::npos);
    EXPECT_NE(applyDeviceCommand("brightness", "bright").find("a number from 0 to 1"), std::string::npos);
}
