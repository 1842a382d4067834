// The web content cell: its document, the one height report per use, the navigation decision,
// theme re-renders and the loading indicator.
#include <gtest/gtest.h>

#include "Themes/TNTheme.h"
#include "Themes/TNThemeManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "ViewControllers/Cells/WebViewTableViewCell.h"
#include "platform/ui/KitHarness.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using platform::graphics::Color;

// Puts a cell in a harness window with a delegate that writes down every callback. Loading a
// string wraps it in a themed document and shows an indicator; when the load ends, the indicator
// goes and the cell reports its content height plus 20. The load ends only once the driver
// settles, so checks before that see the loading state and checks after it see the result.
// Preparing for reuse allows another report and a text size change causes one, while a theme
// change renders again silently.
class RecordingHost : public WebViewTableViewCellDelegate {
public:
    // Kept in order of arrival, so comparing the whole list checks the kind, the value and the
    // number of callbacks at once.
    std::vector<std::string> events;
    void webViewTableViewCellRequestsReload(WebViewTableViewCell&) override { events.push_back("reload"); }
    void webViewTableViewCellDidFinishLoadWithHeight(WebViewTableViewCell&, double height) override {
        // The cast avoids the decimals std::to_string gives a double: "height 68" instead of
        // "height 68.000000". The reported height is already whole, so nothing is lost.
        events.push_back("height " + std::to_string(static_cast<int>(height)));
    }
    bool webViewTableViewCellShouldStartLoadWithRequest(WebViewTableViewCell&, const std::string& url) override {
        events.push_back("asked " + url);
        // Refuses every address, so a link that was asked about must leave the web view where it
        // is.
        return false;
    }
};

class WebViewCell : public ::testing::Test {
protected:
    // Declared first, so it is built before the cell and outlives it at teardown.
    ui::KitHarness kit;
    std::shared_ptr<WebViewTableViewCell> cell = std::make_shared<WebViewTableViewCell>();
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    // Tests change this one object and pass it to applyTheme again, so the cell has to notice new
    // colours in a theme it already has.
    TNThemePtr theme = std::make_shared<TNTheme>();

    void SetUp() override {
        theme->setTitleColor(Color::rgb255(20, 30, 40));
        theme->setTintColor(Color::rgb255(200, 100, 0));
        theme->setCellBackgroundColor(Color::rgb255(250, 250, 240));
        cell->markLoadedFromPrototype();
        cell->setFrame({0, 100, 375, 300});
        kit.root()->view()->addSubview(cell);
        cell->setDelegate(host);
        cell->applyTheme(theme);
        kit.driver().settle();
    }
    // Counts what is really in the content view instead of asking the cell, so an indicator the
    // cell has lost track of would be counted too.
    int indicators() const {
        int n = 0;
        for (const auto& v : cell->contentView()->subviews()) n += std::dynamic_pointer_cast<ui::ActivityIndicatorView>(v) ? 1 : 0;
        return n;
    }
    // Reads the web view's present height, so it is meaningful only after the load has settled.
    std::string expectedHeight() const { return "height " + std::to_string(std::lround(cell->webView()->contentHeight()) + 20); }
};

// The title colour goes to the body and the tint colour to links, each as rgb numbers. Line feeds
// turn into br tags, while markup already in the text passes through unchanged.
TEST_F(WebViewCell, TheDocumentCarriesTheThemesColoursAndLineBreaks) {
    EXPECT_EQ(WebViewTableViewCell::htmlDocumentForBody("one\ntwo <a href=\"https://x.org\">x</a>", theme),
              "<!DOCTYPE html><html><head><style type=\"text/css\">body {    font-family: helvetica;    font-size: 20px;    "
              "color: rgb(20,30,40);    padding-right: 0;    padding-left: 0;    margin-right: 0;    margin-left: 0;}a {    "
              "color: rgb(200,100,0);    text-decoration: none;}</style></head><body>one<br>two <a href=\"https://x.org\">x</a>"
              "</body></html>");

    cell->loadContentFromString("one\ntwo");
    kit.driver().settle();
    ASSERT_EQ(cell->webView()->subviews().size(), 1u);
    auto label = std::dynamic_pointer_cast<ui::Label>(cell->webView()->subviews()[0]);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textLayout().lines.size(), 2u);
    EXPECT_EQ(label->textColor(), Color::rgb255(20, 30, 40));
    EXPECT_EQ(label->font().pointSize(), 20);
    EXPECT_EQ(cell->backgroundColor(), Color::rgb255(250, 250, 240));
}

