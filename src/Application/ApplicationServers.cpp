// The selected server of the application state: loading it, selecting another (dropping the
// per-server services), switching by address, activating and deleting servers, and the
// library containers of the selected server.
#include "Application/ApplicationState.h"
#include "Logging/Log.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/net/ServerTrust.h"

namespace tonaric {

namespace {

// The stream limit the app works out, handed to the selected server's client.
class HarvesterBitRateLimit final : public BitRateLimitTarget {
public:
    // The weak reference matters because this object sits in a service slot: it must not keep the
    // client of an earlier server alive. Once that client is gone, a new limit is dropped without
    // effect.
    explicit HarvesterBitRateLimit(const std::shared_ptr<MediaHarvesterBase>& harvester) : harvester_(harvester) {}
    void setBitrateLimitKbps(std::uint64_t kbps) override {
        if (auto harvester = harvester_.lock()) harvester->setBitrateLimitKbps(kbps);
    }

private:
    std::weak_ptr<MediaHarvesterBase> harvester_;
};

// Gives addresses one form, so that stored and entered ones can be compared as plain text:
// "host/music" becomes "host/music/", "host/music/" stays as it is, and an empty address becomes
// "/".
std::string withTrailingSlash(std::string address) {
    if (address.empty() || address.back() != '/') address.push_back('/');
    return address;
}

// Accepts null, so callers can pass the previous selection without checking that there was one.
// The date is stamped on leaving a server as well as on activating one.
void deactivate(const MediaProvider::Ptr& provider) {
    if (!provider) return;
    provider->setSelectedValue(false);
    provider->setDate("lastActivationDate", platform::Date::now());
}

// The operation is made with a name only and is not started here; the save callbacks of the
// methods below start it.
std::shared_ptr<platform::Operation> namedOperation(std::string name) {
    return std::make_shared<platform::Operation>(std::move(name));
}

// The audio cache reports to the selected server's library: a file filed for a track sets the
// track's cache id, an evicted one clears it. The cache outlives a server switch, the
// repository does not: it is held weakly.
class RepositoryCacheReports final : public FileCacheDelegate {
public:
    explicit RepositoryCacheReports(std::weak_ptr<AudioEntityRepository> repository) : repository_(std::move(repository)) {}
    void fileCacheDidClear(FileCache&) override {
        if (auto r = repository_.lock()) r->fileCacheDidClear();
    }
    void fileCache(FileCache&, const std::string& addedFile, const std::string& cacheId, const platform::Url& url,
                   const std::any& object) override {
        auto r = repository_.lock();
        // The pointer form of any_cast gives null for another type instead of throwing, so a file
        // filed for something other than an entity is ignored, as is a null entity.
        const auto* track = std::any_cast<AudioEntity::Ptr>(&object);
        if (r && track && *track) r->fileCacheAddedFile(addedFile, cacheId, url.absoluteString(), (*track)->objectID());
    }
    void fileCache(FileCache&, const std::string& removedFile, const std::string& cacheId) override {
        if (auto r = repository_.lock()) r->fileCacheRemovedFile(removedFile, cacheId);
    }

private:
    std::weak_ptr<AudioEntityRepository> repository_;
};

// For log lines only: scheme 1 prints "1" and every other value prints "(null)".
const char* authDescription(const MediaProvider& p) { return p.authSchemeValue() == 1 ? "1" : "(null)"; }

// The host of an address for the logs (an address may carry a user name or a password).
std::string serverHostForLog(const std::string& address) {
    // An address that cannot be parsed is replaced by a placeholder and not logged as it stands,
    // because it could still contain a password.
    auto url = platform::Url::parse(address);
    return url ? std::string(url->host()) : std::string("<no host>");
}

}  // namespace

// The switch has no default, which lets the compiler warn when a new service has no name here.
// Count, and a value outside the enum, fall through to "?".
const char* perServerServiceName(PerServerService service) {
    switch (service) {
        case PerServerService::Repository: return "repository";
        case PerServerService::CachingCoordinator: return "cachingCoordinator";
        case PerServerService::CacheRequestManager: return "cacheRequestManager";
        case PerServerService::StarringController: return "starringController";
        case PerServerService::ArtistInfoController: return "artistInfoController";
        case PerServerService::AlbumInfoController: return "albumInfoController";
        case PerServerService::BookmarkController: return "bookmarkController";
        case PerServerService::WakeOnLanController: return "wakeOnLanController";
        case PerServerService::MediaFilter: return "mediaFilter";
        case PerServerService::Count: break;
    }
    return "?";
}

// Gives null when no context provider is set; callers test for that before they fetch or create
// records.
std::shared_ptr<platform::ManagedObjectContext> ApplicationState::mainContext() const {
    return env_.mainContext ? env_.mainContext() : nullptr;
}

// ---- services of the selected server

std::shared_ptr<MediaHarvesterBase> ApplicationState::mediaHarvester() {
    // Made on first use for the selected server and kept until setSelectedMediaProvider resets it.
    // Without a server the result is null, and a later call tries again. A factory in services_
    // takes precedence over the default one.
    if (!mediaHarvester_ && selectedMediaProvider_) {
        mediaHarvester_ = services_.makeMediaHarvester
                              ? services_.makeMediaHarvester(selectedMediaProvider_)
                              : MediaHarvesterFactory::defaultFactory().createMediaHarvesterForProvider(selectedMediaProvider_);
        if (mediaHarvester_) {
            TN_LOG("init", kLogTrace, "created <MediaHarvester %p>", static_cast<const void*>(mediaHarvester_.get()));
            // Brings the repository into being if needed, so that what is harvested has somewhere
            // to go. mediaHarvester_ is already set at this point, so a call back into this getter
            // returns the same client and does not make a second.
            mediaHarvester_->setBrowseMediaConsumer(audioEntityRepository());
            mediaHarvester_->setClientName(getClientNameFromAppName());
            // The streams of the new client follow the bit-rate limit of the network in use.
            if (!services_.serverClient)
                services_.serverClient = std::make_shared<HarvesterBitRateLimit>(mediaHarvester_);
            // Runs last, when both the client and the target that hands the limit to it are in
            // place.
            updateHarvesterBitRate();
        }
    }
    return mediaHarvester_;
}

AudioEntityRepository::Ptr ApplicationState::audioEntityRepository() {
    // Needs a selected server and a main context. If either is absent nothing is stored, so the
    // next call tries again.
    if (!repository_ && selectedMediaProvider_) {
        if (auto ctx = mainContext()) {
            // The episodes container is made on demand; the repository stores episodes in it.
            podcastsEpisodesRoot();
            repository_ = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, selectedMediaProvider_);
            TN_LOG("init", kLogTrace, "created <AudioEntityRepository %p>", static_cast<const void*>(repository_.get()));
            // A cached track that leaves the library takes its file out of the audio cache.
            std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
            repository_->releaseCachedFile = [weak](const std::string& cacheId) {
                auto self = weak.lock();
                // Reads the field and not a getter: a cache that was never made has nothing to
                // evict, and none is made for this.
                if (!self || !self->fileCache_) return;
                self->fileCache_->evictFromCache(cacheId);
                // Saved after the eviction, so the stored cache info no longer lists the file.
                self->fileCache_->saveCacheInfo();
            };
            // The repository marks and counts the library for the media filter's folder: it
            // reads the focus when a harvest ends and hears of every change of it.
            repository_->harvestEnded = [weak](const OptionalError& error) {
                if (auto self = weak.lock()) self->mediaHarvestEnded(error);
            };
            // No filter, no chosen folder and a folder with an empty id all come out as nullopt,
            // so the repository is never handed an empty id as a focus.
            repository_->focusMediaFolder = [weak]() -> OptionalId {
                auto self = weak.lock();
                auto filter = self ? self->mediaFilter() : nullptr;
                auto folder = filter ? filter->focusMediaFolder() : nullptr;
                if (!folder || folder->providerIdValue().empty()) return std::nullopt;
                return folder->providerIdValue();
            };
            // Installed once and kept across server switches. It asks for the repository on each
            // call, so a change of folder reaches the one of the server selected then.
            if (!services_.focusMediaFolderSink) {
                services_.focusMediaFolderSink = [weak](const AudioEntity::Ptr& folder) {
                    if (auto self = weak.lock())
                        if (auto repository = self->audioEntityRepository()) repository->setFocusMediaFolder(folder);
                };
            }
            // The audio cache made before this repository reports to it from now on; one made
            // later takes it at creation.
            if (!services_.audioEntityRepository) {
                // Filled only while empty; setSelectedMediaProvider empties it, and the next
                // repository gets its own reports object. A cache that already exists has to be
                // pointed at the new object here, because it would otherwise go on reporting to
                // the old one, whose repository is gone.
                services_.audioEntityRepository = std::make_shared<RepositoryCacheReports>(repository_);
                if (fileCache_) fileCache_->setDelegate(services_.audioEntityRepository);
            }
        }
    }
    return repository_;
}

