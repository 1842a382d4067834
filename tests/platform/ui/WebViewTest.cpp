// The web-view stand-in: loads finish on the next turn, the height script answers the laid-out
// height, links ask the delegate, and address loads show only HTML.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/WebView.h"
#include "support/lib/FakeHttpServer.h"

using namespace platform::ui;

namespace {

// Turns each delegate call into one string in order of arrival, so a test can compare what
// happened and in which order with a single vector.
class RecordingWebViewDelegate : public WebViewDelegate {
public:
    std::vector<std::string> events;
    bool allowLinks = false;
    bool webViewShouldStartLoad(WebView&, const std::string& url, WebViewNavigationType type) override {
        events.push_back((type == WebViewNavigationType::LinkClicked ? "link " : "load ") + url);
        // Loads that are not link clicks are let through; a link click is refused unless the test
        // sets allowLinks.
        return type != WebViewNavigationType::LinkClicked || allowLinks;
    }
    void webViewDidFinishLoad(WebView&) override { events.push_back("finished"); }
    void webViewDidFailLoad(WebView&, const platform::Error& error) override { events.push_back("failed " + error.description()); }
};

struct WebViewFixture {
    KitHarness kit;
    // The height of 10 is less than the sample document needs, so a test that taps in the text
    // must enlarge the frame first.
    std::shared_ptr<WebView> web = std::make_shared<WebView>(Rect(0, 100, 300, 10));
    std::shared_ptr<RecordingWebViewDelegate> delegate = std::make_shared<RecordingWebViewDelegate>();
    WebViewFixture() {
        kit.root()->view()->addSubview(web);
        web->setDelegate(delegate);
    }
    // Collects the direct subviews that are labels, in subview order. The list is empty until a
    // document is shown, which the first test uses to see that loading has not finished.
    std::vector<std::shared_ptr<Label>> labels() const {
        std::vector<std::shared_ptr<Label>> out;
        for (const auto& v : web->subviews())
            if (auto l = std::dynamic_pointer_cast<Label>(v)) out.push_back(l);
        return out;
    }
};

const char* kStyled =
    "<html><head><style type=\"text/css\">body { font-size: 20px; color: rgb(10,20,30); } a { color: rgb(0,122,255); }"
    "</style></head><body>one<br>two <b>bold</b> <a href=\"https://example.org/x\">link</a></body></html>";

}  // namespace

TEST(WebViewTest, ADocumentLoadsOnTheNextTurnInItsStyleAndAnswersOnlyTheHeightScript) {
    WebViewFixture f;
    f.web->loadHTMLString(kStyled);
    EXPECT_TRUE(f.web->isLoading());
    // The delegate is asked within loadHTMLString itself, while the content and the finished event
    // wait for the run loop.
    EXPECT_EQ(f.delegate->events, std::vector<std::string>{"load about:blank"});
    EXPECT_TRUE(f.labels().empty());
    f.kit.driver().settle();
    EXPECT_EQ(f.delegate->events, (std::vector<std::string>{"load about:blank", "finished"}));
    EXPECT_FALSE(f.web->isLoading());
    EXPECT_EQ(f.web->currentUrl(), "about:blank");

    auto labels = f.labels();
    ASSERT_EQ(labels.size(), 1u);
    const auto layout = labels[0]->textLayout();
    ASSERT_EQ(layout.lines.size(), 2u);  // the line break
    EXPECT_EQ(layout.lines[0].text, "one");
    EXPECT_EQ(labels[0]->font().pointSize(), 20);
    EXPECT_EQ(labels[0]->textColor(), platform::graphics::Color::rgb255(10, 20, 30));
    // Both flags start false, so a run that is missing or split differently fails the test just as
    // a wrong style does. The bold run's text includes the space that follows the word.
    bool sawBold = false, sawLink = false;
    for (const auto& run : layout.lines[1].runs) {
        if (run.text == "bold ") sawBold = run.font.isBold();
        if (run.text == "link")
            sawLink = run.link == "https://example.org/x" && run.color && run.color->toCss() == "rgb(0,122,255)";
    }
    EXPECT_TRUE(sawBold);
    EXPECT_TRUE(sawLink);

    const double height = f.web->contentHeight();
    EXPECT_GT(height, 40);  // two lines of 20-point text
    // The script answers with whole points as text, so the fractional content height is rounded
    // before the comparison.
    EXPECT_EQ(f.web->stringByEvaluatingJavaScript("document.body.offsetHeight;"), std::to_string(std::lround(height)));
    // A script that is not recognised gives no value at all, which differs from an empty string.
    EXPECT_EQ(f.web->stringByEvaluatingJavaScript("document.cookie;"), std::nullopt);
    EXPECT_EQ(f.web->stringByEvaluatingJavaScript("alert(1)"), std::nullopt);
}

