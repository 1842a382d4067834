/*
 * Keeps at most one tracked close button per view, in step with VoiceOver. The state lives on the
 * view as two attached values: a weak pointer to the button and the token of the VoiceOver
 * subscription. Asking for the button renews the subscription and then creates, returns or removes
 * the button; each VoiceOver change runs the same function again, so later switches need no
 * further call from the view's owner.
 */
#include "Themes/AccessibilityDismissButton.h"

#include <deque>

#include "Themes/TNTheme.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AutoLayout.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

namespace {

constexpr const char* kDismissButtonKey = "tonaric.accessibilityDismissButton";
constexpr const char* kDismissVoiceOverObserverKey = "tonaric.accessibilityDismissVoiceOverObserver";

// The old token is removed before a new one is attached, so repeated requests do not pile up
// subscriptions. The handler holds the view weakly, as the view holds the token and a strong
// pointer would tie the two together.
void dismissButtonFollowVoiceOver(ui::View& view) {
    std::weak_ptr<ui::View> weakView = view.sharedView();
    view.removeAttachedValue(kDismissVoiceOverObserverKey);
    auto token = std::make_shared<platform::ObserverToken>(platform::NotificationCenter::defaultCenter().addObserver(
        ui::Accessibility::kVoiceOverStatusDidChangeNotification, [weakView](const platform::Notification&) {
            if (auto v = weakView.lock()) (void)tn_accessibilityDismissButton(*v);
        }));
    view.setAttachedValue(kDismissVoiceOverObserverKey, token);
}

}  // namespace

// Null covers both cases: no button was ever recorded, or the recorded one has since been
// destroyed.
std::shared_ptr<ui::Button> tn_existingAccessibilityDismissButton(ui::View& view) {
    auto* button = view.attached<std::weak_ptr<ui::Button>>(kDismissButtonKey);
    return button ? button->lock() : nullptr;
}

std::shared_ptr<ui::Button> tn_accessibilityDismissButton(ui::View& view) {
    // Subscribing comes before the VoiceOver check, so a view that asks while VoiceOver is off
    // still gets its button when it is switched on.
    dismissButtonFollowVoiceOver(view);
    if (!ui::Accessibility::isVoiceOverRunning()) {
        tn_removeAccessibilityDismissButton(view);
        return nullptr;
    }
    if (auto button = tn_existingAccessibilityDismissButton(view)) return button;
    return tn_createAccessibilityDismissButton(view);
}

std::shared_ptr<ui::Button> tn_createAccessibilityDismissButton(ui::View& view) {
    tn_removeAccessibilityDismissButton(view);
    auto button = ui::Button::make(ui::ButtonType::Close);
    button->setAccessibilityLabel("Dismiss Context Menu");
    // The position comes from the four constraints below alone, without any derived from the
    // autoresizing mask.
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    view.addSubview(button);
    // In a view 320 points wide the button spans 280 to 312 across and 8 to 40 down; the right
    // inset is negative because it points back into the view.
    ui::LayoutConstraint::activate({
        button->widthAnchor().constraintEqualToConstant(kAccessibilityDismissButtonSize),
        button->heightAnchor().constraintEqualToConstant(kAccessibilityDismissButtonSize),
        button->rightAnchor().constraintEqualTo(view.rightAnchor(), -kAccessibilityDismissButtonInset),
        button->topAnchor().constraintEqualTo(view.topAnchor(), kAccessibilityDismissButtonInset),
    });
    const auto theme = TNTheme::activeTheme();
    // Without an active theme the button is light.
    button->setOverrideUserInterfaceStyle(theme && theme->isDarkTheme() ? ui::UserInterfaceStyle::Dark
                                                                         : ui::UserInterfaceStyle::Light);
    std::weak_ptr<ui::View> weakView = view.sharedView();
    // The view owns the button and the button owns this action, so a strong pointer to the view
    // would form a cycle that keeps both alive.
    button->addAction(ui::kControlEventTouchUpInside, [weakView](ui::Control&, unsigned) {
        if (auto v = weakView.lock()) tn_accessibilityDismisAction(*v);
    });
    // Stored weakly, as the view already owns the button as a subview.
    view.setAttachedValue(kDismissButtonKey, std::weak_ptr<ui::Button>(button));
    return button;
}

// Does nothing harmful when the view has no button, which lets the create function call it every
// time.
void tn_removeAccessibilityDismissButton(ui::View& view) {
    if (auto button = tn_existingAccessibilityDismissButton(view)) button->removeFromSuperview();
    view.removeAttachedValue(kDismissButtonKey);
}

void tn_accessibilityDismisAction(ui::View& view) {
    // The cast relies on the look-up by class name returning a view controller or null; with null
    // nothing is dismissed.
    if (auto* controller = static_cast<ui::ViewController*>(view.findNextResponderOfClass(ui::ViewController::kClassName)))
        controller->dismiss(true);
}

void tn_setAccessibilityFocus(ui::View& view) {
    ui::Accessibility::post(ui::AccessibilityNotification::ScreenChanged, view.dumpId());
}

std::vector<std::shared_ptr<ui::View>> tn_recursiveSubViewList(ui::View& view, bool includeSelf) {
    std::vector<std::shared_ptr<ui::View>> all;
    if (includeSelf) all.push_back(view.sharedView());
    std::deque<std::shared_ptr<ui::View>> pending(view.subviews().begin(), view.subviews().end());
    while (!pending.empty()) {
        auto next = std::move(pending.front());
        pending.pop_front();
        // Children join the back of the queue, so a whole level is listed before the next: a view
        // A with children B and C, where B holds D, gives A, B, C, D with includeSelf.
        pending.insert(pending.end(), next->subviews().begin(), next->subviews().end());
        all.push_back(std::move(next));
    }
    return all;
}

}  // namespace tonaric
