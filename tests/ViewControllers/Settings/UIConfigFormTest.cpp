// The user-interface configuration forms over the application state, its tweaks and the
// app's text-size manager: the seven text-size buttons, the list-size radio group, the music
// library switches, the tab slots over a tab bar's slot interface, the default browse lists
// over registered list classes, and the two layout cells the settings forms share.
#include "AppearanceFormsFixture.h"

#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/Settings/AppTextSizeTableViewCell.h"
#include "ViewControllers/Settings/TonaricFormCells.h"
#include "ViewControllers/Settings/UIConfigForm.h"
#include "platform/ui/forms/FormValueCells.h"

using namespace tonaric;
namespace ui = platform::ui;
namespace forms = platform::ui::forms;

namespace {

// Anything the form should start from, such as the system text size or the tab bar, is set between
// SetUp() and showConfig(), because the form is built and shown in showConfig().
class UIConfigScreen : public test::AppearanceFormsFixture {
protected:
    void SetUp() override { start(); }
    void showConfig() {
        form = std::make_shared<UIConfigForm>(env);
        show(form);
    }
    // Looks the cell up anew at each call. Tests ask again after a change, since the table may
    // have replaced the cell they held.
    std::shared_ptr<AppTextSizeTableViewCell> sizes() {
        return std::dynamic_pointer_cast<AppTextSizeTableViewCell>(cell("appTextSize"));
    }
    ::testing::AssertionResult flip(const std::string& key) {
        // Taps the switch inside the row and not the row itself. A missing key and a row of
        // another kind both end as "no switch".
        auto c = std::dynamic_pointer_cast<forms::FormSwitchCell>(cell(key));
        if (!c) return ::testing::AssertionFailure() << "no switch " << key;
        auto status = kit->driver().tap(std::static_pointer_cast<ui::View>(c->switchControl()));
        kit->driver().settle();
        return status.ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << status.error;
    }
    std::shared_ptr<TNThemeDynamicTypeManager> types() { return env.themeManager->dynamicTypeManager(); }
    std::shared_ptr<UIConfigForm> form;
};

// A tab bar's five slots: Music and Home fixed, slots 1-3 choosing among a few kinds.
class FakeTabBar : public TabSlotsController {
public:
    // The order is the order of rows in the option list, so row 4 of a middle slot is 14, the
    // player. Slots 0 and 4 offer a single kind, which the form shows as a fixed row.
    std::vector<std::uint64_t> optionsForTabIndex(std::uint64_t slot) const override {
        if (slot == 0) return {0};
        if (slot == 4) return {20};
        return {0, 3, 2, 13, 14};
    }
    std::string titleForTabBarItem(std::uint64_t kind) const override {
        switch (kind) {
            case 0: return "None";
            case 2: return "Albums";
            case 3: return "Artists";
            case 13: return "Search";
            case 14: return "Player";
            case 20: return "Tonaric";
        }
        return "";
    }
    // The slot is not checked here or in the setter, so it has to be 0 to 4.
    std::uint64_t tabBarItemForTabIndex(std::uint64_t slot) const override { return slots[slot]; }
    void setTabBarItem(std::uint64_t kind, std::uint64_t slot) override {
        slots[slot] = kind;
        // Kept as kind first, then slot, like the arguments. The log shows how many writes were
        // made, which the slots alone could not.
        changes.emplace_back(kind, slot);
    }
    // At the start slot 1 holds Artists, slot 2 Albums and slot 3 None.
    std::uint64_t slots[5] = {0, 3, 2, 0, 20};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> changes;
};

// A list class with two sub-types, registered under a browse list's class name.
class SongsLike : public BrowseViewControllerDataSource {
public:
    // This name does three jobs in the browse test: the registry finds the class by it, the form
    // uses it as the row's key, and the stored setting's key begins with it.
    static constexpr const char* kClassName = "SongsDataSource";
    const char* className() const override { return kClassName; }
    // Neither sub-type is 0, since a stored 0 stands for the last used list. The numbers also
    // differ from their row positions, so storing a row index by mistake would show.
    std::vector<std::uint64_t> subTypesAvailable() const override { return {5, 9}; }
    std::string titleForSubType(std::uint64_t subType) const override { return subType == 5 ? "All Songs" : "Random Songs"; }
};

}  // namespace

