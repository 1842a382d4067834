// The list screen's menus: the sub-type chooser from the title (renamed list, title tap
// again), the long press, and the reactions to the options menu's picked row with the real
// menu navigation controller over a first page that tells the action.
#include "BrowseScreenFixture.h"

#include "Model/server/SubsonicUser.h"
#include "ViewControllers/BrowseOptionsMenuAction.h"
#include "ViewControllers/ContentFilter/BrowseContentFilterViewController.h"
#include "ViewControllers/ContextMenu/AudioEntityOptionsMenuNavigationController.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/DeviceSettings.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;

// The options page as far as the list screen reads it.
class PickedRowPage final : public ui::ViewController, public OptionsMenuSelectedAction {
public:
    // An empty action stands for a menu that was closed without picking a row.
    PickedRowPage(std::optional<std::uint64_t> action, AudioEntity::Ptr entity)
        : action_(action), entity_(std::move(entity)) {}
    std::optional<std::uint64_t> selectedAction() const override { return action_; }
    AudioEntity::Ptr menuPresentedEntity() const override { return entity_; }
    // Converts to the interface before the pointer loses its type, because the interface is the
    // second base and may sit at another address than the view controller.
    void* adoptedInterface(std::string_view name) override {
        if (name == OptionsMenuSelectedAction::kInterfaceName) return static_cast<OptionsMenuSelectedAction*>(this);
        return ViewController::adoptedInterface(name);
    }

private:
    std::optional<std::uint64_t> action_;
    AudioEntity::Ptr entity_;
};

class OptionsMenus : public test::BrowseScreenFixture {
protected:
    // Hands the screen's completion block a finished menu and returns without running anything
    // further, so the caller decides whether to settle, drain the run loop or step the clock.
    // Without an `item` the menu speaks for the entity the screen shows.
    void close(BrowseViewController& screen, std::optional<std::uint64_t> action, AudioEntity::Ptr item = nullptr) {
        auto menu = std::make_shared<AudioEntityOptionsMenuNavigationController>(
            std::make_shared<PickedRowPage>(action, item ? item : screen.presentedEntity()));
        screen.contextMenuCompletionBlock()(*menu);
    }
    // The server requests made since `first` that start with `prefix`.
    std::vector<std::string> askedSince(std::size_t first, const std::string& prefix) const {
        std::vector<std::string> out;
        // `first` is the size of the log before the step under test, so older requests stay out.
        // Searching backwards from position 0 can match only at the very start, which makes it a
        // prefix test.
        for (auto i = first; i < client->asked.size(); ++i)
            if (client->asked[i].rfind(prefix, 0) == 0) out.push_back(client->asked[i]);
        return out;
    }
};

TEST_F(OptionsMenus, TheTitleOpensTheKindsMenuAndAChoiceRenamesTheList) {
    album("a", 1);
    album("b", 1);
    ASSERT_TRUE(save());
    auto screen = open(state->albumsRoot());
    EXPECT_EQ(screen->navigationItem()->title(), "All albums");
    screen->navigationBarTitleTapped();
    kit->driver().settle();
    // Either the screen or the navigation controller around it may be the one that presents the
    // sheet, so both are asked.
    auto presented = screen->presentedViewController() ? screen->presentedViewController() : navigation->presentedViewController();
    auto sheet = std::dynamic_pointer_cast<ui::FormSheetController>(presented);
    ASSERT_TRUE(sheet) << "the menu shows in a form sheet";
    auto menu = std::dynamic_pointer_cast<BrowseContentFilterViewController>(sheet->contentViewController());
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->showFromNavigationBar());
    EXPECT_EQ(menu->dataSourceSubTypes().size(), 8u);
    EXPECT_FALSE(sheet->shouldCenterVertically) << "it hangs from the bar";
    auto bar = screen->navigationController()->navigationBar();
    EXPECT_FALSE(titleTapDetectorView(*bar)->isUserInteractionEnabled()) << "no title taps while it is open";

    // The second row is the random kind. Choosing it has to close the menu, switch the data source
    // and rename the list in one go, while both albums stay in it.
    ASSERT_TRUE(kit->driver().tapRow(*menu->tableView(), {0, 1}));
    kit->driver().settle();
    EXPECT_FALSE(screen->presentedViewController() || navigation->presentedViewController());
    EXPECT_EQ(screen->dataSource()->activeSubType(), DataSourceSubTypeRandom);
    EXPECT_EQ(screen->navigationItem()->title(), "Random albums");
    EXPECT_EQ(screen->dataSource()->numberOfItems(), 2u);
    EXPECT_TRUE(titleTapDetectorView(*bar)->isUserInteractionEnabled()) << "several kinds: the title stays tappable";
}

