/*
 * Runs a list screen: it picks a data source when the view loads, derives the header, cell id and
 * bar button from it, and keeps the table in step with the theme, the player, the tweaks and the
 * media filter. Configuration calls come before loading, because viewDidLoad reads the item,
 * class, filter and search settings once to make the choice. After that, changes arrive through
 * observers and the data source's callbacks, which refresh the header, rows or buttons. Observers
 * and animation callbacks hold the screen weakly. The layout code manages insets and offsets by
 * hand, so the order of measuring and setting matters there.
 */
#include "ViewControllers/BrowseViewController.h"

#include <algorithm>
#include <cmath>

#include "Application/ApplicationState.h"
#include "Application/CacheConsistencyChecker.h"
#include "Application/UITweaks.h"
#include "Logging/Log.h"
#include "Themes/ThemeChange.h"
#include "Themes/Views/StretchyHeaderView.h"
#include "ViewControllers/ContentFilter/BrowseContentFilterViewController.h"
#include "ViewControllers/Cells/BrowseCellPrototypes.h"
#include "ViewControllers/Radio/RadioStationCell.h"
#include "platform/ui/NavigationController.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr const char* kTrackInfoDataSource = "CurrentTrackInfoDataSource";
constexpr const char* kItemInfoDataSource = "AudioEntityInformationDataSource";
// The room left below a revealed footer message's text, above the mini player.
constexpr double kRevealedMessageGap = 16;

// The class of that name; until a list registers it, a class of that name that offers no form,
// so that the screen stays without a data source rather than choosing one by its item.
DataSourceClass::Ptr classNamed(const std::string& name) {
    if (auto cls = DataSourceClass::named(name)) return cls;
    return std::make_shared<DataSourceClass>(name, std::map<DataSourceForm, DataSourceClass::Factory>{});
}
}  // namespace

BrowseViewController::BrowseViewController(std::weak_ptr<ApplicationState> state, std::shared_ptr<TNThemeManager> themeManager)
    : state_(std::move(state)), themeManager_(std::move(themeManager)) {}

BrowseViewController::~BrowseViewController() {
    if (dataSource_) dataSource_->reinitFetch();
}

// ---- configuration

void BrowseViewController::setPresentedEntity(const AudioEntity::Ptr& entity) {
    // A null item is stored but leaves the title and the search setting as they were.
    presentedEntity_ = entity;
    if (!entity) return;
    switch (entity->type()) {
        case AudioEntityTypeArtist:
        case AudioEntityTypeAlbum:
        case AudioEntityTypeTrack:
        case AudioEntityTypeFolder:
        case AudioEntityTypeDownloadQueue:
        case AudioEntityTypeSymlink:
        case AudioEntityTypePlayQueue:
        case AudioEntityTypeBookmark:
            disableSearch_ = true;
            break;
        case AudioEntityTypePlaylist: {
            auto state = applicationState();
            // The playlists container and a single playlist share a type, so identity decides: the
            // container stays searchable, a playlist does not. Without application state neither
            // is searchable.
            disableSearch_ = !(state && entity == state->mediaPlaylistContainer());
            break;
        }
        // Other types keep whatever search setting the caller made earlier.
        default:
            break;
    }
    navigationItem()->setTitle(entity->nameValue());
}

void BrowseViewController::configureForShowingTrackInfo(const AudioEntity::Ptr& entity) {
    setPresentedEntity(entity);
    dataSourceClass_ = classNamed(kTrackInfoDataSource);
    // Set after setPresentedEntity, which would switch search back on for the playlists container.
    disableSearch_ = true;
}

void BrowseViewController::showInfoForItem(const AudioEntity::Ptr& item) {
    // Null when the scene makes some other kind of controller; nothing is pushed then.
    auto info = instantiateBrowseViewController();
    if (!info) return;
    info->setPresentedEntity(item);
    info->setDataSourceClass(classNamed(kItemInfoDataSource));
    info->setDisableSearch(true);
    // The search bar lies over the navigation bar, so it is put away before the next screen uses
    // that bar. viewDidAppear brings it back if the search is still on.
    hideSearchUI();
    pushBrowseViewController(info);
}

