// The library menu and the media filter: which rows the tweaks and the server allow and in
// what order, a row opening its list, the title over the server's name, a path of items
// rebuilt on the stack, the pill's text, and the filter sheet's rows, height and choice.
#include "MainScreensFixture.h"

#include <cmath>

#include "Application/AppUseTracker.h"
#include "Application/MediaFilter.h"
#include "Application/UITweaks.h"
#include "Model/objects/LibraryFactories.h"
#include "Themes/TNThemeManager.h"
#include "Themes/TextSizes.h"
#include "ViewControllers/ContextMenu/ContextMenuCell.h"
#include "ViewControllers/Main/HomeMenuCell.h"
#include "ViewControllers/Main/MediaFilterHeaderView.h"
#include "ViewControllers/Main/MediaFilterViewController.h"
#include "ViewControllers/Main/MusicLibraryViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/Label.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using test::MainScreensFixture;

// The tab bar is not launched in SetUp but by the first menu() call, so a test can put its theme,
// folders or entities in place beforehand and have them seen by that launch.
class LibraryMenu : public MainScreensFixture {
protected:
    // The default tracker is shared by the whole process, so its count is compared before and
    // after an action, not with a fixed number. A metric that was not recorded yet counts as 0.
    static std::int64_t albumsCount() {
        const auto* count = AppUseTracker::defaultTracker().currentVersionMetrics().find("didBrowseAlbumsCount");
        return count ? count->getInteger().value_or(0) : 0;
    }
    // Launches once per test: later calls find tabs set and return the controller at the bottom of
    // the Music tab's stack, whatever has been pushed above it.
    std::shared_ptr<MusicLibraryViewController> menu() {
        if (!tabs) launch();
        return std::dynamic_pointer_cast<MusicLibraryViewController>(tabStack(0)->viewControllers().front());
    }
    // Asks the table for each cell instead of reading configuredItems(), so it checks both the
    // order and the text the rows carry. It relies on every row of section 0 being a HomeMenuCell.
    std::vector<std::string> rowTitles() {
        auto m = menu();
        std::vector<std::string> titles;
        for (int row = 0; row < m->tableView()->numberOfRows(0); ++row)
            titles.push_back(std::dynamic_pointer_cast<HomeMenuCell>(m->tableView()->cellForRow({0, row}))->text());
        return titles;
    }
    // Media folders "Folder 1" .. under the selected server, seen by the app-wide filter.
    std::vector<AudioEntity::Ptr> mediaFolders(int n) {
        _createMediafoldersRootIfMissing(*main, *server);
        std::vector<AudioEntity::Ptr> folders;
        // Made from n down to 1 and each put at the front, so the result still runs upwards: for n
        // = 3 they are created 3, 2, 1 and returned as Folder 1, Folder 2, Folder 3. An order on
        // screen can then not come from the order of creation.
        for (int i = n; i >= 1; --i) {
            auto f = createMediaFolder(*main, platform::Value(std::to_string(i)), server->mediaFolders());
            f->setNameAndSortingForms("Folder " + std::to_string(i));
            folders.insert(folders.begin(), f);
        }
        // The container's child count is set by hand and saved before the filter gets the
        // container, so the filter starts from the finished set of folders.
        server->mediaFolders()->setChildCountValue(n);
        EXPECT_TRUE(save());
        std::dynamic_pointer_cast<MediaFilter>(state->mediaFilter())->setMediaFoldersContainer(server->mediaFolders());
        return folders;
    }
};

TEST_F(LibraryMenu, RowsFollowTheTweaksAndWhatTheServerOffers) {
    // This server offers neither folders, genres, podcasts nor bookmarks; Audio Books is off.
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Songs", "Albums", "Artists", "Playlists", "Favourites", "Radio Stations",
                                                     "Decades", "Recently Added"}));
    EXPECT_EQ(menu()->tableView()->rectForRow({0, 0}).size.height, 56);
    auto tweaks = state->tweaks();
    tweaks->setShowAudioBooks(true);
    tweaks->setShowSongs(false);
    // The tweaks were changed while the menu stood on screen, so the appearance is called by hand
    // to make the table read them again.
    menu()->viewWillAppear(false);
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Albums", "Artists", "Playlists", "Favourites", "Radio Stations", "Decades",
                                                     "Audio Books", "Recently Added"}))
        << "a change of the tweaks shows on the next appearance";
    // Pointers to the setters let one loop switch off all thirteen rows, among them the four this
    // server does not offer.
    for (auto set : {&UITweaks::setShowSongs, &UITweaks::setShowAlbums, &UITweaks::setShowArtists, &UITweaks::setShowPlaylists,
                     &UITweaks::setShowFavourites, &UITweaks::setShowRadioStations, &UITweaks::setShowDecades,
                     &UITweaks::setShowAudioBooks, &UITweaks::setShowNewestAlbums, &UITweaks::setShowFolders,
                     &UITweaks::setShowGenres, &UITweaks::setShowPodcasts, &UITweaks::setShowBookmarks})
        ((*tweaks).*set)(false);
    // With every tweak off the list falls back to items 0 to 12, including those the server lacks,
    // so a user cannot end up with an empty menu. No new appearance is needed here, as
    // configuredItems() is asked directly.
    EXPECT_EQ(menu()->configuredItems().size(), 13u) << "nothing to show: everything, in item order";
    EXPECT_EQ(menu()->configuredItems().front(), 0u);
    EXPECT_EQ(menu()->configuredItems().back(), 12u);
}

