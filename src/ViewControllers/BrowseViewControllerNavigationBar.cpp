// The list screen's navigation bar: its buttons by what the list offers (search, options once
// the header's own options button has scrolled away, done while editing), the chevron that
// closes the player page, the screen's own back button while the bar is faded out over the
// header, and the scroll hooks that move between them.
#include <algorithm>

#include "Logging/Log.h"
#include "Themes/KitExtensions.h"
#include "Themes/TNTheme.h"
#include "ViewControllers/BrowseViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace tonaric {

namespace ui = platform::ui;
using platform::graphics::Color;

namespace {

constexpr double kBarButtonSide = 22, kBackButtonSide = 32, kBackButtonTop = 64, kBackButtonImageInset = 4;
constexpr double kDefaultBarHeight = 44;

Color themeTint() {
    auto theme = TNTheme::activeTheme();
    return theme ? theme->tintColor() : Color::rgba(0, 0.48, 1);
}

// A 22-point button with a template picture in the theme's tint.
std::shared_ptr<ui::BarButtonItem> customBarItem(const char* image, const char* label, std::function<void()> action) {
    auto button = std::make_shared<ui::Button>();
    button->setFrame({0, 0, kBarButtonSide, kBarButtonSide});
    button->setImage(TNTheme::imageNamed(image, themeTint()));
    button->setAccessibilityLabel(label);
    button->addAction(ui::kControlEventTouchUpInside, [action = std::move(action)](ui::Control&, unsigned) { action(); });
    return ui::BarButtonItem::withCustomView(button);
}

}  // namespace

bool BrowseViewController::shouldHideNavigationBar() const {
    auto table = tableView();
    auto header = table ? stretchyHeaderView(*table) : nullptr;
    return header && header->shouldHideNavBarForScrollView(*table);
}

void BrowseViewController::navigationBarTitleTapped() {
    // A list without sub types has no chooser to open.
    if (dataSource_ && dataSource_->shouldEnableDataSourceFilter()) showBrowseContentFilterFromNavigationBar(true);
}

// The chooser of the list's sub types comes with its own page; until it is there the segue is
// not in the storyboard and the kit says so.
void BrowseViewController::showBrowseContentFilterFromNavigationBar(bool fromBar) {
    const char* segue = fromBar ? "showBrowseContentFilter" : "showBrowseContentFilterCentered";
    if (auto error = performSegue(segue, this))
        TN_LOG("browse", kLogError, "The sub-type chooser cannot open (%s): %s", segue, error->description().c_str());
}

bool BrowseViewController::headerOptionsButtonHidden() const {
    auto header = stretchyHeader();
    auto table = tableView();
    if (!header || !table || !header->haveContextMenuButton()) return false;
    auto* navigation = navigationController();
    auto bar = navigation ? navigation->navigationBar() : nullptr;
    const double status = ui::Screen::main().statusBarFrame().height();
    const double barHeight = bar && bar->frame().height() > 0 ? bar->frame().height() : kDefaultBarHeight;
    const double options = header->existingButton(HeaderCommand::ContextMenu)->frame().height();
    return table->contentOffset().y >= header->bounds().height() - status - barHeight - options / 2;
}

std::uint64_t BrowseViewController::wantedBarButtonMode() {
    if (showingBarButtonMode_ != browseBarButtonMode_) {
        showingBarButtonMode_ = browseBarButtonMode_;
        // The options mode follows the header from the start: shown at once, its button
        // would sit in the bar and in the header together until the first scroll.
        if (browseBarButtonMode_ != BrowseBarButtonModeOptions) return browseBarButtonMode_;
    } else if (showingBarButtonMode_ != BrowseBarButtonModeOptions) {
        return effectiveBarButtonMode_;
    }
    if (headerOptionsButtonHidden()) return BrowseBarButtonModeOptions;
    const bool queue = presentedEntity_ && presentedEntity_->type() == AudioEntityTypePlayQueue;
    return queue && tweakValue("disableQueueHeaderImage") ? BrowseBarButtonModeOptions : BrowseBarButtonModeNothing;
}

