/*
 * Builds an alert or action sheet out of plain views, shows it in a window of its own and runs at
 * most one action handler. The setters and addAction change the stored state and then call
 * rebuildContent, which throws away and recreates the labels, buttons and hairlines; before the
 * view is loaded that call does nothing, and loadView makes it again. A rebuild colours the new
 * parts and requests layout, and layoutContent then works out every frame. buttons_ and
 * separators_ run parallel to actions_, so one index means the same action in all three.
 */
#include "platform/ui/AlertController.h"

#include <algorithm>

#include "platform/ui/BarItem.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Button.h"
#include "platform/ui/ContainerView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

constexpr double kAlertWidth = 270;
constexpr double kAlertPopoverWidth = 304;
constexpr double kAlertButtonHeight = 44;
constexpr double kAlertSheetMargin = 8;

const char* alertActionStyleName(AlertActionStyle style) {
    switch (style) {
        case AlertActionStyle::Cancel: return "cancel";
        case AlertActionStyle::Destructive: return "destructive";
        case AlertActionStyle::Default: break;
    }
    return "default";
}

// The card of an alert or action sheet; its dump entry says what the alert is.
class AlertCardView : public View {
public:
    TONARIC_UI_CLASS("AlertView", View)
    explicit AlertCardView(std::weak_ptr<AlertController> alert) : alert_(std::move(alert)) {}

    // Reads the controller afresh for each dump; once it is gone, the entry holds only what View
    // wrote. A missing title or message is written as null, and "enabled" appears only for a
    // disabled action.
    void describe(Dictionary& out) const override {
        View::describe(out);
        auto alert = alert_.lock();
        if (!alert) return;
        Dictionary a;
        a.set("style", Value(alert->preferredStyle() == AlertControllerStyle::Alert ? "alert" : "actionSheet"));
        a.set("title", alert->alertTitle() ? Value(*alert->alertTitle()) : Value::null());
        a.set("message", alert->message() ? Value(*alert->message()) : Value::null());
        Array actions;
        for (auto& action : alert->actions()) {
            Dictionary d;
            d.set("title", Value(action.title));
            d.set("style", Value(alertActionStyleName(action.style)));
            if (!action.enabled) d.set("enabled", Value(false));
            actions.push_back(Value(std::move(d)));
        }
        a.set("actions", Value(std::move(actions)));
        out.set("alert", Value(std::move(a)));
    }

private:
    // Weak because the controller owns this card through card_; a strong pointer back would keep
    // both alive for good.
    std::weak_ptr<AlertController> alert_;
};

}  // namespace

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message,
                                 AlertControllerStyle style)
    : alertTitle_(std::move(title)), message_(std::move(message)), style_(style) {
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
    if (alertTitle_) ViewController::setTitle(*alertTitle_);
}

void AlertController::setTitle(std::string title) {
    // Copied before the next line moves the argument away.
    alertTitle_ = title;
    ViewController::setTitle(std::move(title));
    rebuildContent();
}

// Passing nullopt or an empty string takes the message label away at the rebuild.
void AlertController::setMessage(std::optional<std::string> message) {
    message_ = std::move(message);
    rebuildContent();
}

// Actions are only ever appended, so the indexes held by existing button closures stay valid.
void AlertController::addAction(AlertAction action) {
    actions_.push_back(std::move(action));
    rebuildContent();
}

// Null also for a valid action index while the view is not loaded, since buttons are made only by
// a rebuild with a card in place.
std::shared_ptr<Button> AlertController::buttonForAction(std::size_t index) const {
    return index < buttons_.size() ? buttons_[index] : nullptr;
}

// Ignores a bad index or a disabled action without using up the alert's one answer. answered_ is
// set before the dismissal starts, so a second tap during its animation finds it set and returns.
void AlertController::tapAction(std::size_t index) {
    if (answered_ || index >= actions_.size() || !actions_[index].enabled) return;
    answered_ = true;
    // The closure carries its own copy of the action, so the handler and its argument stay valid
    // even if the dismissal releases the controller.
    AlertAction action = actions_[index];
    auto run = [action] {
        if (action.handler) action.handler(action);
    };
    // An alert that nobody presented has nothing to dismiss, so its handler runs before this call
    // returns.
    if (presentingViewController()) dismiss(true, run);
    else run();
}

