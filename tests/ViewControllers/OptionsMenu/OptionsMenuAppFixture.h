#pragma once
// Options cards over the real application: the application state with its verbs and the local
// player into "sink.wav", the library harvested from a Subsonic server on loopback that
// records every request, the real cache-request queue and cache status, and a card presented
// in a form sheet by a presenter scene of the test's storyboard, on the kit's virtual clock.

#include <gtest/gtest.h>

#include "Application/LocalPlayer.h"
#include "Application/ServerFixture.h"
#include "Application/SharedObjectsReset.h"
#include "AudioLibrary/tonal_testing.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Connectivity/ServerStatus.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Themes/BuiltInThemes.h"
#include "Themes/TNThemeManager.h"
#include "ViewControllers/ContextMenu/ContextMenuCell.h"
#include "ViewControllers/ContextMenu/FormSheetContextMenu.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuViewController.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/WavFile.h"

namespace tonaric::test {

// Opens an options card for the item it is given and notes what the card's first page
// reports when the card closes by a tap beside it.
class CardPresenter final : public platform::ui::ViewController {
public:
    static constexpr const char* kScene = "cardPresenter";
    static constexpr const char* kSegue = "showOptions";
    AudioEntity::Ptr entity, container;
    // A station of the radio directory instead of a library item, when set.
    std::optional<platform::Value> station;
    ContextMenuType type = 1;
    std::vector<std::optional<std::uint64_t>> results;
    void prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::KitObject*) override {
        auto noteChoice = [this](platform::ui::ViewController& content) {
            auto* navigation = content.asNavigationController();
            auto first = navigation ? navigation->viewControllers().front() : nullptr;
            auto* page = first ? platform::ui::adopts<OptionsMenuSelectedAction>(first) : nullptr;
            results.push_back(page ? page->selectedAction() : std::nullopt);
        };
        auto error = station ? configureContextMenuForAddingRadioStation(*this, *station, type, segue, noteChoice)
                             : configureContextMenuForAudioEntity(*this, entity, container, type, segue, noteChoice);
        EXPECT_FALSE(error) << error->description();
    }
};

class OptionsMenuAppFixture : public WavSinkServerFixture {
protected:
    using FakeSubsonicLibrary = testsupport::FakeSubsonicLibrary;

    void SetUp() override {
        WavSinkServerFixture::SetUp();
        if (HasFatalFailure()) return;
        if (!TNThemeManager::shared()->activeTheme()) TNThemeManager::shared()->activateTheme(std::make_shared<TNDefaultTheme>());
        server = addServer("Home", fake.address(), "admin", true);
        server->setSecretStore(secrets);
        server->setPassword("sesame");
        ASSERT_TRUE(save());
        state = start();
        UITweaks::setHooks(state);
        // Lists of containers are made from the selected server's tracks, as the shared state has them.
        std::weak_ptr<ApplicationState> weak = state;
        PlaylistFactory::setTracksRootProvider([weak]() -> AudioEntity::Ptr {
            auto s = weak.lock();
            return s ? s->tracksRoot() : nullptr;
        });
        connectivity->status = ConnectionStatusWiFi;
        state->services().connectivityManager = connectivity;
        ASSERT_EQ(state->loadSelectedMediaProvider(), server);
        bool pinged = false;
        state->mediaHarvester()->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
        ASSERT_TRUE(pump([&] { return pinged; }));
        board = std::make_shared<platform::ui::Storyboard>("OptionsMenuAppTest");
        registerOptionsMenuScenes(*board, state);
        board->registerScene(CardPresenter::kScene, [] { return std::make_shared<CardPresenter>(); });
        board->registerSegue(CardPresenter::kScene, {CardPresenter::kSegue, platform::ui::SegueKind::FormSheet, kOptionsMenuNavigationScene});
        presenter = std::static_pointer_cast<CardPresenter>(board->instantiate(CardPresenter::kScene));
        harness.window().setRootViewController(presenter);
        harness.driver().settle();
    }

    void TearDown() override {
        if (presenter && presenter->presentedViewController()) presenter->dismiss(false);
        harness.driver().settle();
        presenter.reset();
        if (state) {
            if (auto local = std::dynamic_pointer_cast<LocalAudioPlayer>(state->iosAudioPlayer()))
                if (auto player = local->player()) player->stop();
            if (auto downloads = state->appDownloadManager())
                platform::RunLoop::main().runUntil([&] { return downloads->downloads().empty(); }, std::chrono::seconds(10));
        }
        PlaylistFactory::setTracksRootProvider(nullptr);
        WavSinkServerFixture::TearDown();
        resetApplicationSharedObjects();
    }

