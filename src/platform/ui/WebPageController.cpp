#include "platform/ui/WebPageController.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/graphics/KitLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace platform::ui {

namespace {

// The sheet's own view: its bar (Done, the page's host, the reader mark) along its top edge,
// below the safe area, at whatever size the sheet has; and, in the middle of the rest, what the
// page is and what the user can do with it: its host and whole address, a line saying where
// web pages open, and the button that opens it there. The kit shows no page itself: the
// browser renderer makes that button a link that opens the page in a tab of its own.
class WebPageView : public View {
public:
    TONARIC_UI_CLASS("WebPageView", View)
    WebPageView(Rect frame, std::string url) : View(frame), url_(std::move(url)) {}

    std::shared_ptr<Button> done, open;
    std::shared_ptr<Label> address, reader, host, whole, note;

    void layoutSubviews() override {
        View::layoutSubviews();
        const Rect b = bounds();
        const EdgeInsets safe = safeAreaInsets();
        const double top = safe.top, left = b.x() + safe.left, right = b.maxX() - safe.right;
        if (done) done->setFrame({left + 8, top + 5, 56, 34});
        if (address) address->setFrame({left + 70, top + 10, std::max(0.0, right - left - 140), 24});
        if (reader) reader->setFrame({right - 70, top + 10, 62, 24});
        // The column: as wide as a phone's, in the middle of what is below the bar.
        const double barBottom = top + 44, bottom = b.maxY() - safe.bottom;
        const double width = std::max(0.0, std::min(340.0, right - left - 48));
        const double x = left + (right - left - width) / 2;
        const double gap = 12;
        std::vector<std::pair<View*, double>> column;
        for (auto* label : {host.get(), whole.get(), note.get()})
            if (label) column.push_back({label, std::ceil(label->sizeThatFits({width, 10000}).height)});
        const double buttonHeight = open ? std::max(44.0, std::ceil(open->titleLabel()->sizeThatFits({width, 10000}).height) + 20) : 0;
        double height = buttonHeight + (open ? 2 * gap : 0);
        for (const auto& [view, h] : column) height += h + gap;
        double y = std::max(barBottom + gap, barBottom + (bottom - barBottom - height) / 2);
        for (const auto& [view, h] : column) {
            view->setFrame({x, y, width, h});
            y += h + gap;
        }
        if (open) open->setFrame({x, y + gap, width, buttonHeight});
    }

    // The button wears the sheet's tint, which the sheet learns only in its window.
    void tintColorDidChange() override { tintButton(); }
    void didMoveToWindow() override { tintButton(); }
    void tintButton() {
        if (!open) return;
        const bool dark = effectiveUserInterfaceStyle() == UserInterfaceStyle::Dark;
        open->setBackgroundColor(tintColor());
        open->setTitleColor(dark ? Color::blackColor() : Color::whiteColor());
    }

    void describe(Dictionary& out) const override {
        View::describe(out);
        Dictionary page;
        page.set("url", Value(url_));
        // Where the renderer's link lies: over the button that says what it does.
        if (open && !open->isHidden()) {
            const Rect f = open->frame();
            page.set("link", Value(Array{Value(f.x()), Value(f.y()), Value(f.width()), Value(f.height())}));
        }
        out.set("webPage", Value(std::move(page)));
    }

private:
    std::string url_;
};

// The host (and port) of an http or https address, for the sheet's title.
std::string hostOf(const std::string& url) {
    const auto scheme = url.find("://");
    const auto start = scheme == std::string::npos ? 0 : scheme + 3;
    const auto end = url.find_first_of("/?#", start);
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (const auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    return host.empty() ? url : host;
}

Label& bodyLabel(std::shared_ptr<Label>& label, const std::string& text, const char* identifier, Font font) {
    label = std::make_shared<Label>();
    label->setText(text);
    label->setFont(font);
    label->setNumberOfLines(0);
    label->setTextAlignment(TextAlignment::Center);
    label->setAccessibilityIdentifier(identifier);
    return *label;
}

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
    root->addSubview(bodyLabel(root->host, hostOf(url_), "WebHost", Font::boldSystemFont(22)).sharedView());
    root->addSubview(bodyLabel(root->whole, url_, "WebFullAddress", Font::systemFont(15)).sharedView());
    root->addSubview(bodyLabel(root->note, kWebPageNote, "WebPageNote", Font::systemFont(15)).sharedView());
    root->open = Button::make(ButtonType::System);
    root->open->setTitle(std::string(kOpenInBrowser));
    root->open->titleLabel()->setFont(Font::boldSystemFont(17));
    root->open->setAccessibilityIdentifier("WebOpenInBrowser");
    root->open->layer().cornerRadius = 12;
    const std::string url = url_;
    root->open->addAction(kControlEventTouchUpInside, [url](Control&, unsigned) { Application::shared().openURL(url); });
    root->addSubview(root->open);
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
    // The address and the note are secondary text: grey, with enough contrast on either page.
    const Color secondary = dark ? Color::white(0.68) : Color::white(0.40);
    for (const auto& sub : view()->subviews()) {
        if (!sub->isKindOfClass(Label::kClassName)) continue;
        const auto& id = sub->accessibilityIdentifier();
        const bool quiet = id == "WebFullAddress" || id == "WebPageNote";
        static_cast<Label&>(*sub).setTextColor(quiet ? secondary : dark ? Color::whiteColor() : Color::blackColor());
    }
    if (auto* root = dynamic_cast<WebPageView*>(view().get())) root->tintButton();
}

}  // namespace platform::ui