TEST_F(WebViewCell, TheHeightIsReportedOncePerUseAndAThemeChangeReRendersWithoutAReport) {
    cell->loadContentFromString("<p>notes</p>");
    EXPECT_TRUE(host->events.empty()) << "the document's own about:blank load is not asked about";
    kit.driver().settle();
    // Comparing the full list also proves that settling brought no navigation question.
    EXPECT_EQ(host->events, std::vector<std::string>{expectedHeight()});

    theme->setTitleColor(Color::rgb255(1, 2, 3));
    // The content is rendered again, but this use has already reported its height, so the count
    // stays at one.
    cell->applyTheme(theme);
    kit.driver().settle();
    EXPECT_EQ(host->events.size(), 1u);
    auto label = std::dynamic_pointer_cast<ui::Label>(cell->webView()->subviews().at(0));
    EXPECT_EQ(label->textColor(), Color::rgb255(1, 2, 3)) << "re-rendered in the new colours";

    // This is what allows a second report; loading new content follows it, as for a cell taken
    // from the table's reuse pool.
    cell->prepareForReuse();
    cell->loadContentFromString("<p>other</p>");
    kit.driver().settle();
    EXPECT_EQ(host->events.size(), 2u) << "a reused cell reports again";
}

TEST_F(WebViewCell, ALinkAsksTheHostAndLoadsNothingOnNo) {
    cell->loadContentFromString("<a href=\"https://example.org/a\">a</a>");
    kit.driver().settle();
    // Drops the height report from the load, leaving only what the link causes.
    host->events.clear();
    cell->webView()->activateLink("https://example.org/a");
    // Checked without settling: the host is asked while the link is being activated.
    EXPECT_EQ(host->events, std::vector<std::string>{"asked https://example.org/a"});
    EXPECT_FALSE(cell->webView()->isLoading());
    EXPECT_EQ(cell->webView()->currentUrl(), "about:blank");
}

TEST_F(WebViewCell, AThemeChangeWithoutContentOnlyColoursTheBackground) {
    theme->setCellBackgroundColor(Color::rgb255(9, 9, 9));
    cell->applyTheme(theme);
    EXPECT_EQ(cell->backgroundColor(), Color::rgb255(9, 9, 9));
    // Checked before settling, when a load started by mistake would still be running and showing
    // its indicator.
    EXPECT_FALSE(cell->webView()->isLoading());
    EXPECT_EQ(indicators(), 0);
    kit.driver().settle();
    EXPECT_TRUE(host->events.empty());
}

TEST_F(WebViewCell, TwoQuickLoadsLeaveOneIndicatorRemovedWhenTheLoadEnds) {
    cell->loadContentFromString("first");
    cell->loadContentFromString("second");
    // Checked while loading, when a leftover indicator from the first load would make two.
    EXPECT_EQ(indicators(), 1);
    ASSERT_TRUE(cell->activityIndicator());
    EXPECT_TRUE(cell->activityIndicator()->isAnimating());
    // The cell is 300 high, so a centre at 22 puts the indicator near the top and not at the
    // middle, 150.
    EXPECT_EQ(cell->activityIndicator()->center().y, 22);
    kit.driver().settle();
    EXPECT_EQ(indicators(), 0);
    // The second load replaces the first, so two calls end in one report, and the text is that of
    // the later call.
    EXPECT_EQ(host->events.size(), 1u);
    EXPECT_EQ(cell->webView()->document().text(), "second");
}

TEST_F(WebViewCell, TheDocumentsLettersFollowTheTextSizeAndTheCellReportsItsNewHeight) {
    EXPECT_NE(WebViewTableViewCell::htmlDocumentForBody("x", theme, 26).find("font-size: 26px;"), std::string::npos);
    // In-memory defaults keep the theme chosen here out of the stored settings.
    auto themes = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
    TNThemeManager::setShared(themes);
    themes->activateTheme(themes->defaultDayTheme());
    // A second cell, made after the shared manager is in place and never given a theme by the
    // test. The fixture's own cell shares the host but has no content, so the reports come from
    // this one.
    auto notes = std::make_shared<WebViewTableViewCell>();
    notes->markLoadedFromPrototype();
    notes->setFrame({0, 100, 375, 300});
    kit.root()->view()->addSubview(notes);
    notes->setDelegate(host);
    notes->loadContentFromString("A long note about the album, long enough to wrap over a few lines at every text size.");
    kit.driver().settle();
    ASSERT_EQ(host->events.size(), 1u);

    const struct {
        const char* category;
        double letters;
    } cases[] = {{"UICTContentSizeCategoryAccessibilityL", 26}, {"UICTContentSizeCategoryXS", 16}, {"UICTContentSizeCategoryL", 20}};
    std::string lastHeight = host->events.back();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        ui::Application::shared().setPreferredContentSizeCategory(c.category);
        kit.driver().settle();
        auto label = std::dynamic_pointer_cast<ui::Label>(notes->webView()->subviews().at(0));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->font().pointSize(), c.letters);
        ASSERT_FALSE(host->events.empty());
        // Compared with the previous step's report, since an unchanged last entry would mean that
        // no new measurement came.
        EXPECT_NE(host->events.back(), lastHeight) << "the cell measured its text again";
        lastHeight = host->events.back();
    }
    // The manager is shared by the whole process, so it is taken away again for the tests that
    // follow.
    TNThemeManager::setShared(nullptr);
}

}  // namespace
}  // namespace tonaric
