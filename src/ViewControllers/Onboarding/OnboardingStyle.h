#pragma once
// What the onboarding screens share of their look and layout: the page, its texts, entry
// fields and buttons in the active theme and the fonts of the text size in force, and one
// column of content that follows the screen's size and safe area (upright or sideways), in a
// scroll view so that nothing is cut off at a large text size or under the keyboard.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "Themes/TNTheme.h"
#include "Themes/TextSizes.h"
#include "platform/ui/ScrollView.h"

namespace platform::ui {
class Button;
class Label;
class TextField;
class ViewController;
}  // namespace platform::ui

namespace tonaric {

struct OnboardingStyle {
    // The theme to wear: the active one, else the day theme (before any was activated).
    static TNThemePtr theme();
    static const TNThemeAppFonts& fonts() { return *TNThemeAppFonts::sharedInstance(); }

    static void page(platform::ui::ViewController& controller, const TNTheme& theme);
    static void text(platform::ui::Label& label, const TNTheme& theme, const platform::graphics::Font& font);
    static void field(platform::ui::TextField& field, const TNTheme& theme);
    static void button(platform::ui::Button& button, const TNTheme& theme);
    // The height of an entry field or a button at the text size in force.
    static double controlHeight();
};

// The scroll view of an onboarding screen, which lays its column out itself so that the column
// follows the on-screen keyboard: while the keyboard shows, the column keeps to the part above
// it, and the field being edited comes into view together with what the form ends in (its
// Connect button), or the field alone where both do not fit.
class OnboardingScrollView : public platform::ui::ScrollView {
public:
    TONARIC_UI_CLASS("OnboardingScrollView", platform::ui::ScrollView)
    using ScrollView::ScrollView;
    // Places the column (with an OnboardingColumn over this view).
    std::function<void(OnboardingScrollView&)> layoutColumn;
    // What is kept in view below the field being edited.
    std::weak_ptr<platform::ui::View> formEnd;
    // The part of the view the keyboard covers (0 without a keyboard for a field in it).
    double keyboardShare() const { return adjustedContentInset().bottom - contentInset().bottom; }
    void layoutSubviews() override;

private:
    void bringEditedFieldIntoView();
    std::weak_ptr<const platform::ui::View> edited_;
    double keyboardBefore_ = 0;
};

// Lays views out one below the other in a centred column of the scroll view's width (at most
// a phone's), inside its safe area and above the keyboard, and sizes the scroll view's content
// to them.
class OnboardingColumn {
public:
    static constexpr double kMaxWidth = 420;
    static constexpr double kMargin = 20;

    explicit OnboardingColumn(platform::ui::ScrollView& scroll);
    double width() const { return width_; }
    double x() const { return x_; }
    // Places the view at the next place down, `height` high (its fitting height when 0), the
    // column wide unless `width` is given (then centred), after a gap of `gapAbove`.
    void place(platform::ui::View& view, double gapAbove, double height = 0, double width = 0);
    // Places two views on one line: `left` takes what `right` (of its own width) leaves.
    void placeBeside(platform::ui::View& left, platform::ui::View& right, double rightWidth, double gapAbove,
                     double height);
    // Ends the column: the content is as tall as what was placed, and centred vertically
    // when it is shorter than the visible area.
    void finish(double bottomGap);

private:
    platform::ui::ScrollView& scroll_;
    std::vector<platform::ui::View*> placed_;
    double x_ = 0, width_ = 0, y_ = 0, top_ = 0, visibleHeight_ = 0;
};

}  // namespace tonaric