// Without a factory the result is null. A new play queue state is given its player before anyone
// receives it; giving it the server's queue and restoring that is left to
// setSelectedMediaProvider.
std::shared_ptr<PlayQueueStateTarget> ApplicationState::playQueueState() {
    if (!services_.playQueueState && services_.makePlayQueueState) {
        services_.playQueueState = services_.makePlayQueueState();
        if (services_.playQueueState) services_.playQueueState->setPlayer(audioPlayer());
    }
    return services_.playQueueState;
}

std::shared_ptr<ConnectivityManagerTarget> ApplicationState::connectivityManager() {
    if (!services_.connectivityManager && services_.makeConnectivityManager)
        services_.connectivityManager = services_.makeConnectivityManager();
    return services_.connectivityManager;
}

std::shared_ptr<DownloadManagerTarget> ApplicationState::downloadManager() {
    if (!services_.downloadManager && services_.makeDownloadManager) {
        services_.downloadManager = services_.makeDownloadManager();
        // Covers a manager made after a server was selected. One that exists already is updated by
        // setSelectedMediaProvider, so the certificate setting arrives in either order.
        if (services_.downloadManager && selectedMediaProvider_)
            services_.downloadManager->setAllowInvalidCertificates(selectedMediaProvider_->allowSelfSignedCertValue());
    }
    return services_.downloadManager;
}

