// The player page's page control, shown only while VoiceOver runs: a VoiceOver user cannot
// swipe the pages, so the control names the page shown and moves to the others.
#include "ViewControllers/Player/PlayerPageViewController.h"

#include <algorithm>

#include "Themes/TNTheme.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/LayoutConstraint.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr double kPageControlInset = 8;
}  // namespace

// The handler holds the page controller weakly, so the observation does not keep it alive; a
// notification that arrives after its end does nothing. Any earlier token is dropped before the
// new registration.
void PlayerPageViewController::observeVoiceOverStatus() {
    std::weak_ptr<PlayerPageViewController> weak = self();
    voiceOverObservation_ = {};
    voiceOverObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
        ui::Accessibility::kVoiceOverStatusDidChangeNotification, [weak](const platform::Notification&) {
            if (auto page = weak.lock()) page->configureAccessibilityPageControl();
        });
}

// Brings the control in line with VoiceOver's present state, so it can be called at any time: once
// from viewDidLoad and again at each status change.
void PlayerPageViewController::configureAccessibilityPageControl() {
    if (!ui::Accessibility::isVoiceOverRunning()) {
        if (auto control = pageControl_.lock()) control->removeFromSuperview();
        pageControl_.reset();
        return;
    }
    // A control already on screen is kept, so repeated notifications do not stack a second one.
    if (pageControl_.lock()) return;
    auto control = std::make_shared<ui::PageControl>();
    // Stored before the call below because updatePageControl() reaches the control through this
    // member. The member is weak: the local pointer keeps the control alive until the root view
    // takes it as a subview.
    pageControl_ = control;
    updatePageControl();
    control->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto root = view();
    root->addSubview(control);
    const auto size = control->frame().size;
    ui::LayoutConstraint::activate(
        {control->widthAnchor().constraintEqualToConstant(size.width),
         control->heightAnchor().constraintEqualToConstant(size.height),
         control->rightAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Right), -kPageControlInset),
         control->bottomAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Bottom), kPageControlInset)});
    auto theme = TNTheme::activeTheme();
    control->setOverrideUserInterfaceStyle(theme && theme->isDarkTheme() ? ui::UserInterfaceStyle::Dark
                                                                        : ui::UserInterfaceStyle::Light);
    std::weak_ptr<PlayerPageViewController> weak = self();
    control->addAction(ui::kControlEventValueChanged, [weak](ui::Control&, unsigned) {
        if (auto page = weak.lock()) page->pageControlChangedPage();
    });
}

void PlayerPageViewController::updatePageControl() {
    auto control = pageControl_.lock();
    if (!control) return;
    // Asking for the pages also creates those not made yet.
    auto pages = orderedViewControllers();
    auto shown = currentPage();
    auto it = std::find(pages.begin(), pages.end(), shown);
    control->setNumberOfPages(static_cast<int>(pages.size()));
    // Before the first page is set, currentPage() is null and not in the list, so the control
    // shows index 0 and its label is left as it was.
    control->setCurrentPage(it == pages.end() ? 0 : static_cast<int>(it - pages.begin()));
    if (shown && shown == nowPlaying_)
        control->setAccessibilityLabel("Now Playing Screen");
    else if (shown && shown == queue_)
        control->setAccessibilityLabel("Play Queue");
    else if (shown && shown == info_)
        control->setAccessibilityLabel("Information");
}

void PlayerPageViewController::pageControlChangedPage() {
    auto control = pageControl_.lock();
    if (!control) return;
    auto pages = orderedViewControllers();
    // A negative index is raised to 0 before the cast, which would otherwise turn it into a huge
    // unsigned number. The upper bound is checked next, since the list may have become shorter,
    // for example from three pages to two when the host shows the queue itself.
    const auto index = static_cast<std::size_t>(std::max(control->currentPage(), 0));
    if (index < pages.size() && pages[index] != currentPage())
        switchToViewController(pages[index], ui::PageNavigationDirection::Forward);
}

}  // namespace tonaric
