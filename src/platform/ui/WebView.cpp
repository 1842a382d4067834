/*
 * Turns HTML into a column of labels and follows taps on their links. Both kinds of load ask the
 * delegate, cancel what is still running and take a new generation number; their deferred
 * callbacks compare that number and do nothing once it is out of date. A successful load ends in
 * show(), which stores the document, rebuilds the labels and only then tells the delegate. Labels
 * and document blocks are matched by index.
 */
#include "platform/ui/WebView.h"

#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/KitLog.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TreeDump.h"

namespace platform::ui {

namespace {
constexpr const char* kBlankAddress = "about:blank";
constexpr const char* kHeightScript = "document.body.offsetHeight;";

// Spaces, tabs and newlines are dropped anywhere in the script and the closing semicolon may be
// missing; the rest must agree exactly, case included.
bool isHeightScript(const std::string& script) {
    std::string s;
    for (char c : script)
        if (c != ' ' && c != '\t' && c != '\n') s += c;
    return s == kHeightScript || s + ";" == kHeightScript;
}
}  // namespace

WebView::WebView() { commonInit(); }
WebView::WebView(Rect frame) : View(frame) { commonInit(); }

void WebView::commonInit() { setBackgroundColor(std::nullopt); }

// Added with the first document (a recognizer holds its view, which the constructor cannot
// hand out yet).
void WebView::addLinkTapRecognizer() {
    if (linkTap_) return;
    linkTap_ = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& recognizer) {
        if (recognizer.state() != GestureState::Ended) return;
        if (auto link = linkAtPoint(recognizer.locationInView(this))) activateLink(*link);
    });
    addGestureRecognizer(linkTap_);
}

bool WebView::askDelegate(const std::string& url, WebViewNavigationType type) {
    auto d = delegate();
    // With no delegate, or one that is already gone, the load may proceed.
    return !d || d->webViewShouldStartLoad(*this, url, type);
}

void WebView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseUrl) {
    const std::string url = baseUrl && !baseUrl->empty() ? *baseUrl : std::string(kBlankAddress);
    if (!askDelegate(url, WebViewNavigationType::Other)) return;
    // A refusal returns before this, so a load in progress goes on undisturbed.
    stopLoading();
    loading_ = true;
    const std::uint64_t generation = ++loadGeneration_;
    // The generation is taken before this call: if the handler stops the view or starts another
    // load, the task posted below finds a newer number and shows nothing.
    if (auto d = delegate()) d->webViewDidStartLoad(*this);
    // The view must be owned by a shared_ptr here. The task holds it weakly, so a waiting load
    // does not keep a discarded view alive.
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    RunLoop::main().post([weak, generation, html, url] {
        auto self = weak.lock();
        if (!self || self->loadGeneration_ != generation) return;
        self->show(sanitizeHtml(html), url);
    });
}

void WebView::loadRequest(const std::string& url, double timeoutSeconds) {
    if (!askDelegate(url, WebViewNavigationType::Other)) return;
    stopLoading();
    const std::uint64_t generation = ++loadGeneration_;
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    auto fail = [weak, generation](Error error) {
        auto self = weak.lock();
        if (!self || self->loadGeneration_ != generation) return;
        // The loading state is cleared before the delegate hears of the error, so a new load
        // started in its handler is not reset afterwards.
        self->loading_ = false;
        self->task_.reset();
        kitLog(KitLogLevel::Warning, "the web view could not load its page: " + error.description());
        if (auto d = self->delegate()) d->webViewDidFailLoad(*self, error);
    };
    if (!isWebAddress(url)) {
        // Reported through the run loop, so the delegate hears of it after loadRequest has
        // returned; this path sends no webViewDidStartLoad.
        RunLoop::main().post([fail] { fail(Error(kErrorDomain, -1002)); });  // the URL system's "unsupported URL"
        loading_ = true;
        return;
    }
    loading_ = true;
    if (auto d = delegate()) d->webViewDidStartLoad(*this);
    net::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = timeoutSeconds;
    // One byte over the limit: a body cut at exactly kMaxDocumentBytes could not be told from one
    // that ends there.
    request.keepBodyBytes = kMaxDocumentBytes + 1;
    net::HttpHandlers handlers;
    handlers.completion = [weak, generation, url, fail](net::HttpResult result) {
        auto self = weak.lock();
        if (!self || self->loadGeneration_ != generation) return;
        if (!result.ok()) return fail(*result.error);
        if (result.response.mimeType != "text/html") return fail(Error(kErrorDomain, kErrorNotHtml));
        self->task_.reset();
        self->show(sanitizeHtml(result.response.body), url);
    };
    auto client = client_ ? client_ : net::HttpClient::shared();
    task_ = client->start(std::move(request), std::move(handlers));
}

void WebView::stopLoading() {
    // Outdates the callbacks of the load in progress, which therefore ends without a finish or
    // fail message.
    ++loadGeneration_;
    loading_ = false;
    // task_ is emptied before cancel(), so a completion run from inside that call finds the member
    // and the generation already moved on.
    if (auto task = std::exchange(task_, nullptr)) task->cancel();
}

