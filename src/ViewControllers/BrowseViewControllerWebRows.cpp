// The list screen's rows of formatted text: they start at a provisional height, take the
// height their cell measured once it reports it, keep it while scrolling and measure again
// after a rotation or a change of list. Links tapped in the text open in the in-app browser,
// on the music service's wiki page when the probe finds one.
#include "ViewControllers/BrowseViewController.h"

#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"
#include "Logging/Log.h"
#include "RadioDirectory/LastFmWikiUrlResolver.h"
#include "platform/ui/HtmlSanitizer.h"
#include "platform/ui/WebPageController.h"

namespace tonaric {

namespace ui = platform::ui;

double BrowseViewController::getCachedheightForIndexPath(const IndexPath& indexPath) const {
    auto it = heightForIndexPath_.find(IndexPath{indexPath.section, indexPath.row});
    return it == heightForIndexPath_.end() ? 0 : it->second;
}

void BrowseViewController::resetCachedCellHeights() { heightForIndexPath_.clear(); }

void BrowseViewController::reloadCellsWithCachedHeights() {
    if (heightForIndexPath_.empty()) return;
    std::vector<IndexPath> rows;
    for (const auto& [indexPath, height] : heightForIndexPath_) rows.push_back(indexPath);
    heightForIndexPath_.clear();
    if (auto table = tableView()) table->reloadRows(rows, ui::TableRowAnimation::Automatic);
}

void BrowseViewController::webViewTableViewCellRequestsReload(WebViewTableViewCell& cell) {
    auto table = tableView();
    if (!table) return;
    if (auto indexPath = table->indexPathForCell(cell)) table->reloadRows({*indexPath}, ui::TableRowAnimation::Automatic);
}

void BrowseViewController::webViewTableViewCellDidFinishLoadWithHeight(WebViewTableViewCell& cell, double height) {
    auto table = tableView();
    if (!table) return;
    // A cell that left the table before its text was laid out has nothing to size.
    auto indexPath = table->indexPathForCell(cell);
    if (!indexPath || getCachedheightForIndexPath(*indexPath) != 0) return;
    heightForIndexPath_[IndexPath{indexPath->section, indexPath->row}] = height;
    table->reloadRows({*indexPath}, ui::TableRowAnimation::Automatic);
}

bool BrowseViewController::webViewTableViewCellShouldStartLoadWithRequest(WebViewTableViewCell&, const std::string& url) {
    // Only web pages are probed or opened: the text came from the server, and a link to
    // anything else (a script, a local file) is not followed.
    if (!ui::isWebAddress(url)) {
        TN_LOG("browse", kLogWarning, "not opening the link %s: not a web page address", url.c_str());
        return false;
    }
    std::weak_ptr<BrowseViewController> weak = sharedBrowseController();
    LastFmWikiUrlResolver::resolveTargetUrlForUrl(
        url, [weak](const std::string&, const std::string& target, const std::optional<platform::Error>&) {
            // A failed probe still opens the link itself (the resolver answers with it).
            if (auto self = weak.lock()) self->presentWebPage(target);
        });
    return false;
}

void BrowseViewController::presentWebPage(const std::string& url) {
    auto state = applicationState();
    auto tweaks = state ? state->tweaks() : UITweaks::sharedTweaks();
    auto page = ui::WebPageController::make(url, tweaks && tweaks->enterReaderModeInSafari());
    if (!page) return;
    if (auto theme = TNTheme::activeTheme()) theme->applyThemeToWebPageController(*page);
    present(page, true);
}

}  // namespace tonaric