TEST_F(UIConfigScreen, TheTextSizeButtonsFollowTheSystemSwitchAndATapSetsTheAppSize) {
    showConfig();
    auto cell = sizes();
    ASSERT_TRUE(cell);
    auto buttons = cell->buttons();
    ASSERT_EQ(buttons.size(), 7u);
    // Neighbours may have equal sizes but never shrink. The two ends are then checked exactly, at
    // 14 and 22 points.
    for (std::size_t i = 1; i < buttons.size(); ++i)
        EXPECT_LE(buttons[i - 1]->titleLabel()->font().pointSize(), buttons[i]->titleLabel()->font().pointSize());
    EXPECT_EQ(buttons[0]->titleLabel()->font().pointSize(), 14);
    EXPECT_EQ(buttons[6]->titleLabel()->font().pointSize(), 22);

    // The system size in force: grey, and a tap does nothing.
    ASSERT_TRUE(types()->useSystemFontSize());
    EXPECT_FALSE(cell->isUserInteractionEnabled());
    for (const auto& b : buttons) EXPECT_EQ(b->titleColorForState(ui::kControlStateNormal), Color::lightGrayColor());
    // The size before the tap is kept because the tap's own result is ignored: what counts is that
    // the app size has not moved.
    const auto before = types()->appFontSize();
    (void)kit->driver().tap(std::static_pointer_cast<ui::View>(buttons[5]));
    kit->driver().settle();
    EXPECT_EQ(types()->appFontSize(), before);

    // Off: black, tappable, the step in force outlined.
    ASSERT_TRUE(flip("useSystemTextSize"));
    EXPECT_FALSE(types()->useSystemFontSize());
    // The switch has to store an explicit false, since a missing value would not equal it.
    EXPECT_EQ(defaults->object("k_useSystemFontSize"), platform::Value(false));
    cell = sizes();
    buttons = cell->buttons();
    EXPECT_TRUE(cell->isUserInteractionEnabled());
    for (const auto& b : buttons) {
        EXPECT_EQ(b->titleColorForState(ui::kControlStateNormal), Color::blackColor());
        // A button's tag is the step it stands for, so exactly the button whose tag equals the
        // size in force has a border.
        EXPECT_EQ(b->layer().borderWidth, static_cast<std::uint64_t>(b->tag()) == types()->effectiveFontSize() ? 1 : 0) << b->tag();
    }

    auto& screen = static_cast<SettingsFormViewController&>(top());
    // Read just before the tap, so that the check after it can ask for exactly one more theming,
    // neither none nor two.
    const int themed = screen.themeApplications();
    ASSERT_TRUE(kit->driver().tap(std::static_pointer_cast<ui::View>(buttons[5])).ok);
    kit->driver().settle();
    // Steps count from 1: the sixth button, index 5, stores 6.
    EXPECT_EQ(defaults->integerForKey("k_appFontSize"), 6);
    EXPECT_EQ(types()->effectiveFontSize(), 6u);
    EXPECT_EQ(screen.themeApplications(), themed + 1) << "the screen is themed again for the new size";
    buttons = sizes()->buttons();
    EXPECT_EQ(buttons[5]->layer().borderWidth, 1);
    EXPECT_EQ(buttons[3]->layer().borderWidth, 0);
    // Half the height as corner radius gives the button fully round ends.
    EXPECT_EQ(buttons[5]->layer().cornerRadius, buttons[5]->bounds().size.height / 2);
}

TEST_F(UIConfigScreen, ASystemAccessibilitySizeOutlinesNoButton) {
    // Set before the form is shown. Step 10 leads to a size in force of at least 8, beyond the
    // seven buttons, so no tag can match it.
    types()->setSystemFontSize(10);
    showConfig();
    ASSERT_GE(types()->effectiveFontSize(), 8u);
    for (const auto& b : sizes()->buttons()) EXPECT_EQ(b->layer().borderWidth, 0) << b->tag();
}

TEST_F(UIConfigScreen, TheListSizeRowsAreOneRadioGroup) {
    showConfig();
    EXPECT_TRUE(checked("largeThumbnails")) << "the registered default";
    ASSERT_TRUE(tapKey("smallThumbnails"));
    // The small row stands for mode 0 and the extra large one for 3. Each row reads and writes the
    // same tweak, so checking one clears the others.
    EXPECT_EQ(env.tweaks->listThumbnailMode(), 0u);
    EXPECT_EQ(defaults->integerForKey("k_listThumbnailMode"), 0);
    EXPECT_TRUE(checked("smallThumbnails"));
    EXPECT_FALSE(checked("largeThumbnails"));
    // A tap on the checked row writes NO, which changes nothing.
    ASSERT_TRUE(tapKey("smallThumbnails"));
    EXPECT_EQ(env.tweaks->listThumbnailMode(), 0u);
    EXPECT_TRUE(checked("smallThumbnails"));
    ASSERT_TRUE(tapKey("extraLargeThumbnails"));
    EXPECT_EQ(env.tweaks->listThumbnailMode(), 3u);
    // A key that names no thumbnail row reads as false and does not fail.
    EXPECT_EQ(form->valueForKey("noSuchThumbnails"), platform::Value(false));
}

