/*
 * Dresses onboarding controls in a theme and works out where a column of views goes inside a
 * scroll view. A column serves one layout pass: the constructor measures the room, each placement
 * moves y_ down, and finish centres the result and sets the content size. OnboardingScrollView
 * runs its column first and scrolls afterwards, because the scroll target is read from the frames
 * just set. Both take the keyboard's height from keyboardShare, so centring and scrolling agree on
 * what is visible.
 */
#include "ViewControllers/Onboarding/OnboardingStyle.h"

#include <algorithm>
#include <cmath>

#include "Themes/TNThemeManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace tonaric {

namespace ui = platform::ui;

TNThemePtr OnboardingStyle::theme() {
    auto manager = TNThemeManager::shared();
    if (auto active = manager->activeTheme()) return active;
    return manager->defaultDayTheme();
}

void OnboardingStyle::page(ui::ViewController& controller, const TNTheme& theme) {
    theme.applyThemeToViewControllerView(controller);
    // Parts the platform draws itself follow the interface style, so it is tied to the theme and
    // not left to the device's setting.
    controller.view()->setOverrideUserInterfaceStyle(theme.isDarkTheme() ? ui::UserInterfaceStyle::Dark
                                                                         : ui::UserInterfaceStyle::Light);
}

void OnboardingStyle::text(ui::Label& label, const TNTheme& theme, const platform::graphics::Font& font) {
    label.setTextColor(theme.titleColor());
    label.setFont(font);
}

void OnboardingStyle::field(ui::TextField& field, const TNTheme& theme) {
    field.setFont(fonts().titleFont);
    field.setTextColor(theme.titleColor());
    field.setBackgroundColor(theme.cellBackgroundColor());
    field.layer().cornerRadius = 8;
    field.layer().borderWidth = 1;
    field.layer().borderColor = theme.tableViewSeparatorColor();
    field.setKeyboardAppearance(theme.isDarkTheme() ? ui::KeyboardAppearance::Dark : ui::KeyboardAppearance::Light);
}

void OnboardingStyle::button(ui::Button& button, const TNTheme& theme) {
    button.titleLabel()->setFont(fonts().emphasizedTitleFont);
    button.setTintColor(theme.tintColor());
    button.setTitleColor(theme.tintColor(), ui::kControlStateNormal);
    button.setTitleColor(theme.disabledTitleColor(), ui::kControlStateDisabled);
}

// Never below 44, and growing with the text: a line height of 20.3 gives 21 + 20 = 41, so 44; one
// of 30 gives 50.
double OnboardingStyle::controlHeight() { return std::max(44.0, std::ceil(fonts().titleFont.lineHeight()) + 20); }

void OnboardingScrollView::layoutSubviews() {
    ScrollView::layoutSubviews();  // the keyboard's share first
    if (layoutColumn) layoutColumn(*this);
    bringEditedFieldIntoView();
}

