#pragma once
// An application state over the test's own folder: defaults in a file (so a restart can be
// simulated), the data folder under TONARIC_HOME, a free-space figure and a server count the
// test sets, and recording stand-ins for the services the settings reach.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Application/ApplicationState.h"
#include "Application/NullServices.h"
#include "Application/UITweaks.h"

namespace tonaric::test {

class ApplicationStateFixture : public ::testing::Test {
protected:
    std::filesystem::path home() const { return std::filesystem::path(std::getenv("TONARIC_HOME")); }

    std::shared_ptr<platform::UserDefaults> openDefaults() {
        return platform::UserDefaults::atPath(home() / "config" / "app.plist");
    }

    // A start of the app over what earlier starts left behind.
    std::shared_ptr<ApplicationState> start(std::shared_ptr<platform::UserDefaults> d = nullptr) {
        defaults = d ? d : openDefaults();
        ApplicationEnvironment env;
        env.defaults = defaults;
        env.dataFolder = home() / "data" / "app.tonaric";
        env.freeDiskSpace = [this] { return freeSpace; };
        env.serverCount = [this]() -> std::optional<std::size_t> {
            if (storeFails) return std::nullopt;
            return servers;
        };
        env.applicationIsActive = [this] { return active; };
        env.preferredLanguages = {"en-GB"};
        env.tweaks = UITweaks::makeWithDefaults(defaults);
        env.mainContext = mainContext;
        env.saveMainContext = saveMainContext;
        env.remainingBackgroundTime = remainingBackgroundTime;
        auto state = ApplicationState::create(std::move(env));
        state->services().toasts = toasts;
        return state;
    }

    std::shared_ptr<platform::UserDefaults> defaults;
    std::function<std::shared_ptr<platform::ManagedObjectContext>()> mainContext;
    std::function<void(std::function<void(bool)>)> saveMainContext;
    std::optional<std::uint64_t> freeSpace = 0;
    std::size_t servers = 0;
    bool storeFails = false;
    bool active = true;
    std::function<double()> remainingBackgroundTime;  // empty: unbounded
    std::shared_ptr<RecordingToastPresenter> toasts = std::make_shared<RecordingToastPresenter>();
};

}  // namespace tonaric::test