TEST_F(OptionsMenus, TheKindsMenuHangsUnderTheTitleAndRefitsTheScreenHeldSideways) {
    album("a", 1);
    ASSERT_TRUE(save());
    auto screen = open(state->albumsRoot());
    auto bar = screen->navigationController()->navigationBar();
    screen->navigationBarTitleTapped();
    kit->driver().settle();
    auto sheet = std::dynamic_pointer_cast<ui::FormSheetController>(navigation->presentedViewController()
                                                                         ? navigation->presentedViewController()
                                                                         : screen->presentedViewController());
    ASSERT_TRUE(sheet);
    auto menu = std::dynamic_pointer_cast<BrowseContentFilterViewController>(sheet->contentViewController());
    ASSERT_TRUE(menu);

    // Held either way: the triangle's tip reaches 10 points into the bar, below the title, and
    // the rows start under the bar; the card is as high as the screen's rows allow and fits.
    struct Held {
        const char* name;
        double rows;  // the integer part of (screen height x 0.8 - 22), divided by 44
    };
    // Eight is also the number of kinds this list offers, as the test above counts them. Sideways
    // there is room for six, so the card has to shrink from 8 x 44 + 22 = 374 points to 6 x 44 +
    // 22 = 286, and grow back afterwards.
    for (const auto& held : {Held{"upright", 8}, Held{"sideways", 6}, Held{"upright again", 8}}) {
        SCOPED_TRACE(held.name);
        // The screen and the frames are read anew in each pass because the rotation changes them.
        // Window coordinates make the bar, its title, the card and its table comparable.
        const auto screenSize = ui::Screen::main().bounds().size;
        const auto barFrame = bar->frameInWindow();
        const auto card = menu->view()->frameInWindow();
        EXPECT_DOUBLE_EQ(card.minY(), barFrame.maxY() - 10);
        EXPECT_GE(card.minY(), bar->titleLabel()->frameInWindow().maxY()) << "the title stays visible";
        EXPECT_GE(menu->tableView()->frameInWindow().minY(), barFrame.maxY()) << "the first row is under the bar";
        EXPECT_DOUBLE_EQ(card.height(), held.rows * 44 + 22);
        EXPECT_LE(card.maxY(), screenSize.height);
        // The card may take nine tenths of the width but is always allowed 280 points, which is
        // the larger of the two on screens narrower than about 311 points.
        EXPECT_LE(card.width(), std::max(screenSize.width * 0.9, 280.0));
        EXPECT_DOUBLE_EQ(card.midX(), screenSize.width / 2);
        ASSERT_TRUE(menu->shapeLayer());
        // The shape is measured in the card's own coordinates, so its lower edge equals the card's
        // height. A shape left from before the rotation would miss it.
        EXPECT_DOUBLE_EQ(menu->shapeLayer()->shape.rect.maxY(), card.height()) << "the panel follows the card";
        EXPECT_EQ(menu->view()->alpha(), 1);
        auto titleArea = titleTapDetectorView(*bar);
        EXPECT_FALSE(titleArea && titleArea->isUserInteractionEnabled()) << "no title taps while the menu is open";
        // Turning at the end of a pass sets up the next one: the first checks the menu as it
        // opened, the second and third check the same open menu after a turn. It is never closed
        // in between, so this tests refitting and not a new layout.
        ui::Screen::main().configure(ui::rotatedScreen(ui::Screen::main().configuration()));
        kit->driver().settle();
    }
}

