/*
 * Ties a media provider record to a SubsonicClient: settings flow from the record to the client,
 * and what the client learns from replies flows back through hooks. Requests become operations
 * that run on a shared queue, start at once or are handed back unstarted, after a check that the
 * server supports the view. That check rests on a cached capabilities object, which depends on the
 * client's API level and on the server variant read from replies. Objects must come from create(),
 * because start() needs an owning shared pointer and makes the client that most other methods use
 * without a check.
 */
#include "Model/server/MediaHarvesterSubsonic.h"

#include "Categories/ValueCoercion.h"
#include "Logging/Log.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/MediaProvider.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Model/server/SubsonicRequestOperation.h"
#include "Model/server/SubsonicResponse.h"

#include <cstdio>

namespace tonaric {

namespace {

// At most this many harvest operations run at the same time; further ones wait in the queue.
constexpr int kHarvestQueueWidth = 4;

SubsonicStreamTrack streamTrackOf(const MediaHarvesterBase::EntityPtr& track) {
    SubsonicStreamTrack t;
    // A null track yields a default-constructed description, so the URL methods below need no null
    // check of their own.
    if (!track) return t;
    t.streamId = track->streamIdValue();
    t.providerId = track->providerIdValue();
    t.rawAudioContentType = track->rawAudioContentTypeValue();
    return t;
}

}  // namespace

std::shared_ptr<MediaHarvesterSubsonic> MediaHarvesterSubsonic::create(ProviderPtr provider,
                                                                       std::shared_ptr<platform::net::HttpClient> http) {
    // The work is split in two because shared_from_this() has no owner to refer to inside the
    // constructor; start() may run only once this shared pointer exists.
    std::shared_ptr<MediaHarvesterSubsonic> client(new MediaHarvesterSubsonic(std::move(provider)));
    client->start(http ? std::move(http) : platform::net::HttpClient::shared());
    return client;
}

MediaHarvesterSubsonic::MediaHarvesterSubsonic(ProviderPtr provider) : MediaHarvesterBase(std::move(provider)) {}

// The call is made here, while this class's own members still exist; by the time the base
// destructor runs they are gone.
MediaHarvesterSubsonic::~MediaHarvesterSubsonic() { dropWaitingLoads(); }

void MediaHarvesterSubsonic::start(std::shared_ptr<platform::net::HttpClient> http) {
    // The client is owned by this object and owns the hooks, so a strong pointer in them would
    // form a cycle and neither would be freed. Each hook locks the weak pointer and does nothing
    // once the object is gone.
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    SubsonicClient::Hooks hooks;
    hooks.storeApiLevel = [weak](const std::string& level) {
        if (auto self = weak.lock())
            if (self->mediaProvider()) self->mediaProvider()->updateApiLevel(level);
    };
    hooks.replyReceived = [weak](const platform::Value& reply) {
        if (auto self = weak.lock()) self->updateSubsonicVariantFromServerResponse(reply);
    };
    hooks.redirectedToHost = [weak](const std::string& host) {
        if (auto self = weak.lock()) self->handleRedirectToHost(host);
    };
    // A server that refused a token keeps to passwords, at the next start too.
    hooks.storePasswordLoginOnly = [weak] {
        auto self = weak.lock();
        auto provider = self ? self->mediaProvider() : nullptr;
        // A record already at scheme 1 is left alone, which avoids a needless write and save.
        if (!provider || provider->authSchemeValue() == 1) return;
        provider->setAuthSchemeValue(1);
        auto context = provider->managedObjectContext();
        // A record still marked as inserted is not saved from here; for others the save happens
        // only when the context really holds changes.
        if (!provider->isInserted() && context && context->hasChanges()) context->save();
    };
    // No variant adaptation touches token authentication: the API level alone decides.
    hooks.tokenAuthSupported = [](const std::string& level) {
        auto c = SubsonicServerCapabilities::subsonicServerCapabilitiesForApiLevel(level);
        return c && c->authByMd5OfPassworAndSalt();
    };
    client_ = std::make_shared<SubsonicClient>(std::move(http), settingsFromRecord(), std::move(hooks));
    if (auto provider = mediaProvider()) {
        // A change to one of these record fields rebuilds the whole settings snapshot and hands it
        // to the client. A new field read by settingsFromRecord() must be listed here too if edits
        // to it should reach a running client.
        for (const char* key : {"authScheme", "httpBasicAuthEnabled", "httpBasicAuthUsername", "username",
                                "allowSelfSignedCert", "pinnedCertificateKeySha256", "password", "googleCastPassword",
                                "googleCastUsername", "httpBasicAuthPassword"}) {
            recordObservers_.push_back(provider->observe(key, [weak](const platform::ObservedChange&) {
                if (auto self = weak.lock()) self->refreshServerSettings();
            }));
        }
    }
}

// Builds a fresh snapshot from the record on each call. An absent password becomes an empty
// string, and without a provider the active address is the only field filled in.
SubsonicServerSettings MediaHarvesterSubsonic::settingsFromRecord() const {
    SubsonicServerSettings s;
    auto p = mediaProvider();
    s.address = activeServerAddress();
    if (!p) return s;
    s.username = p->username();
    s.password = p->password().value_or("");
    s.googleCastUsername = p->googleCastUsername();
    s.googleCastPassword = p->googleCastPassword().value_or("");
    s.authScheme = p->authSchemeValue();
    s.httpBasicAuthEnabled = p->httpBasicAuthEnabledValue();
    s.httpBasicAuthUsername = p->httpBasicAuthUsername();
    s.httpBasicAuthPassword = p->httpBasicAuthPassword().value_or("");
    s.serverApiLevel = p->serverApiLevel();
    s.pinnedCertificateKeySha256 = p->pinnedCertificateKeySha256();
    s.requestDeadlineSeconds = requestDeadlineSeconds();
    return s;
}

void MediaHarvesterSubsonic::setRequestDeadlineSeconds(double seconds) {
    // The base must store the value first, since the refresh reads it back through
    // requestDeadlineSeconds().
    MediaHarvesterBase::setRequestDeadlineSeconds(seconds);
    refreshServerSettings();
}

void MediaHarvesterSubsonic::refreshServerSettings() {
    if (client_) client_->setServerSettings(settingsFromRecord());
}

void MediaHarvesterSubsonic::setApiLevel(const std::string& level) {
    MediaHarvesterBase::setApiLevel(level);
    // Capabilities are looked up by the client's level, not the base's, so the client has to be
    // told as well; the next lookup then notices a changed level and builds a new object.
    client_->updateApiLevel(level);
}

void MediaHarvesterSubsonic::setClientName(const std::string& name) {
    MediaHarvesterBase::setClientName(name);
    client_->setClientName(name);
}

void MediaHarvesterSubsonic::setBitrateLimitKbps(std::uint64_t kbps) {
    MediaHarvesterBase::setBitrateLimitKbps(kbps);
    client_->setBitrateLimitKbps(static_cast<int>(kbps));
}

// ---- requests

std::shared_ptr<KWXOperationQueue> MediaHarvesterSubsonic::harvestOperationQueue() {
    // The queue is made on first use rather than in the constructor, as setting the delegate also
    // needs shared_from_this().
    if (!harvestOperationQueue_) {
        harvestOperationQueue_ = std::make_shared<KWXOperationQueue>("harvestOperationQueue");
        harvestOperationQueue_->setMaxConcurrentOperationCount(kHarvestQueueWidth);
        harvestOperationQueue_->setDelegate(std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this()));
    }
    return harvestOperationQueue_;
}

