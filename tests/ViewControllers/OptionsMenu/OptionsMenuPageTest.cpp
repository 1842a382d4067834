// The options page as the app makes it: its scenes, the header, the rows drawn from the
// application state, the picked row, the cache row following the counts while the card
// shows, and the toasts of the shared actions that close the card.
#include <cmath>

#include "Application/NullServices.h"
#include "Cache/status/CacheStatusService.h"
#include "Themes/TextSizes.h"
#include "OptionsMenuFixture.h"
#include "ViewControllers/ContextMenu/AudioEntityOptionsMenuNavigationController.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/Animation.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using test::OptionsMenuFixture;
using Rows = std::vector<ContextMenuCellType>;

// Makes options pages from the test's storyboard, shows them in the harness window and compares
// row types, texts, sizes and toasts with fixed expectations. Row types are compared as plain
// numbers through Rows, in display order. Tests that read the cache row first pump until the
// background count has reached the expected status and then settle the interface, because the text
// changes after the count does. The station test replaces a connectivity service and the toast
// presenter, which lets it decide when an operation or a toast ends.
class OptionsMenuPage : public OptionsMenuFixture {};

TEST_F(OptionsMenuPage, TheCardsSceneIsANavigationControllerOverAConfigurablePage) {
    auto card = board->instantiate(kOptionsMenuNavigationScene);
    ASSERT_TRUE(card && card->isKindOfClass(AudioEntityOptionsMenuNavigationController::kClassName));
    auto* navigation = card->asNavigationController();
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    auto first = navigation->viewControllers().front();
    // The page is checked through the interfaces it adopts rather than its concrete class:
    // configuring, height and picked action are each reached through one of them.
    EXPECT_TRUE(ui::adopts<AudioEntityOptionsMenuPage>(first.get()));
    EXPECT_TRUE(ui::adopts<IViewControllerFullContentHeight>(first.get()));
    EXPECT_TRUE(ui::adopts<OptionsMenuSelectedAction>(first.get()));
    EXPECT_EQ(first->storyboardIdentifier(), "aeOptionsVC") << "made as its scene, so that it pushes from the storyboard";
}

TEST_F(OptionsMenuPage, AnAlbumsCardShowsItsNameAndRowsAndTellsThePickedRow) {
    auto a = album("al1", 3);
    a->setFullyLoadedValue(true);
    ASSERT_TRUE(save());
    auto p = page(a);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->containerContext(), nullptr) << "an album without artist has no container";
    // In the order drawn: 0 is Play, 3 Shuffle, 27 Add to playlist, 45 Star, 16 the cache row and
    // 50 About, as the texts compared below show.
    EXPECT_EQ(p->itemTypeDefs(), (Rows{0, 3, 27, 45, 16, 50}));
    // Six rows of 44 points plus 88 that do not depend on the number of rows, 352 in all. The
    // height is known before the page is shown.
    EXPECT_EQ(p->fullContentHeight(), 6 * 44 + 88);
    show(p);
    EXPECT_EQ(p->headerLabel()->text(), "Album al1");
    EXPECT_EQ(p->headerLabel()->accessibility().hint, "Context menu");
    // The cache row's text depends on the finished count, so the texts are read after the status
    // has arrived and the interface has settled.
    pump([&] { return p->cacheStatus() && p->cacheStatus()->cacheStatus() == CacheStatusNoneCached; });
    kit->driver().settle();
    EXPECT_EQ(rowTexts(*p), (std::vector<std::string>{"Play", "Shuffle", "Add to playlist", "Star", "Download to cache", "About"}));
    auto play = std::dynamic_pointer_cast<ContextMenuCell>(p->tableView()->cellForRow({0, 0}));
    EXPECT_EQ(play->tag(), 0);
    EXPECT_EQ(play->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    // Row 3 is Star, which has no disclosure indicator, unlike Play above.
    EXPECT_EQ(p->tableView()->cellForRow({0, 3})->accessoryType(), ui::TableViewCellAccessoryType::None);

    EXPECT_FALSE(p->selectedAction());
    ASSERT_TRUE(kit->driver().tapRow(*p->tableView(), {0, 3}));
    kit->driver().settle();
    // The picked action is the row's type, 45, and not its index, 3. Before the tap it was empty.
    EXPECT_EQ(p->selectedAction(), std::optional<std::uint64_t>(45));
    EXPECT_EQ(p->menuPresentedEntity(), a);
}