TEST_F(LibraryMenu, ARowOpensItsListAndTheTitleNamesTheServer) {
    auto m = menu();
    auto title = std::dynamic_pointer_cast<ui::Label>(m->navigationItem()->titleView());
    ASSERT_TRUE(title);
    // One label holds both the title and the server's name, so each is searched for within the
    // text.
    EXPECT_NE(title->text().find("Music"), std::string::npos);
    EXPECT_NE(title->text().find("Home"), std::string::npos) << title->text();
    ASSERT_TRUE(m->navigationItem()->leftBarButtonItem());
    EXPECT_EQ(m->navigationItem()->leftBarButtonItem()->accessibilityLabel(), "Select Server");
    EXPECT_EQ(m->tableView()->tableHeaderView()->accessibilityLabel(), "Select Media Filter");

    const auto before = albumsCount();
    // Row 1 is Albums in the default order Songs, Albums, Artists; the test depends on that order.
    // The driver is then advanced so the pushed list is on top before it is looked at.
    ASSERT_TRUE(kit->driver().tapRow(*m->tableView(), {0, 1}));
    ASSERT_TRUE(kit->driver().advance(1));
    auto list = std::dynamic_pointer_cast<BrowseViewController>(tabStack(0)->topViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->presentedEntity(), state->albumsRoot());
    EXPECT_EQ(albumsCount(), before + 1);
}

// The title over the server's name keeps both whole through changes of the text size, each
// sized for its new fonts, not squeezed into the width of the last.
TEST_F(LibraryMenu, TheTitleAndTheServerNameStayWholeThroughTextSizeChanges) {
    // Settings kept in memory keep the chosen sizes out of stored defaults. The manager must be
    // shared before menu() launches the screens, so that they are built with its fonts.
    auto themes = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
    TNThemeManager::setShared(themes);
    auto m = menu();
    auto types = themes->dynamicTypeManager();
    // The app's own size is used only with the system size switched off, so this comes before the
    // first step.
    types->setUseSystemFontSize(false);
    // The steps jump both ways: 1 to 7 has to widen the label, 7 to 2 has to narrow it, and the
    // second round starts from sizes already used. A width left from step 1 would cut the text at
    // step 7.
    for (std::uint64_t step : {1, 7, 2, 6, 1, 7}) {
        SCOPED_TRACE("text size " + std::to_string(step));
        types->setAppFontSize(step);
        kit->driver().settle();
        // Fetched again at each step, so the check holds whether the label is resized or replaced
        // by a new one.
        auto title = std::dynamic_pointer_cast<ui::Label>(m->navigationItem()->titleView());
        ASSERT_TRUE(title);
        const auto layout = title->textLayout();
        // Exactly two lines: a name wrapped for want of width would add a third, even where
        // nothing is truncated.
        ASSERT_EQ(layout.lines.size(), 2u);
        EXPECT_EQ(layout.lines[0].text, "Music");
        EXPECT_EQ(layout.lines[1].text, "Home");
        EXPECT_FALSE(layout.truncated);
    }
    // The shared manager outlives the test, so it is taken away here and the following tests start
    // without it.
    types->setUseSystemFontSize(true);
    TNThemeManager::setShared(nullptr);
}

