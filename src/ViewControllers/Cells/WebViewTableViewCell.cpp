/*
 * Shows a piece of HTML or a web page inside a table row and tells the cell's delegate how high
 * the row should be. Text is wrapped in a document styled from the theme, while an address is
 * loaded as it is; the cell remembers which of the two it holds. A load puts up a spinner, and its
 * end, good or bad, takes it down. The first load to finish after the stored height was reset
 * measures the document and reports it. A theme change renders text again, since its colours and
 * letter size are written into the document.
 */
#include "ViewControllers/Cells/WebViewTableViewCell.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Themes/TextSizes.h"
#include "Themes/ThemeChange.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// The address webViewShouldStartLoad accepts for a document loaded from a string.
constexpr const char* kDocumentLoadAddress = "about:blank";

// HTML treats a line feed as a mere space, so "a\nb" becomes "a<br>b" to keep the break visible.
std::string replacedLineFeeds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n') out += "<br>";
        else out += c;
    }
    return out;
}
}  // namespace

WebViewTableViewCell::WebViewTableViewCell(std::string reuseIdentifier)
    : TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

// This set-up cannot move to the constructor: shared_from_this needs a cell already owned by a
// shared_ptr. Until it has run there is no web view, which the other methods check for.
void WebViewTableViewCell::awakeFromPrototype() {
    webView_ = std::make_shared<ui::WebView>();
    webView_->setAccessibilityIdentifier("InfoCellWebView");
    contentView()->addSubview(webView_);
    webView_->setDelegate(std::static_pointer_cast<WebViewTableViewCell>(shared_from_this()));
    // The table scrolls, not the cell.
    webView_->setScrollEnabled(false);
    webView_->setBounces(false);
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    onThemeChange<WebViewTableViewCell>(*this, [](WebViewTableViewCell& cell, const TNThemePtr& theme, TNThemeChangeType type) {
        // Letters of another size need another height: the next load reports it.
        if (type == kThemeChangeTextSize) cell.webContentHeight_ = 0;
        cell.applyTheme(theme);
    });
}

void WebViewTableViewCell::applyTheme(const TNThemePtr& theme) {
    // Stored before the reload below, which takes its colours from theme_. A cell showing an
    // address has no content_ and is not loaded again.
    theme_ = theme;
    if (theme) setBackgroundColor(theme->cellBackgroundColor());
    // Text and link colours live in the document: render it again.
    if (content_) loadContentFromString(*content_);
}

void WebViewTableViewCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    // Zero means not measured yet, so the next content shown in this cell reports its own height.
    webContentHeight_ = 0;
}

void WebViewTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    if (!webView_) return;
    const auto bounds = contentView()->bounds();
    webView_->setFrame({kHorizontalMargin, kVerticalMargin, std::max(0.0, bounds.width() - 2 * kHorizontalMargin),
                        std::max(0.0, bounds.height() - 2 * kVerticalMargin)});
}

// Scales the document's base size by the ratio of the current title font to the default one,
// rounded to a whole number: a title font 1.5 times the default makes the document's letters about
// 1.5 times as large. The default is worked out once and kept; without shared fonts, or with a
// default of zero that could not be divided by, the base size is used.
double WebViewTableViewCell::documentFontSize() {
    static const double defaultTitle = TNThemeAppFonts(4).titleFont.pointSize();
    auto fonts = TNThemeAppFonts::sharedInstance();
    if (!fonts || defaultTitle <= 0) return kDocumentFontSize;
    return std::round(kDocumentFontSize * fonts->titleFont.pointSize() / defaultTitle);
}

