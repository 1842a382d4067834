// The mini player over the real player, embedded as the app's tab bar will: above the tabs of
// a tab bar of the test's own that opens the full-screen player through "playerSegue2" (or its
// Player tab) with the pop-up controller over the bar. What the bar shows, the drag that
// changes track, and the pop-up by tap and by drag.
#include "AudioPlayback/TonalEngine/IcyServer.h"
#include "Model/objects/LibraryFactories.h"
#include "PlayerPagesFixture.h"
#include "ViewControllers/Player/MiniPlayerViewController.h"
#include "ViewControllers/Player/AudioOutputsSheet.h"
#include "ViewControllers/Player/ModalPopupController.h"
#include "ViewControllers/Player/Sheets/AudioRouteSelectorViewController.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/Animation.h"

namespace tonaric::test {
namespace {

namespace ui = platform::ui;

// The tab bar's part in the pop-up: the mini player above the tabs, the pop-up controller on
// it, the segue handed over, and a Player tab that takes the opening when configured.
class MiniBarTabBar : public ui::TabBarController {
public:
    // The name this controller is registered and instantiated under, and also the scene the player
    // segue is registered from, so the three uses have to agree.
    static constexpr const char* kScene = "testTabBar";
    // Read once by viewDidLoad to decide on dragging and again at the moment of opening, so it has
    // to be set before the view loads.
    bool playerTab = false;
    std::shared_ptr<MiniPlayerViewController> mini;
    std::shared_ptr<ModalPopupController> popup;

