/*
 * Follows one play from start to stop and gets its scrobble to the server, either right away or in
 * a later batch. A begin stores the item and its start time, which submitScrobble reads at the
 * stop, so the two calls belong together. A batch moves between threads: records are read in the
 * given context, filtered and sent from the main thread, deleted in the context again, and
 * released on the main thread. The set onTheirWay_ links the two paths, so neither sends a record
 * the other is still waiting on.
 */
#include "Application/ScrobbleController.h"

#include <cmath>

#include "Logging/Log.h"
#include "Application/WriteBackRefusal.h"
#include "Model/objects/PendingServerOperation.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

namespace {

constexpr std::int16_t kScrobbleOperation = PendingServerOperationTypeScrobble;

// A play's start as the record keeps it: milliseconds since 1970.
std::int64_t scrobbleMillisOf(platform::Date date) {
    // The fraction of a second is dropped before scaling, so 12.7 s is kept as 12000, not 12700.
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

// The client is held weakly, so one that has gone away counts as offline.
bool ScrobbleController::offlineMode() const {
    auto client = serverInterface();
    return !client || client->offlineMode();
}

// Half the length is taken in whole seconds: a 31 s track counts from 15 s. From 480 s on the 240
// s limit decides, so a 600 s track needs 240 s, not 300. Anything shorter than 30 s never counts,
// even when heard to the end.
bool ScrobbleController::playCounts(std::int64_t durationSeconds, double secondsPlayed) {
    if (durationSeconds < 30) return false;
    return secondsPlayed >= 240 || secondsPlayed >= static_cast<double>(durationSeconds / 2);
}

void ScrobbleController::playerDidBeginPlaying(const PlayerItem& item) {
    // A repeated begin for the item already playing is ignored, so the start time stays that of
    // the first call.
    if (!item || item == playingAudioEntity()) return;
    // The play is remembered before the checks below, so a play begun offline or with notices
    // turned off can still be scrobbled when it stops.
    playingAudioEntity_ = item;
    startOfPlaybackTime_ = platform::Date::now();
    if (!nowPlayingEnabled_ || offlineMode() || item->type() == AudioEntityTypeRadioStation) return;
    if (auto client = serverInterface()) client->scrobbleNowPlaying(item, startOfPlaybackTime_);
}

void ScrobbleController::playerDidStopPlaying(const PlayerItem& item, double secondsPlayed) {
    auto playing = playingAudioEntity();
    // A stop for anything but the current item is ignored, so a late stop of the previous item
    // does not end the play that followed it.
    if (!item || item != playing) return;
    if (scrobbleEnabled_ && item->type() != AudioEntityTypeRadioStation && playCounts(item->durationValue(), secondsPlayed))
        submitScrobble(playing);
    // Cleared whether or not the play counted. Otherwise the next begin of the same item would
    // look like a repeat and keep the old start time.
    playingAudioEntity_.reset();
}

// Works record first: the pending operation is created and saved before any request, so a play
// that cannot be sent now is found by a later syncPendingScrobbles.
void ScrobbleController::submitScrobble(const AudioEntity::Ptr& item) {
    auto server = this->server();
    if (!item || !server) return;
    const platform::Date start = startOfPlaybackTime_;
    auto record = server->createPendingServerOperation(kScrobbleOperation, item->providerIdValue(),
                                                       static_cast<std::int16_t>(item->type()));
    if (!record) return;
    // The play keeps its own time, also when it is sent later in a batch.
    record->setValueValue(scrobbleMillisOf(start));
    // Saved before the offline check, because offline this record is all that remains of the play.
    if (auto ctx = server->managedObjectContext()) ctx->save();
    auto client = serverInterface();
    if (!client || client->offlineMode()) return;
    // The token is begun before the request and ended as the last step of the answer, so the
    // write-back counts as in flight until the record has been dealt with.
    auto token = WriteBacksInFlight::shared().begin();
    std::weak_ptr<ScrobbleController> weak = weak_from_this();
    const std::vector<Play> sent{{record->objectID(), item->providerIdValue(), true, scrobbleMillisOf(start)}};
    // Marked before the request leaves, so a batch started before the answer arrives skips this
    // record.
    setOnTheirWay(sent, true);
    client->scrobble(item, start, [weak, record, sent, token](const platform::Value& ids, const OptionalError& error) {
        TN_LOG("scrobble", kLogInfo, "scrobble: %s, completed (error=%s)", ids.description().c_str(),
               scrobbleErrorText(error).c_str());
        if (auto self = weak.lock()) {
            self->setOnTheirWay(sent, false);
            reportUnreachableServer(self->serverInterface(), error);
        }
        // Only this play's record: earlier plays of the track made offline still wait. A
        // batch may have sent and removed it meanwhile.
        auto ctx = record->managedObjectContext();
        // On an error the record stays, and since its mark is already gone the next batch can pick
        // it up.
        if (!error && ctx && !record->isDeleted())
            if (auto sent = ctx->existingObjectWithID(record->objectID()); sent && !sent->isDeleted()) {
                ctx->deleteObject(sent);
                ctx->save();
            }
        token->end();
    });
}

// The return value is false on every path; the outcome is told only through `ended`, which is
// called at once with false when the server or the context is missing.
bool ScrobbleController::syncPendingScrobbles(const ContextPtr& context, BatchEnded ended) {
    auto server = this->server();
    if (!server || !context) {
        if (ended) ended(false);
        return false;
    }
    performSyncWithServer(server->objectID(), context, std::move(ended));
    return false;
}

void ScrobbleController::performSyncWithServer(const platform::ObjectID& serverId, const ContextPtr& context,
                                               BatchEnded ended) {
    // Only the server's id crosses into the context, where the server is looked up again. A server
    // deleted meanwhile yields no plays, and the batch then ends with false.
    std::weak_ptr<ScrobbleController> weak = weak_from_this();
    auto token = WriteBacksInFlight::shared().begin();
    context->perform([weak, serverId, context, ended, token] {
        auto server = std::dynamic_pointer_cast<MediaProvider>(context->existingObjectWithID(serverId));
        auto fetched = server ? server->fetchPendingServerOperationsWithType(kScrobbleOperation) : std::nullopt;
        // The fields are copied into plain values, so the main thread part does not have to touch
        // records that belong to this context.
        std::vector<Play> plays;
        if (fetched)
            for (const auto& record : *fetched)
                plays.push_back({record->objectID(), record->audioEntityId(), record->audioEntityTypeValue() == AudioEntityTypeTrack,
                                 record->valueValue()});
        platform::RunLoop::main().post([weak, context, plays = std::move(plays), ended, token]() mutable {
            auto self = weak.lock();
            // The filter runs here rather than at the fetch, so it sees marks set while the
            // context was reading. sendBatch follows in the same main-thread turn, which leaves no
            // gap for another batch to claim the same plays.
            if (self) plays = self->notOnTheirWay(std::move(plays));
            if (!self || plays.empty()) {
                if (ended) ended(false);
                token->end();
                return;
            }
            self->sendBatch(context, plays, ended, token);
        });
    });
}

std::vector<ScrobbleController::Play> ScrobbleController::notOnTheirWay(std::vector<Play> plays) const {
    std::erase_if(plays, [this](const Play& p) { return onTheirWay_.count(p.recordId) != 0; });
    return plays;
}

void ScrobbleController::setOnTheirWay(const std::vector<Play>& plays, bool onTheirWay) {
    for (const auto& p : plays) {
        if (onTheirWay)
            onTheirWay_.insert(p.recordId);
        else
            onTheirWay_.erase(p.recordId);
    }
}

// Skips non-tracks just as sendBatch does when it collects ids, which keeps both lists the same
// length and in the same order: track, album, track gives two ids and two times. A stored 12000
// becomes 12.0 s.
std::vector<platform::Date> ScrobbleController::timesOf(const std::vector<Play>& plays) {
    const platform::Date now = platform::Date::now();
    std::vector<platform::Date> times;
    for (const auto& p : plays)
        if (p.isTrack) times.push_back(p.startMillis > 0 ? platform::Date(static_cast<double>(p.startMillis) / 1000.0) : now);
    return times;
}

void ScrobbleController::sendBatch(const ContextPtr& context, const std::vector<Play>& plays, BatchEnded ended,
                                   WriteBacksInFlight::TokenPtr token) {
    auto client = serverInterface();
    if (!client) {
        if (ended) ended(false);
        token->end();
        return;
    }
    // The records the server took or refused go; the others wait for the next batch. Once
    // they are gone the batch's plays may go into another batch again.
    std::weak_ptr<ScrobbleController> weak = weak_from_this();
    // `done` holds the plays whose records are deleted, while `plays` is the whole batch to be
    // unmarked, so the ones kept become available again.
    auto settle = [weak, plays, context, ended, token](std::vector<Play> done, bool sent) {
        context->perform([weak, plays, context, done = std::move(done), ended, token, sent] {
            for (const auto& p : done)
                if (auto record = context->existingObjectWithID(p.recordId); record && !record->isDeleted())
                    context->deleteObject(record);
            if (context->hasChanges()) context->save();
            // The marks are cleared only after the deletions are saved. The other way round, a new
            // batch could still fetch these records and send them twice.
            platform::RunLoop::main().post([weak, plays, ended, token, sent] {
                if (auto self = weak.lock()) self->setOnTheirWay(plays, false);
                if (ended) ended(sent);
                token->end();
            });
        });
    };
    std::vector<std::string> trackIds;
    for (const auto& p : plays)
        if (p.isTrack) trackIds.push_back(p.trackId);
    // Records of other items cannot be sent: with no track among them there is nothing to
    // ask the server.
    if (trackIds.empty()) {
        // Every record here is of another kind, so all are deleted and `ended` hears false, as no
        // request was made.
        settle(plays, false);
        return;
    }
    setOnTheirWay(plays, true);
    client->scrobbleTracks(trackIds, timesOf(plays), [weak, plays, settle, ended, token](const platform::Value&,
                                                                                       const OptionalError& error) {
        if (!error) {
            // Success settles the whole batch, including its records of other items, which were
            // not part of the request.
            settle(plays, true);
            return;
        }
        TN_LOG("scrobble", kLogError, "[E] e=%s", error->description().c_str());
        auto self = weak.lock();
        if (self) reportUnreachableServer(self->serverInterface(), error);
        // Kept for the next batch; a refusal names one of the plays, each is sent alone.
        if (!self || !serverRefusedWriteBack(error)) {
            // Nothing is deleted here; removing the marks is enough for the next batch to take the
            // plays. `ended` still hears true, because a request did go out.
            if (self) self->setOnTheirWay(plays, false);
            if (ended) ended(true);
            token->end();
            return;
        }
        self->sendOneByOne(plays, 0, std::make_shared<std::vector<Play>>(), settle);
    });
}

// Sends one request at a time and continues from its answer. With track A, album B, track C the
// first call sends A with next = 1; its answer re-enters at 1, puts B into `done` and sends C with
// next = 3; the answer to C then finds nothing left and settles.
void ScrobbleController::sendOneByOne(std::vector<Play> plays, std::size_t next, std::shared_ptr<std::vector<Play>> done,
                                      std::function<void(std::vector<Play>, bool)> settle) {
    auto client = serverInterface();
    while (next < plays.size()) {
        const Play play = plays[next++];
        if (!play.isTrack) {
            done->push_back(play);  // can never be sent
            continue;
        }
        // Without a client the loop stops and settles what has been answered so far; the remaining
        // plays keep their records.
        if (!client) break;
        std::weak_ptr<ScrobbleController> weak = weak_from_this();
        client->scrobbleTracks({play.trackId}, timesOf({play}),
                               [weak, plays, next, done, settle, play](const platform::Value&, const OptionalError& error) {
                                   if (!error) {
                                       done->push_back(play);
                                   } else if (serverRefusedWriteBack(error)) {
                                       TN_LOG("scrobble", kLogWarning, "[W] the server refused the play of %s, dropped: e=%s",
                                              play.trackId.c_str(), error->description().c_str());
                                       done->push_back(play);
                                   } else {
                                       // Not added to `done`, so the record survives, and the
                                       // remaining plays are still tried.
                                       TN_LOG("scrobble", kLogError, "[E] the play of %s kept: e=%s", play.trackId.c_str(),
                                              error->description().c_str());
                                   }
                                   // If the controller has gone the chain ends here, but settle
                                   // still runs so that answered plays lose their records and
                                   // `ended` and the token are completed.
                                   auto self = weak.lock();
                                   if (self)
                                       self->sendOneByOne(plays, next, done, settle);
                                   else
                                       settle(*done, true);
                               });
        return;
    }
    settle(*done, true);
}

}  // namespace tonaric
