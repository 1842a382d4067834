#pragma once
// The last onboarding screen: the progress of the first library load, which the application
// starts by itself once the new server is online, and a done control that ends onboarding
// (the storyboard then unwinds to the first screen with "onboardingCompleteUnwind:").
//
// The bar counts the kinds of records reported so far (of ten, single playlists not
// counted); the label names what is being fetched or imported, with its count. Once the load
// has ended (its last notification, or the harvest over after it began) the bar is full, the
// label says what the library now holds, the hint says "Done !" and the done control shows;
// until then the hint is empty and there is no done control.
//
// The screen wears the active theme and the text size in force, in one column that follows
// the screen's size.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/ObserverToken.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class ActivityIndicatorView;
class Button;
class Label;
class ProgressView;
class ScrollView;
}  // namespace platform::ui

namespace tonaric {

// What the screen reads of the harvest and how it ends onboarding.
struct HarvestProgressSource {
    // Counts received so far, by notification type.
    std::function<std::map<std::uint64_t, std::int64_t>()> progress;
    // The type of the latest notification.
    std::function<std::uint64_t()> lastNotificationType;
    // Whether the selected server is being harvested.
    std::function<bool()> harvesting;
    // Calls back on every new notification, and when the harvesting starts or stops, until
    // the token is dropped.
    std::function<platform::ObserverToken(std::function<void()>)> observe;
    std::function<void()> completeOnboarding;
    // Why the latest load of the library failed, while nothing has loaded since.
    std::function<std::optional<std::string>()> problem;
    // What the library holds now.
    struct Library {
        std::uint64_t artists = 0, albums = 0, songs = 0, playlists = 0;
    };
    std::function<Library()> library;
};

class OnboardLoadMediaViewController : public platform::ui::ViewController {
public:
    TONARIC_UI_CLASS("OnboardLoadMediaViewController", platform::ui::ViewController)
    static constexpr const char* kSceneIdentifier = "OnboardLoadMediaViewController";
    static constexpr const char* kUnwindAction = "onboardingCompleteUnwind:";
    static constexpr const char* kDoneSegue = "onboardingCompleteSegue";

    explicit OnboardLoadMediaViewController(HarvestProgressSource source) : source_(std::move(source)) {}

    // The label text and bar fraction for a progress and the latest notification type.
    static std::string progressText(std::uint64_t lastType, const std::map<std::uint64_t, std::int64_t>& progress);
    // What the ended load brought, in words.
    static std::string loadedText(const HarvestProgressSource::Library& library);
    static double progressFraction(std::uint64_t lastType, const std::map<std::uint64_t, std::int64_t>& progress);

    void updateProgress();
    // The done control's action: onboarding is complete, the sequence unwinds.
    void dismissOnboardingSequence();

    std::shared_ptr<platform::ui::Label> progressLabel() const { return progressLabel_; }
    std::shared_ptr<platform::ui::ProgressView> progressView() const { return progressView_; }
    std::shared_ptr<platform::ui::Label> tapDoneHintLabel() const { return doneHint_; }
    std::shared_ptr<platform::ui::ActivityIndicatorView> activityIndicator() const { return activity_; }
    std::shared_ptr<platform::ui::Button> doneButton() const { return done_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    HarvestProgressSource source_;
    platform::ObserverToken observation_;
    bool loadBegan_ = false;
    std::shared_ptr<platform::ui::Label> progressLabel_, doneHint_;
    std::shared_ptr<platform::ui::ProgressView> progressView_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> activity_;
    std::shared_ptr<platform::ui::Button> done_;
    std::shared_ptr<platform::ui::ScrollView> scroll_;
};

}  // namespace tonaric
