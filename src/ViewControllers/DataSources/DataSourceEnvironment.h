#pragma once
// What the list data sources reach outside themselves, set once by the application (tests set
// their own): the user defaults that keep each list's sub types, the repository's browse
// focus, the theme's cover placeholder and the cover loader the collage header uses, and for
// the library lists the application's offline mode, the selected server's root containers,
// its capabilities, its repository and server client, playback of an item, the device, and
// the application state the server lists ask. Empty slots fall back to the standard
// defaults, no focus, no placeholder, the app's cover-art loading and the shared application
// state (no application state for the server lists).
//
// Threads: set and read on the main thread.

#include <functional>
#include <memory>

#include "Application/CoverArt/CoverArtLoading.h"
#include "Application/SystemInformation.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/ServerCapabilities.h"
#include "Model/objects/AudioEntity.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"

namespace tonaric {

class ApplicationState;
class ArtistInfoController;
class FileCache;
class MediaHarvesterBase;
class RadioBrowserRepository;

struct DataSourceEnvironment {
    // The application state the server lists ask (offline mode, server client, roots).
    std::function<std::shared_ptr<ApplicationState>()> applicationState;
    std::function<std::shared_ptr<platform::UserDefaults>()> defaults;
    // -[AudioEntityRepository setBrowseFocus:] of the selected server.
    std::function<void(const AudioEntity::Ptr&)> setBrowseFocus;
    std::function<platform::graphics::ImagePtr()> coverArtPlaceholderImage;
    // Loads an item's cover into an image view; the completion sees every result.
    std::function<void(platform::ui::ImageView&, const AudioEntity&, TNCoverArtCompletion)> loadCoverArt;

    // The selected server's root containers (nothing without a server).
    struct LibraryRoots {
        AudioEntity::Ptr tracksRoot, albumsRoot, mediaRoot, mediaRootFolder;
        // The other roots the starred list reads (each may be missing).
        AudioEntity::Ptr playlists, genresRoot, podcastsRoot, podcastsEpisodesRoot, radioStations;
    };
    std::function<bool()> offlineMode;
    std::function<LibraryRoots()> libraryRoots;
    std::function<std::shared_ptr<ServerCapabilityProtocol>()> serverCapabilities;
    std::function<AudioEntityRepository::Ptr()> repository;
    // Has the server client load an album's songs into the library (fire and forget).
    std::function<void(const AudioEntity::Ptr&)> loadAlbum;
    // Loads the item from the server when needed and plays it (default shuffle).
    std::function<void(const AudioEntity::Ptr&)> loadAndPlayAudioEntity;
    std::function<HardwareFacts()> hardwareFacts;
    // The information lists and the artist page: the selected server's artist information,
    // its server client, the audio file cache, and the favourites' quick actions.
    std::function<std::shared_ptr<ArtistInfoController>()> artistInfoController;
    std::function<std::shared_ptr<MediaHarvesterBase>()> serverClient;
    std::function<std::shared_ptr<FileCache>()> fileCache;
    std::function<void(std::uint64_t kind)> performQuickAction;
    // The public radio-station directory (none: the process-wide one).
    std::function<std::shared_ptr<RadioBrowserRepository>()> radioDirectory;

    // Fills the library slots from this application state (the app's, a test's).
    void useApplicationState(std::weak_ptr<ApplicationState> state);

    static const DataSourceEnvironment& current();
    static void set(DataSourceEnvironment environment);

    // The slots with their fallbacks.
    static std::shared_ptr<platform::UserDefaults> userDefaults();
    static platform::graphics::ImagePtr placeholder();
    static bool applicationOfflineMode();
    static LibraryRoots roots();
    static std::shared_ptr<ServerCapabilityProtocol> capabilities();
    static AudioEntityRepository::Ptr audioEntityRepository();
    static void loadAlbumFromServer(const AudioEntity::Ptr& album);
    static void playAudioEntity(const AudioEntity::Ptr& item);
    static HardwareFacts device();
    static std::shared_ptr<ApplicationState> application();
    static std::shared_ptr<ArtistInfoController> artistInfo();
    static std::shared_ptr<MediaHarvesterBase> mediaHarvester();
    static std::shared_ptr<FileCache> audioFileCache();
    static void runQuickAction(std::uint64_t kind);
    static std::shared_ptr<RadioBrowserRepository> radioStationDirectory();
};

}  // namespace tonaric