// Drops only this object's reference; the next call to harvestOperationQueue() makes a new queue
// with the same width and delegate.
void MediaHarvesterSubsonic::replaceHarvestOperationQueue() { harvestOperationQueue_.reset(); }

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::opq_createSubsonicViewOperation(
    const std::string& view, const std::string& address, const platform::Value& params, platform::QualityOfService qos,
    ViewSuccess success, ViewFailure failure, bool streamDirectoryFiles) {
    SubsonicViewCall call = client_->makeViewCall(view, address, params);
    // Must be set before the call is moved into the operation below.
    call.streamDirectoryFiles = streamDirectoryFiles;
    // The operation shares ownership of the client. The wrappers drop the client argument and
    // accept empty callbacks, so callers may pass none.
    auto op = std::make_shared<SubsonicRequestOperation>(
        client_, std::move(call),
        [success = std::move(success)](SubsonicClient&, const platform::Value& reply) {
            if (success) success(reply);
        },
        [failure = std::move(failure)](SubsonicClient&, const platform::Error& error) {
            if (failure) failure(error);
        });
    op->setQualityOfService(qos);
    return op;
}

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::opq_executeSubsonicView(
    const std::string& view, const std::string& address, const platform::Value& params, platform::QualityOfService qos,
    ViewSuccess success, ViewFailure failure) {
    // Here the operation is queued before it is returned, unlike with
    // opq_createSubsonicViewOperation(), so the caller must not start or queue it again.
    auto op = opq_createSubsonicViewOperation(view, address, params, qos, std::move(success), std::move(failure));
    harvestOperationQueue()->addOperation(op);
    return op;
}