// Upright the header is a square of the full width, so 390 by 844 gives 390 by 390. Otherwise it
// is half the height, at most 240: 844 by 390 gives a height of 195, and 1194 by 834 is held to
// 240. Equal sides count as sideways.
platform::graphics::Size BrowseViewController::tableHeaderSizeForViewControllerSize(platform::graphics::Size size) {
    if (size.width < size.height) return {size.width, size.width};
    return {size.width, std::min(size.height * 0.5, 240.0)};
}

std::shared_ptr<BrowseViewController> BrowseViewController::instantiateBrowseViewController() const {
    auto board = storyboard();
    // A screen made without a storyboard falls back to the main one.
    if (!board) board = ui::Storyboard::named("Main");
    return std::dynamic_pointer_cast<BrowseViewController>(board->instantiate(kSceneIdentifier));
}

void BrowseViewController::pushBrowseViewController(const std::shared_ptr<BrowseViewController>& controller) {
    if (auto* navigation = navigationController()) navigation->pushViewController(controller, true);
}

// ---- the data source

BrowseContainers BrowseViewController::containers() const {
    BrowseContainers c;
    auto state = applicationState();
    // The containers are left null without application state, and the rule table's identity test
    // does not match a null container, so the item is then chosen by its type.
    if (!state) return c;
    c.playlists = state->mediaPlaylistContainer();
    c.playQueue = state->mediaPlayQueue();
    c.tracksRoot = state->tracksRoot();
    c.albumsRoot = state->albumsRoot();
    c.mediaRoot = state->mediaRoot();
    c.genresRoot = state->genresRoot();
    c.podcastsRoot = state->podcastsRoot();
    c.mediaRootFolder = state->mediaRootFolder();
    return c;
}

// The list's own filter comes first, then the app-wide state, then a default filter when either
// the service or its state is missing.
MediaFilterState BrowseViewController::currentMediaFilterState() const {
    if (overrideMediaFilter_) return *overrideMediaFilter_;
    auto state = applicationState();
    auto filter = state ? state->mediaFilter() : nullptr;
    auto current = filter ? filter->mediaFilterState() : nullptr;
    return current ? *current : MediaFilterState();
}

void BrowseViewController::configureDataSourceForPresentedEntity() {
    auto table = tableView();
    auto state = applicationState();
    BrowseDataSourceChoiceInput input;
    input.presentedEntity = presentedEntity_;
    input.dataSourceClass = dataSourceClass_;
    input.initialSearchResult = initialSearchResult_;
    input.containers = containers();
    input.filter = currentMediaFilterState();
    input.tableView = table;
    input.delegate = std::static_pointer_cast<BrowseViewControllerDataSourceProtocol>(sharedBrowseController());
    if (state) {
        input.artistInfoController = state->artistInfoController();
        input.albumInfoController = state->albumInfoController();
    }
    input.useDefaultArtistDataSourceSubType = useDefaultArtistDataSourceSubType_;
    // Kept whole, so the rule and class name remain known even when no data source was made.
    choice_ = chooseBrowseDataSource(input);
    dataSource_ = choice_.dataSource;
    if (!dataSource_) return;

    if (!disableSearch_ && dataSource_->supportsSearch()) browseBarButtonMode_ = BrowseBarButtonModeSearch;
    if (!disableSearch_) {
        auto* navigation = navigationController();
        // Counts the controllers on the stack: a list at the bottom opens plainly even if its data
        // source would like to start in search. An initial search filter overrides this.
        const bool deepInStack = navigation && navigation->viewControllers().size() >= 2;
        if (initialSearchFilter_ || (dataSource_->shouldStartInSearchMode() && deepInStack)) {
            // Search mode comes first, then the string, which may be unset when only the data
            // source asked for search. This path returns without the plain fetch and without
            // setting the footer below.
            enterSearchMode();
            dataSource_->setSearchString(initialSearchFilter_);
            return;
        }
    }
    dataSource_->performFetch();
    // A footer already on the table, for instance one put there during the fetch, is left in
    // place.
    if (table && !table->tableFooterView()) table->setTableFooterView(dataSource_->tableFooterView());
}

