#pragma once
// The first screen's decision, without its drawing: whether the user must first register a
// server (onboarding) or the selected server can be loaded, then the hand-over to the main
// screens. After onboarding it loads 50 random songs of the new server into the player.
//
// Threads: main thread; the delays run on the main run loop.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tonaric {

struct InitializationHooks {
    // Nothing when the server records could not be read.
    std::function<std::optional<bool>()> onboardingCompleted;
    std::function<bool()> didUpgrade;
    std::function<void()> notifyMediaProvidersOfUpgrade;
    std::function<void()> loadSelectedMediaProvider;
    std::function<void()> checkFreeDiscSpaceLimit;
    std::function<void(const std::string& info)> showInfo;  // "Checking database..."
    std::function<void()> showOnboarding;                   // the "onboardingUiSegue"
    std::function<void()> showMainUI;                       // the "mainUiSegue"
    // The random songs: ask the server, then the repository; the answer holds the tracks found
    // (possibly none). The player gets them without starting.
    std::function<void(std::function<void(std::size_t trackCount)>)> loadRandomSongsIntoPlayer;
};

class InitializationController {
public:
    static constexpr int kRandomSongCount = 50;
    static constexpr double kDecisionDelay = 0.1;
    static constexpr double kMainUIDelay = 0.6;
    // How long the main screens wait for the random songs after onboarding.
    static constexpr double kRandomSongsWait = 10.0;

    explicit InitializationController(InitializationHooks hooks);
    ~InitializationController();

    void viewWillAppear();
    void viewDidAppear();
    void presentMainUI();

    bool didShowOnboarding() const { return didShowOnboarding_; }
    bool mainUIPresented() const { return mainUIPresented_; }

private:
    void decide();
    InitializationHooks hooks_;
    bool didShowOnboarding_ = false;
    bool mainUIScheduled_ = false;
    bool mainUIPresented_ = false;
};

}  // namespace tonaric