    // Loads the item from the server and waits for it.
    void load(const AudioEntity::Ptr& entity) {
        bool done = false;
        state->mediaHarvester()->loadEntity(entity, [&](const AudioEntity::Ptr&) { done = true; });
        ASSERT_TRUE(until([&] { return done; }));
    }
    // The server's library harvested as the app does it, and the album with its songs.
    AudioEntity::Ptr harvestedAlbum(int album) {
        auto harvester = state->mediaHarvester();
        auto repository = state->audioEntityRepository();
        harvester->getMedia(repository);
        auto subsonic = std::dynamic_pointer_cast<MediaHarvesterSubsonic>(harvester);
        EXPECT_TRUE(subsonic && until([&] { return !subsonic->isHarvesting() && !repository->isHarvesting(); }));
        auto a = childWithId(state->albumsRoot(), FakeSubsonicLibrary::albumId(album));
        if (!a) {
            ADD_FAILURE() << "album " << album << " not harvested: " << state->albumsRoot()->children().size() << " albums";
            return nullptr;
        }
        load(a);
        // The songs can be cached: the server has their audio.
        for (int song = 0; song < library.options().songsPerAlbum; ++song)
            fake.setMedia(FakeSubsonicLibrary::songId(album, song), tone(), "audio/wav");
        return a;
    }
    // A short stereo tone as WAV.
    static std::string tone() {
        std::vector<std::int16_t> samples(44100 / 2 * 2, 0);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i % 100) * 30);
        return testsupport::pcm16Wav(samples, 2, 44100);
    }
    std::vector<std::string> songNames(int album) const {
        std::vector<std::string> names;
        for (int song = 0; song < library.options().songsPerAlbum; ++song) names.push_back("Song " + FakeSubsonicLibrary::songId(album, song));
        return names;
    }
    static AudioEntity::Ptr childWithId(const AudioEntity::Ptr& parent, const std::string& id) {
        for (const auto& c : parent->children())
            if (c->providerIdValue() == id) return c;
        return nullptr;
    }

    // The card for the item, presented as the app presents it; its first page.
    // `settle` false leaves the main loop unturned after the presentation.
    std::shared_ptr<AudioEntityOptionsMenuViewController> openCard(const AudioEntity::Ptr& entity,
                                                                  const AudioEntity::Ptr& container = nullptr,
                                                                  ContextMenuType type = 1, bool settle = true) {
        presenter->entity = entity;
        presenter->container = container;
        presenter->station.reset();
        presenter->type = type;
        EXPECT_FALSE(presenter->performSegue(CardPresenter::kSegue, presenter.get()));
        if (settle) harness.driver().settle();
        auto nav = cardNavigation();
        return nav ? std::dynamic_pointer_cast<AudioEntityOptionsMenuViewController>(nav->viewControllers().front()) : nullptr;
    }
    // The card of a station of the radio directory.
    std::shared_ptr<AudioEntityOptionsMenuViewController> openStationCard(const platform::Value& station) {
        presenter->station = station;
        EXPECT_FALSE(presenter->performSegue(CardPresenter::kSegue, presenter.get()));
        harness.driver().settle();
        auto nav = cardNavigation();
        return nav ? std::dynamic_pointer_cast<AudioEntityOptionsMenuViewController>(nav->viewControllers().front()) : nullptr;
    }
    std::shared_ptr<platform::ui::FormSheetController> sheet() const {
        return std::dynamic_pointer_cast<platform::ui::FormSheetController>(presenter->presentedViewController());
    }
    platform::ui::NavigationController* cardNavigation() const {
        auto s = sheet();
        return s ? s->contentViewController()->asNavigationController() : nullptr;
    }
    std::shared_ptr<platform::ui::ViewController> topPage() const {
        auto* nav = cardNavigation();
        return nav ? nav->topViewController() : nullptr;
    }
    bool cardOpen() const { return sheet() != nullptr && !sheet()->isBeingDismissed(); }
    // Taps the row of that kind on the card's top page.
    bool choose(ContextMenuCellType kind) {
        auto page = std::dynamic_pointer_cast<AudioEntityOptionsMenuViewController>(topPage());
        if (!page) return false;
        const auto& rows = page->itemTypeDefs();
        auto it = std::find(rows.begin(), rows.end(), kind);
        if (it == rows.end()) return false;
        const bool tapped = static_cast<bool>(harness.driver().tapRow(*page->tableView(), {0, static_cast<int>(it - rows.begin())}));
        harness.driver().settle();
        return tapped;
    }
    std::vector<std::string> toastTexts() const {
        std::vector<std::string> texts;
        for (const auto& t : toasts->shown) texts.push_back(t.title.empty() ? t.subtitle : t.title);
        return texts;
    }
    // Turns the main loop until `done` (real time: the server and the downloads run on threads).
    bool until(const std::function<bool()>& done) {
        return platform::RunLoop::main().runUntil([&] {
            harness.driver().settle();
            return done();
        }, std::chrono::seconds(15));
    }
    // Turns of the main loop until nothing is queued on it and the worker threads are quiet;
    // `bound` when it is still busy after that many. A turn runs what is queued when it starts,
    // after waiting for the threads to hand back their results.
    int turnsUntilIdle(int bound) {
        auto& loop = platform::RunLoop::main();
        auto& pool = platform::WorkerPool::shared();
        for (int turn = 0; turn < bound; ++turn) {
            loop.runUntil([&] { return pool.isQuiet() || loop.pendingCount() > 0; }, std::chrono::seconds(15));
            if (pool.isQuiet() && loop.pendingCount() == 0) return turn;
            loop.runPending();
        }
        return bound;
    }
    std::vector<std::string> listNames() {
        std::vector<std::string> names;
        auto* player = state->playlistPlayer();
        auto list = player ? player->playlist() : nullptr;
        if (list)
            for (const auto& item : list->allItems()) names.push_back(item ? item->nameValue() : "?");
        return names;
    }

    platform::ui::KitHarness harness{nullptr, platform::ui::ScreenConfiguration::phonePortrait()};
    testsupport::FakeSubsonicServer fake;
    FakeSubsonicLibrary library{fake, FakeSubsonicLibrary::Options{.musicFolders = 1, .artists = 2, .albums = 3, .playlists = 0, .songsPerAlbum = 3}};
    std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
    MediaProvider::Ptr server;
    std::shared_ptr<platform::ui::Storyboard> board;
    std::shared_ptr<CardPresenter> presenter;
};

}  // namespace tonaric::test