// The media filter's pill reads "All Media" whole at every text size, the pill as high as its
// text and inside its row.
TEST_F(LibraryMenu, TheMediaFilterPillKeepsItsTextWholeAtEveryTextSize) {
    auto themes = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
    TNThemeManager::setShared(themes);
    auto m = menu();
    auto types = themes->dynamicTypeManager();
    types->setUseSystemFontSize(false);
    for (std::uint64_t step : {1, 4, 7}) {
        SCOPED_TRACE("text size " + std::to_string(step));
        types->setAppFontSize(step);
        kit->driver().settle();
        auto text = std::dynamic_pointer_cast<ui::Label>(kit->driver().find(ui::ViewQuery::id("mediaFilterText")));
        auto pill = kit->driver().find(ui::ViewQuery::id("mediaFilterPill"));
        ASSERT_TRUE(text && pill);
        // The layout is measured from the label as it stands after settling, so one line without
        // truncation means the pill grew wide enough for the font of this step.
        const auto layout = text->textLayout();
        ASSERT_EQ(layout.lines.size(), 1u);
        EXPECT_EQ(layout.lines[0].text, "All Media");
        EXPECT_FALSE(layout.truncated);
        // Truncation tells only about the width; a label lower than its text would be cropped
        // without being reported as truncated, hence the separate check of the height.
        EXPECT_GE(text->frame().height(), layout.size.height) << "the text fits the pill's height";
        // The pill's frame is in its superview's coordinates, so it can be compared with that
        // view's bounds without converting.
        const auto row = pill->superview()->bounds();
        EXPECT_GE(pill->frame().y(), row.y());
        EXPECT_LE(pill->frame().maxY(), row.maxY()) << "the pill stays inside its row";
    }
    types->setUseSystemFontSize(true);
    TNThemeManager::setShared(nullptr);
}

// The server button at night: the generic icon (also for a server that calls itself Subsonic,
// whose asset it is) is drawn in the bar's title colour, not black on the black bar; a variant
// with a picture of its own keeps its colours.
TEST_F(LibraryMenu, TheServerButtonShowsOnTheNightBar) {
    auto m = menu();
    auto night = std::make_shared<TNDarkTheme>();
    // The theme is changed after the launch, and each case then calls viewWillAppear, which draws
    // the button anew for the current theme and variant. The fixture's TearDown clears the active
    // theme.
    TNTheme::setActiveTheme(night);
    const auto title = night->titleColor();
    // Each channel may differ by less than 0.1, which absorbs rounding in the drawing. Alpha is
    // left out, as the caller has sorted out the see-through pixels already.
    const auto near = [](const platform::graphics::Color& a, const platform::graphics::Color& b) {
        return std::abs(a.red() - b.red()) < 0.1 && std::abs(a.green() - b.green()) < 0.1 && std::abs(a.blue() - b.blue()) < 0.1;
    };
    struct Case { const char* variant; bool inTitleColour; };
    for (const auto& c : {Case{"", true}, Case{"Subsonic", true}, Case{"Koel", true}, Case{"Navidrome", false}}) {
        SCOPED_TRACE(c.variant);
        server->setValue("serverVariant", std::string(c.variant));
        m->viewWillAppear(false);
        auto item = m->navigationItem()->leftBarButtonItem();
        ASSERT_TRUE(item && item->image());
        const auto& bitmap = item->image()->bitmap();
        int opaque = 0, titled = 0;
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x) {
                const auto colour = bitmap.colorAt(x, y);
                // Pixels on the soft edge of the icon are partly transparent and say little about
                // its colour, so only those with an alpha of at least 0.9 are counted.
                if (colour.alpha() < 0.9) continue;
                ++opaque;
                if (near(colour, title)) ++titled;
            }
        // Without this an empty picture would pass the first branch, with 0 titled pixels out of 0
        // opaque ones.
        ASSERT_GT(opaque, 20);
        if (c.inTitleColour)
            EXPECT_EQ(titled, opaque);
        else
            EXPECT_LT(titled, opaque);
    }
}

TEST_F(LibraryMenu, APathOfItemsIsRebuiltOnTheStackAndTheLastCanOpenItsInformation) {
    // The artist hangs under the media root, so the path walked below, root then artist, is a real
    // one in the library.
    auto artist = insert(AudioEntityTypeArtist, "ar", "Solo");
    artist->addParent(state->mediaRoot());
    auto a = album("al", 1);
    ASSERT_TRUE(save());
    auto m = menu();
    m->browseTo({state->mediaRoot(), artist}, false, false);
    kit->driver().settle();
    auto stack = tabStack(0)->viewControllers();
    // The menu stays at the bottom and each item of the path adds one list: menu, media root,
    // artist.
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(stack[0], m);
    EXPECT_EQ(std::dynamic_pointer_cast<BrowseViewController>(stack[2])->presentedEntity(), artist);
    // The second path starts again from the menu instead of being added to the present stack, so
    // index 2 is still the artist. The stack may be longer than three, which leaves open how the
    // information is shown.
    m->browseTo({state->mediaRoot(), artist, a}, false, true);
    ASSERT_TRUE(kit->driver().advance(1));
    stack = tabStack(0)->viewControllers();
    ASSERT_GE(stack.size(), 3u) << "the album is shown as information, not as a list";
    EXPECT_EQ(std::dynamic_pointer_cast<BrowseViewController>(stack[2])->presentedEntity(), artist);
}