// Returns the reason not to present, or nullopt to go ahead. Only an action sheet at regular width
// can be refused, and an anchor whose view and bar button item have both been destroyed counts as
// not set.
std::optional<std::string> AlertController::presentationRefusal() const {
    if (style_ == AlertControllerStyle::ActionSheet && !anchor_.isSet() &&
        Screen::main().traitCollection().horizontalSizeClass == SizeClass::Regular)
        return std::string("an action sheet on a regular-width screen shows as a popover and needs a source view "
                           "or a bar button item to point at");
    return std::nullopt;
}

std::shared_ptr<View> AlertController::windowForPresentation(const std::shared_ptr<View>& presenterWindow) {
    window_ = std::make_shared<Window>(Screen::main().bounds());
    window_->setWindowLevel(kWindowLevelAlert);
    // Joins the presenter's scene, so that the alert is listed among that scene's windows.
    // presenterWindow itself must not be null.
    if (auto presenter = presenterWindow->window()) window_->setWindowScene(presenter->windowScene());
    window_->setHidden(false);
    return window_;
}

void AlertController::presentationDidEnd() {
    // Hidden before it is released, because another holder of the pointer could otherwise keep it
    // on screen.
    if (window_) window_->setHidden(true);
    window_.reset();
}

// Asks viewIfLoaded so that a colour query never forces the view to load; without a view the
// answer is light.
bool AlertController::drawsDark() const {
    auto v = viewIfLoaded();
    return v && v->effectiveUserInterfaceStyle() == UserInterfaceStyle::Dark;
}

void AlertController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The app's alert style, unless this alert was given one: its own window would only give
    // it the system's, a white card over a night screen.
    const auto style = Appearance::shared().alertInterfaceStyle;
    if (style && view()->overrideUserInterfaceStyle() == UserInterfaceStyle::Unspecified)
        view()->setOverrideUserInterfaceStyle(*style);
    // Comes after the override is set, since drawsDark reads the effective style that the override
    // decides.
    applyInterfaceStyle();
}

// Needed after each rebuild, because the new labels and hairlines carry no colours of their own,
// and again on appearing, when the style may have changed.
void AlertController::applyInterfaceStyle() {
    if (!card_) return;
    const bool dark = drawsDark();
    const Color cardColour = dark ? Color::rgb255(44, 44, 46) : Color::white(0.97);
    card_->setBackgroundColor(cardColour);
    if (cancelCard_) cancelCard_->setBackgroundColor(cardColour);
    // A sheet's title is a quiet grey over its choices; an alert's reads as its heading.
    const Color text = dark ? Color::whiteColor() : Color::blackColor();
    if (titleLabel_)
        titleLabel_->setTextColor(style_ == AlertControllerStyle::ActionSheet ? (dark ? Color::white(0.62) : Color::grayColor()) : text);
    if (messageLabel_) messageLabel_->setTextColor(text);
    for (const auto& line : separators_)
        line->setBackgroundColor(dark ? Color::rgb255(84, 84, 88, 0.6) : Color::rgb255(60, 60, 67, 0.29));
}

void AlertController::loadView() {
    auto root = ContainerView::forController(*this, &AlertController::layoutContent);
    root->setBackgroundColor(Color::white(0, style_ == AlertControllerStyle::Alert ? 0.2 : 0.4));
    card_ = std::make_shared<AlertCardView>(std::static_pointer_cast<AlertController>(sharedController()));
    card_->layer().cornerRadius = 13;
    card_->setClipsToBounds(true);
    root->addSubview(card_);
    // An action sheet's Cancel sits on a card of its own below the others.
    if (style_ == AlertControllerStyle::ActionSheet) {
        cancelCard_ = std::make_shared<View>();
        cancelCard_->layer().cornerRadius = 13;
        cancelCard_->setClipsToBounds(true);
        // Stays hidden until layoutContent finds a Cancel action to put on it.
        cancelCard_->setHidden(true);
        root->addSubview(cancelCard_);
    }
    setView(root);
    // Must follow setView: drawsDark and the layout request both go through viewIfLoaded and would
    // find no view before it.
    rebuildContent();
}