std::string WebViewTableViewCell::htmlDocumentForBody(const std::string& body, const TNThemePtr& theme, double fontSize) {
    char size[32];
    // The %g format drops needless zeros, so 14 becomes "14px" and not "14.000000px".
    std::snprintf(size, sizeof size, "%gpx", fontSize);
    const std::string text = theme ? theme->titleColor().toCss() : platform::graphics::Color::blackColor().toCss();
    const std::string link = theme ? theme->tintColor().toCss() : platform::graphics::Color::systemBlue().toCss();
    return "<!DOCTYPE html><html><head><style type=\"text/css\">body {    font-family: helvetica;    font-size: " +
           std::string(size) + ";    color: " + text +
           ";    padding-right: 0;    padding-left: 0;    margin-right: 0;    margin-left: 0;}a {    color: " + link +
           ";    text-decoration: none;}</style></head><body>" + replacedLineFeeds(body) + "</body></html>";
}

void WebViewTableViewCell::loadContentFromString(const std::string& text, const std::optional<std::string>& baseUrl) {
    // Text and address exclude each other: setting one clears the other, and
    // webViewShouldStartLoad and applyTheme rely on that to know what is shown.
    contentUrl_.reset();
    content_ = text;
    // Without a web view the text is just remembered; a later applyTheme loads it.
    if (!webView_) return;
    webView_->loadHTMLString(htmlDocumentForBody(text, theme_ ? theme_ : TNTheme::activeTheme(), documentFontSize()),
                             baseUrl && !baseUrl->empty() ? baseUrl : std::nullopt);
    showLoadingIndicator();
}

void WebViewTableViewCell::loadContentFromUrl(const std::string& url) {
    contentUrl_ = url;
    content_.reset();
    if (!webView_) return;
    webView_->loadRequest(url, kLoadTimeout);
    showLoadingIndicator();
}

void WebViewTableViewCell::showLoadingIndicator() {
    // A load may start while another is still running, so the old spinner goes first and two do
    // not pile up.
    removeLoadingIndicator();
    auto indicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Medium);
    const auto content = contentView();
    indicator->setCenter({content->bounds().width() / 2, 22});
    indicator->setHidesWhenStopped(true);
    indicator->startAnimating();
    content->addSubview(indicator);
    // The content view owns the spinner and the cell keeps a weak pointer, so once it is removed
    // from there removeLoadingIndicator finds nothing to do.
    activityIndicator_ = indicator;
}

void WebViewTableViewCell::removeLoadingIndicator() {
    if (auto indicator = activityIndicator_.lock()) indicator->removeFromSuperview();
}

// The cell lets through its own loads: the blank address while it holds no address, or exactly the
// address it was given. Anything else, such as a tapped link, is for the delegate to decide, and
// without a delegate it is refused.
bool WebViewTableViewCell::webViewShouldStartLoad(ui::WebView&, const std::string& url, ui::WebViewNavigationType) {
    if ((!contentUrl_ || contentUrl_->empty()) && url == kDocumentLoadAddress) return true;
    if (contentUrl_ && url == *contentUrl_) return true;
    auto host = delegate();
    return host && host->webViewTableViewCellShouldStartLoadWithRequest(*this, url);
}

void WebViewTableViewCell::webViewDidFinishLoad(ui::WebView& view) {
    const auto answer = view.stringByEvaluatingJavaScript("document.body.offsetHeight;");
    // A missing answer, or one that is not a number, counts as a height of 0.
    const long long h = answer ? std::atoll(answer->c_str()) : 0;
    if (webContentHeight_ == 0) {
        // A document 300 high is reported as 320. The added 20 also makes the stored value differ
        // from 0 when the measured height is 0, so later loads do not report again until a reset.
        webContentHeight_ = static_cast<double>(h) + 20;
        if (auto host = delegate()) host->webViewTableViewCellDidFinishLoadWithHeight(*this, webContentHeight_);
    }
    removeLoadingIndicator();
}

// A failed load reports no height and leaves webContentHeight_ as it was, so if that is still 0 a
// later successful load can report.
void WebViewTableViewCell::webViewDidFailLoad(ui::WebView&, const platform::Error&) { removeLoadingIndicator(); }

}  // namespace tonaric
