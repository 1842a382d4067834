/*
 * Runs the library menu: a table whose rows come from a fixed item list, narrowed by the user's
 * tweaks and by what the server can do. configuredItems works out the item numbers and
 * visibleItems_ holds them; the row count, the cells and the taps all read that one vector, so a
 * change to it must be followed by a reload. Rows and buttons leave through performSegue, and
 * prepareForSegue fills the destination. Theme changes and a switch of server both end in
 * applyTheme, which renews the title and, while the menu is on screen, the server button.
 */
#include "ViewControllers/Main/MusicLibraryViewController.h"

#include <array>

#include "Application/AppInformation.h"
#include "Application/AppUseTracker.h"
#include "Application/ApplicationState.h"
#include "Application/ServerVariantIcon.h"
#include "Application/UITweaks.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Themes/AppImages.h"
#include "Themes/ThemeChange.h"
#include "Themes/ThemedLabel.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/Main/FloatingBarInsets.h"
#include "ViewControllers/Main/HomeMenuCell.h"
#include "ViewControllers/Main/LibraryRootContent.h"
#include "ViewControllers/Main/MediaFilterHeaderView.h"
#include "ViewControllers/Main/TabBarControllerNavigation.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// An item's position here is its number, and configuredItems names items by it: 3 is Folders, 12
// is Radio Stations. Add new items at the end, since one put in the middle would shift every
// number after it. The third string is the segue, which must have the same spelling in
// listContents.
constexpr std::array<MusicLibraryViewController::Item, MusicLibraryViewController::kItemCount> kItems{{
    {"Songs", "song-icon", "browseLibraryTracksSegue"},
    {"Albums", "album-icon-group", "browseLibraryAlbumsSegue"},
    {"Artists", "artist-icon", "browseLibraryArtistsSegue"},
    {"Folders", "folder", "browseLibraryFoldersSegue"},
    {"Playlists", "playlist-menu-symbol", "browseLibraryPlaylistsSegue"},
    {"Favourites", "star-large", "browseFavouritesSegue"},
    {"Genres", "GenreTag", "showGenresList"},
    {"Podcasts", "podcast", "browsePodcastsSegue"},
    {"Audio Books", "audiobook", "browseAudiobooksSegue"},
    {"Bookmarks", "bookmark", "browseLibraryBookmarksSegue"},
    {"Recently Added", "newest-large", "browseRecentlyAddedSegue"},
    {"Decades", "decades", "browseDecadesSegue"},
    {"Radio Stations", "radio", "browseRadiosSegue"},
}};
constexpr double kLibraryFooterHeight = 40;

// Version 1.2 with build 34 ends in "1.2 (34)". A missing version or build leaves its place empty,
// and the brackets stay.
std::string versionLine() {
    return AppDisplayName().value_or("Tonaric") + " " + AppShortVersionString().value_or("") + " (" +
           AppBuildVersion().value_or("") + ")";
}
}  // namespace

// A number of kItemCount or more throws std::out_of_range, so callers check first.
const MusicLibraryViewController::Item& MusicLibraryViewController::item(std::uint64_t number) { return kItems.at(number); }

MusicLibraryViewController::MusicLibraryViewController(std::weak_ptr<ApplicationState> state,
                                                       std::shared_ptr<TNThemeManager> themeManager)
    : state_(std::move(state)), themeManager_(std::move(themeManager)) {}