std::shared_ptr<ServerListTarget> ApplicationState::mediaProviderListViewModel() {
    if (!services_.mediaProviderListViewModel && services_.makeMediaProviderListViewModel) {
        services_.mediaProviderListViewModel = services_.makeMediaProviderListViewModel();
        // Made after the start selected its server, it would otherwise list nothing.
        if (services_.mediaProviderListViewModel) services_.mediaProviderListViewModel->update();
    }
    return services_.mediaProviderListViewModel;
}

// ---- containers

AudioEntity::Ptr ApplicationState::mediaRoot() const { return selectedMediaProvider_ ? selectedMediaProvider_->rootEntity() : nullptr; }
// This getter and its neighbours only ask the selected record and create nothing themselves, in
// contrast to the containers that go through containerCreatedIfMissing.
AudioEntity::Ptr ApplicationState::mediaRootFolder() const { return selectedMediaProvider_ ? selectedMediaProvider_->rootFolder() : nullptr; }
AudioEntity::Ptr ApplicationState::albumsRoot() const { return selectedMediaProvider_ ? selectedMediaProvider_->albumsRoot() : nullptr; }
AudioEntity::Ptr ApplicationState::tracksRoot() const { return selectedMediaProvider_ ? selectedMediaProvider_->tracksRoot() : nullptr; }
AudioEntity::Ptr ApplicationState::mediaDownloadQueue() const { return selectedMediaProvider_ ? selectedMediaProvider_->downloadQueue() : nullptr; }
AudioEntity::Ptr ApplicationState::mediaPlayQueue() const { return selectedMediaProvider_ ? selectedMediaProvider_->playQueue() : nullptr; }
AudioEntity::Ptr ApplicationState::mediaPlaylistContainer() const {
    return selectedMediaProvider_ ? selectedMediaProvider_->playlistContainer() : nullptr;
}
AudioEntity::Ptr ApplicationState::mediaPlayHistory() const { return selectedMediaProvider_ ? selectedMediaProvider_->playHistory() : nullptr; }

// Runs a create function and then reads the container through a pointer to the matching
// MediaProvider getter. For genresRoot() that is createGenresRootIfMissing followed by
// provider->genresRoot(). The create function is called each time, so it must tolerate a container
// that already exists.
AudioEntity::Ptr ApplicationState::containerCreatedIfMissing(AudioEntity::Ptr (MediaProvider::*get)() const,
                                                             void (*create)(platform::ManagedObjectContext&, MediaProvider&)) {
    if (!selectedMediaProvider_) return nullptr;
    // A record without a context cannot get new objects; whatever container it already has is
    // still returned.
    if (auto ctx = selectedMediaProvider_->managedObjectContext()) create(*ctx, *selectedMediaProvider_);
    return ((*selectedMediaProvider_).*get)();
}

