#include "ViewControllers/DataSources/DataSourceEnvironment.h"

#include "Application/ApplicationState.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Themes/TNTheme.h"

namespace tonaric {

namespace {
DataSourceEnvironment& dataSourceEnvironmentSlot() {
    static DataSourceEnvironment environment;
    return environment;
}
}  // namespace

const DataSourceEnvironment& DataSourceEnvironment::current() { return dataSourceEnvironmentSlot(); }
void DataSourceEnvironment::set(DataSourceEnvironment environment) { dataSourceEnvironmentSlot() = std::move(environment); }

std::shared_ptr<platform::UserDefaults> DataSourceEnvironment::userDefaults() {
    const auto& e = current();
    auto defaults = e.defaults ? e.defaults() : nullptr;
    return defaults ? defaults : platform::UserDefaults::standard();
}

platform::graphics::ImagePtr DataSourceEnvironment::placeholder() {
    const auto& e = current();
    if (e.coverArtPlaceholderImage) return e.coverArtPlaceholderImage();
    auto theme = TNTheme::activeTheme();
    return theme ? theme->coverArtPlaceholderImage() : nullptr;
}

bool DataSourceEnvironment::applicationOfflineMode() {
    const auto& e = current();
    if (e.offlineMode) return e.offlineMode();
    return ApplicationState::sharedInstance()->offlineMode();
}

DataSourceEnvironment::LibraryRoots DataSourceEnvironment::roots() {
    const auto& e = current();
    if (e.libraryRoots) return e.libraryRoots();
    auto state = ApplicationState::sharedInstance();
    LibraryRoots roots{state->tracksRoot(), state->albumsRoot(), state->mediaRoot(), state->mediaRootFolder()};
    if (!state->selectedMediaProvider()) return roots;
    roots.playlists = state->mediaPlaylistContainer();
    roots.genresRoot = state->genresRoot();
    roots.podcastsRoot = state->podcastsRoot();
    roots.podcastsEpisodesRoot = state->podcastsEpisodesRoot();
    roots.radioStations = state->radioStations();
    return roots;
}

std::shared_ptr<ServerCapabilityProtocol> DataSourceEnvironment::capabilities() {
    const auto& e = current();
    if (e.serverCapabilities) return e.serverCapabilities();
    auto state = ApplicationState::sharedInstance();
    if (!state->hasMediaHarvester()) return nullptr;
    auto harvester = state->mediaHarvester();
    return harvester ? harvester->serverCapabilities() : nullptr;
}

AudioEntityRepository::Ptr DataSourceEnvironment::audioEntityRepository() {
    const auto& e = current();
    if (e.repository) return e.repository();
    return ApplicationState::sharedInstance()->audioEntityRepository();
}

void DataSourceEnvironment::loadAlbumFromServer(const AudioEntity::Ptr& album) {
    const auto& e = current();
    if (e.loadAlbum) return e.loadAlbum(album);
    if (auto harvester = ApplicationState::sharedInstance()->mediaHarvester()) harvester->loadAlbum(album);
}

void DataSourceEnvironment::playAudioEntity(const AudioEntity::Ptr& item) {
    const auto& e = current();
    if (e.loadAndPlayAudioEntity) return e.loadAndPlayAudioEntity(item);
    ApplicationState::sharedInstance()->loadAndPlayAudioEntity(item);
}

HardwareFacts DataSourceEnvironment::device() {
    const auto& e = current();
    return e.hardwareFacts ? e.hardwareFacts() : SystemInformation::facts();
}

}  // namespace tonaric
