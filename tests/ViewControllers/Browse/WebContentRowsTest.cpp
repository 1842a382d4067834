// Rows of formatted text on the list screen: provisional height, the measured height once,
// kept while scrolling, measured again after a rotation; links open the in-app browser on the
// wiki page when the probe finds one, else on the link.
#include "InformationPageFixture.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/WebPageController.h"
#include "support/lib/FakeHttpServer.h"

namespace tonaric {
namespace {

using test::InformationPageFixture;

// Follows a text row from its provisional height to a measured one and back, and its links from
// tap to browser. The cell renders the text in a web view and reports a height; the screen keeps
// it by index path and reloads the row. A tapped link goes from the cell to the screen, which
// stops the text row from navigating, probes the address over HTTP and presents a web page
// controller. Measuring and probing both finish later, so the tests let the driver or the main run
// loop work before they check.
class WebContentRows : public InformationPageFixture {
protected:
    std::shared_ptr<BrowseViewController> openNotes(const std::string& notes) {
        // The rows must be in place before the screen opens, as it builds its list from them.
        rowsFor["album"] = {BrowseObject{notes}};
        auto a = album("al", 1);
        return open(a, infoClass(), [](BrowseViewController& s) { s.setDisableSearch(true); });
    }
    // The height the table really laid out, as opposed to the value the screen has cached.
    double rowHeight(BrowseViewController& screen) { return screen.tableView()->rectForRow({0, 0}).size.height; }
    std::shared_ptr<WebViewTableViewCell> notesCell(BrowseViewController& screen) {
        return std::dynamic_pointer_cast<WebViewTableViewCell>(screen.tableView()->cellForRow({0, 0}));
    }
};

TEST_F(WebContentRows, ARowTakesItsMeasuredHeightOnceAndMeasuresAgainAfterARotation) {
    auto list = openNotes("Some <b>notes</b>\nover two lines");
    auto cell = notesCell(*list);
    ASSERT_TRUE(cell);
    const double measured = cell->webContentHeight();
    // The report adds 20 to the content, so a value above 20 proves that the text itself was
    // measured.
    ASSERT_GT(measured, 20);
    // The content height is rounded before the addition: 48.4 would give 48 + 20 = 68.
    EXPECT_EQ(measured, std::lround(cell->webView()->contentHeight()) + 20.0) << "offsetHeight + 20";
    EXPECT_EQ(list->getCachedheightForIndexPath({0, 0}), measured);
    EXPECT_EQ(rowHeight(*list), measured) << "reloaded at the measured height, not the provisional 300";
    ASSERT_EQ(cell->webView()->subviews().size(), 1u);
    // The line feed in the notes becomes a line break, which is why there are two lines.
    EXPECT_EQ(std::dynamic_pointer_cast<platform::ui::Label>(cell->webView()->subviews()[0])->textLayout().lines.size(), 2u);

    // Scrolling and reloads keep the height; the cell reports once per use.
    list->tableView()->reloadData();
    kit->driver().settle();
    EXPECT_EQ(rowHeight(*list), measured);

    list->reloadCellsWithCachedHeights();
    // Checked before the driver settles, because settling lets the reloaded row measure itself and
    // fill the cache again.
    EXPECT_TRUE(list->heightForIndexPath().empty()) << "forgotten on rotation";
    kit->driver().settle();
    EXPECT_EQ(list->getCachedheightForIndexPath({0, 0}), measured) << "measured again by the reloaded row";

    list->resetCachedCellHeights();
    // Zero stands for "not measured". Nothing has settled since the reset, so no new report could
    // have arrived.
    EXPECT_EQ(list->getCachedheightForIndexPath({0, 0}), 0);
}

TEST_F(WebContentRows, ARowStartsAtItsProvisionalHeight) {
    auto list = openNotes("x");
    // Opening the screen has already measured the row, so the cache must be emptied before the
    // fallback of 300 shows.
    list->resetCachedCellHeights();
    EXPECT_EQ(list->heightForRow(*list->tableView(), {0, 0}), 300);
}

TEST_F(WebContentRows, ALinkOpensTheWikiPageWhenTheProbeFindsOneElseTheLinkItself) {
    testsupport::FakeHttpServer server;
    // Only a HEAD request for the known page's wiki address succeeds. The 404 for the other one
    // makes the screen fall back to the link itself.
    server.setHandler([](const testsupport::FakeRequest& r) {
        if (r.method == "HEAD" && r.path == "/music/Known/+wiki") return testsupport::FakeReply::text(200, "");
        return testsupport::FakeReply::text(404, "");
    });
    const std::string known = server.baseUrl() + "music/Known", unknown = server.baseUrl() + "music/Unknown";
    auto list = openNotes("<a href=\"" + known + "\">known</a> <a href=\"" + unknown + "\">unknown</a> <a href=\"about:config\">x</a>");
    auto cell = notesCell(*list);
    ASSERT_TRUE(cell);
    // The about: link is left out of the document's links, so only the two web addresses can be
    // activated.
    EXPECT_EQ(cell->webView()->document().links(), (std::vector<std::string>{known, unknown}));

    auto presented = [&]() -> std::shared_ptr<platform::ui::WebPageController> {
        // The page may be presented by the list or by its navigation controller, so both are
        // looked at.
        auto shown = list->presentedViewController() ? list->presentedViewController() : navigation->presentedViewController();
        return std::dynamic_pointer_cast<platform::ui::WebPageController>(shown);
    };
    for (const auto& [link, opened] : std::vector<std::pair<std::string, std::string>>{{known, known + "/+wiki"}, {unknown, unknown}}) {
        SCOPED_TRACE(link);
        cell->webView()->activateLink(link);
        EXPECT_EQ(cell->webView()->currentUrl(), "about:blank") << "the text row never navigates";
        // The probe is a real HTTP exchange whose answer arrives through the main run loop, so the
        // test waits for the page to appear.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return presented() != nullptr; }));
        kit->driver().settle();
        EXPECT_EQ(presented()->url(), opened);
        // The page must be gone before the next round, or the wait above would end at once on the
        // old one.
        presented()->dismiss(false);
        kit->driver().settle();
    }

    // Anything but a web page is neither probed nor opened.
    const auto probes = server.requestCount();
    EXPECT_FALSE(list->webViewTableViewCellShouldStartLoadWithRequest(*cell, "javascript:alert(1)"));
    kit->driver().settle();
    EXPECT_FALSE(presented());
    EXPECT_EQ(server.requestCount(), probes);
}

}  // namespace
}  // namespace tonaric