// Gives the numbers of the items to show, in screen order. That order is the order of the add
// calls, not that of kItems: Radio Stations (12) comes straight after Favourites (5), and Decades
// (11) after Genres (6).
std::vector<std::uint64_t> MusicLibraryViewController::configuredItems() const {
    auto state = state_.lock();
    // Once the application state is gone the shared tweaks stand in, so there are always settings
    // to ask.
    auto tweaks = state ? state->tweaks() : UITweaks::sharedTweaks();
    auto client = state ? state->mediaHarvester() : nullptr;
    auto capabilities = client ? client->serverCapabilities() : nullptr;
    // Answers false when there is no client or it has no capabilities to offer, so Folders,
    // Genres, Podcasts and Bookmarks stay hidden until a server vouches for them. The other rows
    // depend on the tweaks alone.
    auto can = [&capabilities](bool (ServerCapabilityProtocol::*api)() const) { return capabilities && ((*capabilities).*api)(); };
    std::vector<std::uint64_t> items;
    auto add = [&items](std::uint64_t item, bool shown) {
        if (shown) items.push_back(item);
    };
    add(0, tweaks->showSongs());
    add(1, tweaks->showAlbums());
    add(2, tweaks->showArtists());
    add(3, tweaks->showFolders() && can(&ServerCapabilityProtocol::foldersAPI));
    add(4, tweaks->showPlaylists());
    add(5, tweaks->showFavourites());
    add(12, tweaks->showRadioStations());
    add(6, tweaks->showGenres() && can(&ServerCapabilityProtocol::genresAPI));
    add(11, tweaks->showDecades());
    add(7, tweaks->showPodcasts() && can(&ServerCapabilityProtocol::podcastsAPI));
    add(8, tweaks->showAudioBooks());
    add(9, tweaks->showBookmarks() && can(&ServerCapabilityProtocol::bookmarksAPI));
    add(10, tweaks->showNewestAlbums());
    // A menu with nothing in it would strand the user: everything comes back.
    if (items.empty())
        for (std::uint64_t i = 0; i < kItemCount; ++i) items.push_back(i);
    // After the fallback the items stand in kItems order, and neither tweaks nor capabilities are
    // consulted: the user gets the full menu.
    return items;
}

void MusicLibraryViewController::loadView() {
    auto table = std::make_shared<ui::TableView>(ui::TableViewStyle::Plain);
    table->setAccessibilityIdentifier("musicLibraryTable");
    table_ = table;
    setView(table);
}

void MusicLibraryViewController::viewDidLoad() {
    auto table = tableView();
    table->setSeparatorInset({0, 0, 0, 0});
    // The callbacks below are kept by views and buttons that this controller holds, so they
    // capture it weakly. A strong pointer would close a cycle and the controller would never be
    // freed.
    std::weak_ptr<MusicLibraryViewController> weak = std::static_pointer_cast<MusicLibraryViewController>(sharedController());
    // The header is made from a cell prototype of the storyboard. If none comes back, or one of
    // another type, the menu simply has no filter header.
    if (auto header = std::dynamic_pointer_cast<MediaFilterHeaderView>(table->dequeueReusableCell(MediaFilterHeaderView::kReuseIdentifier))) {
        header->setMediaFilterCallback([weak] {
            if (auto self = weak.lock()) self->onMediaFilterTapped();
        });
        header->setAccessibilityLabel("Select Media Filter");
        header->setFrame({0, 0, table->bounds().width(), MediaFilterHeaderView::kHeight});
        table->setTableHeaderView(header);
        header_ = header;
    }
    // Filled before the table gets its data source below, so the first row count already matches
    // the items. viewWillAppear later compares against this value.
    visibleItems_ = configuredItems();
    auto footer = std::make_shared<ui::Label>();
    footer->setFrame({0, 0, table->bounds().width(), kLibraryFooterHeight});
    footer->setTextAlignment(ui::TextAlignment::Center);
    footer->setFont(platform::graphics::Font::systemFont(12));
    footer->setBackgroundColor(platform::graphics::Color::clearColor());
    footer->setTextColor(platform::graphics::Color::lightGrayColor());
    footer->setText(versionLine());
    footer->setAccessibilityIdentifier("versionFooter");
    table->setTableFooterView(footer);
    if (auto state = state_.lock()) {
        // On a switch of server the screens stacked above the menu are dropped without animation,
        // as their lists were opened for the former one. applyTheme then runs with the theme
        // unchanged, because it also writes the server's name into the title.
        observations_ += state->observe("selectedMediaProvider", platform::ObserveOptions::New, [weak](const platform::ObservedChange&) {
            auto self = weak.lock();
            if (!self) return;
            if (auto* navigation = self->navigationController()) navigation->popToViewController(self.get(), false);
            self->applyTheme(TNTheme::activeTheme(), kThemeChangeTheme);
        });
    }
    auto self = weak.lock();
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    // Search is not a menu item, so its segue is registered separately, but its content comes from
    // the same listContents table.
    auto search = ui::BarButtonItem::system(ui::SystemBarItem::Search, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->performSegue(kSearchSegue, self.get());
    });
    search->setAccessibilityLabel("Search");
    navigationItem()->setRightBarButtonItem(search);
    onThemeChange<MusicLibraryViewController>(
        *this, [](MusicLibraryViewController& c, const TNThemePtr& theme, TNThemeChangeType type) { c.applyTheme(theme, type); },
        themeManager_);
}

void MusicLibraryViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    if (auto table = tableView()) insetForFloatingBars(*table);
}

void MusicLibraryViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Tweaks and server capabilities may have changed while another screen was in front, so the
    // items are worked out again on each appearance. The table is reloaded only if they differ.
    auto items = configuredItems();
    if (items != visibleItems_) {
        // The new items must be in place before the reload, since the data source methods read
        // visibleItems_.
        visibleItems_ = std::move(items);
        tableView()->reloadData();
    }
    // A list screen may have hidden the bar: it fades back in.
    if (auto* navigation = navigationController()) {
        auto bar = navigation->navigationBar();
        if (navigation->isNavigationBarHidden() || bar->alpha() < 1) {
            // The bar is made transparent before it is unhidden; the other way round it would
            // stand there at full strength before the fade. A bar left half faded, say at 0.4,
            // also starts again from 0 and reaches 1 in 0.2 seconds.
            bar->setAlpha(0);
            navigation->setNavigationBarHidden(false);
            ui::Animation::animate(0.2, [bar] { bar->setAlpha(1); });
        }
    }
    updateBottomInset();
    updateServerButton();
}

void MusicLibraryViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Taken from the active theme on each appearance, so a theme changed in the meantime is picked
    // up.
    if (auto theme = TNTheme::activeTheme()) tableView()->setScrollIndicatorColor(theme->tintColor());
}

void MusicLibraryViewController::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) {
    ViewController::viewWillTransitionToSize(size, coordinator);
    std::weak_ptr<MusicLibraryViewController> weak = std::static_pointer_cast<MusicLibraryViewController>(sharedController());
    // Nothing moves along with the transition, so the first callback is empty. The inset is worked
    // out in the second, once the transition is over and the bars have their new places.
    coordinator.animateAlongside({}, [weak](ui::TransitionCoordinator&) {
        if (auto self = weak.lock()) self->updateBottomInset();
    });
}

void MusicLibraryViewController::updateBottomInset() {
    if (auto table = tableView()) tabbar::updateBottomInsetOfScrollView(tabBarController(), *table);
}

// Builds a new left bar button each time, with the picture for the current server scaled to fit 28
// by 28. It runs on each appearance and from applyTheme, so the picture follows both the server
// and the theme.
void MusicLibraryViewController::updateServerButton() {
    auto state = state_.lock();
    auto variant = state ? tn_serverVariantImageForCurrentMediaProvider(*state) : nullptr;
    auto icon = imageScaledToFitToSize(variant, {28, 28});
    // A picture without colours of its own (the generic icon) takes the title colour, so it
    // shows on a dark bar too. The scaled copy is a plain image: the original says which it is.
    auto theme = TNTheme::activeTheme();
    // icon is tested first because variant is null when there is no application state; it is read
    // only once scaling has given a picture.
    if (icon && theme && variant->renderingMode() == platform::graphics::ImageRenderingMode::AlwaysTemplate)
        icon = tintedImageWithColor(icon, theme->titleColor());
    std::weak_ptr<MusicLibraryViewController> weak = std::static_pointer_cast<MusicLibraryViewController>(sharedController());
    // AlwaysOriginal keeps the bar from painting its tint over the picture's own colours or over
    // the title colour just applied. Without a picture the button is still made and still opens
    // the server list.
    auto button = ui::BarButtonItem::withImage(
        icon ? icon->withRenderingMode(platform::graphics::ImageRenderingMode::AlwaysOriginal) : nullptr, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock()) self->onPresentServerList();
        });
    button->setAccessibilityLabel("Select Server");
    navigationItem()->setLeftBarButtonItem(button);
}