void AlertController::rebuildContent() {
    if (!card_) return;
    // Walks a copy of the list, because removeFromSuperview changes the original during the loop.
    for (auto& sub : std::vector<ViewPtr>(card_->subviews())) sub->removeFromSuperview();
    if (cancelCard_)
        for (auto& sub : std::vector<ViewPtr>(cancelCard_->subviews())) sub->removeFromSuperview();
    separators_.clear();
    titleLabel_.reset();
    messageLabel_.reset();
    buttons_.clear();
    // An empty title counts as none, so no label is made and layout leaves no gap for it.
    if (alertTitle_ && !alertTitle_->empty()) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(style_ == AlertControllerStyle::Alert ? Font::boldSystemFont(17) : Font::boldSystemFont(13));
        titleLabel_->setTextAlignment(TextAlignment::Center);
        titleLabel_->setNumberOfLines(0);
        titleLabel_->setText(*alertTitle_);
        card_->addSubview(titleLabel_);
    }
    if (message_ && !message_->empty()) {
        messageLabel_ = std::make_shared<Label>();
        messageLabel_->setFont(Font::systemFont(13));
        messageLabel_->setTextAlignment(TextAlignment::Center);
        messageLabel_->setNumberOfLines(0);
        messageLabel_->setText(*message_);
        card_->addSubview(messageLabel_);
    }
    // The controller owns the buttons and the buttons own these closures, so a strong capture
    // would form a cycle.
    std::weak_ptr<ViewController> weak = sharedController();
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        const auto& action = actions_[i];
        auto button = Button::make(ButtonType::System);
        button->setTitle(action.title);
        if (action.style == AlertActionStyle::Destructive) button->setTitleColor(Color::systemRed());
        if (action.style == AlertActionStyle::Cancel) button->titleLabel()->setFont(Font::boldSystemFont(17));
        else button->titleLabel()->setFont(Font::systemFont(17));
        button->setEnabled(action.enabled);
        button->addAction(kControlEventTouchUpInside, [weak, i](Control&, unsigned) {
            if (auto self = weak.lock()) static_cast<AlertController&>(*self).tapAction(i);
        });
        buttons_.push_back(button);
        // Every button starts on the main card; layoutContent moves a sheet's Cancel to its own
        // card.
        card_->addSubview(button);
        // A hairline over each button, between it and what is above it.
        auto line = std::make_shared<View>();
        // The line lies on top of the button's upper edge and would otherwise take touches meant
        // for it.
        line->setUserInteractionEnabled(false);
        separators_.push_back(line);
        card_->addSubview(line);
    }
    applyInterfaceStyle();
    if (auto v = viewIfLoaded()) v->setNeedsLayout();
}

