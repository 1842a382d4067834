#include "platform/ui/WebPageController.h"

#include <algorithm>

#include "platform/graphics/KitLog.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace platform::ui {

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
    auto root = std::make_shared<View>(Screen::main().bounds());
    root->setBackgroundColor(Color::whiteColor());
    double top = Screen::main().safeAreaInsets().top;
    auto address = std::make_shared<Label>(Rect(70, top + 10, root->bounds().width() - 140, 24));
    address->setText(url_);
    address->setTextAlignment(TextAlignment::Center);
    address->setAccessibilityIdentifier("WebAddress");
    root->addSubview(address);
    auto done = Button::make(ButtonType::System);
    done->setTitle("Done");
    done->setFrame({8, top + 5, 56, 34});
    std::weak_ptr<ViewController> weak = sharedController();
    done->addAction(kControlEventTouchUpInside, [weak](Control&, unsigned) {
        if (auto self = weak.lock()) self->dismiss(true);
    });
    root->addSubview(done);
    if (readerMode_) {
        auto reader = std::make_shared<Label>(Rect(root->bounds().width() - 70, top + 10, 62, 24));
        reader->setText("Reader");
        reader->setAccessibilityIdentifier("WebReaderMode");
        root->addSubview(reader);
    }
    setView(root);
}

}  // namespace platform::ui