void MediaHarvesterSubsonic::executeSubsonicView(const std::string& view, const std::string& address,
                                                 const platform::Value& params, ViewSuccess success,
                                                 ViewFailure failure) {
    opq_executeSubsonicView(view, address, params, platform::QualityOfService::Default, std::move(success),
                            std::move(failure));
}

void MediaHarvesterSubsonic::executeSubsonicView(const std::string& view, const platform::Value& params,
                                                 ViewSuccess success, ViewFailure failure) {
    // The address is read when the request is made, so a later change of active address does not
    // alter this request; with no active address an empty string is passed on.
    std::string address = activeAddress() ? activeAddress()->address() : std::string();
    executeSubsonicView(view, address, params, std::move(success), std::move(failure));
}

bool MediaHarvesterSubsonic::gateOpen(SubsonicView view) {
    const SubsonicViewInfo& info = subsonicViewInfo(view);
    // Views without a gate pass before the capabilities are looked up, so they work even when none
    // can be made.
    if (info.gate == SubsonicGate::None) return true;
    auto caps = subsonicServerCapabilities();
    if (subsonicGateOpen(info.gate, caps.get())) return true;
    std::string server = caps ? caps->serverId() : std::string("(unknown server)");
    TN_LOG("subsonic", 3, "%s not suported by %s", subsonicGateName(info.gate), server.c_str());
    return false;
}

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::makeCatalogueOperation(
    SubsonicView view, const std::string& address, const platform::Value& params, ViewSuccess success,
    ViewFailure failure, std::optional<platform::QualityOfService> qos) {
    const SubsonicViewInfo& info = subsonicViewInfo(view);
    // With the gate closed, failure runs synchronously before this method returns, and only for
    // views marked reportsUnsupported. For other views the null result is the only sign, so
    // callers must check it.
    if (!gateOpen(view)) {
        if (info.reportsUnsupported && failure)
            failure(platform::Error(kMediaHarvesterErrorDomain, harvestererror::kFeatureUnsupported));
        return nullptr;
    }
    auto op = opq_createSubsonicViewOperation(info.name, address, params, qos.value_or(info.priority),
                                              std::move(success), std::move(failure));
    // Queue puts the operation in line, AtOnce bypasses the queue and its limit of four, and with
    // any other start value the caller gets an unstarted operation and must run it.
    if (info.start == SubsonicStart::Queue)
        harvestOperationQueue()->addOperation(op);
    else if (info.start == SubsonicStart::AtOnce)
        op->start();
    return op;
}

// ---- capabilities and variant

SubsonicServerCapabilities::Ptr MediaHarvesterSubsonic::subsonicServerCapabilities() {
    std::string level = client_->apiLevel();
    // The cached object is reused only while both level and variant match what it was built for.
    // If the client moves from, say, level 1.13.0 to 1.16.1, the comparison fails and a new object
    // is made.
    if (capabilities_ && capabilities_->apiLevel() == level && subsonicVariant_ &&
        capabilitiesVariant_ == subsonicVariant_)
        return capabilities_;
    auto made = SubsonicServerCapabilities::subsonicServerCapabilitiesForApiLevel(
        level.empty() ? std::nullopt : std::optional<std::string>(level));
    capabilities_ = made;
    if (!made) {
        capabilitiesVariant_.reset();
        return nullptr;
    }
    char self[32];
    std::snprintf(self, sizeof self, "%p", static_cast<const void*>(made.get()));
    TN_LOG("init", 5, "created <SubsonicServerCapabilities %s>", self);
    // A new object is told the variant already known. If none is known, the object's own variant
    // is adopted instead, so that the next call finds a variant set and can use the cache.
    if (subsonicVariant_ && !subsonicVariant_->empty())
        made->updateVariant(*subsonicVariant_);
    else
        subsonicVariant_ = made->variant();
    capabilitiesVariant_ = subsonicVariant_;
    TN_LOG("subsonic", 3, "%s", made->description().c_str());
    return made;
}

void MediaHarvesterSubsonic::updateSubsonicVariant(const platform::Value& value) {
    auto text = stringify(value);
    // A value without usable text leaves the known variant as it was.
    if (!text || text->empty()) return;
    subsonicVariant_ = *text;
    isMadsonic_ = *text == "madsonic";
    // The object in hand is told, not a new one: its variant number only grows, so a later
    // reply with a lesser variant (booksonic, then airsonic) keeps what it knows.
    if (!capabilities_) capabilities_ = subsonicServerCapabilities();
    if (capabilities_) {
        capabilities_->updateVariant(*text);
        // Recording the new name as the one the object was built for keeps the cache valid;
        // otherwise the next lookup would replace the object and lose what it had gathered.
        capabilitiesVariant_ = *text;
    }
}