// Needs a data source. The type comes from the data source rather than from the presented item,
// since a screen given a class may have no item.
void BrowseViewController::setupForPresentedEntityType() {
    // The data source's wish is the starting value; the search results and default cases keep it,
    // the others overrule it.
    showHeader_ = dataSource_->shouldShowHeader();
    headerShowsNowPlaying_ = false;
    auto state = applicationState();
    switch (dataSource_->presentedEntityType()) {
        case AudioEntityTypeArtist:
        case AudioEntityTypePodcast:
            trackCellReuseId_ = kBrowseCellTrackWithCoverId;
            showHeader_ = true;
            break;
        case AudioEntityTypeAlbum:
        case AudioEntityTypeFolder:
            trackCellReuseId_ = kBrowseCellTrackId;
            showHeader_ = true;
            break;
        case AudioEntityTypePlaylist: {
            // The container lists playlists, so it gets cover cells and no header; a single
            // playlist gets playlist cells and a header.
            const bool container = state && presentedEntity_ && presentedEntity_ == state->mediaPlaylistContainer();
            trackCellReuseId_ = container ? kBrowseCellTrackWithCoverId : kPlaylistCellId;
            showHeader_ = !container;
            break;
        }
        case AudioEntityTypePlayQueue: {
            trackCellReuseId_ = kPlaylistCellId;
            showHeader_ = true;
            headerShowsNowPlaying_ = true;
            // Replaces a search button chosen while the data source was configured, which is why
            // this method has to run after that step.
            browseBarButtonMode_ = BrowseBarButtonModeOptions;
            // The observation is stored in this screen, so a strong pointer in its callback would
            // keep the screen alive for good.
            std::weak_ptr<BrowseViewController> weak = sharedBrowseController();
            if (auto tweaks = state ? state->tweaks() : nullptr)
                observations_ += tweaks->observe("disableQueueHeaderImage", [weak](const platform::ObservedChange&) {
                    if (auto self = weak.lock())
                        if (auto table = self->tableView()) table->setTableHeaderView(nullptr);
                });
            break;
        }
        case AudioEntityTypeLibrarySearchResults:
            trackCellReuseId_ = "SearchResultCell";
            break;
        default:
            // These two roots are recognised by identity, as the switch on type does not single
            // them out.
            if (state && presentedEntity_ && presentedEntity_ == state->genresRoot())
                trackCellReuseId_ = kBrowseCellId;
            else if (state && presentedEntity_ && presentedEntity_ == state->bookmarksRoot())
                trackCellReuseId_ = kPlaylistCellId;
            else
                trackCellReuseId_ = kBrowseCellTrackWithCoverId;
            break;
    }
}

// ---- view life cycle

void BrowseViewController::loadView() {
    // The table is the screen's root view, so its bounds are the screen's size in the layout code.
    auto table = std::make_shared<ui::TableView>(ui::TableViewStyle::Plain);
    table->setAccessibilityIdentifier("browseTable");
    tableView_ = table;
    setView(table);
}

