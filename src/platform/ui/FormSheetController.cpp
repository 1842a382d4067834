/*
 * Shows a content controller as a card of set size over a dimmed background that takes taps.
 * loadView builds both views and adopts the content as a child; layoutSheet then places the card
 * by cardFrame and fits the content's view to it. The geometry settings are read at each layout,
 * so a changed one shows only after layoutSheet runs again, as resizeContentView makes it do.
 */
#include "platform/ui/FormSheetController.h"

#include <algorithm>

#include "platform/ui/ContainerView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

class FormSheetBackgroundView : public View {
public:
    TONARIC_UI_CLASS("FormSheetBackgroundView", View)
    using View::View;
};

class FormSheetCardView : public View {
public:
    TONARIC_UI_CLASS("FormSheetCard", View)
    using View::View;
};

}  // namespace

FormSheetController::FormSheetController(std::shared_ptr<ViewController> content) : content_(std::move(content)) {
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
}

void FormSheetController::loadView() {
    auto root = ContainerView::forController(*this, &FormSheetController::layoutSheet);
    std::weak_ptr<ViewController> weak = sharedController();
    auto background = std::make_shared<FormSheetBackgroundView>(root->bounds());
    background->setBackgroundColor(Color::white(0, 0.3));
    background->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    background->setAccessibilityIdentifier("FormSheetBackground");
    // The controller's view tree holds this closure, so a strong pointer back to the controller
    // would keep both alive in a cycle.
    background->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
        if (auto self = weak.lock()) static_cast<FormSheetController&>(*self).backgroundTapped();
    }));
    root->addSubview(background);
    card_ = std::make_shared<FormSheetCardView>();
    card_->setClipsToBounds(true);
    // Added after the background to lie above it; as siblings, a tap on the card isn't a tap on
    // the background.
    root->addSubview(card_);
    setView(root);
    if (content_ && !contentInstalled_) {
        contentInstalled_ = true;
        addChild(content_);
        card_->addSubview(content_->view());
        content_->didMoveToParent(this);
    }
}

Rect FormSheetController::cardFrame() const {
    auto root = viewIfLoaded();
    if (!root) return {};
    Rect b = root->bounds();
    Size s = contentViewSize;
    double x = (b.width() - s.width) / 2;
    double y;
    if (shouldCenterVertically) {
        y = (b.height() - s.height) / 2;
    } else {
        bool landscape = b.width() > b.height();
        y = landscape ? landscapeTopInset : portraitTopInset;
        if (topInsetsBelowStatusBar) y += Screen::main().statusBarFrame().height();
    }
    Rect keyboard = Screen::main().keyboardFrame();
    if (movementWhenKeyboardAppears == FormSheetKeyboardMovement::AboveKeyboard && keyboard.size != Size{0, 0}) {
        auto w = root->window();
        // Turns the keyboard's screen position into the window's coordinates.
        double keyboardTop = keyboard.minY() - (w ? w->frame().y() : 0);
        // A 400 high card at y 200 ends at 600; with the keyboard's top at 500 it moves to 100
        // less the gap. A card too tall for the space stops at 0, keeping its top visible.
        if (y + s.height > keyboardTop - kKeyboardGap) y = std::max(0.0, keyboardTop - kKeyboardGap - s.height);
    }
    return {x, y, s.width, s.height};
}

void FormSheetController::layoutSheet() {
    // A resize before loadView only stores the size.
    if (!card_) return;
    card_->setFrame(cardFrame());
    card_->layer().cornerRadius = contentViewCornerRadius;
    // Asking for view() unchecked could load the content's view from within layout.
    if (content_ && content_->isViewLoaded()) content_->view()->setFrame(card_->bounds());
}

void FormSheetController::resizeContentView(Size size) {
    contentViewSize = size;
    layoutSheet();
}

void FormSheetController::backgroundTapped() {
    // A handler replaces the default entirely: neither the dismiss setting nor the will-dismiss
    // handler is consulted.
    if (didTapOnBackgroundViewHandler) {
        didTapOnBackgroundViewHandler();
        return;
    }
    if (!shouldDismissOnBackgroundViewTap) return;
    if (willDismissContentViewControllerHandler && content_) willDismissContentViewControllerHandler(*content_);
    dismiss(true);
}

}  // namespace platform::ui