void BrowseViewController::updateNavBarButtonUI() {
    const std::uint64_t mode = wantedBarButtonMode();
    auto item = navigationItem();
    const bool inPlayerPage = tabBarController() == nullptr;
    // The list's own data source may come after the first activation (a list with children
    // reports its child's while it is being made): the add button follows it when it comes.
    const bool offersAdd = dataSource_ && dataSource_->shouldOfferAddItem();
    if (mode != effectiveBarButtonMode_ || (mode == BrowseBarButtonModeSearch && offersAdd != effectiveOffersAdd_)) {
        effectiveBarButtonMode_ = mode;
        effectiveOffersAdd_ = offersAdd;
        std::weak_ptr<BrowseViewController> weak = sharedBrowseController();
        auto run = [weak](void (BrowseViewController::*member)()) {
            return [weak, member] {
                if (auto self = weak.lock()) ((*self).*member)();
            };
        };
        std::vector<ui::BarButtonItemPtr> right;
        ui::BarButtonItemPtr left;
        switch (mode) {
            case BrowseBarButtonModeSearch:
                right.push_back(ui::BarButtonItem::system(ui::SystemBarItem::Search, [f = run(&BrowseViewController::toggleSearch)](auto&) { f(); }));
                if (offersAdd)
                    right.push_back(ui::BarButtonItem::system(ui::SystemBarItem::Add, [f = run(&BrowseViewController::onAddItem)](auto&) { f(); }));
                break;
            case BrowseBarButtonModeOptions:
                right.push_back(customBarItem("Options", "Options", run(&BrowseViewController::showContextMenuForContainer)));
                if (presentedEntity_ && presentedEntity_->type() == AudioEntityTypePlayQueue)
                    left = customBarItem("Location", "Show playing item", run(&BrowseViewController::scrollToPlayingItem));
                break;
            case BrowseBarButtonModeDone:
                right.push_back(ui::BarButtonItem::system(ui::SystemBarItem::Done, [f = run(&BrowseViewController::donePlaylistEditing)](auto&) { f(); }));
                break;
            default: break;
        }
        if (inPlayerPage) {
            // Inside the player page the left side keeps the chevron that closes it.
            if (left) right.push_back(left);
            item->setLeftBarButtonItem(nullptr);
            item->setRightBarButtonItems(right);
        } else {
            item->setLeftBarButtonItem(left);
            item->setRightBarButtonItems(right);
        }
    }
    if (inPlayerPage && !item->leftBarButtonItem()) {
        std::weak_ptr<BrowseViewController> weak = sharedBrowseController();
        auto chevron = ui::BarButtonItem::withImage(TNTheme::imageNamed("chevron-small", themeTint()), [weak](auto&) {
            if (auto self = weak.lock()) self->dismissPagePlayer();
        });
        chevron->setAccessibilityLabel("Close");
        item->setLeftBarButtonItem(chevron);
    }
    auto* navigation = navigationController();
    auto bar = navigation ? navigation->navigationBar() : nullptr;
    const bool overHeader = bar && (bar->alpha() < 1 || bar->isHidden());
    if (overHeader)
        setupCustomBackButton();
    else
        removeCustomBackButton();
    if (overHeader != statusBarOverHeader_) {
        statusBarOverHeader_ = overHeader;
        setNeedsStatusBarAppearanceUpdate();
    }
}

// Light marks over the header's picture, the bar's own otherwise.
ui::StatusBarStyle BrowseViewController::preferredStatusBarStyle() const {
    return statusBarOverHeader_ && stretchyHeader() ? ui::StatusBarStyle::LightContent : ui::StatusBarStyle::Default;
}

void BrowseViewController::onAddItem() {
    auto name = dataSource_ ? dataSource_->dataSourceForAddingItems() : std::nullopt;
    auto cls = name ? DataSourceClass::named(*name) : nullptr;
    if (!cls) return;
    hideSearchUI();
    auto list = instantiateBrowseViewController();
    if (!list) return;
    list->setDataSourceClass(cls);
    if (auto* navigation = navigationController()) navigation->pushViewController(list, true);
}

