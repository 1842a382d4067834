/*
 * Builds a view around one wrapped label whose height is measured from the text up front, so the
 * view has its final frame before any layout runs. Constraints then hold the label in place, and a
 * theme callback recolours it later.
 */
#include "Themes/Views/TNTableViewInfoHeaderFooterView.h"

#include "Themes/ThemeChange.h"
#include "platform/ui/LayoutConstraint.h"

namespace tonaric {

std::shared_ptr<TNTableViewInfoHeaderFooterView> TNTableViewInfoHeaderFooterView::initWithText(const std::string& text,
                                                                                                  double width) {
    using platform::ui::LayoutAttribute;
    using platform::ui::LayoutConstraint;
    using platform::ui::LayoutRelation;
    // Taken from the width and used vertically too: at width 320 it is 32, the label gets 256, and
    // the view is 64 taller than the text.
    const double margin = width * 0.1;
    auto label = std::make_shared<platform::ui::Label>();
    label->setText(text);
    label->setNumberOfLines(0);
    label->setTextAlignment(platform::ui::TextAlignment::Center);
    label->setTextColor(platform::graphics::Color::yellowColor());
    // Measured after the text and the unlimited line count are set, since both decide how many
    // lines the width yields.
    const double height = label->sizeThatFits({width - 2 * margin, 0}).height;
    label->setFrame({margin, margin, width - 2 * margin, height});

    auto view = std::make_shared<TNTableViewInfoHeaderFooterView>();
    view->setFrame({0, 0, width, height + 2 * margin});
    view->addSubview(label);
    view->msgLabel_ = label;
    LayoutConstraint::activate({
        LayoutConstraint::make(label, LayoutAttribute::CenterY, LayoutRelation::Equal, view, LayoutAttribute::CenterY, 1, 0),
        LayoutConstraint::make(label, LayoutAttribute::Left, LayoutRelation::Equal, view, LayoutAttribute::Left, 1, margin),
        LayoutConstraint::make(view, LayoutAttribute::Right, LayoutRelation::Equal, label, LayoutAttribute::Right, 1, margin),
    });
    // A callback without a theme, or after the label is gone, leaves the colour as it was, at
    // first the yellow set above.
    onThemeChange<TNTableViewInfoHeaderFooterView>(*view, [](TNTableViewInfoHeaderFooterView& v, const TNThemePtr& theme,
                                                             TNThemeChangeType) {
        if (auto l = v.msgLabel(); l && theme) l->setTextColor(theme->titleColor());
    });
    return view;
}

}  // namespace tonaric