void WebView::show(FormattedDocument document, std::string url) {
    if (document.truncated) kitLog(KitLogLevel::Warning, "the web view shows only the first MiB of a longer document");
    document_ = std::move(document);
    currentUrl_ = std::move(url);
    loading_ = false;
    addLinkTapRecognizer();
    rebuildLabels();
    // Comes last, because the handler may read contentHeight() or start the next load, and both
    // need the state set above.
    if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

std::optional<std::string> WebView::stringByEvaluatingJavaScript(const std::string& script) {
    if (!isHeightScript(script)) return std::nullopt;
    return std::to_string(static_cast<long long>(std::lround(contentHeight_)));
}

graphics::AttributedString WebView::attributedTextOf(const FormattedBlock& block) const {
    const double size = document_.style.fontSize.value_or(kDefaultFontSize);
    const auto base = graphics::Font::systemFont(size);
    graphics::AttributedString text;
    if (!block.marker.empty()) text.append(block.marker + "\u2002", {base, std::nullopt, std::nullopt});
    for (const auto& run : block.runs) {
        graphics::TextAttributes attributes;
        attributes.font = base.withBold(run.bold).withItalic(run.italic);
        if (run.link) {
            attributes.link = run.link;
            attributes.foregroundColor = document_.style.linkColor.value_or(tintColor());
        }
        text.append(run.text, attributes);
    }
    return text;
}

void WebView::rebuildLabels() {
    for (const auto& label : labels_) label->removeFromSuperview();
    labels_.clear();
    const double size = document_.style.fontSize.value_or(kDefaultFontSize);
    const Color color = document_.style.textColor.value_or(Color::blackColor());
    for (const auto& block : document_.blocks) {
        auto label = std::make_shared<Label>();
        label->setFont(graphics::Font::systemFont(size));
        label->setTextColor(color);
        label->setNumberOfLines(0);
        label->setAttributedText(attributedTextOf(block));
        addSubview(label);
        labels_.push_back(std::move(label));
    }
    // Laid out at once, not in the next layout pass, so that contentHeight_ is right when the
    // delegate hears that the load finished.
    contentHeight_ = layOut(bounds().width(), true);
    setNeedsLayout();
}

// Blocks one under the other, list items indented by depth, with half a line between blocks.
double WebView::layOut(double width, bool apply) const {
    // At the default size of 17 the gap is round(8.5) = 9. Two blocks 40 and 20 high then lie at y
    // 0 and 49, and the result is 69; an empty document gives 0.
    const double gap = std::round(document_.style.fontSize.value_or(kDefaultFontSize) * 0.5);
    double y = 0;
    for (std::size_t i = 0; i < labels_.size() && i < document_.blocks.size(); ++i) {
        const double indent = kListIndent * document_.blocks[i].listDepth;
        // Deep nesting in a narrow view could leave a zero or negative width, so the text is
        // measured with at least 1 point.
        const double w = std::max(1.0, width - indent);
        const double h = std::ceil(labels_[i]->sizeThatFits({w, 1e9}).height);
        if (i > 0) y += gap;
        if (apply) labels_[i]->setFrame({indent, y, w, h});
        y += h;
    }
    return y;
}

void WebView::layoutSubviews() {
    View::layoutSubviews();
    contentHeight_ = layOut(bounds().width(), true);
}

// Measures without moving labels or changing contentHeight_, so the embedding can ask about a
// width the view does not have yet.
Size WebView::sizeThatFits(Size size) const { return {size.width, layOut(size.width, false)}; }

std::optional<std::string> WebView::linkAtPoint(Point point) const {
    for (const auto& label : labels_) {
        const Rect f = label->frame();
        // The right and bottom edges count as outside, so a point where two frames touch belongs
        // to only one of them.
        if (point.x < f.x() || point.y < f.y() || point.x >= f.x() + f.width() || point.y >= f.y() + f.height()) continue;
        const auto layout = label->textLayout();
        const double x = point.x - f.x(), y = point.y - f.y();
        for (const auto& line : layout.lines) {
            if (y < line.top || y >= line.top + line.height) continue;
            // Runs are placed by adding up their widths from the label's left edge. A run without
            // a link ends the search with an empty answer.
            double pen = 0;
            for (const auto& run : line.runs) {
                if (x >= pen && x < pen + run.width) return run.link;
                pen += run.width;
            }
        }
    }
    return std::nullopt;
}

void WebView::activateLink(const std::string& url) {
    // A tap asks the delegate twice, here as LinkClicked and again in loadRequest as Other; the
    // page loads only if both are allowed.
    if (askDelegate(url, WebViewNavigationType::LinkClicked)) loadRequest(url);
}

void WebView::describe(Dictionary& out) const {
    View::describe(out);
    if (!currentUrl_.empty()) out.set("url", Value(currentUrl_));
    if (loading_) out.set("loading", Value(true));
    out.set("contentHeight", Value(TreeDump::round(contentHeight_)));
    Array links;
    for (const auto& label : labels_) {
        // Gives one entry per run and line, so a link broken over two lines yields two rectangles
        // with the same address.
        const auto layout = label->textLayout();
        for (const auto& line : layout.lines) {
            double pen = 0;
            for (const auto& run : line.runs) {
                if (run.link) {
                    Dictionary link;
                    link.set("url", Value(*run.link));
                    link.set("text", Value(run.text));
                    const Rect f = label->frame();
                    link.set("rect", TreeDump::rect(f.x() + pen, f.y() + line.top, run.width, line.height));
                    links.push_back(Value(std::move(link)));
                }
                pen += run.width;
            }
        }
    }
    if (!links.empty()) out.set("links", Value(std::move(links)));
}

}  // namespace platform::ui