// Stacks labels and buttons from the top with y as the running height, then places the card by
// style. A title 20 high and two buttons give 12 + 20 + 12 + 88 = 132, so on a 390 by 844 screen
// the alert's card lands at x 60, y 356.
void AlertController::layoutContent() {
    auto root = viewIfLoaded();
    if (!root || !card_) return;
    Rect b = root->bounds();
    EdgeInsets safe = root->safeAreaInsets();
    bool sheet = style_ == AlertControllerStyle::ActionSheet;
    auto anchorView = anchor_.sourceView.lock();
    bool popover = sheet && Screen::main().traitCollection().horizontalSizeClass == SizeClass::Regular && anchor_.isSet();
    // A sheet on a 390-wide screen gets 374, and from 416 upwards it stays at 400.
    double width = popover ? kAlertPopoverWidth : sheet ? std::min(b.width() - 2 * kAlertSheetMargin, 400.0) : kAlertWidth;
    double y = 0;
    auto placeLabel = [&](const std::shared_ptr<Label>& label) {
        if (!label) return;
        Size s = label->sizeThatFits({width - 32, 0});
        label->setFrame({16, y + 12, width - 32, s.height});
        y += s.height + 12;
    };
    placeLabel(titleLabel_);
    placeLabel(messageLabel_);
    if (titleLabel_ || messageLabel_) y += 12;
    // The cancel action goes last, as the platform shows it.
    std::vector<std::size_t> order;
    // Two passes keep the added order within each group: Cancel, Default, Destructive yields the
    // indexes 1, 2, 0.
    for (std::size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i].style != AlertActionStyle::Cancel) order.push_back(i);
    for (std::size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i].style == AlertActionStyle::Cancel) order.push_back(i);
    // Only the last Cancel action gets the separate card; earlier ones stay at the end of the main
    // card. A popover keeps all its actions on one card.
    const bool ownCancelCard = cancelCard_ && !popover && !order.empty() &&
                               actions_[order.back()].style == AlertActionStyle::Cancel;
    double cancelHeight = 0;
    for (auto i : order) {
        const bool toCancelCard = ownCancelCard && i == order.back();
        View& holder = toCancelCard ? *cancelCard_ : *card_;
        // A button can change cards between passes, for instance when the width class turns a
        // sheet into a popover, so its parent is checked each time.
        if (buttons_[i]->superviewPointer() != &holder) holder.addSubview(buttons_[i]);
        if (toCancelCard) {
            buttons_[i]->setFrame({0, 0, width, kAlertButtonHeight});
            separators_[i]->setHidden(true);
            cancelHeight = kAlertButtonHeight;
            continue;
        }
        // With no label and no button placed yet, the hairline would run along the card's top
        // edge, so it is hidden.
        const bool first = y == 0;
        separators_[i]->setHidden(first);
        separators_[i]->setFrame({0, y, width, 0.5});
        buttons_[i]->setFrame({0, y, width, kAlertButtonHeight});
        y += kAlertButtonHeight;
    }
    if (cancelCard_) cancelCard_->setHidden(!ownCancelCard);
    double height = y;
    Rect card;
    if (popover) {
        // A source rect of zero size means the whole source view. With only a bar button item set,
        // the popover hangs from the top centre, below the safe area.
        Rect anchorRect = anchorView ? anchorView->convertRect(anchor_.sourceRect.size == Size{0, 0}
                                                                   ? anchorView->bounds()
                                                                   : anchor_.sourceRect,
                                                               nullptr)
                                     : Rect{b.midX(), safe.top, 0, 0};
        // Centred on the anchor but kept 8 from the sides: in a root 1024 wide, an anchor centred
        // at 1000 asks for x 848 and gets 712.
        double x = std::clamp(anchorRect.midX() - width / 2, kAlertSheetMargin, b.width() - width - kAlertSheetMargin);
        double top = anchorRect.maxY() + kAlertSheetMargin;
        // Opens below the anchor, and moves above it when the bottom safe area would be crossed,
        // though never higher than the top safe area.
        if (top + height > b.height() - safe.bottom) top = std::max(safe.top, anchorRect.minY() - kAlertSheetMargin - height);
        card = {x, top, width, height};
    } else if (sheet) {
        const double below = ownCancelCard ? cancelHeight + kAlertSheetMargin : 0;
        // Stacked up from the bottom: at height 844 with a bottom inset of 34, Cancel starts at
        // 758 and an 88-high card at 662, ending 8 above it.
        card = {(b.width() - width) / 2, b.height() - safe.bottom - kAlertSheetMargin - below - height, width, height};
        if (ownCancelCard)
            cancelCard_->setFrame({card.x(), b.height() - safe.bottom - kAlertSheetMargin - cancelHeight, width, cancelHeight});
    } else {
        card = {(b.width() - width) / 2, (b.height() - height) / 2, width, height};
    }
    card_->setFrame(card);
}

}  // namespace platform::ui