void BrowseViewController::dismissPagePlayer() { dismiss(true, [] {}); }

void BrowseViewController::updateNavBarDismissButton() {
    if (tabBarController() || !isVisible_) return;
    auto button = tonaric_playerDismissButton(*this);
    if (!button) return;
    auto* navigation = navigationController();
    auto bar = navigation ? navigation->navigationBar() : nullptr;
    const double alpha = bar && (bar->alpha() < 1 || bar->isHidden()) ? 1 : 0;
    ui::Animation::animate(0.3, [button, alpha] { button->setAlpha(alpha); });
}

// ---- the screen's own back button

void BrowseViewController::setupCustomBackButton() {
    auto* navigation = navigationController();
    if (!navigation || navigation->viewControllers().empty() || navigation->viewControllers().front().get() == this) return;
    auto view = this->view();
    if (backButton_.expired()) {
        auto button = std::make_shared<ui::Button>();
        button->setFrame({view->safeAreaInsets().left, kBackButtonTop, kBackButtonSide, kBackButtonSide});
        // Over a cover of any colour: a white chevron on a dark disc, as the header's own
        // buttons are white over its gradient.
        button->setImage(TNTheme::imageNamed("chevron-left", Color::whiteColor()));
        button->setImageEdgeInsets({kBackButtonImageInset, kBackButtonImageInset, kBackButtonImageInset, kBackButtonImageInset});
        button->setBackgroundColor(Color::blackColor().withAlpha(0.35));
        button->layer().cornerRadius = kBackButtonSide / 2;
        button->setAccessibilityLabel("Back");
        std::weak_ptr<BrowseViewController> weak = sharedBrowseController();
        button->addAction(ui::kControlEventTouchUpInside, [weak](ui::Control&, unsigned) {
            if (auto self = weak.lock()) self->popVC();
        });
        view->addSubview(button);
        backButton_ = button;
    }
    adjustCustomBackButtonPosition();
}

void BrowseViewController::removeCustomBackButton() {
    if (auto button = backButton_.lock()) button->removeFromSuperview();
    backButton_.reset();
}

// Kept centred on the navigation bar while the table scrolls under it.
void BrowseViewController::adjustCustomBackButtonPosition() {
    auto button = backButton_.lock();
    auto table = tableView();
    auto* navigation = navigationController();
    auto bar = navigation ? navigation->navigationBar() : nullptr;
    if (!button || !table || !bar) return;
    view()->bringSubviewToFront(button.get());
    auto frame = button->frame();
    const double y = bar->frame().y() + table->contentOffset().y + (bar->frame().height() - frame.height()) / 2;
    if (frame.y() == y) return;
    button->setFrame({frame.x(), y, frame.width(), frame.height()});
}

void BrowseViewController::popVC() {
    if (auto* navigation = navigationController()) navigation->popViewController(true);
}

// ---- scrolling

void BrowseViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    auto table = tableView();
    if (table && !table->isEditing())
        if (auto header = stretchyHeaderView(*table)) {
            header->adaptToScrollViewOffset(scrollView);
            // The text and the commands fade as the header goes under the bar, so that none of
            // it shows through the bar's translucent backdrop.
            const double alpha = std::clamp((header->visibleFraction() - 0.1) / 0.3, 0.0, 1.0);
            if (auto label = headerLabel()) label->setAlpha(alpha);
            if (auto tn = stretchyHeader()) tn->commandStripView()->setAlpha(alpha);
        }
    if (dataSource_) dataSource_->scrollViewDidScroll(scrollView);
    updateNavBarButtonUI();
    updateNavBarDismissButton();
}

void BrowseViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
    if (!searchBar_) return;
    searchBar_->resignFirstResponder();
    enableControlsInView(*searchBar_);
}

}  // namespace tonaric
