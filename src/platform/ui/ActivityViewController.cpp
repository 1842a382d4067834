/*
 * Shows the joined text items in a scrolling sheet with two buttons and reports how the sheet was
 * ended. loadView builds the views, viewDidLayoutSubviews places them by their order, and both
 * buttons end in finish. The general pasteboard's single instance is also defined here.
 */
#include "platform/ui/ActivityViewController.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ScrollView.h"

namespace platform::ui {

namespace {
constexpr double kActivitySheetMargin = 16;
constexpr double kActivitySheetBarHeight = 52;
}  // namespace

Pasteboard& Pasteboard::general() {
    static Pasteboard board;
    return board;
}

ActivityViewController::ActivityViewController(std::vector<std::string> textItems) : items_(std::move(textItems)) {
    setModalPresentationStyle(ModalPresentationStyle::FormSheet);
}

std::string ActivityViewController::sharedText() const {
    std::string all;
    for (const auto& item : items_) {
        // A line break is added only where the text lacks one: "a", "b\n" and "c" become
        // "a\nb\nc".
        if (!all.empty() && all.back() != '\n') all += '\n';
        all += item;
    }
    return all;
}

void ActivityViewController::loadView() {
    auto root = std::make_shared<View>(Rect{0, 0, 375, 667});
    root->setBackgroundColor(Color::whiteColor());
    auto scroll = std::make_shared<ScrollView>();
    scroll->setAccessibilityIdentifier("activityText");
    auto label = std::make_shared<Label>();
    label->setNumberOfLines(0);
    label->setText(sharedText());
    scroll->addSubview(label);
    root->addSubview(scroll);
    textLabel_ = label;

    auto copy = Button::make(ButtonType::System);
    copy->setTitle("Copy");
    copy->addAction(kControlEventTouchUpInside, [this](Control&, unsigned) {
        Pasteboard::general().setString(sharedText());
        finish(std::string(kActivityTypeCopyToPasteboard));
    });
    // The order of adding matters: viewDidLayoutSubviews takes subview 0 as the scroll view, 1 as
    // Copy and 2 as Close.
    root->addSubview(copy);
    auto close = Button::make(ButtonType::System);
    close->setTitle("Close");
    close->addAction(kControlEventTouchUpInside, [this](Control&, unsigned) { finish(std::nullopt); });
    root->addSubview(close);
    setView(root);
}

void ActivityViewController::viewDidLayoutSubviews() {
    auto root = view();
    auto label = textLabel_.lock();
    if (!root || !label || root->subviews().size() < 3) return;
    const Rect b = root->bounds();
    const double width = b.size.width - 2 * kActivitySheetMargin;
    auto scroll = std::static_pointer_cast<ScrollView>(root->subviews()[0]);
    scroll->setFrame({kActivitySheetMargin, kActivitySheetMargin, width,
                      std::max(0.0, b.size.height - kActivitySheetBarHeight - 2 * kActivitySheetMargin)});
    // The huge height leaves the label unconstrained, so it reports the full height of the wrapped
    // text for scrolling.
    const Size text = label->sizeThatFits({width, 1e6});
    label->setFrame({0, 0, width, text.height});
    scroll->setContentSize({width, text.height});
    const double y = b.size.height - kActivitySheetBarHeight;
    // At a width of 375, `width` is 343: Copy runs from 16 to 171.5 and Close from 187.5 to 359,
    // leaving 16 between them and at both edges.
    root->subviews()[1]->setFrame({kActivitySheetMargin, y, width / 2 - kActivitySheetMargin, 44});
    root->subviews()[2]->setFrame({b.size.width / 2, y, width / 2, 44});
}

void ActivityViewController::finish(std::optional<std::string> activityType) {
    // The handler is copied into the callback, which therefore does not depend on the controller's
    // member when it runs.
    auto completion = completion_;
    auto self = sharedController();
    dismiss(true, [completion, activityType] {
        if (completion) completion(activityType);
    });
}

}  // namespace platform::ui