TEST(MediaFilterHeaderText, NamesTheFocusThenEachRestriction) {
    struct Case {
        bool cached;
        std::optional<std::string> genre;
        std::uint64_t from, to;
        const char* text;
    };
    // A year of 0 means no limit at that end: 1990 and 0 give "1990-", 0 and 2000 give "-2000",
    // and two zeros leave the years out altogether. Cached comes before the genre.
    const Case cases[] = {
        {false, std::nullopt, 0, 0, "All Media"},
        {false, std::nullopt, 1990, 2000, "All Media, 1990-2000"},
        {false, std::nullopt, 1990, 0, "All Media, 1990-"},
        {false, std::nullopt, 0, 2000, "All Media, -2000"},
        {true, std::string("Rock"), 0, 0, "All Media, Cached, Rock"},
    };
    for (const auto& c : cases) {
        // A fresh state for each case, so that no genre or year carries over from the one before.
        MediaFilterState state;
        state.setCachedMediaOnly(c.cached);
        state.setGenre(c.genre);
        state.setFromYear(c.from);
        state.setToYear(c.to);
        // A null folder stands for no focus, and the text then starts with "All Media".
        EXPECT_EQ(MediaFilterHeaderView::textForFilter(nullptr, state), c.text);
    }
}

TEST(MediaFilterSheetHeight, ShowsTheRowsThatFitUnderTheScreen) {
    // The first argument counts the folders, and "All Media" adds a row: 1 * 44 + 68 = 112.
    EXPECT_EQ(MediaFilterViewController::fullContentHeightFor(0, 667), 112) << "only All Media";
    // Twelve folders make thirteen rows, but the height stops at ten: 10 * 44 + 68 = 508.
    EXPECT_EQ(MediaFilterViewController::fullContentHeightFor(12, 667), 508) << "ten rows fit, the table scrolls";
    EXPECT_EQ(MediaFilterViewController::fullContentHeightFor(3, 667), 4 * 44 + 68);
}

TEST_F(LibraryMenu, ThePillOpensTheFolderSheetAndAChoiceNarrowsTheFilter) {
    // The folders have to exist before menu() launches the screens; with none the sheet would
    // offer only "All Media".
    auto folders = mediaFolders(3);
    auto m = menu();
    auto header = m->headerView();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->filterTextLabel()->text(), "All Media");
    ASSERT_TRUE(kit->driver().tap(header->containerView()));
    ASSERT_TRUE(kit->driver().advance(1));
    auto sheet = std::dynamic_pointer_cast<ui::FormSheetController>(tabs->presentedViewController());
    ASSERT_TRUE(sheet) << "the filter sheet is up";
    EXPECT_EQ(sheet->contentViewSize.width, 288);
    EXPECT_FALSE(sheet->shouldCenterVertically);
    auto filterScreen = std::dynamic_pointer_cast<MediaFilterViewController>(sheet->contentViewController());
    ASSERT_TRUE(filterScreen);
    // As high as "All Media" and the three folders ask, gone on a tap beside it.
    EXPECT_EQ(sheet->contentViewSize.height, MediaFilterViewController::fullContentHeightFor(3, ui::Screen::main().bounds().size.height));
    EXPECT_TRUE(sheet->shouldDismissOnBackgroundViewTap);
    auto table = filterScreen->tableView();
    // Row 0 is "All Media", so row n shows folders[n - 1]; row 2 is folders[1], "Folder 2".
    ASSERT_EQ(table->numberOfRows(0), 4);
    auto row = [&](int n) { return std::dynamic_pointer_cast<ContextMenuCell>(table->cellForRow({0, n})); };
    ASSERT_TRUE(row(0) && row(2));
    EXPECT_EQ(row(0)->contextMenuLabel()->text(), "All Media");
    EXPECT_TRUE(row(0)->contextMenuImageview()->image()) << "the focus is checked";
    EXPECT_FALSE(row(2)->contextMenuImageview()->image());
    EXPECT_EQ(row(2)->contextMenuLabel()->text(), "Folder 2");
    // Only row 0 carries a check mark, yet the labels must line up: the room for the mark is kept
    // in unchecked rows too.
    EXPECT_EQ(row(0)->contextMenuLabel()->frame().x(), row(2)->contextMenuLabel()->frame().x()) << "the names start at one edge";

    ASSERT_TRUE(kit->driver().tapRow(*table, {0, 2}));
    ASSERT_TRUE(kit->driver().advance(1));
    EXPECT_FALSE(tabs->presentedViewController()) << "a choice closes the sheet";
    EXPECT_EQ(state->mediaFilter()->focusMediaFolder(), folders[1]);
    // The header was fetched before the choice, so this shows the same view being updated in
    // place.
    EXPECT_EQ(header->filterTextLabel()->text(), "Folder 2") << "the pill follows the focus";
}

}  // namespace
}  // namespace tonaric
