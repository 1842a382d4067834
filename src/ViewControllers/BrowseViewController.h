#pragma once
// BrowseViewController: the one list screen of the library. Every list the user sees (an
// album's tracks, an artist's albums, the albums root, a playlist, search results ...) is one
// of these showing what its data source supplies. The creator configures it before its view
// loads (`presentedEntity` and/or `dataSourceClass`, optionally its own filter and search
// settings); when the view loads it picks its data source once (BrowseDataSourceChoice.h) and
// never changes it.
//
// The screen answers the table's questions through the data source, dequeues the row
// prototypes by the kind of object a row shows, sizes rows by their item type and the
// thumbnail-size tweak, and turns a tap into playback (through the application state), a
// queued item, or a new list pushed on the navigation stack. It follows the player's current
// item (the playing marks), the thumbnail tweak (reload) and the app-wide media filter.
//
// The members of the header, bar, search, options-menu, connectivity, editing and web-row
// faces are declared here with the state they share (BrowseViewControllerFaces.cpp); their
// behaviour comes with those faces.
//
// Threads: main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Application/MediaFilterState.h"
#include "Themes/NavigationBarTitleTap.h"
#include "Themes/TNTheme.h"
#include "Themes/Views/NavBarLessNavigationController.h"
#include "Themes/Views/TNStretchyHeaderView.h"
#include "Application/ServerConnectivityErrorHandler.h"
#include "ViewControllers/BrowseDataSourceChoice.h"
#include "ViewControllers/Cells/BrowseListBaseTableViewCell.h"
#include "ViewControllers/Cells/WebViewTableViewCell.h"
#include "ViewControllers/ContextMenu/FormSheetContextMenu.h"
#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"
#include "ViewControllers/Swipes/SwipeActionChoice.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class ApplicationState;
class TNThemeManager;

// What the navigation bar offers.
enum BrowseBarButtonMode : std::uint64_t {
    BrowseBarButtonModeNothing = 0,
    BrowseBarButtonModeSearch = 1,
    BrowseBarButtonModeOptions = 2,
    BrowseBarButtonModeDone = 3,
};