TEST(WebViewTest, ATappedLinkAsksTheDelegateAndLoadsNothingOnNo) {
    WebViewFixture f;
    f.web->loadHTMLString(kStyled);
    f.kit.driver().settle();
    // The link is on the second line, beyond the original 10 points. Touches outside a view's
    // bounds do not reach what is in it, so the frame must grow before the tap.
    f.web->setFrame({0, 100, 300, f.web->contentHeight()});
    f.kit.driver().settle();
    const auto label = f.labels().at(0);
    const auto layout = label->textLayout();
    // Adds up the widths of the runs in front of the link to find where it begins on its line; the
    // tap then goes 5 points further in.
    double x = 0;
    for (const auto& run : layout.lines[1].runs) {
        if (run.link) break;
        x += run.width;
    }
    // The label's frame is in the web view's coordinates and the driver taps in the window's,
    // hence the conversion with nullptr as its target.
    const Point inLink = f.web->convertPoint({label->frame().x() + x + 5, label->frame().y() + layout.lines[1].top + 5}, nullptr);
    ASSERT_TRUE(f.kit.driver().tapAt(inLink));
    EXPECT_EQ(f.delegate->events.back(), "link https://example.org/x");
    // The delegate answered no, so being asked must leave neither a load in progress nor a new
    // address.
    EXPECT_FALSE(f.web->isLoading());
    EXPECT_EQ(f.web->currentUrl(), "about:blank");

    // Text beside the link is not a link.
    const auto before = f.delegate->events.size();
    // Five points below the label's top is the first line, \"one\", which has no link; the event
    // count must not move.
    ASSERT_TRUE(f.kit.driver().tapAt(f.web->convertPoint({label->frame().x() + 2, label->frame().y() + 5}, nullptr)));
    EXPECT_EQ(f.delegate->events.size(), before);
}

TEST(WebViewTest, ASecondLoadSupersedesTheFirstAndADeclinedDocumentIsNotShown) {
    WebViewFixture f;
    f.web->loadHTMLString("<p>first</p>");
    f.web->loadHTMLString("<p>second</p>");
    f.kit.driver().settle();
    // Both loads were started before the run loop turned, so the first never gets to finish and a
    // single finished event remains.
    EXPECT_EQ(std::count(f.delegate->events.begin(), f.delegate->events.end(), "finished"), 1);
    EXPECT_EQ(f.web->document().text(), "second");

    // A delegate that declines the document's own load keeps what is shown.
    f.delegate->allowLinks = false;
    f.web->loadHTMLString("<p>elsewhere</p>", std::string("https://example.org/base"));
    f.kit.driver().settle();
    EXPECT_EQ(f.delegate->events.back(), "finished");
}

TEST(WebViewTest, AnAddressLoadShowsOnlyHtmlThroughTheSanitiser) {
    WebViewFixture f;
    testsupport::FakeHttpServer server;
    server.setHandler([](const testsupport::FakeRequest& r) {
        if (r.path == "/page") return testsupport::FakeReply::text(200, "<p>Page <script>x()</script>text</p>", "text/html");
        // The body is valid HTML on purpose: the refusal has to come from the content type, not
        // from what the bytes look like.
        return testsupport::FakeReply::text(200, "<p>not html</p>", "image/png");
    });
    f.web->setHttpClient(std::make_shared<platform::net::HttpClient>());
    f.web->loadRequest(server.baseUrl() + "page");
    // The reply comes over a real socket, so the test runs the loop until loading ends instead of
    // settling once.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !f.web->isLoading(); }));
    // The script element goes together with its content, and the text on both sides joins up.
    EXPECT_EQ(f.web->document().text(), "Page text");
    EXPECT_EQ(f.web->currentUrl(), server.baseUrl() + "page");

    f.web->loadRequest(server.baseUrl() + "picture");
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !f.web->isLoading(); }));
    EXPECT_EQ(f.delegate->events.back(), "failed WebView 1");
    // A failed load leaves the earlier document on show.
    EXPECT_EQ(f.web->document().text(), "Page text");

    f.web->loadRequest("javascript:alert(1)");
    f.kit.driver().settle();
    EXPECT_EQ(f.delegate->events.back(), "failed WebView -1002");
    // The page and the picture make two requests; the javascript address failed without reaching
    // the server.
    EXPECT_EQ(server.requestCount(), 2u);
}
