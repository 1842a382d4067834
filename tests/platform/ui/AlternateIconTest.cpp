// The app icon chosen lasts across launches when the host names where it is kept: a launch
// takes the stored icon, a choice is written at once, and a choice that cannot be kept says so.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "support/lib/TestFolder.h"

using namespace platform::ui;

namespace {

class AlternateIcon : public ::testing::Test {
protected:
    void TearDown() override {
        app.keepAlternateIconIn(nullptr);
        app.setAlternateIconName(std::nullopt);
        platform::RunLoop::main().runUntilIdle();
    }
    // Chooses the icon and answers the completion's error, if any.
    std::optional<platform::Error> choose(std::optional<std::string> name) {
        bool done = false;
        std::optional<platform::Error> error;
        app.setAlternateIconName(std::move(name), [&](std::optional<platform::Error> e) {
            error = std::move(e);
            done = true;
        });
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return done; }));
        return error;
    }
    // A launch: the process starts with no icon of its own and reads the stored one.
    void relaunch(const std::filesystem::path& file) {
        app.keepAlternateIconIn(platform::UserDefaults::inMemory());
        ASSERT_EQ(app.alternateIconName(), std::nullopt);
        app.keepAlternateIconIn(platform::UserDefaults::atPath(file));
    }
    Application& app = Application::shared();
};

TEST_F(AlternateIcon, TheChosenIconIsInUseAgainAfterARelaunch) {
    const auto file = testsupport::freshTestFolder() / "app-icon.plist";
    relaunch(file);
    EXPECT_EQ(app.alternateIconName(), std::nullopt) << "a first launch: the default icon";

    ASSERT_EQ(choose("pride3"), std::nullopt);
    relaunch(file);
    EXPECT_EQ(app.alternateIconName(), std::optional<std::string>("pride3"));

    ASSERT_EQ(choose("teal"), std::nullopt);
    ASSERT_EQ(choose(std::nullopt), std::nullopt);
    relaunch(file);
    EXPECT_EQ(app.alternateIconName(), std::nullopt) << "the default chosen last";
}

TEST_F(AlternateIcon, AChoiceThatCannotBeKeptIsInUseButReportedAsAnError) {
    const auto folder = testsupport::freshTestFolder();
    std::ofstream(folder / "not-a-folder") << "a file where the store's folder should be";
    app.keepAlternateIconIn(platform::UserDefaults::atPath(folder / "not-a-folder" / "app-icon.plist"));
    const auto error = choose("lime");
    ASSERT_TRUE(error) << "the next launch would not have it";
    EXPECT_EQ(app.alternateIconName(), std::optional<std::string>("lime"));
}

}  // namespace