TEST_F(OptionsMenuPage, ARowTooLongForTheCardIsSetSmallerInsteadOfCut) {
    // Without an entity the menu type alone decides the rows; here it gives the single row 49,
    // whose text is long.
    auto p = page(nullptr, nullptr, ContextMenuTypePlayingTrack);
    ASSERT_EQ(p->itemTypeDefs(), (Rows{49}));
    show(p);
    auto cell = std::dynamic_pointer_cast<ContextMenuCell>(p->tableView()->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    auto label = cell->contextMenuLabel();
    EXPECT_EQ(label->text(), "Play something for me...");
    // Strictly smaller than the normal size shows that the text was shrunk, and 13 is the lower
    // limit at this text size.
    EXPECT_LT(label->font().pointSize(), ContextMenuCell::kFontSize);
    EXPECT_GE(label->font().pointSize(), 13);
    // Measures the text on one line in the font the label ended up with, so the width comparison
    // is made independently of the label's own layout.
    const double needed = platform::graphics::TextMeasurer::shared()->size(platform::graphics::AttributedString(label->text()),
                                                                          label->font()).width;
    EXPECT_LE(needed, label->frame().width()) << "the text is whole";
    // The counterpart: a row whose text fits must keep the full font size, so shrinking does not
    // apply to every row.
    auto star = page(nullptr, nullptr, ContextMenuTypeChooseShuffle);
    show(star);
    auto back = std::dynamic_pointer_cast<ContextMenuCell>(star->tableView()->cellForRow({0, 0}));
    EXPECT_EQ(back->contextMenuLabel()->font().pointSize(), ContextMenuCell::kFontSize) << "a short text keeps its size";
}

// The card follows the text size as the lists do: its rows' text and height grow with the
// list titles, the page with them, and a text too long for a row still shows whole.
TEST_F(OptionsMenuPage, TheRowsFollowTheTextSizeAndALongTextStaysWhole) {
    auto a = album("al1", 3);
    a->setFullyLoadedValue(true);
    ASSERT_TRUE(save());
    struct Case {
        std::uint64_t step;
        double fontSize, rowHeight;
    };
    // Step 4 gives 18 point text in rows of 44. Step 7 gives 23 and 56, so the page grows to 6 *
    // 56 + 88 = 424. Step 1 lowers the text to 15 but the rows stay at 44, so the height remains
    // 352.
    for (const Case& c : {Case{4, 18, 44}, Case{7, 23, 56}, Case{1, 15, 44}}) {
        SCOPED_TRACE("text size " + std::to_string(c.step));
        // Set before the page is made, so that its rows and height are worked out from the new
        // fonts.
        TNThemeAppFonts::newAppFontsForDynamicTypeSize(c.step);
        auto p = page(a);
        ASSERT_EQ(p->itemTypeDefs().size(), 6u);
        EXPECT_EQ(p->fullContentHeight(), 6 * c.rowHeight + 88);
        show(p);
        auto play = std::dynamic_pointer_cast<ContextMenuCell>(p->tableView()->cellForRow({0, 0}));
        ASSERT_TRUE(play);
        EXPECT_EQ(play->contextMenuLabel()->font().pointSize(), c.fontSize);
        EXPECT_EQ(play->frame().height(), c.rowHeight);

        auto more = page(nullptr, nullptr, ContextMenuTypePlayingTrack);
        show(more);
        auto cell = std::dynamic_pointer_cast<ContextMenuCell>(more->tableView()->cellForRow({0, 0}));
        ASSERT_TRUE(cell);
        const auto label = cell->contextMenuLabel();
        ASSERT_EQ(label->text(), "Play something for me...");
        // The text may take several lines here, so truncation and total height are checked instead
        // of the width of a single line.
        EXPECT_FALSE(label->textLayout().truncated);
        // The least size of 13 belongs to 18 point text and scales with it: 23 gives 16.6, rounded
        // to 17, and 15 gives 10.8, rounded to 11.
        EXPECT_GE(label->font().pointSize(), std::round(13 * c.fontSize / 18)) << "never smaller than its size's least";
        EXPECT_LE(label->sizeThatFits({label->frame().width(), 0}).height, label->frame().height()) << "its lines fit the row";
    }
    // The text size is set through a static call and not on the fixture, so it is put back to step
    // 4 for the tests that follow.
    TNThemeAppFonts::newAppFontsForDynamicTypeSize(4);
}

TEST_F(OptionsMenuPage, ThePageReadsTheQueueTheTweaksAndTheOfflineModeOfTheApplication) {
    // The presenter keeps the item alive while the card shows.
    auto queue = state->mediaPlayQueue();
    EXPECT_EQ(page(queue)->itemTypeDefs(), (Rows{49})) << "nothing is queued";
    auto queueTitle = page(queue);
    EXPECT_EQ(queueTitle->headerTitle(), "Play queue");
    auto genre = insert(AudioEntityTypeGenre, "g1", "Jazz");
    EXPECT_EQ(page(genre)->itemTypeDefs(), (Rows{3}));
    // The genre is the same before and after; the changed tweak alone adds row 45. A new page is
    // made for each check, so each reads the current setting.
    state->tweaks()->setStarringMode(1);
    EXPECT_EQ(page(genre)->itemTypeDefs(), (Rows{3, 45}));
    auto list = insert(AudioEntityTypePlaylist, "pl1", "Mine");
    list->setOwnedPlaylist(true);
    // Opened from the playlists container, the card lacks row 31. The same playlist without a
    // container, below, has it between 16 and 30.
    EXPECT_EQ(page(list, state->mediaPlaylistContainer())->itemTypeDefs(), (Rows{0, 3, 27, 45, 16, 30, 32, 50}));
    EXPECT_EQ(page(list)->itemTypeDefs(), (Rows{0, 3, 27, 45, 16, 31, 30, 32, 50}));
    auto more = page(nullptr, nullptr, ContextMenuTypePlaySomethingForMe);
    EXPECT_EQ(more->headerTitle(), "Play something for me...");
    EXPECT_EQ(more->itemTypeDefs().front(), 43u);
}

TEST_F(OptionsMenuPage, TheCacheRowFollowsTheCountsWhileTheCardShowsRedrawnOncePerChange) {
    std::vector<AudioEntity::Ptr> tracks;
    // The helper also hands back the tracks, whose cache fields are changed below while the card
    // stays open.
    auto a = album("al1", 3, &tracks);
    a->setFullyLoadedValue(true);
    ASSERT_TRUE(save());
    auto p = page(a);
    show(p);
    auto status = p->cacheStatus();
    ASSERT_TRUE(status);
    ASSERT_TRUE(pump([&] { return status->cacheStatus() == CacheStatusNoneCached; }));
    kit->driver().settle();
    // The cache row's place in an album's list of six: type 16 comes fifth.
    const int rowOfCache = 4;
    auto text = [&] { return rowTexts(*p)[rowOfCache]; };
    EXPECT_EQ(text(), "Download to cache");
    // Taken after the first count has been drawn, so the checks below measure just the redraws
    // caused by later changes.
    const int before = p->cacheRowRedraws();
    // Drops the animations recorded so far, so the search at the end finds those of the two status
    // changes.
    ui::Animation::clearRecorded();

    // One of three tracks gets a cache id, one just a request priority and the third nothing,
    // which adds up to partly cached.
    tracks[0]->setCacheId(std::string("c0"));
    tracks[1]->setCacheRequestPriorityValue(20);
    // Saved before the status is marked stale, so that the recount finds the new values.
    ASSERT_TRUE(save());
    status->markStale();  // as the service does when the item's cache fields change
    ASSERT_TRUE(pump([&] { return status->cacheStatus() == CacheStatusPartlyCached; }));
    kit->driver().settle();
    EXPECT_EQ(text(), "Partially cached");
    // One redraw for the whole change: any passing state during the recount must not add another.
    EXPECT_EQ(p->cacheRowRedraws(), before + 1);
    EXPECT_EQ(p->tableView()->cellForRow({0, rowOfCache})->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);

    // Now each track has an id. The second still carries its request priority, yet the album
    // counts as fully cached, and the row names all 3 tracks.
    for (auto& t : tracks) t->setCacheId("c-" + t->providerIdValue());
    ASSERT_TRUE(save());
    status->markStale();
    ASSERT_TRUE(pump([&] { return status->cacheStatus() == CacheStatusAllCached; }));
    kit->driver().settle();
    EXPECT_EQ(text(), "Remove 3 cached tracks");
    EXPECT_EQ(p->cacheRowRedraws(), before + 2);
    bool animated = false;
    for (const auto& r : ui::Animation::recorded()) animated = animated || r.duration == 0.2;
    EXPECT_TRUE(animated) << "the row changes in a 0.2 s animation";
}

TEST_F(OptionsMenuPage, StationActionsAcknowledgeWhenTheirOperationEndsAndCloseTheCard) {
    auto toasts = std::make_shared<RecordingToastPresenter>();
    state->services().toasts = toasts;
    auto station = insert(AudioEntityTypeRadioStation, "r1", "Jazz FM");
    auto operation = std::make_shared<platform::Operation>("delete");
    ApplicationState::RadioStationCompletion ended;
    // Stands in for the server call: it keeps the completion instead of running it, so the test
    // chooses the moment the deletion ends.
    state->connectivityServices().deleteRadioStation = [&](const AudioEntity::Ptr&, const AudioEntity::Ptr&,
                                                           ApplicationState::RadioStationCompletion done) {
        ended = std::move(done);
        return operation;
    };
    auto p = page(station);
    auto card = std::make_shared<AudioEntityOptionsMenuNavigationController>(p);
    kit->window().setRootViewController(std::make_shared<ui::ViewController>());
    // A false result is what a successful presentation gives here; the card is then on screen over
    // the plain root controller.
    ASSERT_FALSE(kit->root()->present(card, false));
    kit->driver().settle();

    p->handleDeleteRadioStation(station);
    // Runs whatever the call has queued, so a toast shown too early would be caught by the next
    // check.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(toasts->shown.empty()) << "nothing before the operation ends";
    ASSERT_TRUE(ended);
    // No error is passed, so this is the successful ending. The toast is pumped for because it
    // need not appear within this call.
    ended(std::nullopt);
    ASSERT_TRUE(pump([&] { return !toasts->shown.empty(); }));
    EXPECT_EQ(toasts->shown.front().subtitle, "Deleted radio station");
    kit->driver().settle();
    // On success the card closes without waiting for the toast: finishShown has not been called.
    EXPECT_FALSE(kit->root()->presentedViewController()) << "the card closed";

    // Without an operation (no controller for the server) the error shows, then the card closes.
    state->connectivityServices().deleteRadioStation = [](const AudioEntity::Ptr&, const AudioEntity::Ptr&,
                                                          ApplicationState::RadioStationCompletion) { return nullptr; };
    auto second = page(station);
    ASSERT_FALSE(kit->root()->present(std::make_shared<AudioEntityOptionsMenuNavigationController>(second), false));
    kit->driver().settle();
    toasts->shown.clear();
    second->handleDeleteRadioStation(station);
    // With no operation to wait for, the error toast is there as soon as the call returns, so
    // nothing is pumped.
    ASSERT_EQ(toasts->shown.size(), 1u);
    EXPECT_EQ(toasts->shown.front().title, "Failed to delete radio station");
    kit->driver().settle();
    EXPECT_TRUE(kit->root()->presentedViewController()) << "open while the toast shows";
    // The end of the toast is what closes the card on failure. Until then the card has to stay
    // presented, as checked just above.
    toasts->finishShown();
    kit->driver().settle();
    EXPECT_FALSE(kit->root()->presentedViewController());

    auto third = page(station);
    ASSERT_FALSE(kit->root()->present(std::make_shared<AudioEntityOptionsMenuNavigationController>(third), false));
    toasts->shown.clear();
    // Adding needs no completion: the toast is expected straight after the call, without running
    // the loop.
    third->handleAddRadioStation(RadioStationMetadata("Directory FM", "http://127.0.0.1:1/stream"));
    ASSERT_EQ(toasts->shown.size(), 1u);
    EXPECT_EQ(toasts->shown.front().subtitle, "Added radio station") << "at once";
}

}  // namespace
}  // namespace tonaric