TEST_F(OptionsMenus, ALongPressOnAnItemSelectsItPlaysAHapticAndAnswersYesAndOnNothingNo) {
    album("a", 1);
    ASSERT_TRUE(save());
    auto screen = open(state->albumsRoot());
    // The record of haptics is shared, so it is emptied first; the check below compares the whole
    // list and allows exactly one.
    ui::Haptics::clear();
    EXPECT_TRUE(screen->shouldShowMenuForRow(*screen->tableView(), {0, 0}));
    EXPECT_EQ(screen->selectedIndexPath(), (IndexPath{0, 0}));
    ASSERT_TRUE(screen->selectedEntity());
    EXPECT_EQ(screen->selectedEntity()->nameValue(), "Album a");
    EXPECT_EQ(ui::Haptics::played(), std::vector<ui::HapticKind>{ui::HapticKind::Selection});
    // Until the options page exists its segue names an unknown scene: nothing is presented.
    EXPECT_FALSE(screen->presentedViewController() || navigation->presentedViewController());
    // With a single album only row 0 exists, so row 5 stands for a press where there is no item.
    EXPECT_FALSE(screen->shouldShowMenuForRow(*screen->tableView(), {0, 5}));
}

TEST_F(OptionsMenus, DeletingTheShownItemPopsTheListAndRefreshesTheOneBelow) {
    std::vector<AudioEntity::Ptr> tracks;
    auto a = album("a", 2, &tracks);
    ASSERT_TRUE(save());
    auto albums = open(state->albumsRoot());
    // A second screen on the same navigation stack, so that there is a list below to return to and
    // to refresh.
    auto albumScreen = make();
    albumScreen->setPresentedEntity(a);
    navigation->pushViewController(albumScreen, false);
    kit->driver().settle();
    ASSERT_EQ(navigation->viewControllers().size(), 2u);

    // The album is gone from the library: the list below shows that after its refresh.
    main->deleteObject(a);
    // The test has deleted the album itself, so the handler's part is to pop and refresh. The menu
    // still names the deleted album as its entity, and the handler has to cope with that.
    close(*albumScreen, BrowseOptionsMenuActionDelete);
    kit->driver().settle();
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "popped";
    EXPECT_EQ(albums->dataSource()->numberOfItems(), 0u);
}

TEST_F(OptionsMenus, EditingStartsFromTheMenuAndOtherRowsOnlyDeselect) {
    std::vector<AudioEntity::Ptr> tracks;
    auto a = album("a", 3, &tracks);
    ASSERT_TRUE(save());
    auto screen = open(a);
    // The long press selects row 1, which gives the close below something to deselect.
    ASSERT_TRUE(screen->shouldShowMenuForRow(*screen->tableView(), {0, 1}));
    // 99 serves as a row the list screen has no reaction of its own to: it deselects, but neither
    // edits nor pops.
    close(*screen, 99);
    EXPECT_FALSE(screen->selectedIndexPath()) << "the row is unselected";
    EXPECT_FALSE(screen->playlistEditMode());
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    close(*screen, std::nullopt);
    EXPECT_FALSE(screen->playlistEditMode());
    close(*screen, BrowseOptionsMenuActionEditPlaylist);
    EXPECT_TRUE(screen->playlistEditMode());
}