TEST_F(UIConfigScreen, TheMusicLibrarySwitchesWriteTheirTweaks) {
    showConfig();
    // Opens the sub-form first, since the switches below are looked up on the screen on top.
    ASSERT_TRUE(tapKey("musicLibraryItemVisibilityForm"));
    const char* rows[] = {"showSongs", "showAlbums", "showArtists", "showFolders", "showPlaylists", "showFavourites", "showGenres",
                          "showPodcasts", "showBookmarks", "showNewestAlbums", "showDecades", "showRadioStations"};
    for (const char* key : rows) {
        ASSERT_TRUE(flip(key)) << key;
        // integerForKey also gives 0 for a key that was never written, so this line alone proves
        // little. The next one asks for the stored object and so tells a written 0 from a missing
        // value.
        EXPECT_EQ(defaults->integerForKey(UITweaks::keyFor(key)), 0) << key;
        EXPECT_TRUE(defaults->object(UITweaks::keyFor(key)).getInteger().has_value()) << key << " is stored";
    }
    EXPECT_EQ(detailText("showAudioBooks"), "") << "a switch row";
    // This one starts off, so the same flip turns it on, unlike the twelve above.
    ASSERT_TRUE(flip("showAudioBooks"));
    EXPECT_TRUE(env.tweaks->showAudioBooks()) << "off by default, on now";
}

TEST_F(UIConfigScreen, TabSlotsReadAndWriteTheTabBarWithNoCopy) {
    auto tabBar = std::make_shared<FakeTabBar>();
    // The tab bar is registered for the whole app, so it is set before the form is shown and
    // cleared at the end, or later tests would meet the fake.
    TabSlotsController::setAppTabBarSlots(tabBar);
    showConfig();
    ASSERT_TRUE(tapKey("tabBarConfigForm"));
    EXPECT_EQ(detailText("tab0"), "None") << "slot 0 of the fake is a fixed row";
    EXPECT_EQ(detailText("tab4"), "Tonaric");
    EXPECT_FALSE(cell("tab0")->isSelectable());
    EXPECT_EQ(cell("tab1")->textLabel()->text(), "Tab 1");
    EXPECT_EQ(detailText("tab1"), "Artists");
    EXPECT_EQ(detailText("tab2"), "Albums");

    ASSERT_TRUE(tapKey("tab2"));
    // The list: None, Artists, Albums, Search, Player.
    ASSERT_TRUE(kit->driver().tapRow(*top().tableView(), ui::IndexPath{0, 4}).ok);
    kit->driver().settle();
    // Exactly one write, kind 14 into slot 2: opening the list or leaving it must not write
    // anything.
    EXPECT_EQ(tabBar->changes, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{14, 2}}));
    navigation->popViewController(false);
    kit->driver().settle();
    // Changed behind the form's back: the form shows it, since it holds no copy.
    tabBar->slots[1] = 13;
    // The reload makes the rows ask the tab bar again: slot 1 now gives 13, "Search", and slot 2
    // still has the 14 set by the tap.
    top().tableView()->reloadData();
    EXPECT_EQ(detailText("tab1"), "Search");
    EXPECT_EQ(detailText("tab2"), "Player");
    TabSlotsController::setAppTabBarSlots({});
}

