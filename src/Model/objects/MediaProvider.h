#pragma once
// MediaProvider: one registered server with its connection settings, what the app learned
// about it, its harvest bookkeeping, the roots of its container tree and its queue of server
// actions waiting to be sent. Its three passwords live in the secret store (service: the
// record's uuid; account: the matching user name), cached in memory by the record.
//
// Threads: a record is used on its context's queue (the selected server: the main thread).
// The secret store is asked on that thread and may block on file I/O.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/objects/ProviderPasswords.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/store/ManagedObject.h"

namespace platform {
class ManagedObjectContext;
}

namespace tonaric {

class AudioEntity;
class MediaProviderAddress;
class PendingServerOperation;

class MediaProvider : public platform::ManagedObject {
public:
    using Ptr = std::shared_ptr<MediaProvider>;
    static const std::string& entityName();

    // ---- stored attributes
    std::string uuid() const { return stringValue("uuid"); }
    void setUuid(const std::string& v) { setValue("uuid", v); }
    std::string name() const { return stringValue("name"); }
    void setName(const std::string& v) { setValue("name", v); }
    std::int16_t providerTypeValue() const { return static_cast<std::int16_t>(int64Value("providerType")); }
    void setProviderTypeValue(std::int16_t v) { setValue("providerType", static_cast<int>(v)); }
    std::int16_t authSchemeValue() const { return static_cast<std::int16_t>(int64Value("authScheme")); }
    void setAuthSchemeValue(std::int16_t v) { setValue("authScheme", static_cast<int>(v)); }
    bool allowSelfSignedCertValue() const { return boolValue("allowSelfSignedCert"); }
    void setAllowSelfSignedCertValue(bool v) { setValue("allowSelfSignedCert", v); }
    // The public key (SHA-256 of its SubjectPublicKeyInfo, hex) of the self-signed certificate
    // the user accepted for this server; "" when none was accepted.
    std::string pinnedCertificateKeySha256() const { return stringValue("pinnedCertificateKeySha256"); }
    void setPinnedCertificateKeySha256(const std::string& v) { setValue("pinnedCertificateKeySha256", v); }
    bool httpBasicAuthEnabledValue() const { return boolValue("httpBasicAuthEnabled"); }
    void setHttpBasicAuthEnabledValue(bool v) { setValue("httpBasicAuthEnabled", v); }
    bool selectedValue() const { return boolValue("selected"); }
    void setSelectedValue(bool v) { setValue("selected", v); }
    bool deletedByUserValue() const { return boolValue("deletedByUser"); }
    void setDeletedByUserValue(bool v) { setValue("deletedByUser", v); }
    bool indexingValue() const { return boolValue("indexing"); }
    void setIndexingValue(bool v) { setValue("indexing", v); }
    std::int16_t statusValue() const { return static_cast<std::int16_t>(int64Value("status")); }
    void setStatusValue(std::int16_t v) { setValue("status", static_cast<int>(v)); }
    std::string serverApiLevel() const { return stringValue("serverApiLevel"); }
    std::string ignoredArticles() const { return stringValue("ignoredArticles"); }
    std::optional<platform::Date> date(std::string_view key) const;
    void setDate(std::string_view key, std::optional<platform::Date> d);

    // The account names of the three passwords. Renaming one moves its stored password to the
    // new name, so a login keeps working after the change.
    std::string username() const { return stringValue("username"); }
    void setUsername(const std::string& v) { renameAccount(PasswordKind::Server, "username", v); }
    std::string googleCastUsername() const { return stringValue("googleCastUsername"); }
    void setGoogleCastUsername(const std::string& v) { renameAccount(PasswordKind::GoogleCast, "googleCastUsername", v); }
    std::string httpBasicAuthUsername() const { return stringValue("httpBasicAuthUsername"); }
    void setHttpBasicAuthUsername(const std::string& v) {
        renameAccount(PasswordKind::HttpBasicAuth, "httpBasicAuthUsername", v);
    }

    // ---- passwords
    std::optional<std::string> password();
    void setPassword(const std::string& password);
    // As above; false, with the secret store's `error`, when the password was not stored.
    bool setPassword(const std::string& password, platform::Error* error);
    std::optional<std::string> googleCastPassword();
    void setGoogleCastPassword(const std::string& password);
    bool setGoogleCastPassword(const std::string& password, platform::Error* error);
    std::optional<std::string> httpBasicAuthPassword();
    void setHttpBasicAuthPassword(const std::string& password);
    // Tests hand in their own secret store; the process-wide one otherwise.
    void setSecretStore(std::shared_ptr<platform::SecretStore> store) { passwords_ = ProviderPasswords(std::move(store)); }

