#include "Application/ScrobbleController.h"

#include <cmath>

#include "Logging/Log.h"
#include "Model/objects/PendingServerOperation.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

namespace {

constexpr std::int16_t kScrobbleOperation = PendingServerOperationTypeScrobble;

// A play's start as the record keeps it: milliseconds since 1970.
std::int64_t scrobbleMillisOf(platform::Date date) {
    return static_cast<std::int64_t>(std::floor(date.secondsSince1970)) * 1000;
}

std::string scrobbleErrorText(const OptionalError& error) { return error ? error->description() : "(null)"; }

}  // namespace

std::shared_ptr<ScrobbleController> ScrobbleController::scrobbleControllerForServer(
    const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& serverInterface,
    const AudioEntityRepository::Ptr& repository) {
    return std::shared_ptr<ScrobbleController>(new ScrobbleController(server, serverInterface, repository));
}

ScrobbleController::ScrobbleController(const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& client,
                                       const AudioEntityRepository::Ptr& repository)
    : server_(server), serverInterface_(client), audioEntityRepository_(repository) {}

bool ScrobbleController::offlineMode() const {
    auto client = serverInterface();
    return !client || client->offlineMode();
}

bool ScrobbleController::playCounts(std::int64_t durationSeconds, double secondsPlayed) {
    if (durationSeconds < 30) return false;
    return secondsPlayed >= 240 || secondsPlayed >= static_cast<double>(durationSeconds / 2);
}

void ScrobbleController::playerDidBeginPlaying(const PlayerItem& item) {
    if (!item || item == playingAudioEntity()) return;
    playingAudioEntity_ = item;
    startOfPlaybackTime_ = platform::Date::now();
    if (!nowPlayingEnabled_ || offlineMode() || item->type() == AudioEntityTypeRadioStation) return;
    if (auto client = serverInterface()) client->scrobbleNowPlaying(item, startOfPlaybackTime_);
}

void ScrobbleController::playerDidStopPlaying(const PlayerItem& item, double secondsPlayed) {
    auto playing = playingAudioEntity();
    if (!item || item != playing) return;
    if (scrobbleEnabled_ && item->type() != AudioEntityTypeRadioStation && playCounts(item->durationValue(), secondsPlayed))
        submitScrobble(playing);
    playingAudioEntity_.reset();
}

void ScrobbleController::submitScrobble(const AudioEntity::Ptr& item) {
    auto server = this->server();
    if (!item || !server) return;
    const platform::Date start = startOfPlaybackTime_;
    auto record = server->createPendingServerOperation(kScrobbleOperation, item->providerIdValue(),
                                                       static_cast<std::int16_t>(item->type()));
    if (!record) return;
    // The play keeps its own time, also when it is sent later in a batch.
    record->setValueValue(scrobbleMillisOf(start));
    if (auto ctx = server->managedObjectContext()) ctx->save();
    auto client = serverInterface();
    if (!client || client->offlineMode()) return;
    client->scrobble(item, start, [record](const platform::Value& ids, const OptionalError& error) {
        TN_LOG("scrobble", kLogInfo, "scrobble: %s, completed (error=%s)", ids.description().c_str(),
               scrobbleErrorText(error).c_str());
        if (error) return;
        // Only this play's record: earlier plays of the track made offline still wait. A
        // batch may have sent and removed it meanwhile.
        auto ctx = record->managedObjectContext();
        if (!ctx || record->isDeleted()) return;
        auto sent = ctx->existingObjectWithID(record->objectID());
        if (!sent || sent->isDeleted()) return;
        ctx->deleteObject(sent);
        ctx->save();
    });
}

bool ScrobbleController::syncPendingScrobbles(const ContextPtr& context) {
    auto server = this->server();
    if (!server || !context) return false;
    performSyncWithServer(server->objectID(), context);
    return false;
}

void ScrobbleController::performSyncWithServer(const platform::ObjectID& serverId, const ContextPtr& context) {
    std::weak_ptr<ScrobbleController> weak = weak_from_this();
    context->perform([weak, serverId, context] {
        auto server = std::dynamic_pointer_cast<MediaProvider>(context->existingObjectWithID(serverId));
        auto records = server ? server->fetchPendingServerOperationsWithType(kScrobbleOperation) : std::nullopt;
        if (!records || records->empty()) return;
        std::vector<platform::ObjectID> recordIds;
        std::vector<std::string> trackIds;
        std::vector<std::int64_t> startMillis;
        for (const auto& record : *records) {
            recordIds.push_back(record->objectID());
            if (record->audioEntityTypeValue() != AudioEntityTypeTrack) continue;
            trackIds.push_back(record->audioEntityId());
            startMillis.push_back(record->valueValue());
        }
        auto removeSent = [context, recordIds] {
            context->perform([context, recordIds] {
                for (const auto& id : recordIds)
                    if (auto record = context->existingObjectWithID(id); record && !record->isDeleted())
                        context->deleteObject(record);
                if (context->hasChanges()) context->save();
            });
        };
        platform::RunLoop::main().post([weak, trackIds, startMillis, removeSent] {
            auto self = weak.lock();
            auto client = self ? self->serverInterface() : nullptr;
            if (!client) return;
            // Records of other items cannot be sent: with no track among them there is
            // nothing to ask the server.
            if (trackIds.empty()) {
                removeSent();
                return;
            }
            const platform::Date now = platform::Date::now();
            std::vector<platform::Date> times;
            for (std::int64_t ms : startMillis)
                times.push_back(ms > 0 ? platform::Date(static_cast<double>(ms) / 1000.0) : now);
            client->scrobbleTracks(trackIds, times, [removeSent](const platform::Value&, const OptionalError& error) {
                if (error) {
                    TN_LOG("scrobble", kLogError, "[E] e=%s", error->description().c_str());
                    return;
                }
                removeSent();
            });
        });
    });
}

}  // namespace tonaric
