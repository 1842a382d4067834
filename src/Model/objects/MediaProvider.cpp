/*
 * Implements the server record on top of string-keyed attributes and relationships. Passwords go
 * through passwords_, looked up by the uuid and account name held at the moment of the call, so
 * both must be set before a password is stored. The address is forwarded to a linked record.
 * Pending operations are created, queried and cancelled through the record's context, and each
 * create or cancel ends in a logged dump built off the main thread. Finders answer nullopt for a
 * failed fetch and an empty list for no match.
 */
#include "Model/objects/MediaProvider.h"

#include <cstdio>

#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Model/objects/PendingServerOperation.h"
#include "Model/objects/RecordHelpers.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/Predicate.h"

namespace tonaric {

using platform::AttributeValue;

const std::string& MediaProvider::entityName() {
    static const std::string name = "MediaProvider";
    return name;
}

// An unset attribute gives nullopt. The value stays in a local because the pointer from getDate
// must not outlive it.
std::optional<platform::Date> MediaProvider::date(std::string_view key) const {
    auto v = value(key);
    const platform::Date* d = v.getDate();
    return d ? std::optional<platform::Date>(*d) : std::nullopt;
}

// Passing nullopt stores an empty value, which clears the attribute.
void MediaProvider::setDate(std::string_view key, std::optional<platform::Date> d) {
    setValue(key, d ? AttributeValue(*d) : AttributeValue());
}

// ---- passwords

void MediaProvider::renameAccount(PasswordKind kind, const char* key, const std::string& newAccount) {
    // The old name has to be read before it is overwritten, since the password is filed under it.
    // Changing "u1" to "u2" passes both names on with the uuid.
    std::string old = stringValue(key);
    setValue(key, newAccount);
    passwords_.accountRenamed(kind, uuid(), old, newAccount);
}

std::optional<std::string> MediaProvider::password() {
    return passwords_.get(PasswordKind::Server, uuid(), username());
}

// The passwords live in the secret store, not in the record: their setters tell the record's
// observers themselves (the server client refreshes its settings on it).
void MediaProvider::setPassword(const std::string& pw) { (void)setPassword(pw, nullptr); }

bool MediaProvider::setPassword(const std::string& pw, platform::Error* error) {
    const bool stored = passwords_.set(PasswordKind::Server, uuid(), username(), pw, error);
    // The password is not an attribute of the record, so setValue never announces it. Observers
    // are told whether or not storing succeeded; only the returned flag tells the two apart.
    observable()->didChangeValueForKey("password");
    return stored;
}

std::optional<std::string> MediaProvider::googleCastPassword() {
    std::string account = googleCastUsername();
    // Without a cast account there is nothing to look up, so the secret store is not asked.
    if (account.empty()) return std::nullopt;
    return passwords_.get(PasswordKind::GoogleCast, uuid(), account);
}

void MediaProvider::setGoogleCastPassword(const std::string& pw) { setGoogleCastPassword(pw, nullptr); }

bool MediaProvider::setGoogleCastPassword(const std::string& pw, platform::Error* error) {
    const bool stored = passwords_.set(PasswordKind::GoogleCast, uuid(), googleCastUsername(), pw, error);
    observable()->didChangeValueForKey("googleCastPassword");
    return stored;
}

std::optional<std::string> MediaProvider::httpBasicAuthPassword() {
    return passwords_.get(PasswordKind::HttpBasicAuth, uuid(), httpBasicAuthUsername());
}

void MediaProvider::setHttpBasicAuthPassword(const std::string& pw) {
    passwords_.set(PasswordKind::HttpBasicAuth, uuid(), httpBasicAuthUsername(), pw);
    observable()->didChangeValueForKey("httpBasicAuthPassword");
}

// ---- addresses

std::shared_ptr<MediaProviderAddress> MediaProvider::addressObject() const {
    // The cast is unchecked and relies on the model, which allows only MediaProviderAddress here.
    // Without a linked address the result is null.
    return std::static_pointer_cast<MediaProviderAddress>(object("addressObject"));
}

// The model links at most one address, so the list has one entry or none.
std::vector<std::shared_ptr<MediaProviderAddress>> MediaProvider::addresses() const {
    if (auto a = addressObject()) return {a};
    return {};
}

std::vector<std::shared_ptr<MediaProviderAddress>> MediaProvider::reachableAddresses() const {
    std::vector<std::shared_ptr<MediaProviderAddress>> out;
    for (auto& a : addresses())
        if (a->reachableValue()) out.push_back(a);
    return out;
}

// An empty result can mean an empty address or no address record at all.
std::string MediaProvider::address() const {
    auto a = addressObject();
    return a ? a->address() : std::string();
}

// Changes the linked record in place; with none linked the text is dropped, so an address record
// must be attached first.
void MediaProvider::setAddress(const std::string& newAddress) {
    if (auto a = addressObject()) a->setAddress(newAddress);
}

void MediaProvider::updateApiLevel(const std::string& apiLevel) {
    setValue("serverApiLevel", apiLevel);
    // For a draft the level stays in memory: saving here would store the half-made server along
    // with it.
    if (isInserted()) return;
    auto ctx = managedObjectContext();
    // The save covers the whole context, so other unsaved changes in it are written too.
    if (ctx && ctx->hasChanges()) ctx->save();
}

// Clears both harvest times and resets the listed containers. Others, such as tracksRoot and
// genresRoot, are left as they are, and a listed container the server lacks is skipped. Nothing is
// saved here, so that is up to the caller.
void MediaProvider::resetFetchHelperProperties() {
    setDate("timeOfIncrementalMediaHarvest", std::nullopt);
    setDate("timeOfFullMediaHarvest", std::nullopt);
    for (const char* relation : {"rootFolder", "albumsRoot", "rootEntity", "playlistContainer", "podcastsContainer",
                                 "podcastEpisodesContainer", "bookmarksContainer", "radioStations"})
        if (auto c = container(relation)) c->resetFetchHelperProperties();
}

std::string MediaProvider::debugDescription() const { return "<MP " + name() + ": '" + address() + "'>"; }

// The relation must be one of the container names in the library model, all of which lead to an
// AudioEntity. The result is null while the server has no such container.
std::shared_ptr<AudioEntity> MediaProvider::container(std::string_view relation) const {
    return std::static_pointer_cast<AudioEntity>(object(relation));
}

// ---- pending server operations

std::vector<std::shared_ptr<PendingServerOperation>> MediaProvider::pendingServerOperations() const {
    // The relationship is declared ordered, so the copy keeps the queue's sequence.
    std::vector<std::shared_ptr<PendingServerOperation>> out;
    for (auto& o : objects("pendingServerOperations")) out.push_back(std::static_pointer_cast<PendingServerOperation>(o));
    return out;
}

std::shared_ptr<PendingServerOperation> MediaProvider::createPendingServerOperation(std::int16_t operationType,
                                                                                   const std::string& providerId,
                                                                                   std::int16_t entityType) {
    // The record must belong to a context, as it is dereferenced without a check.
    auto ctx = managedObjectContext();
    // The factory takes shared ownership of the server, so this record must itself be held by a
    // shared_ptr. It also saves, which lets the dump below find the new operation in the store.
    auto op = createPendingServerOperationForServer(*ctx, operationType, providerId, entityType,
                                                    std::static_pointer_cast<MediaProvider>(shared_from_this()));
    debug_dumpPendingServerOperations();
    return op;
}

namespace {

std::optional<std::vector<std::shared_ptr<PendingServerOperation>>> fetchOperations(platform::ManagedObjectContext& ctx,
                                                                                    platform::Predicate predicate) {
    platform::FetchRequest request(PendingServerOperation::entityName());
    request.predicate = std::move(predicate);
    platform::Error error;
    auto found = ctx.fetch(request, &error);
    // An error is recognized by its domain. Answering nullopt keeps a failed query apart from an
    // empty vector, which means that nothing matched.
    if (!error.domain.empty()) return std::nullopt;
    std::vector<std::shared_ptr<PendingServerOperation>> out;
    for (auto& o : found) out.push_back(std::static_pointer_cast<PendingServerOperation>(o));
    return out;
}

}  // namespace

std::optional<std::vector<std::shared_ptr<PendingServerOperation>>> MediaProvider::fetchPendingServerOperationsWithType(
    std::int16_t operationType) {
    auto ctx = managedObjectContext();
    if (!ctx) return std::nullopt;
    return fetchOperations(*ctx, platform::key("operationType") == AttributeValue(static_cast<int>(operationType)) &&
                                     platform::key("server") == *this);
}

std::optional<std::vector<std::shared_ptr<PendingServerOperation>>> MediaProvider::fetchPendingServerOperationsWithType(
    std::int16_t operationType, const std::string& providerId, std::int16_t entityType) {
    auto ctx = managedObjectContext();
    if (!ctx) return std::nullopt;
    // The id alone is not enough: items of different types, or on different servers, may carry the
    // same one, so type, id and server must all match.
    return fetchOperations(*ctx, platform::key("operationType") == AttributeValue(static_cast<int>(operationType)) &&
                                     platform::key("audioEntityType") == AttributeValue(static_cast<int>(entityType)) &&
                                     platform::key("audioEntityId") == AttributeValue(providerId) &&
                                     platform::key("server") == *this);
}

void MediaProvider::cancelPendingServerOperation(std::int16_t operationType, const std::string& providerId,
                                                 std::int16_t entityType) {
    auto ctx = managedObjectContext();
    if (!ctx) return;
    // Deletes each match, duplicates included; a failed query deletes nothing.
    if (auto found = fetchPendingServerOperationsWithType(operationType, providerId, entityType))
        for (auto& op : *found) ctx->deleteObject(op);
    // Saved before the dump, which reads what is stored and would otherwise still list the
    // cancelled operations.
    ctx->save();
    debug_dumpPendingServerOperations();
}

namespace {

// What the pending-operations dump shows of one record, copied out of it.
struct PendingOperationFields {
    // Only printed, never followed, so it may outlive the record.
    const void* address;
    std::int32_t operation;
    std::int32_t entityType;
    std::string id;
};

std::vector<PendingOperationFields> pendingOperationFields(const std::vector<std::shared_ptr<PendingServerOperation>>& ops) {
    std::vector<PendingOperationFields> out;
    out.reserve(ops.size());
    for (const auto& op : ops)
        out.push_back({op.get(), op->operationTypeValue(), op->audioEntityTypeValue(), op->audioEntityId()});
    return out;
}

// For a server "Home" at "host" with no operations the text is "<MP Home: 'host'>:
// PendingServerOperations[0] = {", a line break and "}". Each operation adds an indented line in
// between.
std::string pendingOperationsText(const std::string& server, const std::vector<PendingOperationFields>& ops) {
    std::string text = server + ": PendingServerOperations[" + std::to_string(ops.size()) + "] = {";
    // A 64-bit pointer usually prints as 0x and up to 16 digits, 19 characters with the
    // terminator.
    char address[32];
    for (const auto& op : ops) {
        std::snprintf(address, sizeof address, "%p", op.address);
        text += std::string("\n    <PendingServerOperation ") + address + ": " + stringForPendingServerOperationType(op.operation) +
                ", " + stringForAudioEntityType(op.entityType) + ", " + op.id + ">,";
    }
    text += "\n}";
    return text;
}

}  // namespace

// Walks the relationship directly, so it must run on the record's queue, unlike the logging
// version below.
std::string MediaProvider::pendingServerOperationsDump() const {
    return pendingOperationsText(debugDescription(), pendingOperationFields(pendingServerOperations()));
}

void MediaProvider::debug_dumpPendingServerOperations() const {
    auto ctx = managedObjectContext();
    if (!ctx) return;
    // Logged after every create and cancel: with plays made offline the list grows long, so
    // the main thread reads none of it. The list is read from what is stored (the callers save
    // right after a create, before the main loop's next turn) by a queue of its own, in order.
    static const platform::DispatchQueue queue = platform::DispatchQueue::serial("pending operations log");
    // With a parent, the reader becomes a sibling of this record's context and sees what has been
    // saved up to that parent. Without one, it is a child of this context.
    auto base = ctx->parent() ? ctx->parent() : ctx;
    // The id and description are taken now, on the caller's thread, and the record itself is not
    // captured: it may be deleted before the block runs. The captured pointer keeps the base
    // context alive.
    platform::RunLoop::main().post([base, id = objectID(), server = debugDescription()] {
        queue.async([base, id, server] {
            auto reader = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue,
                                                                    base);
            std::string text;
            // This call waits for its block, so capturing the locals by reference is valid and the
            // text is complete when it is logged.
            reader->performAndWait([&] {
                // Gives null if the server was deleted in the meantime; the dump then shows an
                // empty list, as it does when the query fails.
                auto stored = std::dynamic_pointer_cast<MediaProvider>(reader->existingObjectWithID(id));
                // One query for the whole list rather than a fault per record.
                auto ops = stored ? fetchOperations(*reader, platform::key("server") == *stored) : std::nullopt;
                text = pendingOperationsText(server, ops ? pendingOperationFields(*ops) : std::vector<PendingOperationFields>{});
            });
            TN_LOG_TEXT("app", kLogDebug, text);
        });
    });
}

