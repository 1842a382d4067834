/*
 * Builds a card with a header, a wrapping line of text and a spinner, stacked from top to bottom.
 * loadView makes the views without frames, viewDidLoad signs up for theme changes, and
 * viewDidLayoutSubviews places the views from the card's bounds. fullContentHeight runs that same
 * layout at the sheet's width and reads the height off the spinner's bottom edge, so the spinner
 * must stay last in the stack.
 */
#include "ViewControllers/Settings/TipJar/TipInProgressViewController.h"

#include <algorithm>

#include "Themes/ThemeChange.h"
#include "Themes/ThemedLabel.h"
#include "ViewControllers/ContextMenu/FormSheetContextMenu.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr double kTipCardMargin = 16;
}

void* TipInProgressViewController::adoptedInterface(std::string_view name) {
    // The cast to the interface comes before the conversion to void*, because with several base
    // classes a base can sit at a different address from the object. The caller must cast the
    // result back to the same interface type.
    if (name == IViewControllerFullContentHeight::kInterfaceName) return static_cast<IViewControllerFullContentHeight*>(this);
    if (name == TipInProgressPage::kInterfaceName) return static_cast<TipInProgressPage*>(this);
    return ViewController::adoptedInterface(name);
}

double TipInProgressViewController::fullContentHeight() {
    auto root = view();
    // Tall enough that nothing is squeezed; only the spinner's place is read.
    root->setFrame({0, 0, kSheetCardWidth, 1000});
    // The layout has to be finished before the spinner's frame is read. With a text height of 21
    // the result is 52 + 16 + 21 + 16 + 37 + 16 = 158.
    root->setNeedsLayout();
    root->layoutIfNeeded();
    return spinner_->frame().maxY() + kTipCardMargin;
}

void TipInProgressViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, kSheetCardWidth, 200});
    headerView_ = std::make_shared<ui::View>();
    headerView_->setAccessibilityIdentifier("headerView");
    headerTitleLabel_ = std::make_shared<ui::Label>();
    headerTitleLabel_->setAccessibilityIdentifier("headerTitleLabel");
    headerTitleLabel_->setTextAlignment(ui::TextAlignment::Center);
    headerView_->addSubview(headerTitleLabel_);
    tipInProgressLabel_ = std::make_shared<ui::Label>();
    tipInProgressLabel_->setAccessibilityIdentifier("tipInProgressLabel");
    tipInProgressLabel_->setNumberOfLines(0);
    tipInProgressLabel_->setTextAlignment(ui::TextAlignment::Center);
    tipInProgressLabel_->setText("Sending your tip to the store\u2026");
    spinner_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Large);
    spinner_->setAccessibilityIdentifier("spinner");
    spinner_->startAnimating();
    root->addSubview(headerView_);
    root->addSubview(tipInProgressLabel_);
    root->addSubview(spinner_);
    setView(root);
}

void TipInProgressViewController::viewDidLoad() {
    onThemeChange<TipInProgressViewController>(
        *this, [](TipInProgressViewController& s, const TNThemePtr& theme, TNThemeChangeType type) { s.applyTheme(theme, type); },
        themeManager_);
}

void TipInProgressViewController::viewDidLayoutSubviews() {
    const ui::Rect b = view()->bounds();
    headerView_->setFrame({0, 0, b.width(), kHeaderHeight});
    headerTitleLabel_->setFrame({kTipCardMargin, 0, b.width() - 2 * kTipCardMargin, kHeaderHeight});
    const double width = b.width() - 2 * kTipCardMargin;
    // Rounded up so that a fractional height does not cut the last line; 40.3 becomes 41.
    const double textHeight = std::ceil(tipInProgressLabel_->sizeThatFits({width, 10000}).height);
    tipInProgressLabel_->setFrame({kTipCardMargin, kHeaderHeight + kTipCardMargin, width, textHeight});
    spinner_->setFrame({(b.width() - kSpinnerSize) / 2, tipInProgressLabel_->frame().maxY() + kTipCardMargin, kSpinnerSize, kSpinnerSize});
}

void TipInProgressViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType) {
    // Without a theme the views keep the colours they have.
    if (!theme) return;
    theme->applyThemeToViewControllerView(*this);
    view()->setBackgroundColor(theme->contextMenuTableviewBackgroundColor());
    theme->applyThemeToContextMenuHeaderView(*headerView_);
    headerView_->setBackgroundColor(theme->contextMenuHeaderBackgroundColor());
    themed::setTitleDetailString(*headerTitleLabel_, std::string("Tip Jar"), std::nullopt, true);
    tipInProgressLabel_->setTextColor(theme->titleColor());
    theme->applyThemeToActivityIndicator(*spinner_);
    // Asks for another pass of viewDidLayoutSubviews, which measures the label again and moves the
    // spinner to fit.
    view()->setNeedsLayout();
}

}  // namespace tonaric
