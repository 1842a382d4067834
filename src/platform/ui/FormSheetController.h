#pragma once
// A form sheet: a card of a fixed content size over a dimmed screen, holding a content
// controller. Its settings say whether a tap on the dimmed background dismisses it (or runs
// a handler of its own instead), where the card sits (centred vertically, or at a top inset
// for portrait and landscape), its corner radius, what runs before it is dismissed, and how
// it moves when the keyboard shows (4: up until its bottom is 20 points above the keyboard;
// 0: not at all).
//
// The content controller is a child of the sheet, so its `dismiss` dismisses the sheet.
//
// Threads: main thread only.

#include <functional>
#include <memory>

#include "platform/ui/ViewController.h"

namespace platform::ui {

enum class FormSheetKeyboardMovement { None = 0, AboveKeyboard = 4 };

class FormSheetController : public ViewController {
public:
    TONARIC_UI_CLASS("FormSheetController", ViewController)

    static constexpr double kDefaultPortraitTopInset = 66;
    static constexpr double kDefaultLandscapeTopInset = 6;
    static constexpr double kKeyboardGap = 20;

    explicit FormSheetController(std::shared_ptr<ViewController> content);

    std::shared_ptr<ViewController> contentViewController() const { return content_; }

    bool shouldDismissOnBackgroundViewTap = true;
    int contentViewControllerTransitionStyle = 0;
    bool shouldCenterVertically = false;
    double portraitTopInset = kDefaultPortraitTopInset;
    double landscapeTopInset = kDefaultLandscapeTopInset;
    // The top insets count from the status bar's bottom instead of the screen's top, so a card
    // placed from a navigation bar's height stays under the bar held either way.
    bool topInsetsBelowStatusBar = false;
    Size contentViewSize{284, 284};
    double contentViewCornerRadius = 0;
    FormSheetKeyboardMovement movementWhenKeyboardAppears = FormSheetKeyboardMovement::None;
    // Runs with the content controller before the sheet is dismissed by a background tap.
    std::function<void(ViewController& content)> willDismissContentViewControllerHandler;
    // Replaces what a background tap does (the sheet then stays).
    std::function<void()> didTapOnBackgroundViewHandler;

    // The card's frame in the sheet's view, as laid out now.
    Rect cardFrame() const;
    // Takes a new content size and places the card for it at once (call it inside an
    // animation block to animate the change).
    void resizeContentView(Size size);
    // What a tap on the dimmed background does.
    void backgroundTapped();

    void loadView() override;

private:
    void layoutSheet();
    std::shared_ptr<ViewController> content_;
    std::shared_ptr<View> card_;
    bool contentInstalled_ = false;
};

}  // namespace platform::ui
