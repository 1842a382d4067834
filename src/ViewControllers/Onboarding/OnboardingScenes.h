#pragma once
// The onboarding sequence in the storyboard: a navigation controller over the welcome
// screen ("Get started"), the server screen, the library load screen, and their segues
// ("getStartedSegue", "serverConnectedSegue", and the unwind "onboardingCompleteUnwind:"
// that returns to the first screen).
//
// Threads: main thread only.

#include <memory>

#include "ViewControllers/Onboarding/OnboardCreateServerViewController.h"
#include "ViewControllers/Onboarding/OnboardLoadMediaViewController.h"
#include "platform/ui/Storyboard.h"

namespace tonaric {

class ApplicationState;

inline constexpr const char* kOnboardingNavigationScene = "OnboardingNavigationController";
inline constexpr const char* kOnboardingWelcomeScene = "OnboardWelcomeViewController";
inline constexpr const char* kOnboardingGetStartedSegue = "getStartedSegue";

void registerOnboardingScenes(platform::ui::Storyboard& storyboard, OnboardingServerServices servers,
                              HarvestProgressSource progress);

// The services of the application state for the two screens.
OnboardingServerServices onboardingServerServices(const std::shared_ptr<ApplicationState>& state);
HarvestProgressSource onboardingHarvestProgress(const std::shared_ptr<ApplicationState>& state);

}  // namespace tonaric