    // ---- addresses
    std::shared_ptr<MediaProviderAddress> addressObject() const;
    std::vector<std::shared_ptr<MediaProviderAddress>> addresses() const;
    std::vector<std::shared_ptr<MediaProviderAddress>> reachableAddresses() const;
    std::string address() const;
    void setAddress(const std::string& address);

    // Records the API level the server reported and saves the record's context, unless the
    // record has not been stored yet (a connection test's draft): that one keeps the level
    // until whoever stores the record saves it, and nothing of it reaches the store before.
    void updateApiLevel(const std::string& apiLevel);
    void resetFetchHelperProperties();
    std::string debugDescription() const;

    // ---- containers of the server's library
    std::shared_ptr<AudioEntity> container(std::string_view relation) const;
    std::shared_ptr<AudioEntity> rootEntity() const { return container("rootEntity"); }
    std::shared_ptr<AudioEntity> albumsRoot() const { return container("albumsRoot"); }
    std::shared_ptr<AudioEntity> tracksRoot() const { return container("tracksRoot"); }
    std::shared_ptr<AudioEntity> rootFolder() const { return container("rootFolder"); }
    std::shared_ptr<AudioEntity> downloadQueue() const { return container("downloadQueue"); }
    std::shared_ptr<AudioEntity> playlistContainer() const { return container("playlistContainer"); }
    std::shared_ptr<AudioEntity> playHistory() const { return container("playHistory"); }
    std::shared_ptr<AudioEntity> playQueue() const { return container("playQueue"); }
    std::shared_ptr<AudioEntity> genresRoot() const { return container("genresRoot"); }
    std::shared_ptr<AudioEntity> podcastsContainer() const { return container("podcastsContainer"); }
    std::shared_ptr<AudioEntity> podcastEpisodesContainer() const { return container("podcastEpisodesContainer"); }
    std::shared_ptr<AudioEntity> bookmarksContainer() const { return container("bookmarksContainer"); }
    std::shared_ptr<AudioEntity> mediaFolders() const { return container("mediaFolders"); }
    std::shared_ptr<AudioEntity> radioStations() const { return container("radioStations"); }

    // ---- the queue of server actions waiting to be sent
    std::vector<std::shared_ptr<PendingServerOperation>> pendingServerOperations() const;
    std::shared_ptr<PendingServerOperation> createPendingServerOperation(std::int16_t operationType,
                                                                         const std::string& providerId,
                                                                         std::int16_t entityType);
    std::optional<std::vector<std::shared_ptr<PendingServerOperation>>> fetchPendingServerOperationsWithType(
        std::int16_t operationType);
    std::optional<std::vector<std::shared_ptr<PendingServerOperation>>> fetchPendingServerOperationsWithType(
        std::int16_t operationType, const std::string& providerId, std::int16_t entityType);
    void cancelPendingServerOperation(std::int16_t operationType, const std::string& providerId, std::int16_t entityType);
    // The queue as one text (also what debug_dumpPendingServerOperations logs).
    std::string pendingServerOperationsDump() const;
    void debug_dumpPendingServerOperations() const;

    // ---- removing a deleted server
    // Deletes the server's library, a container at a time and in small saved steps, then its
    // folder tree, its containers, its address and the record itself, all in the record's
    // context (the root context: the database janitor). Stops as soon as it finds `cancel`
    // set, after saving what it deleted; a later call carries on with what is left, and the
    // record goes only when everything below it has gone.
    // A save that fails stops it: the context's unsaved deletions are rolled back (so no later
    // save writes them, the record's least of all) and the error is answered.
    [[nodiscard]] std::optional<platform::Error> clearContentIncrementally(const std::atomic<bool>& cancel);

    // ---- finding servers
    using List = std::vector<Ptr>;
    static std::optional<List> fetchAllMediaProviders(platform::ManagedObjectContext& context,
                                                      platform::Error* error = nullptr);
    static std::optional<List> fetchSelectedMediaProviders(platform::ManagedObjectContext& context,
                                                           platform::Error* error = nullptr);
    static std::optional<List> fetchDeletedMediaProviders(platform::ManagedObjectContext& context,
                                                          platform::Error* error = nullptr);

private:
    void renameAccount(PasswordKind kind, const char* key, const std::string& newAccount);
    ProviderPasswords passwords_;
};

}  // namespace tonaric
