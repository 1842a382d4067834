#include "platform/ui/WebPageController.h"

#include <algorithm>

#include "platform/graphics/KitLog.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace platform::ui {

namespace {

// The sheet's own view: its bar (Done, the address, the reader mark) along its top edge,
// below the safe area, at whatever size the sheet has; and the page it shows, which the
// browser renderer offers as a link that opens in a tab of its own.
class WebPageView : public View {
public:
    TONARIC_UI_CLASS("WebPageView", View)
    WebPageView(Rect frame, std::string url) : View(frame), url_(std::move(url)) {}

    std::shared_ptr<Button> done;
    std::shared_ptr<Label> address, reader;

    void layoutSubviews() override {
        View::layoutSubviews();
        const Rect b = bounds();
        const EdgeInsets safe = safeAreaInsets();
        const double top = safe.top, left = b.x() + safe.left, right = b.maxX() - safe.right;
        if (done) done->setFrame({left + 8, top + 5, 56, 34});
        if (address) address->setFrame({left + 70, top + 10, std::max(0.0, right - left - 140), 24});
        if (reader) reader->setFrame({right - 70, top + 10, 62, 24});
    }

    void describe(Dictionary& out) const override {
        View::describe(out);
        Dictionary page;
        page.set("url", Value(url_));
        out.set("webPage", Value(std::move(page)));
    }

private:
    std::string url_;
};

}  // namespace

std::shared_ptr<WebPageController> WebPageController::make(const std::string& url, bool readerMode) {
    std::string lower = url;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    bool web = (lower.rfind("http://", 0) == 0 && lower.size() > 7) || (lower.rfind("https://", 0) == 0 && lower.size() > 8);
    if (!web) {
        kitLog(KitLogLevel::Error, "the in-app browser opens only http and https addresses, not \"" + url + "\"");
        return nullptr;
    }
    return std::make_shared<WebPageController>(url, readerMode);
}

void WebPageController::loadView() {
    auto root = std::make_shared<WebPageView>(Screen::main().bounds(), url_);
    root->address = std::make_shared<Label>();
    root->address->setText(url_);
    root->address->setTextAlignment(TextAlignment::Center);
    root->address->setAccessibilityIdentifier("WebAddress");
    root->address->setAccessibilityTraits(kTraitLink | kTraitStaticText);
    root->addSubview(root->address);
    root->done = Button::make(ButtonType::System);
    root->done->setTitle("Done");
    std::weak_ptr<ViewController> weak = sharedController();
    root->done->addAction(kControlEventTouchUpInside, [weak](Control&, unsigned) {
        if (auto self = weak.lock()) self->dismiss(true);
    });
    root->addSubview(root->done);
    if (readerMode_) {
        root->reader = std::make_shared<Label>();
        root->reader->setText("Reader");
        root->reader->setAccessibilityIdentifier("WebReaderMode");
        root->addSubview(root->reader);
    }
    setView(root);
}

void WebPageController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The sheet wears the interface style it was given (a theme sets it before presenting).
    applyInterfaceStyle();
}

void WebPageController::applyInterfaceStyle() {
    const bool dark = view()->effectiveUserInterfaceStyle() == UserInterfaceStyle::Dark;
    view()->setBackgroundColor(dark ? Color::blackColor() : Color::whiteColor());
    for (const auto& sub : view()->subviews())
        if (sub->isKindOfClass(Label::kClassName))
            static_cast<Label&>(*sub).setTextColor(dark ? Color::whiteColor() : Color::blackColor());
}

}  // namespace platform::ui