void BrowseViewController::viewDidLoad() {
    auto table = tableView();
    auto self = sharedBrowseController();
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    // Reset before the data source is configured, because that step may already ask for the search
    // button.
    showingBarButtonMode_ = browseBarButtonMode_ = BrowseBarButtonModeNothing;

    auto state = applicationState();
    if (state && presentedEntity_) {
        // The item's parents are resolved before the choice below, so the data source is made with
        // an item whose links have been looked up.
        if (auto repository = state->audioEntityRepository()) repository->resolveParentObjectsForAudioEntity(presentedEntity_);
        // The cache check is made only in effective offline mode.
        if (state->effectiveOfflineMode())
            if (auto checker = state->newCacheConsistencyChecker()) checker->checkCacheConsistencyForAudioEntity(presentedEntity_);
    }
    configureDataSourceForPresentedEntity();
    if (dataSource_) {
        if (auto title = dataSource_->navigationTitle()) navigationItem()->setTitle(*title);
        setupForPresentedEntityType();
        // Options is a last resort: it needs a header that accepts touches and a button place that
        // neither search nor the play queue has taken.
        if (browseBarButtonMode_ == BrowseBarButtonModeNothing && showHeader_ &&
            dataSource_->shouldAllowHeaderUserInteractions())
            browseBarButtonMode_ = BrowseBarButtonModeOptions;
    } else {
        // The table still needs a valid cell id when there is no data source.
        trackCellReuseId_ = kBrowseCellTrackWithCoverId;
    }
    observeApplication();
    // Registering runs the callback at once, so it comes after the table, data source and cell id
    // are in place.
    onThemeChange<BrowseViewController>(
        *this, [](BrowseViewController& screen, const TNThemePtr& theme, TNThemeChangeType type) { screen.applyTheme(theme, type); },
        themeManager_);
    table->reloadData();
}

void BrowseViewController::observeApplication() {
    auto state = applicationState();
    if (!state) return;
    std::weak_ptr<BrowseViewController> weak = sharedBrowseController();
    observations_ += state->observe("audioPlayer.playlist.current", [weak](const platform::ObservedChange&) {
        auto self = weak.lock();
        if (!self) return;
        self->updateNowPlayingIndicators();
        // Only a play queue screen follows the playing item with its header image; other lists
        // just move their indicators.
        if (self->headerShowsNowPlaying_) self->updateHeaderCoverArtToPlayingItem();
    });
    if (auto tweaks = state->tweaks())
        observations_ += tweaks->observe("listThumbnailMode", [weak](const platform::ObservedChange&) {
            if (auto self = weak.lock())
                if (auto table = self->tableView()) table->reloadData();
        });
    if (auto filter = state->mediaFilter()) {
        // Held weakly as well: a strong pointer in a callback that the filter keeps would stop the
        // filter from ever being freed.
        std::weak_ptr<MediaFilterService> weakFilter = filter;
        observations_ += filter->observe("mediaFilterState", [weak, weakFilter](const platform::ObservedChange&) {
            auto self = weak.lock();
            auto filter = weakFilter.lock();
            if (!self || !filter) return;
            // A missing state is ignored, so the list keeps the filter it has.
            if (auto current = filter->mediaFilterState()) self->configureForUpdatedMediaFilter(*current);
        });
    }
}

// A list opened with a filter of its own (a decade, a genre, cached only) takes only the media
// folder from the app-wide filter: taking the whole new state would widen it to the library.
void BrowseViewController::configureForUpdatedMediaFilter(const MediaFilterState& appWide) {
    if (!dataSource_) return;
    if (!overrideMediaFilter_) {
        dataSource_->updateMediaFilter(appWide);
        return;
    }
    // The change is written into the list's own filter, so later reads through
    // currentMediaFilterState see it too. A genre list on folder 2 becomes the same genre on
    // folder 5 when the app-wide folder turns to 5.
    overrideMediaFilter_->setMediaFolderId(appWide.mediaFolderId());
    dataSource_->updateMediaFilter(*overrideMediaFilter_);
}