// Serves two callers: the theme listener, and the observer in viewDidLoad when the server changes.
// The title part therefore runs even if theme is null, while the table is styled only with a theme
// at hand.
void MusicLibraryViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType) {
    auto table = tableView();
    if (theme && table) theme->applyThemeToTableView(*table, *this, changeType);
    // Off screen the button is left as it is, since viewWillAppear renews it anyway. isViewLoaded
    // is asked first so that view() is not touched before there is a view.
    if (isViewLoaded() && view()->window()) updateServerButton();
    auto state = state_.lock();
    auto server = state ? state->selectedMediaProvider() : nullptr;
    std::optional<std::string> detail;
    // A server without a name is shown by its address. With no server selected detail stays unset,
    // and the title is "Music" with nothing to go under it.
    if (server) detail = server->name().empty() ? server->address() : server->name();
    // One title view, its text replaced: the bar shows exactly one title.
    auto title = std::dynamic_pointer_cast<ui::Label>(navigationItem()->titleView());
    if (!title) {
        title = std::make_shared<ui::Label>();
        title->setNumberOfLines(2);
        title->setTextAlignment(ui::TextAlignment::Center);
        title->setAccessibilityIdentifier("musicTitle");
    }
    themed::setTitleDetailString(*title, std::string("Music"), detail);
    // Sized afresh for the new text and fonts: within its old width a larger title would
    // break inside "Music" and cut the server's name.
    title->setFrame({title->frame().origin, title->sizeThatFits({0, 0})});
    navigationItem()->setTitleView(title);
}

void MusicLibraryViewController::onMediaFilterTapped() { performSegue(kMediaFilterSegue, this); }
void MusicLibraryViewController::onPresentServerList() { performSegue(kServerSelectorSegue, this); }

int MusicLibraryViewController::numberOfRows(ui::TableView&, int) { return static_cast<int>(visibleItems_.size()); }

// The row is a place in visibleItems_, not an item number. If only Folders is hidden the vector
// starts 0, 1, 2, 4, so row 3 shows item 4, Playlists. A row past the end, or a cell that is not a
// HomeMenuCell, is returned without being configured.
ui::TableViewCellPtr MusicLibraryViewController::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCell(kCellIdentifier);
    auto menu = std::dynamic_pointer_cast<HomeMenuCell>(cell);
    if (menu && static_cast<std::size_t>(ip.row) < visibleItems_.size()) {
        const auto& row = item(visibleItems_[static_cast<std::size_t>(ip.row)]);
        menu->configureWithText(row.title, row.image);
        menu->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
    return cell;
}

void MusicLibraryViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    // kItemCount stands for "no item": a row past the end gets it, and the check below then keeps
    // item() from throwing.
    const auto number = static_cast<std::size_t>(ip.row) < visibleItems_.size() ? visibleItems_[static_cast<std::size_t>(ip.row)]
                                                                                 : kItemCount;
    if (number < kItemCount) performSegue(item(number).segue, this);
    // Done whether or not a segue was performed, so the row is not still highlighted when the user
    // comes back.
    table.deselectRow(ip, true);
}

}  // namespace tonaric
