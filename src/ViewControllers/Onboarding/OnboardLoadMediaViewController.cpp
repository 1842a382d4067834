/*
 * Turns counts and state polled from a HarvestProgressSource into a label, a bar and a done
 * control. Every refresh goes through updateProgress, which reads the source afresh, decides
 * whether the load is running, failed or finished, and asks the three static helpers for the
 * wording and the bar's fraction. It runs once when the view loads and then on each callback of
 * the source's observer. The only state kept between refreshes is loadBegan_, since the source
 * alone cannot tell a load that has not started from one that has stopped. Text changes alter
 * label heights, so refreshes and theme changes both request a new layout.
 */
#include "ViewControllers/Onboarding/OnboardLoadMediaViewController.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Model/server/MediaHarvesterDelegate.h"
#include "Themes/ThemeChange.h"
#include "ViewControllers/Onboarding/OnboardingStyle.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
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

// The notification type is the index into the table, so the order of the texts must follow the
// numbering of the types. Type 2 with a count of 40 gives "Fetching albums: 40"; with a count of
// zero, or none, it gives just "Fetching albums".
std::string OnboardLoadMediaViewController::progressText(std::uint64_t lastType,
                                                         const std::map<std::uint64_t, std::int64_t>& progress) {
    static const char* const kTexts[] = {
        "Initializing",      "Fetching artists",  "Fetching albums",  "Fetching folders",
        "Fetching playlists", "Fetching playlist", "Importing artists", "Importing albums",
        "Importing folders", "Importing playlists", "Importing playlist",
    };
    // Keeps a type beyond the table from reading past its end; such a type shows no text.
    if (lastType == MediaHarvesterNotificationTypeFinished || lastType >= std::size(kTexts)) return "";
    std::string text = kTexts[lastType];
    auto it = progress.find(lastType);
    if (it != progress.end() && it->second != 0) text += ": " + std::to_string(it->second);
    return text;
}

// Kinds with a count of zero are left out. With 3 artists, 1 album, no songs and 2 playlists the
// result is "Your library: 3 artists, 1 album and 2 playlists."
std::string OnboardLoadMediaViewController::loadedText(const HarvestProgressSource::Library& l) {
    auto count = [](std::uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::vector<std::string> parts;
    if (l.artists) parts.push_back(count(l.artists, "artist", "artists"));
    if (l.albums) parts.push_back(count(l.albums, "album", "albums"));
    if (l.songs) parts.push_back(count(l.songs, "song", "songs"));
    if (l.playlists) parts.push_back(count(l.playlists, "playlist", "playlists"));
    if (parts.empty()) return "The server's library is empty.";
    std::string list = parts.front();
    // The last part is joined with " and ", the ones before it with a comma; a single part never
    // enters the loop.
    for (std::size_t i = 1; i < parts.size(); ++i) list += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return "Your library: " + list + ".";
}

// A kind counts as soon as it has an entry in the map, whatever its number, so the bar moves by
// kinds and not by records. Three kinds plus an entry for found playlists give 3 / 10 = 0.3.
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
    auto root = std::make_shared<ui::View>(ui::Screen::main().bounds());
    scroll_ = std::make_shared<ui::ScrollView>(root->bounds());
    scroll_->setAutoresizingMask(ui::kFlexibleWidth | ui::kFlexibleHeight);
    root->addSubview(scroll_);
    progressLabel_ = std::make_shared<ui::Label>();
    progressLabel_->setTextAlignment(ui::TextAlignment::Center);
    progressLabel_->setNumberOfLines(0);
    progressView_ = std::make_shared<ui::ProgressView>();
    activity_ = std::make_shared<ui::ActivityIndicatorView>();
    activity_->startAnimating();
    doneHint_ = std::make_shared<ui::Label>();
    doneHint_->setNumberOfLines(0);
    doneHint_->setTextAlignment(ui::TextAlignment::Center);
    done_ = ui::Button::make(ui::ButtonType::System);
    done_->setTitle("Done");
    // The controller holds this button, so capturing a shared pointer to the controller here would
    // make a cycle.
    done_->addAction(ui::kControlEventTouchUpInside, [this](ui::Control&, unsigned) { dismissOnboardingSequence(); });
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{progressLabel_, progressView_, activity_, doneHint_, done_})
        scroll_->addSubview(v);
    setView(root);
}

void OnboardLoadMediaViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    navigationItem()->setHidesBackButton(true);
    // The handler may be given no theme and then takes the onboarding style's own. Fonts are set
    // here too, which changes the label heights, hence the layout request at its end.
    onThemeChange<OnboardLoadMediaViewController>(*this, [](OnboardLoadMediaViewController& self, const TNThemePtr& given, TNThemeChangeType) {
        auto theme = given ? given : OnboardingStyle::theme();
        OnboardingStyle::page(self, *theme);
        OnboardingStyle::text(*self.progressLabel_, *theme, OnboardingStyle::fonts().titleFont);
        OnboardingStyle::text(*self.doneHint_, *theme, OnboardingStyle::fonts().emphasizedTitleFont);
        theme->applyThemeToActivityIndicator(*self.activity_);
        OnboardingStyle::button(*self.done_, *theme);
        self.view()->setNeedsLayout();
    });
    // The app's orange fills the bar, whatever the theme.
    progressView_->setProgressTintColor(onboardingProgressTint());
    // Shows the present state first, as the load may already be under way and no further
    // notification need come soon.
    updateProgress();
    if (source_.observe)
        observation_ = source_.observe([weak = std::weak_ptr<ui::ViewController>(sharedController())] {
            if (auto self = weak.lock()) static_cast<OnboardLoadMediaViewController&>(*self).updateProgress();
        });
}

void OnboardLoadMediaViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    OnboardingColumn column(*scroll_);
    // The label keeps room for one line when it is empty, so nothing below it jumps.
    const double line = std::ceil(OnboardingStyle::fonts().titleFont.lineHeight());
    column.place(*progressLabel_, 0, std::max(line, std::ceil(progressLabel_->sizeThatFits({column.width(), 10000}).height)));
    column.place(*progressView_, 12, 4);
    column.place(*activity_, 16, 37, 37);
    // Room for two lines is kept because the final hint starts with a line break; the done control
    // below therefore stays put when the hint appears.
    const double hint = std::ceil(OnboardingStyle::fonts().emphasizedTitleFont.lineHeight()) * 2;
    column.place(*doneHint_, 8, std::max(hint, std::ceil(doneHint_->sizeThatFits({column.width(), 10000}).height)));
    column.place(*done_, 12, OnboardingStyle::controlHeight(), 200);
    column.finish(20);
}

void OnboardLoadMediaViewController::updateProgress() {
    // The labels exist only after loadView, so an earlier call has nothing to fill in.
    if (!progressLabel_) return;
    // Each function of the source may be unset; the fallbacks amount to a load that has reported
    // nothing.
    auto progress = source_.progress ? source_.progress() : std::map<std::uint64_t, std::int64_t>{};
    std::uint64_t last = source_.lastNotificationType ? source_.lastNotificationType() : 0;
    const bool harvesting = source_.harvesting && source_.harvesting();
    // The load has begun once the server is harvested or has reported anything; it has ended
    // when it says so, or when it has begun and the harvesting is over (a harvest may end, or
    // fail, without its last notification). Only then is the screen done: before, "Done !"
    // beside "Initializing" would say two things at once.
    // A load that fails at once (the server answers nothing but its ping) may begin and end
    // between two looks: its recorded problem ends the screen too, which says why, and Done
    // still leads on to the main screens.
    if (harvesting || !progress.empty()) loadBegan_ = true;
    // A problem is looked up only while nothing is being harvested, so a failure recorded earlier
    // does not end a load that is running again.
    const auto problem = !harvesting && source_.problem ? source_.problem() : std::nullopt;
    // With a last type of 1, counts already reported and harvesting over, the second condition
    // ends the load although the final notification never came.
    const bool ended = last == MediaHarvesterNotificationTypeFinished || (loadBegan_ && !harvesting) || problem;
    // The final notification outweighs a recorded problem: when both are present, the library's
    // contents are shown.
    if (ended && problem && last != MediaHarvesterNotificationTypeFinished) {
        activity_->stopAnimating();
        doneHint_->setText("");
        progressLabel_->setText("The library could not be loaded: " + *problem);
        progressView_->setProgress(1.0, false);
    } else if (ended) {
        activity_->stopAnimating();
        doneHint_->setText("\nDone !");
        progressLabel_->setText(source_.library ? loadedText(source_.library()) : "");
        progressView_->setProgress(1.0, false);
    } else {
        doneHint_->setText("");
        progressLabel_->setText(progressText(last, progress));
        progressView_->setProgress(progressFraction(last, progress), false);
    }
    // Done ends onboarding: it is offered once there is something to be done with.
    done_->setHidden(!ended);
    // Goes through viewIfLoaded so that a refresh never causes the view to be loaded.
    if (auto v = viewIfLoaded()) v->setNeedsLayout();
}

// Completion is reported before the segue, so onboarding already counts as complete while the
// screens unwind, and it stays so whatever the segue returns.
void OnboardLoadMediaViewController::dismissOnboardingSequence() {
    if (source_.completeOnboarding) source_.completeOnboarding();
    (void)performSegue(kDoneSegue, done_.get());
}

}  // namespace tonaric