AudioEntity::Ptr ApplicationState::genresRoot() {
    return containerCreatedIfMissing(&MediaProvider::genresRoot, &createGenresRootIfMissing);
}
AudioEntity::Ptr ApplicationState::podcastsRoot() {
    return containerCreatedIfMissing(&MediaProvider::podcastsContainer, &createPodcastsContainerIfMissing);
}
AudioEntity::Ptr ApplicationState::podcastsEpisodesRoot() {
    // Shares its create function with podcastsRoot(): one call has to provide both the podcasts
    // and the episodes container.
    return containerCreatedIfMissing(&MediaProvider::podcastEpisodesContainer, &createPodcastsContainerIfMissing);
}
AudioEntity::Ptr ApplicationState::bookmarksRoot() {
    return containerCreatedIfMissing(&MediaProvider::bookmarksContainer, &createBookmarksContainerIfMissing);
}
AudioEntity::Ptr ApplicationState::mediaFolders() {
    return containerCreatedIfMissing(&MediaProvider::mediaFolders, &createMediafoldersRootIfMissing);
}
AudioEntity::Ptr ApplicationState::radioStations() {
    return containerCreatedIfMissing(&MediaProvider::radioStations, &createRadioStationsRootIfMissing);
}

// ---- selecting

MediaProvider::Ptr ApplicationState::loadSelectedMediaProvider() {
    if (!selectedMediaProvider_) {
        if (auto ctx = mainContext()) {
            MediaProvider::Ptr first;
            // The fetch runs on the context and is waited for, so first has its final value when
            // the call returns. A failed fetch leaves it null, and if several records are marked
            // as selected, the first one counts.
            ctx->performAndWait([&] {
                auto selected = MediaProvider::fetchSelectedMediaProviders(*ctx);
                if (selected && !selected->empty()) first = selected->front();
            });
            if (first) {
                // Does the complete switch, with services, trust and play queue, and not just an
                // assignment. It sets selectedMediaProvider_, which the line after it relies on.
                setSelectedMediaProvider(first);
                // No harvest can be running at this moment.
                selectedMediaProvider_->setIndexingValue(false);
            }
        }
    }
    return selectedMediaProvider_;
}