std::uint64_t BrowseViewController::tweakValue(const char* name) const {
    auto state = applicationState();
    // Falls back to the shared tweaks when the application state is gone.
    auto tweaks = state ? state->tweaks() : UITweaks::sharedTweaks();
    const std::string tweak = name;
    if (tweak == "listThumbnailMode") return tweaks->listThumbnailMode();
    if (tweak == "trackTapAction") return tweaks->trackTapAction();
    if (tweak == "disableQueueHeaderImage") return tweaks->disableQueueHeaderImage() ? 1 : 0;
    // Negative limits become 0 before the cast; -1 would otherwise turn into the largest 64-bit
    // value.
    if (tweak == "playlistTrackLimit") return static_cast<std::uint64_t>(std::max<std::int64_t>(0, tweaks->playlistTrackLimit()));
    // An unknown name yields 0, which a caller cannot tell from a tweak that is off; the log entry
    // is the only sign.
    TN_LOG("browse", kLogError, "unknown tweak %s", name);
    return 0;
}

// The rows start below the bars that float over the table (the first row must be reachable);
// a table scrolled to its top stays at its top. A list laid out while its tab waits behind
// another (anything asking for its visible rows lays it out) has no window, hence no bars to
// clear: its insets are kept for when it shows again rather than dropped to nothing.
void BrowseViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    auto table = tableView();
    if (!table || !table->window()) return;
    const ui::EdgeInsets safe = table->safeAreaInsets();
    ui::EdgeInsets inset = table->contentInset();
    // A header under the bar starts at the top of the screen, the bar fading in over it.
    auto header = stretchyHeaderView(*table);
    const bool underBar = header && header->headerPosition() == StretchyHeaderView::kHeaderPositionUnderBar;
    const double top = underBar ? 0 : safe.top;
    double bottom = safe.bottom;
    if (underBar) {
        // A short list still scrolls until its header has gone under the bar.
        auto* navigation = navigationController();
        auto bar = navigation ? navigation->navigationBar() : nullptr;
        const double barBottom = bar ? bar->frame().maxY() : safe.top;
        const double reach = header->bounds().height() - barBottom;
        // Solves for the inset that lets the list scroll by exactly the reach. With a header of
        // 390, a bar ending at 88, a table of 844 and content of 500, the reach is 302 and the
        // inset 646, and 500 + 646 - 844 is 302 again. Long content makes the sum small or
        // negative, and the safe area's bottom wins.
        bottom = std::max(bottom, std::ceil(reach + table->bounds().height() - table->contentSize().height));
    }
    // Layout runs often, so the table is touched only when an inset really changes.
    if (inset.top != top || inset.bottom != bottom) {
        // Must be read before the new inset is set, because the minimum offset depends on the
        // inset. A list at 0 whose top inset grows from 0 to 88 then moves to -88 instead of
        // hiding its first row.
        const bool atTop = table->contentOffset().y <= table->minimumContentOffset().y;
        inset.top = top;
        inset.bottom = bottom;
        table->setContentInset(inset);
        if (atTop) table->setContentOffset({table->contentOffset().x, -top});
    }
    // Comes after the insets, which determine how far the list may scroll.
    revealFooterMessage(*table);
}

// A list that has only a message to show (no rows) shows it whole: under a tall header it would
// start under the mini player and the tab bar, so the list scrolls down just enough for its last
// line to clear them. Done once per message and size of the list (a turn lays it out anew), so a
// list the user scrolled afterwards stays where it is.
void BrowseViewController::revealFooterMessage(ui::TableView& table) {
    auto footer = table.tableFooterView();
    const auto size = table.bounds().size;
    if (!footer || (footer == revealedFooter_.lock() && size == revealedFooterListSize_)) return;
    // Leaves before the message is recorded, so a list that loses its rows later still gets its
    // message revealed.
    for (int section = 0; section < table.numberOfSections(); ++section)
        if (table.numberOfRows(section) > 0) return;
    revealedFooter_ = footer;
    revealedFooterListSize_ = size;
    // The message's own margin below its text may stay covered (wide when sideways): scrolling
    // that far would only push more of the header under the bar.
    double textBottom = 0;
    for (const auto& sub : footer->subviews()) textBottom = std::max(textBottom, sub->frame().maxY());
    // With the footer at 390, its text ending at 120 and a footer height of 150, the bottom to
    // show is 390 + 136 = 526. If the list is 600 high with 130 covered below, 470 is visible and
    // the list scrolls to 56, or less if its end comes sooner.
    const double messageBottom = footer->frame().minY() + std::min(textBottom + kRevealedMessageGap, footer->bounds().height());
    const double shownBottom = size.height - table.safeAreaInsets().bottom;
    const double wanted = std::min(messageBottom - shownBottom, table.maximumContentOffset().y);
    // Only ever scrolls further down; a list already past that point is not pulled back.
    if (wanted > table.contentOffset().y) table.setContentOffset({table.contentOffset().x, wanted});
}

void BrowseViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    listThumnailMode_ = tweakValue("listThumbnailMode");
    prepareHeader();
    checkShouldReloadDataForCurrentConnectivity();
    checkShouldRefreshDataFromServer();
    updateHeaderText();
    updateNavBarButtonUI();
    updateNowPlayingIndicators();
}

void BrowseViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    isVisible_ = true;
    showSearchUiIfSearching();
    auto* navigation = navigationController();
    // Remembered because the screen may have no navigation controller left by the time
    // viewDidDisappear needs the bar.
    navBar_ = navigation ? navigation->navigationBar() : nullptr;
    // The bar is shared by the screens on the stack, so each appearance sets detection for this
    // list's data source, and leaving switches it off again.
    if (auto bar = navBar_.lock())
        enableTitleTapDetection(*bar, dataSource_ && dataSource_->shouldEnableDataSourceFilter(),
                                std::static_pointer_cast<NavigationBarTitleTapDetectorProtocol>(sharedBrowseController()));
    auto theme = TNTheme::activeTheme();
    if (auto table = tableView(); table && theme) {
        table->setScrollIndicatorColor(theme->tintColor());
        table->setSectionIndexColor(theme->tintColor());
    }
    updateNavBarDismissButton();
}

void BrowseViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // Noted now for viewDidDisappear: a screen being removed ends its search, while one merely
    // covered by another keeps it for its return.
    exitSearchModeOnDisappear_ = isMovingFromParent();
    // Playlist editing is finished before the screen goes away, even if it is only covered.
    if (playlistEditMode_) donePlaylistEditing();
    auto* navigation = navigationController();
    if (auto bar = navigation ? navigation->navigationBar() : nullptr) enableTitleTapDetection(*bar, false, nullptr);
}

void BrowseViewController::viewDidDisappear(bool animated) {
    isVisible_ = false;
    // Having no navigation controller also counts as being removed.
    if (exitSearchModeOnDisappear_ || !navigationController()) exitSearchMode();
    // Uses the remembered bar, covering the case where viewWillDisappear found no navigation
    // controller.
    if (auto bar = navBar_.lock()) enableTitleTapDetection(*bar, false, nullptr);
    ViewController::viewDidDisappear(animated);
    auto table = tableView();
    auto header = table ? stretchyHeaderView(*table) : nullptr;
    // A list still showing part of its header goes back to offset 0; one scrolled beyond the
    // header keeps its place.
    if (header && header->visibleFraction() > 0) table->setContentOffset({0, 0});
}