    // Builds the mini player from the same storyboard this controller came from, makes it a child
    // in the usual containment order (addChild, add the view, didMoveToParent), then puts the
    // pop-up controller on its view.
    void viewDidLoad() override {
        TabBarController::viewDidLoad();
        mini = std::dynamic_pointer_cast<MiniPlayerViewController>(storyboard()->instantiate(MiniPlayerViewController::kSceneIdentifier));
        addChild(mini);
        view()->addSubview(mini->view());
        mini->didMoveToParent(this);
        // The opening block is handed to the pop-up, which this controller holds. A strong pointer
        // captured there could keep the controller alive through its own member, so the block
        // takes a weak one and does nothing once the controller is gone.
        std::weak_ptr<ui::ViewController> weak = sharedController();
        popup = ModalPopupController::initWithViewController(sharedController(), mini->view(), [weak](ModalPopupController&) {
            auto self = std::static_pointer_cast<MiniBarTabBar>(weak.lock());
            if (!self) return;
            // With a Player tab the opening is just a change of tab: index 1 is the second of the
            // two controllers showBar installs. Without one, the segue presents the player's
            // pages.
            if (self->playerTab)
                self->setSelectedIndex(1);
            else
                self->performSegue(PlayerPageViewController::kPlayerSegue, nullptr);
        });
        // Dragging grows the full-screen player interactively, which has no meaning when opening
        // merely selects a tab, so the two settings are opposites.
        popup->setDragEnabled(!playerTab);
    }
    // Sets the mini player's frame by hand after the base class has laid out, because its position
    // hangs on the tab bar's final frame. Its top is the tab bar's top less kHeight, so its lower
    // edge meets the tabs exactly. A layout pass that comes before viewDidLoad has made the mini
    // player is passed over.
    void viewDidLayoutSubviews() override {
        TabBarController::viewDidLayoutSubviews();
        if (!mini) return;
        const auto bar = tabBar()->frame();
        mini->view()->setFrame({0, bar.y() - MiniPlayerViewController::kHeight, bar.width(), MiniPlayerViewController::kHeight});
    }
    void prepareForSegue(ui::StoryboardSegue& segue, ui::KitObject*) override {
        // Lets the pop-up set itself up on the player's segue before the presentation starts; the
        // tap test later finds it as the pages' transitioning delegate. Other segues go through
        // untouched.
        if (segue.identifier() == PlayerPageViewController::kPlayerSegue) popup->prepareForSegue(segue);
    }
};

class MiniPlayer : public PlayerPagesFixture {
protected:
    // A failed ASSERT in the base class leaves just that function, so the failure is looked for
    // here before the board is used. The tab bar's scene is registered first, then the segue that
    // starts from it.
    void SetUp() override {
        PlayerPagesFixture::SetUp();
        if (HasFatalFailure()) return;
        board->registerScene(MiniBarTabBar::kScene, [] { return std::make_shared<MiniBarTabBar>(); });
        registerPlayerSegue(*board, MiniBarTabBar::kScene);
    }
    void TearDown() override {
        // A player still presented is dismissed without animation while the bar and the fixture's
        // window exist; the bar is then released before the base class takes its own parts down.
        if (bar && bar->presentedViewController()) bar->dismiss(false);
        bar.reset();
        PlayerPagesFixture::TearDown();
    }
    // Puts a fresh tab bar on the window and lets it settle, so that the mini player exists and
    // has its frame on return. The ASSERTs leave this helper alone, which is why callers test
    // HasFatalFailure before they touch the bar.
    void showBar(bool playerTab = false) {
        bar = std::dynamic_pointer_cast<MiniBarTabBar>(board->instantiate(MiniBarTabBar::kScene));
        ASSERT_TRUE(bar);
        // Has to come before the controller goes on the window, since loading the view fixes
        // whether the pop-up can be dragged.
        bar->playerTab = playerTab;
        auto library = std::make_shared<ui::ViewController>();
        auto player = std::make_shared<ui::ViewController>();
        // Two plain controllers are enough: the first is selected at the start, and the second
        // stands at index 1 for the Player tab.
        bar->setViewControllers({library, player});
        harness.window().setRootViewController(bar);
        harness.driver().settle();
        ASSERT_TRUE(bar->mini);
    }
    const MiniPlayerViewController::Outlets& o() { return bar->mini->outlets(); }
    ui::Rect labelInWindow() { return o().trackInfoLabel->frameInWindow(); }
    // A sideways drag on the text from one share of its width to another.
    void dragText(double from, double to) {
        // The label's place is read anew for each drag and the shares are turned into window
        // points. From 0.95 to 0.35 on a label 200 points wide, the finger goes from 190 to 70
        // points past its left edge.
        const auto r = labelInWindow();
        ASSERT_TRUE(harness.driver().dragFrom({r.x() + r.width() * from, r.midY()}, {r.x() + r.width() * to, r.midY()}, 12, 0.4));
        harness.driver().settle();
    }
    // Gives an empty string when there is no list or no current track, so the waiting loops can
    // poll it at any moment.
    std::string current() {
        auto list = localPlayer()->playlist();
        return list && list->current() ? list->current()->nameValue() : "";
    }
    // Counts the Selection ticks recorded since the last Haptics::clear(), leaving out other kinds
    // of feedback.
    std::size_t haptics() {
        std::size_t n = 0;
        for (auto kind : ui::Haptics::played()) n += kind == ui::HapticKind::Selection;
        return n;
    }