// ---- finding servers

namespace {

std::optional<MediaProvider::List> runTemplate(platform::ManagedObjectContext& ctx, const char* name,
                                               platform::Error* error) {
    const auto* t = ctx.model().fetchRequestTemplate(name);
    // An unknown template name also answers nullopt, but leaves the caller's error untouched.
    if (t == nullptr) return std::nullopt;
    platform::FetchRequest request(t->entity);
    // The server templates take no variables, hence the empty map.
    request.predicate = t->build({});
    // A local error is always passed, so a failure is noticed even when the caller gave no place
    // for one.
    platform::Error failure;
    auto found = ctx.fetch(request, &failure);
    if (!failure.domain.empty()) {
        if (error) *error = failure;
        return std::nullopt;
    }
    MediaProvider::List out;
    for (auto& o : found) out.push_back(std::static_pointer_cast<MediaProvider>(o));
    return out;
}

}  // namespace

// The template has no condition, so servers marked deletedByUser are included and callers must
// filter them if unwanted.
std::optional<MediaProvider::List> MediaProvider::fetchAllMediaProviders(platform::ManagedObjectContext& ctx,
                                                                         platform::Error* error) {
    return runTemplate(ctx, "AllMediaProviders", error);
}

// Tests the selected flag alone and returns a list, since nothing here limits the flag to one
// server.
std::optional<MediaProvider::List> MediaProvider::fetchSelectedMediaProviders(platform::ManagedObjectContext& ctx,
                                                                              platform::Error* error) {
    return runTemplate(ctx, "SelectedMediaProviders", error);
}

std::optional<MediaProvider::List> MediaProvider::fetchDeletedMediaProviders(platform::ManagedObjectContext& ctx,
                                                                             platform::Error* error) {
    return runTemplate(ctx, "deletedMediaProviders", error);
}

}  // namespace tonaric
