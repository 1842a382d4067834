// The list screen's search mode: a search bar laid over the navigation bar whose text drives
// the data source's (delayed) search, and a busy footer while a search runs. Pushing another
// screen only hides the bar; the screen stays in search mode and shows it again when it comes
// back.
#include "Application/AppUseTracker.h"
#include "Themes/TNTheme.h"
#include "Themes/ThemeChange.h"
#include "ViewControllers/BrowseViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Control.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"

namespace tonaric {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// Whether searchBar_ is set is the whole record of search mode; whether the bar is on screen is a
// separate matter, told by its superview.
void BrowseViewController::toggleSearch() {
    if (searchBar_)
        exitSearchMode();
    else
        enterSearchMode();
}

// Builds the bar and stores it, which starts search mode; nothing is visible until
// showSearchUiIfSearching puts it into the navigation controller's view. searchBar_ has to be set
// before that call, which returns at once without it.
void BrowseViewController::enterSearchMode() {
    auto* navigation = navigationController();
    auto bar = navigation ? navigation->navigationBar() : nullptr;
    auto search = std::make_shared<ui::SearchBar>();
    if (bar) search->setFrame(bar->frame());
    search->setPlaceholder("Search");
    search->setAutoresizingMask(ui::kFlexibleWidth);
    search->setSearchBarStyle(ui::SearchBarStyle::Minimal);
    search->setShowsCancelButton(true);
    // The bar takes the theme's colours, again when night falls while it is open.
    onThemeChange<ui::SearchBar>(*search, [](ui::SearchBar& bar, const TNThemePtr& theme, TNThemeChangeType type) {
        if (theme && type != kThemeChangeTextSize) theme->applyThemeToSearchBar(bar);
    });
    search->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(sharedBrowseController()));
    searchBar_ = search;
    showSearchUiIfSearching();
    AppAnalytics::didSearch();
}

void BrowseViewController::showSearchUiIfSearching() {
    if (!searchBar_ || searchBar_->superview()) return;
    std::shared_ptr<BrowseViewController> self = sharedBrowseController();
    // The delayed block holds the screen strongly, so self stays valid through the 100 ms. The
    // mode, the bar's place and the navigation controller can change meanwhile, so each is tested
    // again inside.
    platform::DispatchQueue::main().after(100ms, [self] {
        auto search = self->searchBar_;
        auto* navigation = self->navigationController();
        if (!search || search->superview() || !navigation) return;
        search->setAlpha(0);
        // The frame is read afresh because the one taken in enterSearchMode may be out of date
        // when the screen comes back.
        if (auto bar = navigation->navigationBar()) search->setFrame(bar->frame());
        navigation->view()->addSubview(search);
        search->becomeFirstResponder();
        ui::Animation::animate(
            0.3, [search] { search->setAlpha(1); },
            [self, search](bool) {
                // The preset filter is put in once, after the fade-in, and then cleared, so hiding
                // and showing the bar again does not overwrite what the user has typed since.
                if (!self->initialSearchFilter_ || self->disableSearch_) return;
                search->setText(*self->initialSearchFilter_);
                self->initialSearchFilter_.reset();
            });
    });
}

void BrowseViewController::hideSearchUI() {
    auto search = searchBar_;
    if (!search || !search->superview()) return;
    search->resignFirstResponder();
    ui::Animation::animate(
        0.3, [search] { search->setAlpha(0); }, [search](bool) { search->removeFromSuperview(); });
}

void BrowseViewController::exitSearchMode() {
    // Hiding comes first because it reads searchBar_. The animation blocks hold their own
    // reference to the bar, so the reset does not cut the fade short.
    hideSearchUI();
    searchBar_.reset();
}

// Walks the whole tree below the view, including the subviews of controls; the view passed in is
// not enabled itself.
void BrowseViewController::enableControlsInView(ui::View& view) {
    for (const auto& subview : view.subviews()) {
        if (auto control = std::dynamic_pointer_cast<ui::Control>(subview)) control->setEnabled(true);
        enableControlsInView(*subview);
    }
}

void BrowseViewController::textDidChange(ui::SearchBar&, const std::string& text) {
    if (dataSource_) dataSource_->setSearchString(text);
}

void BrowseViewController::cancelButtonClicked(ui::SearchBar&) {
    // The bar exists while its button is tapped, so the toggle can only leave search mode here.
    toggleSearch();
    if (dataSource_) dataSource_->setSearchString(std::nullopt);
}

void BrowseViewController::dataSourceWillBeginSearch(BrowseViewControllerDataSource&) {
    auto table = tableView();
    if (!table) return;
    auto footer = std::make_shared<ui::View>();
    footer->setFrame({0, 0, 320, 44});
    auto theme = TNTheme::activeTheme();
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(
        static_cast<ui::ActivityIndicatorStyle>(theme ? theme->activityIndicatorStyle() : 2));
    const auto size = spinner->frame().size;
    // Centres the spinner: one of 20 by 20 lands at x = (320 - 20) / 2 = 150 and y = (44 - 20) / 2
    // = 12. The flexible side margins keep it centred when the footer is wider than 320.
    spinner->setFrame({(320 - size.width) / 2, (44 - size.height) / 2, size.width, size.height});
    spinner->setAutoresizingMask(ui::kFlexibleLeftMargin | ui::kFlexibleRightMargin);
    spinner->startAnimating();
    footer->addSubview(spinner);
    table->setTableFooterView(footer);
}

void BrowseViewController::dataSourceDidFinishSearch(BrowseViewControllerDataSource& dataSource) {
    if (auto table = tableView()) table->setTableFooterView(dataSource.tableFooterView());
    // Held weakly: a closed list lets go of its data source at once.
    std::weak_ptr<BrowseViewController> weak = sharedBrowseController();
    platform::DispatchQueue::main().after(2500ms, [weak] {
        if (auto self = weak.lock()) self->adjustCustomBackButtonPosition();
    });
}

}  // namespace tonaric
