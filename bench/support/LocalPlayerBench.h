#pragma once
// What the benchmarks of screens over a local player share: the application state in a home
// of the benchmark's own, tracks in the library, a local player on a recording engine, and
// the kit's window.
//
// Threads: main thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Application/ApplicationState.h"
#include "Application/LocalPlayer.h"
#include "Application/UITweaks.h"
#include "AudioPlayback/Players/PlayerFakes.h"
#include "AudioPlayback/Playlists/MusicPlaylist.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/KitHarness.h"
#include "support/BenchHome.h"

namespace benchsupport {

// Defaults and data in `home`, plenty of free disk, no servers, the app in front.
inline std::shared_ptr<tonaric::ApplicationState> makeBenchApplicationState(const std::filesystem::path& home) {
    tonaric::ApplicationEnvironment env;
    env.defaults = platform::UserDefaults::atPath(home / "app.plist");
    env.dataFolder = home / "data";
    env.freeDiskSpace = [] { return std::optional<std::uint64_t>(1ull << 34); };
    env.serverCount = [] { return std::optional<std::size_t>(0); };
    env.applicationIsActive = [] { return true; };
    env.tweaks = tonaric::UITweaks::makeWithDefaults(env.defaults);
    return tonaric::ApplicationState::create(std::move(env));
}

inline tonaric::AudioEntity::Ptr insertTrack(platform::ManagedObjectContext& context, const std::string& name, std::int32_t duration) {
    using namespace tonaric;
    auto track = std::static_pointer_cast<AudioEntity>(context.insertNewObject(AudioEntity::entityName()));
    track->setEntityTypeValue(static_cast<std::int16_t>(AudioEntityTypeTrack));
    track->setNameAndSortingForms(name);
    track->setDurationValue(duration);
    return track;
}

// A local player on `engine` with `tracks` as its queue.
inline std::shared_ptr<tonaric::IosAudioPlayer> makeRecordingPlayer(const std::shared_ptr<tonaric::test::FakeEngine>& engine,
                                                                    const tonaric::BasePlaylist::Items& tracks) {
    using namespace tonaric;
    auto player = IosAudioPlayer::create(engine, std::make_shared<test::FakeFactory>(), std::make_shared<test::FakeSession>());
    player->setPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
    return player;
}

// The library in a home named after `name`, then (`start`) the state, the kit and the player.
// The player is not made the state's: the state holds its player weakly, so whoever keeps the
// local player alive sets it.
struct LocalPlayerStage {
    std::filesystem::path dir;
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> context;  // the main queue's, over the file
    std::shared_ptr<tonaric::test::FakeEngine> engine = std::make_shared<tonaric::test::FakeEngine>();
    std::shared_ptr<tonaric::IosAudioPlayer> player;
    std::shared_ptr<tonaric::ApplicationState> state;
    std::unique_ptr<platform::ui::KitHarness> kit;

    explicit LocalPlayerStage(const std::string& name)
        : dir(makeBenchHome(name)),
          store(openLibraryStore(dir)),
          context(platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store)) {}
    LocalPlayerStage(const LocalPlayerStage&) = delete;
    LocalPlayerStage& operator=(const LocalPlayerStage&) = delete;
    ~LocalPlayerStage() {
        kit.reset();
        if (state) state->setAudioPlayer(nullptr);
        state.reset();
        player.reset();
        std::filesystem::remove_all(dir);
    }

    void start(const tonaric::BasePlaylist::Items& tracks) {
        state = makeBenchApplicationState(dir);
        kit = std::make_unique<platform::ui::KitHarness>();
        player = makeRecordingPlayer(engine, tracks);
    }
};

}  // namespace benchsupport