void MediaHarvesterSubsonic::updateSubsonicVariantFromServerResponse(const platform::Value& reply) {
    const platform::Value& response = reply["subsonic-response"];
    const platform::Value& booksonic = response["booksonic"];
    // A booksonic key that is present and not null outranks the type field: a reply with both
    // booksonic and type "airsonic" is treated as booksonic.
    if (booksonic.exists() && !booksonic.isNull())
        updateSubsonicVariant(platform::Value("booksonic"));
    else
        updateSubsonicVariant(response["type"]);
    std::optional<std::string> version;
    // The first key holding a string wins, in this order. A reply with both serverVersion and
    // gonicVersion gives the former, and a non-string value is passed over.
    for (const char* key : {"funkwhaleVersion", "serverVersion", "gonicVersion"}) {
        if (const std::string* s = response[key].getString()) {
            version = *s;
            break;
        }
    }
    if (!version) return;
    // The version is applied after the variant above, so it goes to the object that already knows
    // which server it describes.
    auto caps = subsonicServerCapabilities();
    if (caps && caps->updateVariantVersion(*version)) TN_LOG("subsonic", 3, "%s", caps->description().c_str());
}

// ---- hooks

void MediaHarvesterSubsonic::impl_ping(HookSuccess success, HookFailure failure) {
    // Uses the ping address, not the active one, and goes straight to the client, so a ping does
    // not wait behind queued harvest requests.
    std::string address = pingAddress() ? pingAddress()->address() : std::string();
    client_->ping(
        address, [success](SubsonicClient&, const platform::Value& reply) { if (success) success(reply); },
        [failure](SubsonicClient&, const platform::Error& e) { if (failure) failure(e); });
}

void MediaHarvesterSubsonic::impl_getLicense(HookSuccess success, HookFailure failure) {
    executeSubsonicView("getLicense", platform::Value(), std::move(success), std::move(failure));
}

void MediaHarvesterSubsonic::impl_getUser(const OptionalId& username, UserCallback callback) {
    std::string name;
    // The name comes from the argument if given, even when empty, then from safeUsername_ if not
    // empty, then from the record.
    if (username)
        name = *username;
    else if (!safeUsername_.empty())
        name = safeUsername_;
    else if (mediaProvider())
        name = mediaProvider()->username();
    auto provider = mediaProvider();
    executeSubsonicView(
        "getUser", SubsonicViewParams().text("username", name).value(),
        [provider, callback](const platform::Value& reply) {
            auto user = SubsonicUser::newSubsonicUserFromDict(reply.valueForKeyPath("subsonic-response.user"));
            if (callback) callback(provider, user, std::nullopt);
        },
        [provider, callback](const platform::Error& e) {
            if (callback) callback(provider, nullptr, e);
        });
}

void MediaHarvesterSubsonic::impl_interpretFailedDownloadToFile(const std::string& path, const std::string&) {
    // The qualified name selects the free function of the namespace; an error is reported only if
    // it finds one in the file.
    if (auto error = tonaric::interpretFailedDownloadToFile(path)) reportError(*error);
}

// ---- URLs

std::optional<std::string> MediaHarvesterSubsonic::getDownloadURL(const EntityPtr& track,
                                                                  const OptionalId& maxBitRate) const {
    // An absent bit rate is passed to the client as an empty string.
    return client_->getDownloadURL(streamTrackOf(track), maxBitRate.value_or(""));
}

std::optional<std::string> MediaHarvesterSubsonic::getURLForEstimatingDownloadSize(const EntityPtr& track,
                                                                                   const OptionalId& maxBitRate) const {
    return client_->getURLForEstimatingDownloadSize(streamTrackOf(track), maxBitRate.value_or(""));
}

std::optional<std::string> MediaHarvesterSubsonic::getStreamURLForGoogleCast(const EntityPtr& track) const {
    return client_->getStreamURLForGoogleCast(streamTrackOf(track));
}

// ---- factory

MediaHarvesterFactory& MediaHarvesterFactory::defaultFactory() {
    // Built on the first call and shared from then on; the language makes this initialisation
    // thread-safe.
    static MediaHarvesterFactory factory;
    return factory;
}

std::shared_ptr<MediaHarvesterBase> MediaHarvesterFactory::createMediaHarvesterForProvider(
    const std::shared_ptr<MediaProvider>& provider, std::shared_ptr<platform::net::HttpClient> http) const {
    // Only provider type 1 is handled here; a null provider or another type gives null, which
    // callers must check.
    if (!provider || provider->providerTypeValue() != 1) return nullptr;
    return MediaHarvesterSubsonic::create(provider, std::move(http));
}

}  // namespace tonaric