TEST_F(OptionsMenus, RadioAndTopSongsRowsStartFromTheMenusItemAndSharingRefreshesTheStationIconsLater) {
    online();
    auto artist = insert(AudioEntityTypeArtist, "ar1", "The Band");
    artist->addParent(state->mediaRoot());
    auto record = album("a", 1);
    // 1984 lies in the decade 1980-1989, the range the decade radio's request has to name.
    record->setYearValue(1984);
    insert(AudioEntityTypeRadioStation, "r1")->addParent(state->radioStations());
    ASSERT_TRUE(save());
    int iconPasses = 0;
    // Puts a counter in place of the icon lookup, so each pass over the stations can be counted
    // and nothing is fetched.
    state->connectivityServices().resolveRadioStationIcons = [&](const std::vector<AudioEntity::Ptr>&) { ++iconPasses; };
    auto screen = open(state->albumsRoot());

    struct Case {
        std::uint64_t action;
        AudioEntity::Ptr item;
        std::string request;  // what the server is asked for
    };
    // The radio asks by the artist's id and the top songs by the artist's name. The space at the
    // end closes the value, so "ar1 " would not match a request for "ar10". The menu's item
    // differs from the albums root the screen shows, which proves that the item is used.
    const Case cases[] = {
        {BrowseOptionsMenuActionArtistRadio, artist, "similar ar1 "},
        {BrowseOptionsMenuActionTopSongs, artist, "top The Band "},
        {BrowseOptionsMenuActionDecadeRadio, record, "random "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const auto before = client->asked.size();
        close(*screen, c.action, c.item);
        platform::RunLoop::main().runUntilIdle();
        const auto asked = askedSince(before, c.request);
        // Exactly one request: none would mean the row was ignored, two that it started twice.
        ASSERT_EQ(asked.size(), 1u) << testing::PrintToString(client->asked);
        if (c.action == BrowseOptionsMenuActionDecadeRadio) {
            EXPECT_NE(asked[0].find("1980-1989"), std::string::npos) << asked[0];
        }
    }
    EXPECT_EQ(iconPasses, 0);

    close(*screen, BrowseOptionsMenuActionShareOnServer, artist);
    // The two steps lie on either side of the delay: 1900 ms is still short of 2 s, and another
    // 200 ms makes 2100 ms.
    kit->clock().advance(std::chrono::milliseconds(1900));
    kit->driver().settle();
    EXPECT_EQ(iconPasses, 0) << "not before 2 s";
    kit->clock().advance(std::chrono::milliseconds(200));
    kit->driver().settle();
    EXPECT_EQ(iconPasses, 1) << "the stations' icons, once";
}

TEST_F(OptionsMenus, AMenuEndsEditingAndAnEpisodeNotOnTheServerOpensNoneWithoutThePodcastRole) {
    // Makes the options menu's scenes known to the storyboard, so that a menu can really be
    // presented in this test. In the long press test above the segue finds no scene and nothing
    // appears.
    registerOptionsMenuScenes(*board, state);
    std::vector<AudioEntity::Ptr> tracks;
    auto a = album("a", 2, &tracks);
    auto podcast = insert(AudioEntityTypePodcast, "p1", "Talk");
    podcast->addParent(state->podcastsRoot());
    auto episode = insert(AudioEntityTypePodcastEpisode, "e1", "Episode");
    episode->addParent(podcast);
    // This flag is what makes the episode's menu depend on the user's role in the loop below.
    episode->setServerSideActionNeeded(true);
    ASSERT_TRUE(save());
    auto presented = [&] { return navigation->presentedViewController() != nullptr; };

    // A playlist being edited: opening a menu leaves editing first.
    auto screen = open(a);
    screen->setPlaylistEditMode(true);
    ASSERT_TRUE(screen->shouldShowMenuForRow(*screen->tableView(), {0, 0}));
    kit->driver().settle();
    EXPECT_FALSE(screen->playlistEditMode());
    EXPECT_TRUE(presented()) << "the options menu";

    // The pass without the role comes first and expects nothing presented, although the options
    // menu was up a moment ago. So open() has to leave `navigation` without a presented screen, or
    // the old menu would be taken for a new one.
    for (bool role : {false, true}) {
        SCOPED_TRACE(role ? "podcast role" : "no podcast role");
        platform::Value user;
        user.set("podcastRole", role);
        state->services().user = SubsonicUser::newSubsonicUserFromDict(user);
        auto list = open(podcast, containerClass());
        ASSERT_EQ(list->dataSource()->numberOfItems(), 1u);
        // Only whether a menu appears is checked here, so the returned answer is left unread.
        list->shouldShowMenuForRow(*list->tableView(), {0, 0});
        kit->driver().settle();
        EXPECT_EQ(presented(), role);
    }
}

TEST_F(OptionsMenus, DeletingInThePlaylistsKeepsTheListAndOneKindLeavesTheTitleUntappable) {
    auto p1 = insert(AudioEntityTypePlaylist, "p1", "Monday");
    p1->addParent(state->mediaPlaylistContainer());
    auto p2 = insert(AudioEntityTypePlaylist, "p2", "Tuesday");
    p2->addParent(state->mediaPlaylistContainer());
    ASSERT_TRUE(save());
    auto playlists = open(state->mediaPlaylistContainer(), containerClass());
    ASSERT_EQ(playlists->dataSource()->numberOfItems(), 2u);
    main->deleteObject(p1);
    // The deleted playlist is a row of the list and not the entity the screen shows, so the list
    // must refresh in place. Popping it, as after deleting a shown album, would be wrong here.
    close(*playlists, BrowseOptionsMenuActionDeleteSecondary, p1);
    kit->driver().settle();
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "the list stays";
    EXPECT_EQ(navigation->topViewController(), playlists);
    EXPECT_EQ(playlists->dataSource()->numberOfItems(), 1u) << "refreshed";

    // A list of one kind: its title does not open the menu, before nor after the menu closed.
    class OneKind final : public BrowseViewControllerDataSource {
    public:
        OneKind(TableViewRef table, DelegateRef delegate, const MediaFilterState& filter)
            : BrowseViewControllerDataSource(std::move(table), std::move(delegate), filter) {
            // One available kind, which is also the initial one, leaves nothing to choose between.
            setSubTypesAvailable({1});
            setInitialDataSourceSubType(1);
        }
        const char* className() const override { return "OneKindList"; }
        std::string titleForSubType(std::uint64_t) const override { return "Only"; }
        // Reports success without loading anything, because this part of the test looks at the
        // title alone.
        bool performFetch(platform::Error*) override { return true; }
    };
    // Registering the class lets open() create the list by its name. Only the form with a table
    // view is given a factory, so the screen has to ask for that one.
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
        "OneKindList", std::map<DataSourceForm, DataSourceClass::Factory>{
                           {DataSourceForm::WithTableView, [](const DataSourceArguments& a) -> BrowseViewControllerDataSource::Ptr {
                                return BrowseViewControllerDataSource::create<OneKind>(a.tableView, a.delegate, a.mediaFilter);
                            }}}));
    auto single = open(nullptr, DataSourceClass::named("OneKindList"));
    // The screen has made its data source by now, so the name can go. It goes before the ASSERT
    // below, which would end the test on failure and leave the class registered for the tests that
    // follow.
    DataSourceClass::unregisterClass("OneKindList");
    ASSERT_TRUE(single->dataSource());
    auto bar = single->navigationController()->navigationBar();
    // The bar may have no detector view at all for such a list, and that counts as not tappable
    // too. It is looked up on each call because the bar may change between the checks.
    const auto titleTappable = [&] {
        auto detector = titleTapDetectorView(*bar);
        return detector && detector->isUserInteractionEnabled();
    };
    EXPECT_FALSE(titleTappable());
    single->navigationBarTitleTapped();
    kit->driver().settle();
    EXPECT_FALSE(navigation->presentedViewController()) << "no menu of one kind";
    // The menu's close handler (as when a list's choice leaves it one kind) keeps it so.
    auto closedMenu = std::make_shared<ui::ViewController>();
    // No menu was presented, so a plain view controller takes its place as the handler's argument.
    // The handler must look at the number of kinds before it makes the title tappable again.
    single->filterMenuCompletionBlock()(*closedMenu);
    EXPECT_FALSE(titleTappable()) << "one kind: nothing to choose";
}

}  // namespace
}  // namespace tonaric