    std::shared_ptr<MiniBarTabBar> bar;
};

TEST_F(MiniPlayer, ShowsWhatPlaysAndADragFarEnoughChangesTheTrack) {
    auto tracks = playAlbum({"Quarry", "Strata", "Bedrock"});
    showBar();
    if (HasFatalFailure()) return;
    EXPECT_EQ(o().trackInfoLabel->text(), "Quarry Basalt Quartet");
    EXPECT_NEAR(bar->mini->view()->frame().maxY(), bar->tabBar()->frame().y(), 0.5) << "just above the tabs";
    // Selected stands for the play image and unselected for the pause image, so a playing track
    // leaves the button unselected.
    EXPECT_FALSE(o().playPauseButton->isSelected()) << "playing: the pause image";
    EXPECT_EQ(o().trackInfoLabel->accessibility().hint, "Tap To Open Player Screen");
    auto routes = std::dynamic_pointer_cast<AppAudioRouteManager>(state->audioRouteManager())->manager();
    EXPECT_EQ(o().audioRouteButton->accessibilityLabel(), routes->nameForCurrentAudioRoute());
    EXPECT_TRUE(o().audioRouteButton->currentImage());
    EXPECT_EQ(o().audioRouteButtonEdgeConstraint->constant(), 8) << "upright the bar is not ten times as wide as high";

    // Paused: the tracks last two seconds, and one playing to its end would move the list on
    // between the drags.
    state->pause();
    ASSERT_TRUE(until([&] { return !localPlayer()->isPlaying(); }));
    // The cases run in order on one bar, each from the track the one before left: Quarry stays,
    // then Strata, then back to Quarry, which stays. Reordering them changes what playsThen has to
    // say.
    struct Case {
        const char* name;
        double from, to;  // shares of the text's width
        const char* playsThen;
        std::size_t ticks;
    };
    const Case cases[] = {
        {"left, ending 55 % from the right edge: back", 0.95, 0.45, "Quarry", 0},
        {"left, ending 65 % from the right edge: the next", 0.95, 0.35, "Strata", 1},
        {"right, ending at 70 % of the width: the previous", 0.05, 0.70, "Quarry", 1},
        {"right, short of 60 %: back", 0.05, 0.50, "Quarry", 0},
    };
    for (const auto& c : cases) {
        // Clearing before the drag makes ticks a count for this case alone: one when the drag goes
        // past 60 %, none when it falls short.
        ui::Haptics::clear();
        dragText(c.from, c.to);
        // The change of track may come after the drag has settled, so it is waited for. The name
        // streamed on failure shows where the list really stood.
        ASSERT_TRUE(until([&] { return current() == c.playsThen; })) << c.name << ": plays " << current();
        EXPECT_EQ(haptics(), c.ticks) << c.name;
        EXPECT_DOUBLE_EQ(o().trackInfoLabel->alpha(), 1) << c.name;
        // The element type is spelled out because labels and image views have different pointer
        // types, from which a bare braced list could not deduce one.
        for (const auto& v : std::vector<std::shared_ptr<ui::View>>{o().prevTrackLabel, o().nextTrackLabel, o().prevTrackImageView,
                                                                    o().nextTrackImageView})
            EXPECT_DOUBLE_EQ(v->alpha(), 0) << c.name << ": the previews go after the drag";
    }
}

TEST_F(MiniPlayer, WithoutANextTrackThePreviewStaysDimmedAndTheTickComesAtEachCrossing) {
    auto tracks = playAlbum({"Quarry", "Strata"});
    auto player = localPlayer();
    // Strata is the last of the two tracks, so moving to it leaves the leftward drag with nothing
    // to go to.
    player->moveNext();
    ASSERT_TRUE(until([&] { return current() == "Strata"; }));
    showBar();
    if (HasFatalFailure()) return;
    ui::Haptics::clear();
    const auto r = labelInWindow();
    const double y = r.midY();
    // The touch is held down rather than played as a finished drag, because the previews and the
    // progress have to be read in the middle of the gesture.
    ASSERT_TRUE(harness.driver().touchDown({r.x() + r.width() * 0.95, y}));
    // Ten moves of 0.07 end at 0.95 - 0.70 = 0.25 of the width, which is 0.75 from the right edge.
    // The eighth move crosses the threshold: the seventh stands at 0.54 from that edge, the eighth
    // at 0.61.
    for (int i = 1; i <= 10; ++i) ASSERT_TRUE(harness.driver().touchMove({r.x() + r.width() * (0.95 - 0.07 * i), y}));
    harness.driver().settle();
    EXPECT_TRUE(bar->mini->playNext());
    // Progress is measured from the edge of the text and not from where the finger came down: the
    // finger travelled 0.70 of the width, yet the progress is 0.75.
    EXPECT_NEAR(bar->mini->gestureProgress(), 0.75, 0.01);
    EXPECT_NE(o().nextTrackLabel->text().find("No track"), std::string::npos);
    EXPECT_DOUBLE_EQ(o().nextTrackLabel->alpha(), 0.5) << "dimmed however far";
    EXPECT_DOUBLE_EQ(o().nextTrackImageView->alpha(), 0.2);
    // At twice the drag's rate the text is gone from half way on, and 0.75 is well past that.
    EXPECT_DOUBLE_EQ(o().trackInfoLabel->alpha(), 0) << "the text fades twice as fast as the drag";
    EXPECT_EQ(haptics(), 1u) << "once, when the drag passed 60 %";
    // Back below 60 %: a second tick.
    ASSERT_TRUE(harness.driver().touchMove({r.x() + r.width() * 0.6, y}));
    // The finger now stands at 0.6 of the width, 0.4 from the right edge, so it has crossed the
    // threshold backwards. Letting go there keeps the track.
    EXPECT_EQ(haptics(), 2u);
    ASSERT_TRUE(harness.driver().touchUp({r.x() + r.width() * 0.6, y}));
    harness.driver().settle();
    EXPECT_EQ(current(), "Strata");
}

TEST_F(MiniPlayer, ATapOpensThePlayerFromTheBarAndAnUpwardDragOpensItFromAFifth) {
    playAlbum({"Quarry", "Strata"});
    showBar();
    if (HasFatalFailure()) return;
    // Drops the animations recorded while the bar was set up, so that one of 0.3 s found below
    // belongs to the opening.
    ui::Animation::clearRecorded();
    // Taken once, before the player covers the bar, and used again for the drags after the player
    // has been dismissed.
    const auto barFrame = bar->mini->view()->frameInWindow();
    ASSERT_TRUE(harness.driver().tapAt({barFrame.midX(), barFrame.midY()}));
    harness.driver().settle();
    auto pages = std::dynamic_pointer_cast<PlayerPageViewController>(bar->presentedViewController());
    ASSERT_TRUE(pages) << "the player's pages, through playerSegue2";
    EXPECT_EQ(pages->transitioningDelegate(), bar->popup);
    EXPECT_DOUBLE_EQ(bar->popup->transitionDuration(nullptr), 0.3);
    bool grew = false;
    for (const auto& a : ui::Animation::recorded()) grew = grew || (a.kind == ui::AnimationKind::Basic && a.duration == 0.3);
    EXPECT_TRUE(grew) << "grown from the bar in 0.3 s";
    EXPECT_EQ(pages->view()->frame(), harness.window().bounds()) << "it ends filling the screen";
    // Taken away without animation, so that the drags below start with nothing presented.
    pages->dismiss(false);
    harness.driver().settle();

    const double height = bar->view()->bounds().height();
    // Drags up so that the pan itself covers the given share of the height. The first of the ten
    // steps is spent on beginning the pan, so the distance is stretched by 10/9: for 0.21 the
    // finger goes 0.2333 of the height, and the nine counted steps make 0.21.
    auto dragUp = [&](double fraction) {
        const int steps = 10;  // the first step begins the pan
        const double distance = fraction * height * steps / (steps - 1);
        ASSERT_TRUE(harness.driver().dragFrom({barFrame.x() + 30, barFrame.midY()}, {barFrame.x() + 30, barFrame.midY() - distance}, steps, 0.5));
        harness.driver().settle();
    };
    // 0.19 and 0.21 lie on either side of the threshold of 0.20. The first drag also has to leave
    // the pop-up at rest, or the second would not start from a clean state.
    dragUp(0.19);
    EXPECT_FALSE(bar->presentedViewController()) << "short of a fifth it sinks back";
    EXPECT_FALSE(bar->popup->panGestureDidStart());
    dragUp(0.21);
    EXPECT_TRUE(std::dynamic_pointer_cast<PlayerPageViewController>(bar->presentedViewController()));
    ASSERT_FALSE(bar->popup->interactor()->updates().empty());
    // The last progress reported to the interactor matches the share asked for, which confirms the
    // 10/9 correction in dragUp.
    EXPECT_NEAR(bar->popup->interactor()->updates().back(), 0.21, 0.01);
}

TEST_F(MiniPlayer, WithAPlayerTabDraggingDoesNothingAndATapSelectsTheTab) {
    playAlbum({"Quarry", "Strata"});
    showBar(true);
    if (HasFatalFailure()) return;
    const auto barFrame = bar->mini->view()->frameInWindow();
    // 400 points is more than a fifth of a screen up to 2000 points high, so without a Player tab
    // this drag would have opened the player.
    ASSERT_TRUE(harness.driver().dragFrom({barFrame.x() + 30, barFrame.midY()}, {barFrame.x() + 30, barFrame.midY() - 400}, 10, 0.5));
    harness.driver().settle();
    EXPECT_FALSE(bar->presentedViewController());
    EXPECT_EQ(bar->selectedIndex(), 0u);
    ASSERT_TRUE(harness.driver().tapAt({barFrame.midX(), barFrame.midY()}));
    harness.driver().settle();
    EXPECT_EQ(bar->selectedIndex(), 1u);
    EXPECT_FALSE(bar->presentedViewController());
}

TEST_F(MiniPlayer, PlayPauseFollowsThePlayerAndWithoutATrackAsksForRandomTracks) {
    // The reply carries no artist, so the "Basalt Quartet" expected in the label further down does
    // not come from it.
    fake.setView("getRandomSongs", R"("randomSongs":{"song":[{"id":"tr-0","title":"Quarry","duration":100,"isDir":false}]})");
    // Makes the track without giving the player a list, so the bar starts empty and the first tap
    // on play has nothing to resume.
    albumTracks({"Quarry"}, 100, 2.0);
    showBar();
    if (HasFatalFailure()) return;
    EXPECT_EQ(o().trackInfoLabel->text(), "");
    ASSERT_TRUE(harness.driver().tap(o().playPauseButton));
    // Both are waited for together: exactly one request for random songs, and the player playing
    // what came back.
    ASSERT_TRUE(until([&] { return fake.requests("getRandomSongs").size() == 1 && localPlayer()->isPlaying(); }));
    ASSERT_TRUE(until([&] { return !o().playPauseButton->isSelected(); }));
    EXPECT_EQ(o().trackInfoLabel->text(), "Quarry Basalt Quartet");
    ASSERT_TRUE(harness.driver().tap(o().playPauseButton));
    ASSERT_TRUE(until([&] { return o().playPauseButton->isSelected(); })) << "paused: the play image";
}

TEST_F(MiniPlayer, AStationShowsItsStreamTitleBesideItsName) {
    state->tweaks()->setNetRadioBuffer(1);
    const std::uint32_t rate = 8000;
    // Rate times two channels times 30 gives 480,000 samples, half a minute of stereo. The wave
    // below is a ramp from 0 to 5850 repeated every 40 samples, well inside 16 bits.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(rate) * 2 * 30);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i % 40) * 150);
    const std::string audio = testsupport::pcm16Wav(samples, 2, rate);
    // Block 24 alone carries a title and the others an empty string, so there is a stretch at the
    // start in which the station's name has to stand by itself.
    auto titleAt = [](std::size_t block) -> std::string { return block == 24 ? "StreamTitle='Aurora Lane - Dawn';" : ""; };
    // The server's answer uses audio and titleAt by reference; both are declared before it and so
    // outlive it.
    engine_test::IcyServer icy([&](std::size_t) { return engine_test::IcyServer::Answer{audio, false, 8000, titleAt}; });
    AudioEntity::Ptr station;
    // The station is made inside the context's own block. The call waits for that block, so the
    // captured pointer is set by the time the station is saved and played.
    main->performAndWait([&] {
        station = createRadioStation(*main, platform::Value(std::string("rs1")), state->radioStations());
        station->setNameAndSortingForms("Radio Basalt");
        station->setStreamUrl(icy.url());
    });
    ASSERT_TRUE(save());
    showBar();
    if (HasFatalFailure()) return;
    auto player = localPlayer();
    player->playPlaylist(MusicPlaylist::playlistFor(nullptr, {station}));
    harness.driver().settle();
    EXPECT_EQ(o().trackInfoLabel->text(), "Radio Basalt") << "no stream title yet: the station's name alone";
    bool titled = false;
    // 600 turns of 0.05 s make at most 30 s, the length of the generated audio. The loop ends as
    // soon as the stream's title stands before the station's name.
    for (int i = 0; i < 600 && !titled; ++i) {
        play(0.05);
        titled = o().trackInfoLabel->text() == "Aurora Lane - Dawn Radio Basalt";
    }
    EXPECT_TRUE(titled) << o().trackInfoLabel->text();
    // Stops playback before the local server it streams from goes out of scope.
    player->stop();
}

TEST_F(MiniPlayer, ATrackUnderASecondLeavesThePlaybackBarAtZero) {
    // The 0 is the duration the library holds; the sound itself is short too, at 0.5.
    auto tracks = albumTracks({"Blip"}, 0, 0.5);
    showBar();
    if (HasFatalFailure()) return;
    auto player = localPlayer();
    player->playPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
    ASSERT_TRUE(until([&] { return player->isPlaying(); }));
    ASSERT_LT(player->currentItemDurationSeconds(), 1) << "the library knows no duration";
    // Called directly, so the check does not depend on when the bar next refreshes itself. A
    // progress of NaN would fail the comparison below, as NaN equals nothing.
    bar->mini->updateProgressUI();
    EXPECT_EQ(o().playerProgressView->progress(), 0) << "not 0 / 0";
}

// The route button opens the "Play On..." card over the bar; this device's route there opens the
// outputs sheet once the card has gone.
TEST_F(MiniPlayer, TheRouteButtonOpensThePickerWhoseDeviceRowOpensTheOutputs) {
    playAlbum({"Quarry", "Strata"});
    showBar();
    if (HasFatalFailure()) return;
    // Unwraps what the bar presents: the form sheet, its content, and the top of the navigation
    // controller if the content is one. The class is checked before the static cast, and anything
    // other than a form sheet gives null, so the lambda can be polled while one sheet gives way to
    // the next.
    auto sheetShown = [&]() -> std::shared_ptr<ui::ViewController> {
        auto shown = bar->presentedViewController();
        if (!shown || !shown->isKindOfClass(ui::FormSheetController::kClassName)) return nullptr;
        auto content = static_cast<ui::FormSheetController&>(*shown).contentViewController();
        if (auto* nav = content ? content->asNavigationController() : nullptr) return nav->topViewController();
        return content;
    };
    ASSERT_TRUE(harness.driver().tap(o().audioRouteButton));
    auto picker = std::dynamic_pointer_cast<AudioRouteSelectorViewController>(sheetShown());
    ASSERT_TRUE(picker) << "the picker's card";
    EXPECT_EQ(picker->titleLabel()->text(), "Play On...");
    EXPECT_FALSE(std::dynamic_pointer_cast<PlayerPageViewController>(bar->presentedViewController()))
        << "the button's tap does not open the player";

    // Toasts from before this point are dropped, so the last check speaks for the row's tap alone.
    toasts->shown.clear();
    ASSERT_TRUE(harness.driver().tapRow(*picker->tableView(), {0, 0}));
    // The card has to go before the outputs sheet comes, so for a while sheetShown gives the
    // picker or nothing; the cast turns both into "not yet".
    ASSERT_TRUE(until([&] { return std::dynamic_pointer_cast<AudioOutputsSheet>(sheetShown()) != nullptr; }))
        << "the outputs sheet over the bar";
    // The streamed message is evaluated on failure alone, when the list has at least one text, so
    // front() is not reached on an empty list.
    EXPECT_TRUE(toastTexts().empty()) << toastTexts().front();
}

}  // namespace
}  // namespace tonaric::test
