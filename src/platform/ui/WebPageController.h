#pragma once
// The in-app browser: a sheet showing a web page's host and whole address (and whether it
// opens in reader mode), with a Done button that dismisses it, in the interface style it is
// given. The kit loads no page: the sheet says so and offers "Open in Browser", which hands
// the address to the system, and which the browser renderer makes a link that opens the page
// in a tab of its own. Only http and https addresses are accepted.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace platform::ui {

class WebPageController : public ViewController {
public:
    TONARIC_UI_CLASS("WebPageController", ViewController)
    static constexpr const char* kOpenInBrowser = "Open in Browser";
    static constexpr const char* kWebPageNote = "Web pages open in your web browser, beside the player.";
    // A browser sheet for an http or https address; null (logged) for any other address.
    static std::shared_ptr<WebPageController> make(const std::string& url, bool readerMode = false);
    WebPageController(std::string url, bool readerMode) : url_(std::move(url)), readerMode_(readerMode) {}

    const std::string& url() const { return url_; }
    bool entersReaderIfAvailable() const { return readerMode_; }
    void loadView() override;
    void viewWillAppear(bool animated) override;
    // Takes the colours of the view's interface style again: for a style changed while the
    // sheet shows.
    void applyInterfaceStyle();

private:
    std::string url_;
    bool readerMode_;
};

}  // namespace platform::ui