class BrowseViewController : public platform::ui::ViewController,
                             public platform::ui::TableViewDataSource,
                             public platform::ui::TableViewDelegate,
                             public BrowseViewControllerDataSourceProtocol,
                             public BrowseListBaseTableViewCellDelegate,
                             public WebViewTableViewCellDelegate,
                             public NavigationBarTitleTapDetectorProtocol,
                             public TNStretchyHeaderViewDelegate,
                             public ServerConnectivityErrorHandlerPlugin,
                             public NavigationBarHiding,
                             public platform::ui::SearchBarDelegate {
public:
    TONARIC_UI_CLASS("BrowseViewController", ViewController)
    using ImagePtr = platform::graphics::ImagePtr;
    using IndexPath = platform::ui::IndexPath;

    static constexpr const char* kSceneIdentifier = "BrowseViewControllerId";

    explicit BrowseViewController(std::weak_ptr<ApplicationState> state, std::shared_ptr<TNThemeManager> themeManager = nullptr);
    ~BrowseViewController() override;

    // ---- configuration (before the view loads)
    AudioEntity::Ptr presentedEntity() const { return presentedEntity_; }
    // Also sets `disableSearch` by the item's type and the title to its name.
    void setPresentedEntity(const AudioEntity::Ptr& entity);
    DataSourceClass::Ptr dataSourceClass() const { return dataSourceClass_; }
    void setDataSourceClass(DataSourceClass::Ptr cls) { dataSourceClass_ = std::move(cls); }
    const std::optional<MediaFilterState>& overrideMediaFilter() const { return overrideMediaFilter_; }
    void setOverrideMediaFilter(std::optional<MediaFilterState> filter) { overrideMediaFilter_ = std::move(filter); }
    bool useDefaultArtistDataSourceSubType() const { return useDefaultArtistDataSourceSubType_; }
    void setUseDefaultArtistDataSourceSubType(bool v) { useDefaultArtistDataSourceSubType_ = v; }
    bool disableSearch() const { return disableSearch_; }
    void setDisableSearch(bool v) { disableSearch_ = v; }
    const std::optional<std::string>& initialSearchFilter() const { return initialSearchFilter_; }
    void setInitialSearchFilter(std::optional<std::string> text) { initialSearchFilter_ = std::move(text); }
    std::shared_ptr<LibrarySearchResult> initialSearchResult() const { return initialSearchResult_; }
    void setInitialSearchResult(std::shared_ptr<LibrarySearchResult> r) { initialSearchResult_ = std::move(r); }
    // The information page of the playing track (the player pager).
    void configureForShowingTrackInfo(const AudioEntity::Ptr& entity);

    // ---- state
    BrowseViewControllerDataSource::Ptr dataSource() const { return dataSource_; }
    // Which rule chose the data source (0: none applied) and the class it named.
    const BrowseDataSourceChoice& dataSourceChoice() const { return choice_; }
    const std::string& trackCellReuseId() const { return trackCellReuseId_; }
    std::uint64_t listThumnailMode() const { return listThumnailMode_; }
    std::map<IndexPath, double>& heightForIndexPath() { return heightForIndexPath_; }
    bool showHeader() const { return showHeader_; }
    bool headerShowsNowPlaying() const { return headerShowsNowPlaying_; }
    std::uint64_t browseBarButtonMode() const { return browseBarButtonMode_; }
    void setBrowseBarButtonMode(std::uint64_t mode) { browseBarButtonMode_ = mode; }
    std::uint64_t showingBarButtonMode() const { return showingBarButtonMode_; }
    bool isVisible() const { return isVisible_; }
    bool exitSearchModeOnDisappear() const { return exitSearchModeOnDisappear_; }
    AudioEntity::Ptr selectedEntity() const { return selectedEntity_.lock(); }
    const std::optional<IndexPath>& selectedIndexPath() const { return selectedIndexPath_; }
    bool playlistEditMode() const { return playlistEditMode_; }
    std::shared_ptr<platform::ui::TableView> tableView() const { return tableView_.lock(); }
    std::shared_ptr<ApplicationState> applicationState() const { return state_.lock(); }

    // ---- entry points
    void showInfoForItem(const AudioEntity::Ptr& item);
    void showInfoForPresentedItem() { showInfoForItem(presentedEntity_); }
    // The stretchy header's size for a view size: a square upright, else at most 240 high.
    static platform::graphics::Size tableHeaderSizeForViewControllerSize(platform::graphics::Size size);
    // The header's size for a view size: the rule above, sideways no taller than its content.
    platform::graphics::Size headerSizeForViewSize(platform::graphics::Size size) const;

    // ---- playback verbs (to the application state)
    void playAudioEntity(const AudioEntity::Ptr& entity);
    void playAudioEntity(const AudioEntity::Ptr& entity, bool shuffle);
    void resumeAudioEntity(const AudioEntity::Ptr& entity);
    void queueAudioEntity(const AudioEntity::Ptr& entity);
    void downloadAudioEntity(const AudioEntity::Ptr& entity);
    void startArtistRadio(const AudioEntity::Ptr& entity);
    void startDecadeRadio(const AudioEntity::Ptr& entity);
    void startTopSongsForArtist(const AudioEntity::Ptr& entity);
    void playPlaylist(const BasePlaylist::Ptr& list);
    void playPlaylist(const BasePlaylist::Ptr& list, bool shuffle);
    ImagePtr coverArtPlaceholderImage() const;
    ImagePtr fullsizeCoverArtPlaceholderImage() const;
    // The tab bar shows the player (once the tab bar has one).
    void showPlayer();

    // ---- rows
    std::string getCellReuseIdForObject(const BrowseObject& object) const;
    std::string getCellReuseIdForAudioEntity(const AudioEntity::Ptr& entity) const;
    std::string getCellReuseIdForAudioEntityType(std::int32_t type) const;
    void configureCellAtIndexPath(platform::ui::TableViewCell& cell, const IndexPath& indexPath);
    void configureCellWithAudioEntity(platform::ui::TableViewCell& cell, const AudioEntity::Ptr& entity);
    double getCellHeightForAudioEntity(const AudioEntity::Ptr& entity) const;
    double getCellHeightForAudioEntityType(std::int32_t type) const;
    bool shouldPresentResumeMenuForAudioEntity(const AudioEntity::Ptr& entity);

    // ---- view controller
    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillTransitionToSize(platform::ui::Size size, platform::ui::TransitionCoordinator& coordinator) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::KitObject* sender) override;
    void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType);

    // ---- table data source
    int numberOfSections(platform::ui::TableView& table) override;
    int numberOfRows(platform::ui::TableView& table, int section) override;
    platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView& table, const IndexPath& indexPath) override;
    std::optional<std::string> titleForHeader(platform::ui::TableView& table, int section) override;
    std::vector<std::string> sectionIndexTitles(platform::ui::TableView& table) override;
    int sectionForSectionIndexTitle(platform::ui::TableView& table, const std::string& title, int index) override;
    bool canMoveRow(platform::ui::TableView& table, const IndexPath& indexPath) override;
    bool implementsMoveRow() const override { return true; }
    void moveRow(platform::ui::TableView& table, const IndexPath& from, const IndexPath& to) override;
    bool canEditRow(platform::ui::TableView& table, const IndexPath& indexPath) override;
    void commitEditing(platform::ui::TableView& table, platform::ui::TableCellEditingStyle style,
                       const IndexPath& indexPath) override;

    // ---- table delegate
    bool implementsHeightForRow() const override { return true; }
    double heightForRow(platform::ui::TableView& table, const IndexPath& indexPath) override;
    bool implementsHeightForHeader() const override { return true; }
    double heightForHeader(platform::ui::TableView& table, int section) override;
    std::shared_ptr<platform::ui::View> viewForHeader(platform::ui::TableView& table, int section) override;
    void willDisplayHeaderView(platform::ui::TableView& table, platform::ui::View& view, int section) override;
    void willDisplayCell(platform::ui::TableView& table, platform::ui::TableViewCell& cell, const IndexPath& indexPath) override;
    void didSelectRow(platform::ui::TableView& table, const IndexPath& indexPath) override;
    std::vector<platform::ui::TableRowAction> editActionsForRow(platform::ui::TableView& table,
                                                               const IndexPath& indexPath) override;
    bool shouldShowMenuForRow(platform::ui::TableView& table, const IndexPath& indexPath) override;
    bool canPerformAction(platform::ui::TableView& table, const std::string& action, const IndexPath& indexPath) override;
    void performAction(platform::ui::TableView& table, const std::string& action, const IndexPath& indexPath) override;
    void scrollViewDidScroll(platform::ui::ScrollView& scrollView) override;

    // ---- the data source's callbacks
    void configureCell(platform::ui::TableViewCell* cell, const AudioEntity::Ptr& entity) override;
    void dataSourceWillBeginSearch(BrowseViewControllerDataSource& dataSource) override;
    void dataSourceDidFinishSearch(BrowseViewControllerDataSource& dataSource) override;
    bool implementsDidChangeObject() const override { return true; }
    void dataSourceDidChangeObject(BrowseViewControllerDataSource&, platform::ui::TableViewCell*, const IndexPath&) override;
    bool implementsDidChangePresentedEntity() const override { return true; }
    void dataSourceDidChangePresentedEntity(BrowseViewControllerDataSource&, const AudioEntity::Ptr&) override;
    bool implementsWasActivated() const override { return true; }
    void dataSourceWasActivated(BrowseViewControllerDataSource& dataSource) override;
    bool implementsRefreshHint() const override { return true; }
    void dataSourceRefreshHint(BrowseViewControllerDataSource&, std::uint64_t hint) override;
    bool implementsRequestsHeaderImageShowing() const override { return true; }
    void dataSourceRequestsHeaderImageShowing(BrowseViewControllerDataSource&, const HeaderImageObject& object) override;
    bool implementsRequestsLayoutInvalidation() const override { return true; }
    void dataSourceRequestsLayoutInvalidation(BrowseViewControllerDataSource&) override;
    bool implementsRequestsHeaderUpdate() const override { return true; }
    void dataSourceRequestsHeaderUpdate(BrowseViewControllerDataSource&) override;

    // ---- the row requests (swipe actions and the edit menu)
    void playBrowseListCell(BrowseListBaseTableViewCell& cell) override;
    void queueForPlayBrowseListCell(BrowseListBaseTableViewCell& cell) override;
    void downloadBrowseListCell(BrowseListBaseTableViewCell& cell) override;
    void starBrowseListCell(BrowseListBaseTableViewCell& cell) override;
    void radioBrowseListCell(BrowseListBaseTableViewCell& cell) override;
    // The swipe buttons (BrowseViewControllerSwipes.cpp); nothing where the action does not
    // exist now (the downloads while offline).
    using RowAction = std::optional<platform::ui::TableRowAction>;
    RowAction createRemoveFromPlayQueueAction(platform::ui::TableView& table);
    RowAction createRemoveFromPlayListAction(platform::ui::TableView& table);
    RowAction createStarAction(platform::ui::TableView& table, const IndexPath& indexPath);
    RowAction createPlayAction(platform::ui::TableView& table);
    RowAction createResumeAction(platform::ui::TableView& table);
    RowAction createPlayOrResumeAction(platform::ui::TableView& table, const AudioEntity::Ptr& entity);
    RowAction createQueueAction(platform::ui::TableView& table);
    RowAction createDownloadAction(platform::ui::TableView& table);
    RowAction createServerDownloadAction(platform::ui::TableView& table);
    RowAction createRadioAction(platform::ui::TableView& table, const IndexPath& indexPath);
    RowAction createTopSongsAction(platform::ui::TableView& table, const IndexPath& indexPath);
    RowAction createDeleteBookmarkAction(platform::ui::TableView& table);
    RowAction createAddRadioStationAction(platform::ui::TableView& table);

    // ---- header
    void prepareHeader();
    void updateHeaderText();
    void refitHeaderSideways();
    void setupHeaderCommandButtons();
    void removeAllHeaderButtons();
    void updateHeaderDataSourceSelectorButton();
    void updateHeaderCoverArtToPlayingItem();
    void showHeaderImage(const HeaderImageObject& object);
    std::shared_ptr<TNStretchyHeaderView> stretchyHeader() const;
    std::shared_ptr<platform::ui::ImageView> headerImageView() const { return headerImageView_.lock(); }
    std::shared_ptr<platform::ui::Label> headerLabel() const { return headerLabel_.lock(); }

    // ---- header taps (BrowseViewControllerHeader.cpp)
    bool implementsHeaderDidTapImage() const override { return true; }
    void headerDidTapImage(TNStretchyHeaderView&) override;
    bool implementsHeaderDidLongPressImage() const override { return true; }
    void headerDidLongPressImage(TNStretchyHeaderView&) override;
    void headerDidTapPlayButton(TNStretchyHeaderView&) override;
    void headerDidTapShuffleButton(TNStretchyHeaderView&) override;
    void headerDidTapEnqueueButton(TNStretchyHeaderView&) override;
    void headerDidTapStarringButton(TNStretchyHeaderView&) override;
    void headerDidTapContextMenuButton(TNStretchyHeaderView&) override;
    void headerDidTapInfoButton(TNStretchyHeaderView&) override;
    void headerDidTapRadioButton(TNStretchyHeaderView&) override;
    void headerDidTapTopTracksButton(TNStretchyHeaderView&) override;
    void headerDidTapLocatePlayingItemButton(TNStretchyHeaderView&) override;
    void headerDidTapEditOrderButton(TNStretchyHeaderView&) override;
    void headerDidTapDataSourceSelectorButton(TNStretchyHeaderView&) override;
    void headerDidTapSortOrderButton(TNStretchyHeaderView&) override;
    void headerDidTapFavouriteSortOrderButton(TNStretchyHeaderView&) override;

    // ---- navigation bar (BrowseViewControllerNavigationBar.cpp)
    // With a header under the bar: whether the header still covers where the bar would be.
    bool shouldHideNavigationBar() const override;
    void navigationBarTitleTapped() override;
    void showBrowseContentFilterFromNavigationBar(bool fromBar);
    // What the bar shows now: the list's mode, except that the options mode shows its button
    // only while the header's own options button is hidden under the bar.
    std::uint64_t effectiveBarButtonMode() const { return effectiveBarButtonMode_; }
    void updateNavBarButtonUI();
    void updateNavBarDismissButton();
    void dismissPagePlayer();
    void onAddItem();
    void setupCustomBackButton();
    void removeCustomBackButton();
    void adjustCustomBackButtonPosition();
    std::shared_ptr<platform::ui::Button> customBackButton() const { return backButton_.lock(); }
    void popVC();
    platform::ui::StatusBarStyle preferredStatusBarStyle() const override;
    void scrollViewWillBeginDragging(platform::ui::ScrollView& scrollView) override;

    // ---- search mode (BrowseViewControllerSearch.cpp)
    void toggleSearch();
    void enterSearchMode();
    void exitSearchMode();
    void hideSearchUI();
    void showSearchUiIfSearching();
    // Enables every control under the view, at every depth.
    static void enableControlsInView(platform::ui::View& view);
    std::shared_ptr<platform::ui::SearchBar> searchBar() const { return searchBar_; }
    void textDidChange(platform::ui::SearchBar& bar, const std::string& text) override;
    void cancelButtonClicked(platform::ui::SearchBar& bar) override;

    // ---- options menus (BrowseViewControllerMenus.cpp)
    void presentOptionsMenuForSelectingPlaybackPointFor(const AudioEntity::Ptr& entity);
    void showContextMenuForListItem(const AudioEntity::Ptr& entity);
    void showContextMenuForContainer();
    void showContextMenuForAddingRadioStation(const std::shared_ptr<RadioStationMetadata>& station);
    // What the menus run with their content when they close (each holds the screen).
    SheetCompletion contextMenuCompletionBlock();
    SheetCompletion filterMenuCompletionBlock();
    std::shared_ptr<RadioStationMetadata> selectedRadioStation() const { return selectedRadioStation_; }

    // ---- connectivity
    void checkShouldReloadDataForCurrentConnectivity();
    // Pops to the last screen below the first server-paged list while the app is offline.
    bool checkShouldPopViewControllerBecauseOfConnectivity();
    void checkShouldRefreshDataFromServer();
    void checkShouldLoadArtistImage();
    void connectivityMessageRemoved() override;
    void* adoptedInterface(std::string_view name) override;

    // ---- editing and playing marks
    void setPlaylistEditMode(bool on);
    void donePlaylistEditing();
    // Redraws the visible rows whose playing mark no longer matches their item.
    void updateNowPlayingIndicators();
    void scrollToPlayingItem();

    // ---- measured row heights and links in formatted text (BrowseViewControllerWebRows.cpp)
    // The measured height of a row, 0 when none is stored.
    double getCachedheightForIndexPath(const IndexPath& indexPath) const;
    void resetCachedCellHeights();
    void reloadCellsWithCachedHeights();
    void webViewTableViewCellRequestsReload(WebViewTableViewCell& cell) override;
    void webViewTableViewCellDidFinishLoadWithHeight(WebViewTableViewCell& cell, double height) override;
    // Always NO: the link opens in the in-app browser, on its wiki page when there is one.
    bool webViewTableViewCellShouldStartLoadWithRequest(WebViewTableViewCell& cell, const std::string& url) override;
    // Opens an address in the in-app browser (themed, reader mode by the tweak).
    void presentWebPage(const std::string& url);