TEST_F(UIConfigScreen, BrowseDefaultsStoreTheSubTypeOrZeroForTheLastUsedList) {
    // The app's own songs list (when registered) gives way to a stand-in for the test, and
    // comes back after it.
    const auto appSongs = DataSourceClass::named(SongsLike::kClassName);
    std::size_t registered = 0;
    for (const char* name : {"SongsDataSource", "AlbumsDataSource", "ArtistsDataSource", "FoldersDataSource",
                             "BrowsePlaylistContainerDataSource", "FavouritesDataSource", "GenresDataSource",
                             "PodcastsContainerDataSource", "AudioBooksDataSource", "BookmarksDataSource",
                             "SearchSummaryDataSource"})
        registered += DataSourceClass::named(name) || std::string(name) == SongsLike::kClassName;
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
        SongsLike::kClassName, std::map<DataSourceForm, DataSourceClass::Factory>{
                                   {DataSourceForm::Bare, [](const DataSourceArguments&) {
                                        return BrowseViewControllerDataSource::create<SongsLike>();
                                    }}}));
    DataSourceEnvironment environment;
    // The form's settings go to the fixture's defaults, where the test reads them. The lambda
    // holds the fixture, so the environment is emptied again at the end.
    environment.defaults = [this] { return defaults; };
    DataSourceEnvironment::set(environment);
    auto browse = std::make_shared<BrowseDataSourceConfigForm>();
    ASSERT_EQ(browse->orderedDataSources().size(), registered) << "the classes that are not registered have no row";
    show(browse);
    EXPECT_EQ(cell("SongsDataSource")->textLabel()->text(), "Songs");
    EXPECT_EQ(detailText("SongsDataSource"), "Last Used List");
    ASSERT_TRUE(tapKey("SongsDataSource"));
    // Row 0 is the last used list and the sub-types follow in their own order, so row 2 is the
    // second one.
    ASSERT_TRUE(kit->driver().tapRow(*top().tableView(), ui::IndexPath{0, 2}).ok);  // "Random Songs"
    kit->driver().settle();
    // The sub-type 9 is stored, not the row number 2.
    EXPECT_EQ(defaults->integerForKey("SongsDataSource_defaultSubType"), 9);
    navigation->popViewController(false);
    kit->driver().settle();
    EXPECT_EQ(detailText("SongsDataSource"), "Random Songs");
    ASSERT_TRUE(tapKey("SongsDataSource"));
    ASSERT_TRUE(kit->driver().tapRow(*top().tableView(), ui::IndexPath{0, 0}).ok);  // "Last Used List"
    kit->driver().settle();
    // Going back to the last used list writes 0 over the 9.
    EXPECT_EQ(defaults->integerForKey("SongsDataSource_defaultSubType"), 0);
    DataSourceClass::unregisterClass(SongsLike::kClassName);
    if (appSongs) DataSourceClass::registerClass(appSongs);
    DataSourceEnvironment::set({});
}

namespace {
// A form with just the two shared cells, so that their layout can be measured apart from the
// settings screens. The field keys have to equal the property names in formClass(), which tie them
// to the members.
class CellLayoutForm : public forms::Form {
public:
    double gain = 2;
    std::uint64_t mode = 0;
    const forms::FormClass& formClass() const override {
        // Built once, on the first call, and shared by all instances, which works because it holds
        // pointers to members and no values.
        static const forms::FormClass cls =
            forms::FormClass("CellLayoutForm").property("gain", &CellLayoutForm::gain).property("mode", &CellLayoutForm::mode);
        return cls;
    }
    std::optional<std::vector<forms::FieldDescription>> fields() override {
        return std::vector<forms::FieldDescription>{
            forms::Field("gain").title("Gain").cell(forms::formCellClass<TonaricStepperCell>()),
            forms::Field("mode").title("Mode").options({platform::Value("On"), platform::Value("Off")})
                .cell(forms::formCellClass<TonaricOptionSegmentCell>()),
        };
    }
};
}  // namespace

TEST_F(UIConfigScreen, TheStepperSitsFourPointsInAndTheSegmentsAtTheRightEdge) {
    show(std::make_shared<CellLayoutForm>());
    auto stepperCell = std::dynamic_pointer_cast<TonaricStepperCell>(cell("gain"));
    ASSERT_TRUE(stepperCell);
    auto container = stepperCell->accessoryView();
    ASSERT_TRUE(container);
    // The stepper is as wide as its container but starts 4 points to the left, so its right edge
    // ends 4 points short of the container's.
    EXPECT_EQ(stepperCell->stepper()->frame().origin.x, -4);
    EXPECT_EQ(stepperCell->stepper()->frame().size, container->bounds().size);
    // A step through the driver shows that the moved control still takes touches.
    const auto stepped = kit->driver().step(*stepperCell->stepper(), true);
    ASSERT_TRUE(stepped.ok) << "still a working stepper: " << stepped.error;

    auto segments = std::dynamic_pointer_cast<TonaricOptionSegmentCell>(cell("mode"));
    ASSERT_TRUE(segments);
    // Frames are set by hand and the layout called directly, so the numbers below do not depend on
    // the screen's width.
    segments->setFrame({0, 0, 300, 44});
    segments->contentView()->setFrame({0, 0, 300, 44});
    segments->layoutSubviews();
    const auto frame = segments->segmentedControl()->frame();
    EXPECT_EQ(frame.size.width, 66);
    // In a 300 point wide cell the segments end at 290, 10 points in from the right. With a width
    // of 66 they start at 224.
    EXPECT_EQ(frame.origin.x + frame.size.width, 290);
    // The middle of a 44 point high row is 22. Half a point is allowed for a control whose height
    // does not divide evenly.
    EXPECT_NEAR(frame.origin.y + frame.size.height / 2, 22, 0.5);
}
