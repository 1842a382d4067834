/*
 * Gives the data sources one place to reach application services, through a process-wide set of
 * replaceable function slots. Each static accessor calls its slot when that is filled and
 * otherwise uses a default, in many cases the shared ApplicationState. useApplicationState fills a
 * set of slots from one given state, and takes effect for the accessors once that environment is
 * installed with set(). The slots are read at each call, so a replacement applies from the next
 * access on.
 */
#include "ViewControllers/DataSources/DataSourceEnvironment.h"

#include "RadioDirectory/RadioBrowser/RadioBrowserRepository.h"

#include "Application/ApplicationState.h"
#include "Application/NetworkControllerServices.h"
#include "DeepLinks/QuickActionsManager.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Themes/TNTheme.h"

namespace tonaric {

namespace {
DataSourceEnvironment& dataSourceEnvironmentSlot() {
    static DataSourceEnvironment environment;
    return environment;
}
}  // namespace

// The reference is to the one stored environment, so a caller that keeps it sees the new slots
// after set().
const DataSourceEnvironment& DataSourceEnvironment::current() { return dataSourceEnvironmentSlot(); }
void DataSourceEnvironment::set(DataSourceEnvironment environment) { dataSourceEnvironmentSlot() = std::move(environment); }

std::shared_ptr<platform::UserDefaults> DataSourceEnvironment::userDefaults() {
    const auto& e = current();
    auto defaults = e.defaults ? e.defaults() : nullptr;
    // Unlike most accessors here, this one also falls back when a filled slot returns null, so
    // standard defaults stand in for a missing store.
    return defaults ? defaults : platform::UserDefaults::standard();
}

platform::graphics::ImagePtr DataSourceEnvironment::placeholder() {
    const auto& e = current();
    // A filled slot decides alone: a null image from it is returned as it is, without asking the
    // theme.
    if (e.coverArtPlaceholderImage) return e.coverArtPlaceholderImage();
    auto theme = TNTheme::activeTheme();
    return theme ? theme->coverArtPlaceholderImage() : nullptr;
}

namespace {
// The library slots answered by an application state (the shared one when a slot is empty).
DataSourceEnvironment::LibraryRoots rootsOf(ApplicationState& state) {
    // These four roots are read whether or not a provider is selected.
    DataSourceEnvironment::LibraryRoots roots{state.tracksRoot(), state.albumsRoot(), state.mediaRoot(),
                                              state.mediaRootFolder()};
    // With no selected provider, the playlist, genre, podcast and radio slots keep their default
    // values.
    if (!state.selectedMediaProvider()) return roots;
    roots.playlists = state.mediaPlaylistContainer();
    roots.genresRoot = state.genresRoot();
    roots.podcastsRoot = state.podcastsRoot();
    roots.podcastsEpisodesRoot = state.podcastsEpisodesRoot();
    roots.radioStations = state.radioStations();
    return roots;
}

std::shared_ptr<ServerCapabilityProtocol> capabilitiesOf(ApplicationState& state) {
    // Asks whether a harvester exists before fetching it, so a state without one reports no
    // capabilities.
    if (!state.hasMediaHarvester()) return nullptr;
    auto harvester = state.mediaHarvester();
    return harvester ? harvester->serverCapabilities() : nullptr;
}

void loadAlbumWith(ApplicationState& state, const AudioEntity::Ptr& album) {
    if (auto harvester = state.mediaHarvester()) harvester->loadAlbum(album);
}
}  // namespace

// Each slot captures the state weakly, so an installed environment does not keep it alive. Once
// the state is gone the slots answer false, empty roots or null, or do nothing; as they are still
// filled, the accessors do not turn to the shared state. Slots not assigned here, such as
// applicationState, defaults and hardwareFacts, keep what they had.
void DataSourceEnvironment::useApplicationState(std::weak_ptr<ApplicationState> weakState) {
    offlineMode = [weakState] {
        auto state = weakState.lock();
        return state && state->offlineMode();
    };
    libraryRoots = [weakState] {
        auto state = weakState.lock();
        return state ? rootsOf(*state) : LibraryRoots{};
    };
    serverCapabilities = [weakState]() -> std::shared_ptr<ServerCapabilityProtocol> {
        auto state = weakState.lock();
        return state ? capabilitiesOf(*state) : nullptr;
    };
    repository = [weakState]() -> AudioEntityRepository::Ptr {
        auto state = weakState.lock();
        return state ? state->audioEntityRepository() : nullptr;
    };
    loadAlbum = [weakState](const AudioEntity::Ptr& album) {
        if (auto state = weakState.lock()) loadAlbumWith(*state, album);
    };
    loadAndPlayAudioEntity = [weakState](const AudioEntity::Ptr& item) {
        if (auto state = weakState.lock()) state->loadAndPlayAudioEntity(item);
    };
    artistInfoController = [weakState]() -> std::shared_ptr<ArtistInfoController> {
        auto state = weakState.lock();
        if (!state) return nullptr;
        // The controller is wrapped in an ArtistInfoService, so the state's service must be cast
        // to reach it; a service of another type yields null.
        auto service = std::dynamic_pointer_cast<ArtistInfoService>(state->artistInfoController());
        return service ? service->controller : nullptr;
    };
    serverClient = [weakState]() -> std::shared_ptr<MediaHarvesterBase> {
        auto state = weakState.lock();
        return state && state->hasMediaHarvester() ? state->mediaHarvester() : nullptr;
    };
    fileCache = [weakState]() -> std::shared_ptr<FileCache> {
        auto state = weakState.lock();
        return state ? state->fileCache() : nullptr;
    };
    performQuickAction = [weakState](std::uint64_t kind) {
        auto state = weakState.lock();
        // A vanished state and a manager of another type both end as null, and the action is then
        // dropped silently.
        auto manager = state ? std::dynamic_pointer_cast<QuickActionsManager>(state->quickActionsManager()) : nullptr;
        if (manager) manager->performActionForQuickAction(kind);
    };
}

bool DataSourceEnvironment::applicationOfflineMode() {
    const auto& e = current();
    // The shared state is consulted just when the slot is empty. A filled slot that answers false
    // is final.
    return e.offlineMode ? e.offlineMode() : ApplicationState::sharedInstance()->offlineMode();
}

DataSourceEnvironment::LibraryRoots DataSourceEnvironment::roots() {
    const auto& e = current();
    // Both routes can end in rootsOf, so a state bound by useApplicationState and the shared one
    // obey the same provider rule.
    return e.libraryRoots ? e.libraryRoots() : rootsOf(*ApplicationState::sharedInstance());
}

std::shared_ptr<ServerCapabilityProtocol> DataSourceEnvironment::capabilities() {
    const auto& e = current();
    return e.serverCapabilities ? e.serverCapabilities() : capabilitiesOf(*ApplicationState::sharedInstance());
}

AudioEntityRepository::Ptr DataSourceEnvironment::audioEntityRepository() {
    const auto& e = current();
    return e.repository ? e.repository() : ApplicationState::sharedInstance()->audioEntityRepository();
}

void DataSourceEnvironment::loadAlbumFromServer(const AudioEntity::Ptr& album) {
    const auto& e = current();
    // The return matters: without it the album would be loaded a second time through the shared
    // state.
    if (e.loadAlbum) return e.loadAlbum(album);
    loadAlbumWith(*ApplicationState::sharedInstance(), album);
}

void DataSourceEnvironment::playAudioEntity(const AudioEntity::Ptr& item) {
    const auto& e = current();
    if (e.loadAndPlayAudioEntity) return e.loadAndPlayAudioEntity(item);
    ApplicationState::sharedInstance()->loadAndPlayAudioEntity(item);
}

HardwareFacts DataSourceEnvironment::device() {
    const auto& e = current();
    // Falls back to the facts of the running system, not to the application state.
    return e.hardwareFacts ? e.hardwareFacts() : SystemInformation::facts();
}

std::shared_ptr<RadioBrowserRepository> DataSourceEnvironment::radioStationDirectory() {
    const auto& e = current();
    return e.radioDirectory ? e.radioDirectory() : RadioBrowserRepository::sharedInstance();
}

// Has no fallback to the shared state: an empty slot gives null. Callers must allow for that, as
// enhancedStarring does by answering false and the current-track page by not observing.
std::shared_ptr<ApplicationState> DataSourceEnvironment::application() {
    const auto& e = current();
    return e.applicationState ? e.applicationState() : nullptr;
}

namespace {
// Does the same unwrapping as the slot set by useApplicationState, for the shared state.
std::shared_ptr<ArtistInfoController> artistInfoOf(ApplicationState& state) {
    auto service = std::dynamic_pointer_cast<ArtistInfoService>(state.artistInfoController());
    return service ? service->controller : nullptr;
}
}  // namespace

std::shared_ptr<ArtistInfoController> DataSourceEnvironment::artistInfo() {
    const auto& e = current();
    if (e.artistInfoController) return e.artistInfoController();
    return artistInfoOf(*ApplicationState::sharedInstance());
}

std::shared_ptr<MediaHarvesterBase> DataSourceEnvironment::mediaHarvester() {
    const auto& e = current();
    if (e.serverClient) return e.serverClient();
    auto state = ApplicationState::sharedInstance();
    // Null when the shared state has no harvester, the same answer the bound slot gives.
    return state->hasMediaHarvester() ? state->mediaHarvester() : nullptr;
}

std::shared_ptr<FileCache> DataSourceEnvironment::audioFileCache() {
    const auto& e = current();
    if (e.fileCache) return e.fileCache();
    return ApplicationState::sharedInstance()->fileCache();
}

void DataSourceEnvironment::runQuickAction(std::uint64_t kind) {
    const auto& e = current();
    if (e.performQuickAction) return e.performQuickAction(kind);
    // The kind is passed on unchecked; without a QuickActionsManager nothing runs and the caller
    // is not told.
    auto manager = std::dynamic_pointer_cast<QuickActionsManager>(ApplicationState::sharedInstance()->quickActionsManager());
    if (manager) manager->performActionForQuickAction(kind);
}

}  // namespace tonaric