void OnboardingScrollView::bringEditedFieldIntoView() {
    auto w = window();
    // The first responder may be no view at all, or a view outside this scroll view; both count as
    // no field being edited here.
    auto responder = w ? w->firstResponder() : nullptr;
    auto edited = responder && responder->isKindOfClass(View::kClassName) ? std::static_pointer_cast<View>(responder) : nullptr;
    if (edited && !edited->isDescendantOf(this)) edited = nullptr;
    const double keyboard = keyboardShare();
    // Only when the field or the keyboard changed: the user scrolls freely in between.
    const bool changed = edited != edited_.lock() || keyboard != keyboardBefore_;
    const bool keyboardWent = keyboard <= 0 && keyboardBefore_ > 0;
    // Stored ahead of the returns below, so the next pass compares with this one. The two flags
    // above must be worked out first, as they need the old values.
    edited_ = edited;
    keyboardBefore_ = keyboard;
    if (keyboardWent) {
        // The room the keyboard took is back: no scrolling past what now fits.
        ui::Point offset = contentOffset();
        offset.y = std::clamp(offset.y, minimumContentOffset().y, maximumContentOffset().y);
        if (offset != contentOffset()) setContentOffset(offset);
        return;
    }
    if (!changed || !edited || keyboard <= 0) return;
    const double gap = 12;
    const ui::Rect field = edited->convertRect(edited->bounds(), this);
    ui::Rect wanted = field;
    // The frame is in the superview's coordinates, so it can be joined with the field's rectangle
    // only when the form's end is a direct child of this view.
    if (auto end = formEnd.lock(); end && end->superview().get() == this) {
        const ui::Rect last = end->frame();
        wanted = {wanted.x(), std::min(wanted.y(), last.y()), wanted.width(), std::max(wanted.maxY(), last.maxY()) - std::min(wanted.y(), last.y())};
    }
    // Example: height 700, top inset 50 and keyboard 300 leave 350 visible. With offset 0 and a
    // wanted area from 400 to 560, 560 + 12 exceeds 400, so the offset becomes 572 - 50 - 350 =
    // 172. The area then ends at 388, 12 above the keyboard.
    const double top = safeAreaInsets().top, visible = bounds().height() - top - keyboard;
    if (wanted.height() + 2 * gap > visible) wanted = field;
    ui::Point offset = contentOffset();
    if (wanted.y() - gap < offset.y + top) offset.y = wanted.y() - gap - top;
    else if (wanted.maxY() + gap > offset.y + top + visible) offset.y = wanted.maxY() + gap - top - visible;
    else return;
    offset.y = std::clamp(offset.y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset(offset);
}

OnboardingColumn::OnboardingColumn(ui::ScrollView& scroll) : scroll_(scroll) {
    const ui::Rect b = scroll.bounds();
    const ui::EdgeInsets safe = scroll.safeAreaInsets();
    // Example: 844 wide with side insets of 47 gives 67 to 777, which is 710 of room; the width is
    // capped at 420 and x is 67 + 145 = 212. Where insets leave no room, the width is 0, not
    // negative.
    const double left = safe.left + kMargin, right = b.width() - safe.right - kMargin;
    width_ = std::max(0.0, std::min(kMaxWidth, right - left));
    x_ = left + std::max(0.0, (right - left - width_) / 2);
    top_ = y_ = safe.top + kMargin;
    double below = safe.bottom;
    // A plain scroll view, such as the welcome screen's, counts only its safe area. The larger
    // value is taken, not the sum, so that the bottom inset is not subtracted twice.
    if (auto* own = dynamic_cast<OnboardingScrollView*>(&scroll)) below = std::max(below, own->keyboardShare());
    visibleHeight_ = std::max(0.0, b.height() - safe.top - below - 2 * kMargin);
}

void OnboardingColumn::place(ui::View& view, double gapAbove, double height, double width) {
    const double w = width > 0 ? std::min(width, width_) : width_;
    // Measured at the final width, since wrapping decides the height; 10000 serves as no practical
    // limit. Rounding up keeps the last line from being clipped.
    if (height <= 0) height = std::ceil(view.sizeThatFits({w, 10000}).height);
    y_ += placed_.empty() ? 0 : gapAbove;
    view.setFrame({x_ + (width_ - w) / 2, y_, w, height});
    y_ += height;
    // Kept as a bare pointer for finish to shift, so the view must live until then.
    placed_.push_back(&view);
}

void OnboardingColumn::placeBeside(ui::View& left, ui::View& right, double rightWidth, double gapAbove, double height) {
    // 12 separates the two: a column 350 wide with a right view of 51 leaves 287. The taller view
    // sets the line and the other is centred on it. Here height is taken as given; 0 is not
    // replaced by a fitting height.
    const double leftWidth = std::max(0.0, width_ - rightWidth - 12);
    const double leftHeight = std::ceil(left.sizeThatFits({leftWidth, 10000}).height);
    const double line = std::max(height, leftHeight);
    y_ += placed_.empty() ? 0 : gapAbove;
    left.setFrame({x_, y_ + (line - leftHeight) / 2, leftWidth, leftHeight});
    right.setFrame({x_ + width_ - rightWidth, y_ + (line - height) / 2, rightWidth, height});
    y_ += line;
    placed_.push_back(&left);
    placed_.push_back(&right);
}

void OnboardingColumn::finish(double bottomGap) {
    // Call once, after the last placement: a second call would shift the views again. With 600
    // visible and 301 used, the shift is 149.5 rounded down to 149. y_ itself stays unshifted,
    // which is why the content height adds the shift.
    const double used = y_ - top_;
    // Short content sits in the middle of what is visible; long content scrolls.
    const double shift = used < visibleHeight_ ? std::floor((visibleHeight_ - used) / 2) : 0;
    if (shift > 0)
        for (auto* v : placed_) {
            ui::Rect f = v->frame();
            v->setFrame({f.x(), f.y() + shift, f.width(), f.height()});
        }
    const ui::EdgeInsets safe = scroll_.safeAreaInsets();
    // Set only when it changes: the column may be laid out by the scroll view's own layout,
    // which a new content size would ask for again.
    const ui::Size content{scroll_.bounds().width(), std::max(y_ + shift + bottomGap, 0.0) + safe.bottom};
    if (content != scroll_.contentSize()) scroll_.setContentSize(content);
}

}  // namespace tonaric
