#pragma once
// WebView: the embedded web view of the screens, without a browser engine. A document is
// sanitised (HtmlSanitizer.h) and laid out as labels, one per paragraph or list item, with
// bold, italic and link runs in the document's font size and colours; the renderer therefore
// only ever sees text, never markup. No script runs: the one question the screens ask,
// "document.body.offsetHeight;", is answered from the laid-out height, any other script
// answers nothing.
//
// Loading follows the platform's web view: the delegate is asked before each navigation
// (the document's own load of "about:blank" or its base address, an address load, a tapped
// link), and a load finishes on the next run-loop turn (a document) or when the HTTP client
// answers (an address: only text/html is shown, through the same sanitiser). A new load
// supersedes one still running, which then reports nothing.
//
// Threads: main thread only; address loads complete on the main run loop.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/HtmlSanitizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace platform::ui {

class WebView;

enum class WebViewNavigationType { LinkClicked = 0, FormSubmitted = 1, BackForward = 2, Reload = 3, FormResubmitted = 4, Other = 5 };

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Whether the view may load the address; NO leaves the shown document as it is.
    virtual bool webViewShouldStartLoad(WebView&, const std::string& url, WebViewNavigationType) { return true; }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void webViewDidFailLoad(WebView&, const Error&) {}
};

class WebView : public View {
public:
    TONARIC_UI_CLASS("WebView", View)
    static constexpr double kDefaultFontSize = 17;
    static constexpr double kListIndent = 24;
    static constexpr const char* kErrorDomain = "WebView";
    static constexpr long long kErrorNotHtml = 1;

    WebView();
    explicit WebView(Rect frame);

    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // The embedding scrolls instead (a table cell); the view itself never scrolls anyway.
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on) { scrollEnabled_ = on; }
    bool bounces() const { return bounces_; }
    void setBounces(bool on) { bounces_ = on; }
    // The client address loads use (the app's shared client when none is set).
    void setHttpClient(std::shared_ptr<net::HttpClient> client) { client_ = std::move(client); }

    void loadHTMLString(const std::string& html, const std::optional<std::string>& baseUrl = std::nullopt);
    void loadRequest(const std::string& url, double timeoutSeconds = 10);
    void stopLoading();
    bool isLoading() const { return loading_; }
    // The address of the shown document ("about:blank" for a document without a base).
    const std::string& currentUrl() const { return currentUrl_; }
    // "document.body.offsetHeight;" answers the laid-out height in whole points; any other
    // script answers nothing.
    std::optional<std::string> stringByEvaluatingJavaScript(const std::string& script);

    const FormattedDocument& document() const { return document_; }
    // The height of the laid-out text at the current width.
    double contentHeight() const { return contentHeight_; }
    // The link under a point of this view, if any.
    std::optional<std::string> linkAtPoint(Point point) const;
    // A tap on a link: the delegate is asked ("link clicked"); a YES loads the address.
    void activateLink(const std::string& url);

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override;
    void describe(Dictionary& out) const override;

private:
    void commonInit();
    void addLinkTapRecognizer();
    bool askDelegate(const std::string& url, WebViewNavigationType type);
    void show(FormattedDocument document, std::string url);
    void rebuildLabels();
    double layOut(double width, bool apply) const;
    graphics::AttributedString attributedTextOf(const FormattedBlock& block) const;

    std::weak_ptr<WebViewDelegate> delegate_;
    std::shared_ptr<net::HttpClient> client_;
    std::shared_ptr<net::HttpTask> task_;
    bool scrollEnabled_ = true, bounces_ = true;
    bool loading_ = false;
    std::uint64_t loadGeneration_ = 0;
    std::string currentUrl_;
    FormattedDocument document_;
    std::vector<std::shared_ptr<Label>> labels_;
    std::shared_ptr<GestureRecognizer> linkTap_;
    double contentHeight_ = 0;
};

}  // namespace platform::ui