void BrowseViewController::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) {
    ViewController::viewWillTransitionToSize(size, coordinator);
    // Before the view loads, or with nothing configured, there is no list to adapt.
    if (!isViewLoaded() || (!presentedEntity_ && !dataSourceClass_)) return;
    // Row editing ends without animation, so it does not run into the resizing.
    if (auto table = tableView()) table->setEditing(false, false);
    auto* navigation = navigationController();
    // Only the top screen may change the shared bar; a screen lower in the stack adjusts just its
    // own table.
    const bool top = navigation && navigation->topViewController().get() == this;
    auto bar = top ? navigation->navigationBar() : nullptr;
    // The earlier detection state is kept here and restored when the turn is over.
    titleTapDetectionBeforeRotation_ = bar ? prepareTitleTapDetectorForRotation(*bar) : false;
    std::weak_ptr<BrowseViewController> weak = sharedBrowseController();
    coordinator.animateAlongside(
        [weak, size](ui::TransitionCoordinator&) {
            auto self = weak.lock();
            if (!self) return;
            // The header is resized inside the animation, so it changes along with the turn.
            if (auto table = self->tableView())
                if (stretchyHeaderView(*table)) transitionStretchyHeaderViewToSize(*table, self->headerSizeForViewSize(size));
            self->reloadCellsWithCachedHeights();
            // The custom back button is taken away during the turn and set up again on completion,
            // when the bar has its new size.
            self->removeCustomBackButton();
        },
        [weak](ui::TransitionCoordinator&) {
            auto self = weak.lock();
            if (!self) return;
            auto* navigation = self->navigationController();
            // Checked again because another screen may have been pushed meanwhile; detection is
            // restored only where there is more than one subtype to switch between.
            if (navigation && navigation->topViewController().get() == self.get() && self->dataSource_ &&
                self->dataSource_->subTypesAvailable().size() > 1)
                if (auto bar = navigation->navigationBar())
                    enableTitleTapDetection(*bar, self->titleTapDetectionBeforeRotation_,
                                            std::static_pointer_cast<NavigationBarTitleTapDetectorProtocol>(self));
            self->setupCustomBackButton();
            // A search goes on across the turn: its bar lies over the navigation bar again,
            // which a turn moves and resizes.
            if (self->searchBar_ && navigation) {
                // Forces the bar to its final frame before that frame is copied to the search bar.
                navigation->view()->layoutIfNeeded();
                if (auto bar = navigation->navigationBar()) self->searchBar_->setFrame(bar->frame());
            }
            // A list scrolled to its end upright is shorter sideways (a lower cover header):
            // the offset it kept would show blank space past its end.
            if (auto table = self->tableView()) {
                // Settles the content size first, as the limits below are computed from it. An
                // offset of 900 with a new maximum of 600 then becomes 600.
                table->layoutIfNeeded();
                const ui::Point offset = table->contentOffset(), lo = table->minimumContentOffset(),
                                hi = table->maximumContentOffset();
                const ui::Point clamped{std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
                if (clamped.x != offset.x || clamped.y != offset.y) table->setContentOffset(clamped);
            }
        });
}

void BrowseViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType) {
    auto table = tableView();
    if (!theme || !table) return;
    theme->applyThemeToTableView(*table, *this, changeType);
    // The formatted text rows and the header's text measure their letters again at another
    // text size; the header's text is set anew in the new size's fonts.
    if (changeType == kThemeChangeTextSize) {
        // Heights measured with the old fonts are dropped so that rows are measured again.
        resetCachedCellHeights();
        updateHeaderText();
    }
    // The table-wide styling above serves other kinds of change too; only a real theme change goes
    // on to redo the rows.
    if (changeType != kThemeChangeTheme) return;
    // The rows on screen took the cover placeholder of the theme they were made in: they are
    // made again with the new theme's (a row taken from the pool later is made with it anyway).
    for (const auto& cell : table->visibleCells()) {
        // Each row is configured again with the item it already holds, so the table is not
        // reloaded. A row of another kind, or one without an item, is passed over.
        if (auto row = std::dynamic_pointer_cast<BrowseListBaseTableViewCell>(cell); row && row->audioEntity())
            row->configureCellForAudioEntity(row->audioEntity(), presentedEntity_, coverArtPlaceholderImage());
        // A station row keeps an icon it loaded; one without shows the new placeholder.
        if (auto row = std::dynamic_pointer_cast<RadioStationCell>(cell); row && row->radioStationMetadata())
            row->configureCellForRadioStation(row->radioStationMetadata(), coverArtPlaceholderImage());
    }
}