private:
    std::shared_ptr<BrowseViewController> sharedBrowseController() {
        return std::static_pointer_cast<BrowseViewController>(sharedController());
    }
    void configureDataSourceForPresentedEntity();
    void revealFooterMessage(platform::ui::TableView& table);
    BrowseContainers containers() const;
    MediaFilterState currentMediaFilterState() const;
    void configureForUpdatedMediaFilter(const MediaFilterState& appWide);
    void setupForPresentedEntityType();
    void observeApplication();
    std::shared_ptr<BrowseViewController> instantiateBrowseViewController() const;
    void pushBrowseViewController(const std::shared_ptr<BrowseViewController>& controller);
    void selectAudioEntity(const AudioEntity::Ptr& entity, const IndexPath& indexPath);
    void selectPlayableEntity(const AudioEntity::Ptr& entity, const IndexPath& indexPath);
    void showMiniErrorMessage(const std::string& text);
    void contextMenuDidClose(platform::ui::ViewController& content);
    void reactToMenuAction(std::uint64_t action, const AudioEntity::Ptr& menuEntity);
    // Fetches again and shows the footer (after an item of the list was deleted).
    void refreshAfterDeletion();
    void showHeaderToast(const std::string& text);
    bool headerOptionsButtonHidden() const;
    std::uint64_t wantedBarButtonMode();
    std::uint64_t tweakValue(const char* name) const;
    SwipeActionFacts swipeFactsFor(const AudioEntity::Ptr& entity) const;
    RowAction createSwipeAction(SwipeActionKind kind, platform::ui::TableView& table, const IndexPath& ip,
                                const AudioEntity::Ptr& entity);
    RowAction rowEntityAction(platform::ui::TableView& table, std::string title, platform::ui::Color color,
                              std::function<void(BrowseViewController&, const AudioEntity::Ptr&)> run);
    // Both the swiped table and the screen's own leave editing.
    void endSwipe(platform::ui::TableView& table);
    void removePlayQueueRow(const IndexPath& ip);
    bool removePlaylistRow(const IndexPath& ip, const AudioEntity::Ptr& track);

    std::weak_ptr<ApplicationState> state_;
    std::shared_ptr<TNThemeManager> themeManager_;

    AudioEntity::Ptr presentedEntity_;
    DataSourceClass::Ptr dataSourceClass_;
    std::optional<MediaFilterState> overrideMediaFilter_;
    bool useDefaultArtistDataSourceSubType_ = false, disableSearch_ = false;
    std::optional<std::string> initialSearchFilter_;
    std::shared_ptr<LibrarySearchResult> initialSearchResult_;

    BrowseViewControllerDataSource::Ptr dataSource_;
    BrowseDataSourceChoice choice_;
    std::string trackCellReuseId_;
    std::uint64_t listThumnailMode_ = 0;
    std::map<IndexPath, double> heightForIndexPath_;
    bool showHeader_ = false, headerShowsNowPlaying_ = false;
    std::uint64_t browseBarButtonMode_ = 0, showingBarButtonMode_ = 0, effectiveBarButtonMode_ = 0;
    bool effectiveOffersAdd_ = false;
    std::weak_ptr<platform::ui::Button> backButton_;
    std::weak_ptr<platform::ui::View> revealedFooter_;
    platform::graphics::Size revealedFooterListSize_;
    bool statusBarOverHeader_ = false;
    std::shared_ptr<platform::ui::SearchBar> searchBar_;
    std::weak_ptr<platform::ui::NavigationBar> navBar_;
    bool isVisible_ = false, exitSearchModeOnDisappear_ = false;
    std::weak_ptr<AudioEntity> selectedEntity_;
    std::optional<IndexPath> selectedIndexPath_;
    std::shared_ptr<RadioStationMetadata> selectedRadioStation_;
    bool playlistEditMode_ = false;
    bool titleTapDetectionBeforeRotation_ = false;
    std::weak_ptr<platform::ui::TableView> tableView_;
    std::weak_ptr<TNStretchyHeaderView> stretchyHeaderView_;
    std::weak_ptr<platform::ui::ImageView> headerImageView_;
    std::weak_ptr<platform::ui::Label> headerLabel_;
    std::weak_ptr<platform::ui::Button> headerRadioButton_, headerTopTracksButton_;
    platform::ObserverTokenBag observations_;
};

// The scene "BrowseViewControllerId" (a new list screen over the application state) and the
// list rows' prototypes.
void registerBrowseScenes(platform::ui::Storyboard& storyboard, std::weak_ptr<ApplicationState> state,
                          std::shared_ptr<TNThemeManager> themeManager = nullptr);

}  // namespace tonaric