// Lowercases the text and splits it at single blanks, keeping order and duplicates. "The El La"
// gives "the", "el", "la". Other white space does not separate words, and the result always holds
// at least one entry.
std::vector<std::string> ApplicationState::ignoredArticlesFromText(const std::string& text) {
    std::vector<std::string> words;
    const std::string lower = platform::text::lowercased(text);
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = lower.find(' ', start);
        // Two blanks in a row give an empty word: in "the  el" blanks stand at 3 and 4, so the
        // pieces are "the", then "" from start 4, then "el" from start 5. Without another blank
        // the rest of the text is the last word, and the loop ends.
        words.push_back(lower.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    return words;
}

// The set belongs to AudioEntity as a whole and not to one library. It is therefore replaced even
// when no server is selected, with an empty set, so that the articles of the previous server do
// not stay in force.
void ApplicationState::applyIgnoredArticles() {
    ArticleSet set;
    if (selectedMediaProvider_) {
        for (auto& w : ignoredArticlesFromText(selectedMediaProvider_->ignoredArticles())) set.insert(std::move(w));
    }
    AudioEntity::setIgnoredArticles(std::move(set));
}

// The one place where the selection changes. It retires the old server, sets the new one, drops
// what was made for the old one, points the long-lived services at the new one and only then tells
// observers. Null is allowed and leaves no server selected. Passing the current server does
// nothing, so changed settings of that server need another way to take effect, as in
// switchToServer.
void ApplicationState::setSelectedMediaProvider(const MediaProvider::Ptr& provider) {
    if (provider == selectedMediaProvider_) return;
    // Callers such as setActiveMediaProvider have deactivated the old record before saving; the
    // check avoids stamping its date a second time.
    if (selectedMediaProvider_ && selectedMediaProvider_->selectedValue()) deactivate(selectedMediaProvider_);
    // The old record's observations end before the pointer moves, so a late change to it cannot
    // trigger work meant for the new server.
    ignoredArticlesToken_.reset();
    trustToken_.reset();

    selectedMediaProvider_ = provider;
    TN_LOG("init", kLogTrace, "created <MediaProvider %p>", static_cast<const void*>(provider.get()));
    if (provider && !provider->selectedValue()) provider->setSelectedValue(true);
    // Comes before anything contacts the new server, so its pinned key, or the absence of one, is
    // already in force.
    applySelectedServerTrust();

    // The per-server services go, in this order; their getters make new ones for this server.
    auto drop = [&](PerServerService s) { services_.perServer[static_cast<int>(s)].reset(); };
    // serverClient has to be emptied along with the client: mediaHarvester() fills it only when it
    // is empty, and a leftover would hold a weak pointer to the client that is gone.
    mediaHarvester_.reset();
    services_.serverClient.reset();
    repository_.reset();
    drop(PerServerService::Repository);
    // Emptied for the same reason: audioEntityRepository() installs new cache reports only into an
    // empty slot.
    services_.audioEntityRepository.reset();
    drop(PerServerService::CachingCoordinator);
    services_.systemBackgroundDownloads.reset();
    services_.cachingCoordinator.reset();
    services_.queueCoordinator.reset();
    drop(PerServerService::CacheRequestManager);
    services_.cacheRequestManager.reset();
    // Moving the pointer out empties the slot before stop() runs, so code reached from there no
    // longer finds the old manager.
    if (auto background = std::move(services_.backgroundDownloadManager)) background->stop();
    services_.backgroundDownloads.reset();
    drop(PerServerService::StarringController);
    drop(PerServerService::ArtistInfoController);
    drop(PerServerService::AlbumInfoController);
    drop(PerServerService::BookmarkController);
    services_.user.reset();
    // The role was granted by the old server and must not carry over to the next.
    setUserHasJukeboxRole(false);
    drop(PerServerService::WakeOnLanController);
    drop(PerServerService::MediaFilter);

    // With a new server the manager is made if needed. With null only an existing one is told,
    // since making one just to clear it would serve nothing. The play queue state below follows
    // the same rule.
    if (services_.connectivityManager || provider) {
        if (auto c = connectivityManager()) c->setMediaProvider(provider);
    }
    if (services_.playQueueState || provider) {
        if (auto q = playQueueState()) {
            // A play queue made before any server had no player to restore into.
            if (provider) q->setPlayer(audioPlayer());
            // The order matters: first the player, then this server's queue, then the restore,
            // which works on the two just set. Without a server the queue is null.
            q->setPlayQueue(provider ? provider->playQueue() : nullptr);
            q->restorePlayerPlaylist();
        }
    }
    // No server means that invalid certificates are not allowed. A manager that does not exist yet
    // reads the setting when it is made.
    if (services_.downloadManager)
        services_.downloadManager->setAllowInvalidCertificates(provider && provider->allowSelfSignedCertValue());
    // The result is dropped; the getter is called for what it does on the way. The same goes for
    // carPlayController() further down.
    audioRouteManager();
    if (services_.chromecastAudioPlayer) chromecastAudioPlayer();  // onto this server's library and client

    // The observation below reports later changes, so the list that the record has now is applied
    // directly. This also clears the list when provider is null.
    applyIgnoredArticles();
    if (provider) {
        std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
        // The callback reads the articles of whichever server is selected when it runs, and does
        // nothing once the state is gone.
        ignoredArticlesToken_ = provider->observe("ignoredArticles", [weak](const platform::ObservedChange&) {
            if (auto self = weak.lock()) self->applyIgnoredArticles();
        });
        // Accepting the server's certificate later pins it for the streams at once.
        trustToken_ = provider->observe("pinnedCertificateKeySha256", [weak](const platform::ObservedChange&) {
            if (auto self = weak.lock()) self->applySelectedServerTrust();
        });
    }
    if (auto list = mediaProviderListViewModel()) list->update();
    updateDeepLinkHandlerReadyness();
    carPlayController();
    // Observers hear of the switch last. By then the old services are gone, so whatever getter
    // they call answers for the new server.
    didChangeValueForKey("selectedMediaProvider");
}

void ApplicationState::applySelectedServerTrust() {
    // Streams the audio library opens itself reach the selected server with its pinned key;
    // every other address keeps the full chain and host-name checks.
    const auto& p = selectedMediaProvider_;
    const std::string pin = p ? p->pinnedCertificateKeySha256() : std::string();
    // Without a pin the global trust is cleared and not left alone; otherwise the key of the
    // server selected before would stay in force.
    if (!p || pin.empty()) {
        platform::net::clearSelectedServerTrust();
        return;
    }
    platform::net::TlsTrust trust;
    trust.pinnedKeySha256 = pin;
    platform::net::setSelectedServerTrust(p->address(), trust);
}

// Looks for a record with this address and user name. Both are compared exactly, apart from the
// trailing slash: "host/music" finds the record stored as "host/music/". Records the user deleted
// are passed over, so adding such a server again creates a new record.
MediaProvider::Ptr ApplicationState::findMediaProviderWithUrl(const std::string& url, const std::string& username) {
    const std::string address = withTrailingSlash(url);
    auto ctx = mainContext();
    if (!ctx) return nullptr;
    MediaProvider::Ptr found;
    ctx->performAndWait([&] {
        auto all = MediaProvider::fetchAllMediaProviders(*ctx);
        if (!all) return;
        for (const auto& p : *all) {
            if (p->address() == address && p->username() == username && !p->deletedByUserValue()) {
                found = p;
                // Leaves only the lambda, with the first match in found; the method itself returns
                // after the wait.
                return;
            }
        }
    });
    return found;
}

// ---- switching by address

std::shared_ptr<platform::Operation> ApplicationState::switchToServer(const ServerSwitchRequest& r,
                                                                      std::function<void(bool)> completion) {
    // Basic credentials must come as a pair. A name without a password compares false with true
    // and is refused; two empty or two filled values compare equal and pass. After a refusal the
    // caller gets null and the completion is not called.
    if (r.url.empty() || r.username.empty() || r.password.empty() ||
        r.httpBasicUsername.empty() != r.httpBasicPassword.empty()) {
        TN_LOG("app", kLogError, "[E] switchToServer: invalid parameters");
        return nullptr;
    }
    auto ctx = mainContext();
    if (!ctx) return nullptr;
    // Logs name a server by its name, host and identifier: never its user name or passwords.
    const std::string host = serverHostForLog(r.url);
    auto operation = namedOperation("Connect Server " + host);
    auto existing = findMediaProviderWithUrl(r.url, r.username);
    // Remembered now, because the selection itself moves only in the save callback, after the old
    // record has been marked as deactivated.
    const MediaProvider::Ptr previous = selectedMediaProvider_;
    std::string displayName = r.name;
    // An unnamed server is shown under its host. If the address cannot be parsed either, the name
    // stays empty.
    if (displayName.empty()) {
        if (auto parsed = platform::Url::parse(r.url)) displayName = std::string(parsed->host());
    }
    const bool basicAuth = !r.httpBasicUsername.empty() && !r.httpBasicPassword.empty();
    // Scheme 0 stands for token authentication, 1 for a server where tokens are not allowed.
    const std::int16_t scheme = r.allowTokenBasedAuth ? 0 : 1;
    // The harvest of the current server is stopped before its record can be edited or deselected
    // below.
    if (mediaHarvester_) mediaHarvester_->cancelMediaHarvesting();

    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    if (existing) {
        // An empty key keeps the one accepted before while self-signed stays allowed.
        const std::string pin = !r.allowSelfSignedCerts         ? std::string()
                                : r.pinnedCertificateKeySha256.empty() ? existing->pinnedCertificateKeySha256()
                                                                       : r.pinnedCertificateKeySha256;
        // Being selected is part of the comparison: a record with identical settings that is not
        // the active server still needs the switch. The pin compared is the effective one worked
        // out above, so an empty key in the request does not count as a change while self-signed
        // certificates stay allowed.
        const bool unchanged = existing->name() == displayName && existing->password() == r.password &&
                               existing->pinnedCertificateKeySha256() == pin &&
                               existing->allowSelfSignedCertValue() == r.allowSelfSignedCerts &&
                               existing->authSchemeValue() == scheme && existing->httpBasicAuthEnabledValue() == basicAuth &&
                               existing->httpBasicAuthUsername() == r.httpBasicUsername &&
                               existing->httpBasicAuthPassword().value_or("") == r.httpBasicPassword &&
                               existing->selectedValue();
        // Null here means that there is nothing to do; no save is made and the completion is not
        // called.
        if (unchanged) return nullptr;
        existing->setName(displayName);
        existing->setUsername(r.username);
        existing->setPassword(r.password);
        existing->setAllowSelfSignedCertValue(r.allowSelfSignedCerts);
        existing->setPinnedCertificateKeySha256(pin);
        if (services_.downloadManager) services_.downloadManager->setAllowInvalidCertificates(r.allowSelfSignedCerts);
        existing->setAuthSchemeValue(scheme);
        existing->setHttpBasicAuthEnabledValue(basicAuth);
        existing->setHttpBasicAuthUsername(r.httpBasicUsername);
        existing->setHttpBasicAuthPassword(r.httpBasicPassword);
        // An empty level in the request leaves the stored one as it is.
        if (!r.serverApiLevel.empty()) existing->setValue("serverApiLevel", r.serverApiLevel);
        const bool wasSelected = existing == previous;
        // A server that is only being edited must stay selected, so the previous one is
        // deactivated just when it is a different record.
        if (!wasSelected) deactivate(previous);
        // The rest waits for the save. The callback shares ownership of the record, the operation
        // and the completion but holds the state weakly; if the state is gone by then, nothing
        // more happens.
        env_.saveMainContext([weak, existing, wasSelected, operation, completion, r, displayName, host](bool saved) {
            auto self = weak.lock();
            if (!self) return;
            if (!saved) {
                // Nothing is selected on a record that is not in the database.
                TN_LOG("app", kLogError, "[E] switchToServer: could not save server name=%s, host=%s, id=%s",
                       displayName.c_str(), host.c_str(), existing->uuid().c_str());
                if (completion) completion(false);
                return;
            }
            TN_LOG("app", kLogInfo, "Updated server: name=%s, host=%s, id=%s, auth=%s, cert=%s", displayName.c_str(),
                   host.c_str(), existing->uuid().c_str(), authDescription(*existing),
                   existing->pinnedCertificateKeySha256().empty() ? "default" : "pinned");
            // For the server already selected, setSelectedMediaProvider would return at once
            // because the pointer is the same. The connection is retried instead, so that the
            // edited settings come into use.
            if (wasSelected) {
                if (self->services_.connectivityManager) self->services_.connectivityManager->retryServerConnection();
            } else {
                self->setSelectedMediaProvider(existing);
            }
            self->afterSwitchSaved(operation, completion);
        });
        return operation;
    }

    // The parsed form is stored where parsing succeeds, otherwise the text as entered. The
    // trailing slash is what lets findMediaProviderWithUrl find the record again later.
    std::string address = r.url;
    if (auto parsed = platform::Url::parse(r.url)) address = parsed->absoluteString();
    address = withTrailingSlash(address);
    MediaProvider::Ptr created;
    // The record is built in one block on the context, and created is set when the call returns.
    // The passwords are left out here and follow after the save.
    ctx->performAndWait([&] {
        created = createMediaProviderNamed(*ctx, "", 1);
        created->setName(displayName);
        created->setUsername(r.username);
        created->setSelectedValue(true);
        created->setAllowSelfSignedCertValue(r.allowSelfSignedCerts);
        // A pin is kept only together with permission for self-signed certificates; without that
        // permission the key in the request is ignored.
        if (r.allowSelfSignedCerts) created->setPinnedCertificateKeySha256(r.pinnedCertificateKeySha256);
        if (!r.allowTokenBasedAuth) created->setAuthSchemeValue(1);
        created->setHttpBasicAuthEnabledValue(basicAuth);
        created->setHttpBasicAuthUsername(r.httpBasicUsername);
        if (!r.serverApiLevel.empty()) created->setValue("serverApiLevel", r.serverApiLevel);
        created->setDate("lastActivationDate", platform::Date::now());
        addProviderAddress(*ctx, address, "", *created);
    });
    // The old server gives up its mark before the save, so the stored data does not show both as
    // selected. On a first server previous is null, which deactivate accepts.
    deactivate(previous);
    env_.saveMainContext([weak, created, operation, completion, r, displayName, host](bool saved) {
        auto self = weak.lock();
        if (!self) return;
        if (!saved) {
            TN_LOG("app", kLogError, "[E] switchToServer: could not save server name=%s, host=%s, id=%s",
                   displayName.c_str(), host.c_str(), created->uuid().c_str());
            if (completion) completion(false);
            return;
        }
        // The secret store keys the password by the saved record.
        created->setPassword(r.password);
        // Also waits for the saved record, like the password above it, and both come before the
        // selection, so that the new client finds its credentials.
        if (!r.httpBasicPassword.empty()) created->setHttpBasicAuthPassword(r.httpBasicPassword);
        TN_LOG("app", kLogInfo, "Created server: name=%s, host=%s, id=%s, auth=%s, cert=%s", displayName.c_str(),
               host.c_str(), created->uuid().c_str(), authDescription(*created),
               created->pinnedCertificateKeySha256().empty() ? "default" : "pinned");
        self->setSelectedMediaProvider(created);
        self->afterSwitchSaved(operation, completion);
    });
    return operation;
}

// The common end of both branches of switchToServer, reached only after a successful save with the
// server already selected. The operation starts and the completion reports true before downloads
// are cancelled and the player is emptied.
void ApplicationState::afterSwitchSaved(const std::shared_ptr<platform::Operation>& operation,
                                        std::function<void(bool)> completion) {
    operation->start();
    if (completion) completion(true);
    if (services_.downloadManager) services_.downloadManager->cancelAllDownloads();
    if (auto player = audioPlayer()) {
        // The playlist is cleared as well as stopped, whereas setActiveMediaProvider only stops
        // the player and keeps the restored queue.
        player->clearPlaylist();
        player->stop();
    }
    if (services_.tabBar) services_.tabBar->dismissPresented(true);
}

// Switches to a server that already has a record. Null comes back when there is no provider, when
// it is already selected, or when no save function is set; in these cases nothing has been
// changed.
std::shared_ptr<platform::Operation> ApplicationState::setActiveMediaProvider(const MediaProvider::Ptr& provider) {
    if (!provider || provider->selectedValue() || !env_.saveMainContext) return nullptr;
    auto operation = namedOperation("Set active media provider: " + provider->name() + " (" + provider->username() +
                                    ", " + provider->address() + ")");
    // Both marks are changed before the save, so they are stored together.
    // setSelectedMediaProvider then finds the old record deactivated and the new one selected, and
    // touches neither mark again.
    deactivate(selectedMediaProvider_);
    provider->setSelectedValue(true);
    provider->setDate("lastActivationDate", platform::Date::now());
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    env_.saveMainContext([weak, provider, operation](bool) {
        auto self = weak.lock();
        if (!self) return;
        // Comes before the player is stopped: the switch restores the new server's queue, and the
        // stop then acts on a player that already holds it.
        self->setSelectedMediaProvider(provider);
        operation->start();
        if (self->services_.downloadManager) self->services_.downloadManager->cancelAllDownloads();
        // The new server's restored play queue stays in the player.
        if (auto player = self->audioPlayer()) player->stop();
        if (self->services_.tabBar) self->services_.tabBar->dismissPresented(true);
    });
    return operation;
}

// Marks the record as deleted and keeps it in the database; findMediaProviderWithUrl skips records
// with this mark. The selected server is refused, so another one has to be made active first.
std::shared_ptr<platform::Operation> ApplicationState::deleteMediaProvider(const MediaProvider::Ptr& provider) {
    if (!provider || provider->selectedValue() || !env_.saveMainContext) return nullptr;
    auto operation = namedOperation("deleteMediaProvider " + provider->debugDescription());
    provider->setDeletedByUserValue(true);
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    env_.saveMainContext([weak, operation](bool) {
        auto self = weak.lock();
        if (!self) return;
        operation->start();
        // The list is refreshed after the save has ended, not when the mark is set.
        if (auto list = self->mediaProviderListViewModel()) list->update();
    });
    return operation;
}

// Resets the fetch helper properties of every record, including servers that are not selected or
// are marked as deleted, since the list is not filtered here.
void ApplicationState::notifyMediaProvidersOfUpgrade() {
    auto ctx = mainContext();
    if (!ctx) return;
    bool any = false;
    ctx->performAndWait([&] {
        auto all = MediaProvider::fetchAllMediaProviders(*ctx);
        // With a failed fetch or no servers, any stays false and the save below is skipped.
        if (!all || all->empty()) return;
        any = true;
        TN_LOG("app", kLogInfo, "Preparing all MediaProviders for upgrade");
        for (const auto& p : *all) p->resetFetchHelperProperties();
    });
    // A null callback is passed because nothing here depends on the outcome of the save.
    if (any && env_.saveMainContext) env_.saveMainContext(nullptr);
}

}  // namespace tonaric
