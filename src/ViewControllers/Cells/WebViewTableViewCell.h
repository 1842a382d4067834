#pragma once
// WebViewTableViewCell: the row that shows a piece of formatted text (album notes, lyrics, a
// biography, a description, an item's technical details) in a web view, in the active
// theme's colours, and tells its host how tall the text came out. The height is reported once
// per use of the cell (the first finished load after it was made or reused); re-renders after
// a theme change keep the first height. The cell never follows a link itself: every
// navigation but its own document's is put to the delegate (the list screen answers NO and
// opens the link its own way).
//
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>

#include "Themes/TNTheme.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/WebView.h"

namespace tonaric {

class WebViewTableViewCell;

class WebViewTableViewCellDelegate {
public:
    virtual ~WebViewTableViewCellDelegate() = default;
    virtual void webViewTableViewCellRequestsReload(WebViewTableViewCell& cell) = 0;
    virtual void webViewTableViewCellDidFinishLoadWithHeight(WebViewTableViewCell& cell, double height) = 0;
    // YES lets the web view load the address.
    virtual bool webViewTableViewCellShouldStartLoadWithRequest(WebViewTableViewCell& cell, const std::string& url) = 0;
};

class WebViewTableViewCell : public platform::ui::TableViewCell, public platform::ui::WebViewDelegate {
public:
    TONARIC_UI_CLASS("WebViewTableViewCell", TableViewCell)
    static constexpr const char* kReuseIdentifier = "InfoCell";
    static constexpr double kLoadTimeout = 10;
    // Around the web view inside the row; the reported height adds the vertical two.
    static constexpr double kHorizontalMargin = 16, kVerticalMargin = 10;

    explicit WebViewTableViewCell(std::string reuseIdentifier = kReuseIdentifier);

    std::shared_ptr<platform::ui::WebView> webView() const { return webView_; }
    std::shared_ptr<WebViewTableViewCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<WebViewTableViewCellDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::optional<std::string>& content() const { return content_; }
    const std::optional<std::string>& contentUrl() const { return contentUrl_; }
    double webContentHeight() const { return webContentHeight_; }
    std::shared_ptr<platform::ui::ActivityIndicatorView> activityIndicator() const { return activityIndicator_.lock(); }

    void awakeFromPrototype() override;
    void applyTheme(const TNThemePtr& theme);
    void prepareForReuse() override;
    void layoutSubviews() override;

    void loadContentFromString(const std::string& text) { loadContentFromString(text, std::nullopt); }
    void loadContentFromString(const std::string& text, const std::optional<std::string>& baseUrl);
    void loadContentFromUrl(const std::string& url);
    // The document for a text: its line feeds as line breaks, in the theme's colours, its
    // letters `fontSize` pixels high.
    static std::string htmlDocumentForBody(const std::string& body, const TNThemePtr& theme,
                                           double fontSize = kDocumentFontSize);
    // The document's letter size at the text size in force: 20 at the default size, scaled as
    // the rows' title font is.
    static double documentFontSize();
    static constexpr double kDocumentFontSize = 20;
    void showLoadingIndicator();
    void removeLoadingIndicator();

    // ---- the web view's delegate
    bool webViewShouldStartLoad(platform::ui::WebView&, const std::string& url, platform::ui::WebViewNavigationType) override;
    void webViewDidFinishLoad(platform::ui::WebView&) override;
    void webViewDidFailLoad(platform::ui::WebView&, const platform::Error&) override;

private:
    std::shared_ptr<platform::ui::WebView> webView_;
    std::weak_ptr<WebViewTableViewCellDelegate> delegate_;
    std::optional<std::string> content_, contentUrl_;
    double webContentHeight_ = 0;
    TNThemePtr theme_;  // the one the last theme change brought
    std::weak_ptr<platform::ui::ActivityIndicatorView> activityIndicator_;
};

}  // namespace tonaric