// ---- the data source's callbacks

void BrowseViewController::configureCell(ui::TableViewCell* cell, const AudioEntity::Ptr& entity) {
    // The data source may pass null for a row that has no cell on screen; there is nothing to
    // update then.
    if (cell) configureCellWithAudioEntity(*cell, entity);
}

void BrowseViewController::dataSourceDidChangeObject(BrowseViewControllerDataSource&, ui::TableViewCell*, const IndexPath&) {
    updateHeaderText();
}

void BrowseViewController::dataSourceDidChangePresentedEntity(BrowseViewControllerDataSource&, const AudioEntity::Ptr&) {
    if (auto table = tableView()) table->reloadData();
    updateHeaderText();
}

void BrowseViewController::dataSourceWasActivated(BrowseViewControllerDataSource& dataSource) {
    // Only the search and empty modes trade places here; an options button stays whichever data
    // source is activated. Search is left before the mode is cleared.
    if (browseBarButtonMode_ == BrowseBarButtonModeSearch && !dataSource.supportsSearch()) {
        exitSearchMode();
        browseBarButtonMode_ = BrowseBarButtonModeNothing;
    } else if (browseBarButtonMode_ == BrowseBarButtonModeNothing && dataSource.supportsSearch()) {
        browseBarButtonMode_ = BrowseBarButtonModeSearch;
    }
    // The cached heights belong to the rows of the previous data source.
    resetCachedCellHeights();
    updateNavBarButtonUI();
    updateHeaderText();
    updateHeaderDataSourceSelectorButton();
    if (auto table = tableView(); table && TNTheme::activeTheme())
        table->setScrollIndicatorColor(TNTheme::activeTheme()->tintColor());
}

void BrowseViewController::dataSourceRequestsHeaderImageShowing(BrowseViewControllerDataSource&, const HeaderImageObject& object) {
    showHeaderImage(object);
}

void BrowseViewController::dataSourceRequestsLayoutInvalidation(BrowseViewControllerDataSource&) { resetCachedCellHeights(); }

void BrowseViewController::dataSourceRequestsHeaderUpdate(BrowseViewControllerDataSource&) {
    // The old buttons go first, so the setup starts from an empty header and does not add a second
    // set.
    removeAllHeaderButtons();
    setupHeaderCommandButtons();
}

// ---- scenes

void registerBrowseScenes(ui::Storyboard& storyboard, std::weak_ptr<ApplicationState> state,
                          std::shared_ptr<TNThemeManager> themeManager) {
    // Each instantiation makes a new screen. The factory holds the application state weakly, so
    // the storyboard does not keep it alive, but shares ownership of the theme manager.
    storyboard.registerScene(BrowseViewController::kSceneIdentifier, [state, themeManager] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<BrowseViewController>(state, themeManager));
    });
    registerBrowseCellPrototypes(storyboard);
    registerBrowseContentFilterScenes(storyboard, BrowseViewController::kSceneIdentifier);
    // The options and playback-point menus open the options page ("aeOptionsVC") in its card's
    // navigation controller ("aeOptionsNavVC"), which the options-menu scenes register.
    for (const char* identifier : {"showBrowseItemContextMenu", "showBrowseContainerContextMenu",
                                   "showAddRadioStationContextMenu", "showAskForResumePointSegue"}) {
        // The four segues differ only in their identifier; the kind and the destination are the
        // same.
        ui::SegueDefinition segue;
        segue.identifier = identifier;
        segue.kind = ui::SegueKind::FormSheet;
        segue.destinationScene = "aeOptionsNavVC";
        storyboard.registerSegue(BrowseViewController::kSceneIdentifier, segue);
    }
}

}  // namespace tonaric
