#include "ViewControllers/Onboarding/OnboardLoadMediaViewController.h"

#include "Model/server/MediaHarvesterDelegate.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ValueControls.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {

// The app's orange, which tints the load bar.
const ui::Color& onboardingProgressTint() {
    static const ui::Color tint = ui::Color::rgba(1.0, 0.584, 0.0);
    return tint;
}

}  // namespace

std::string OnboardLoadMediaViewController::progressText(std::uint64_t lastType,
                                                         const std::map<std::uint64_t, std::int64_t>& progress) {
    static const char* const kTexts[] = {
        "Initializing",      "Fetching artists",  "Fetching albums",  "Fetching folders",
        "Fetching playlists", "Fetching playlist", "Importing artists", "Importing albums",
        "Importing folders", "Importing playlists", "Importing playlist",
    };
    if (lastType == MediaHarvesterNotificationTypeFinished || lastType >= std::size(kTexts)) return "";
    std::string text = kTexts[lastType];
    auto it = progress.find(lastType);
    if (it != progress.end() && it->second != 0) text += ": " + std::to_string(it->second);
    return text;
}

double OnboardLoadMediaViewController::progressFraction(std::uint64_t lastType,
                                                        const std::map<std::uint64_t, std::int64_t>& progress) {
    if (lastType == MediaHarvesterNotificationTypeFinished) return 1.0;
    int kinds = 0;
    for (const auto& [type, count] : progress)
        if (type != MediaHarvesterNotificationTypePlaylistFound && type != MediaHarvesterNotificationTypePlaylistStored)
            ++kinds;
    return kinds / 10.0;
}

void OnboardLoadMediaViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 375, 667});
    root->setBackgroundColor(ui::Color::whiteColor());
    progressLabel_ = std::make_shared<ui::Label>(ui::Rect{20, 240, 335, 30});
    progressLabel_->setTextAlignment(ui::TextAlignment::Center);
    progressView_ = std::make_shared<ui::ProgressView>();
    progressView_->setFrame({20, 280, 335, 2});
    activity_ = std::make_shared<ui::ActivityIndicatorView>();
    activity_->setFrame({170, 300, 37, 37});
    activity_->startAnimating();
    doneHint_ = std::make_shared<ui::Label>(ui::Rect{20, 340, 335, 60});
    doneHint_->setNumberOfLines(0);
    doneHint_->setTextAlignment(ui::TextAlignment::Center);
    done_ = ui::Button::make(ui::ButtonType::System);
    done_->setTitle("Done");
    done_->setFrame({120, 410, 135, 44});
    done_->addAction(ui::kControlEventTouchUpInside, [this](ui::Control&, unsigned) { dismissOnboardingSequence(); });
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{progressLabel_, progressView_, activity_, doneHint_, done_})
        root->addSubview(v);
    setView(root);
}

void OnboardLoadMediaViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    navigationItem()->setHidesBackButton(true);
    progressView_->setProgressTintColor(onboardingProgressTint());
    updateProgress();
    if (source_.observe)
        observation_ = source_.observe([weak = std::weak_ptr<ui::ViewController>(sharedController())] {
            if (auto self = weak.lock()) static_cast<OnboardLoadMediaViewController&>(*self).updateProgress();
        });
}

void OnboardLoadMediaViewController::updateProgress() {
    if (!progressLabel_) return;
    auto progress = source_.progress ? source_.progress() : std::map<std::uint64_t, std::int64_t>{};
    std::uint64_t last = source_.lastNotificationType ? source_.lastNotificationType() : 0;
    const bool harvesting = source_.harvesting && source_.harvesting();
    // The load has begun once the server is harvested or has reported anything; it has ended
    // when it says so, or when it has begun and the harvesting is over (a harvest may end, or
    // fail, without its last notification). Only then is the screen done: before, "Done !"
    // beside "Initializing" would say two things at once.
    if (harvesting || !progress.empty()) loadBegan_ = true;
    const bool ended = last == MediaHarvesterNotificationTypeFinished || (loadBegan_ && !harvesting);
    if (ended) {
        activity_->stopAnimating();
        doneHint_->setText("\nDone !");
        progressLabel_->setText("");
        progressView_->setProgress(1.0, false);
        return;
    }
    doneHint_->setText("");
    progressLabel_->setText(progressText(last, progress));
    progressView_->setProgress(progressFraction(last, progress), false);
}

void OnboardLoadMediaViewController::dismissOnboardingSequence() {
    if (source_.completeOnboarding) source_.completeOnboarding();
    (void)performSegue(kDoneSegue, done_.get());
}

}  // namespace tonaric
