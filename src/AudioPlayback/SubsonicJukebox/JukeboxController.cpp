/*
 * Sends playback commands to a server's jukebox and keeps a local copy of the state the server
 * reports back. The public actions all go through send, which passes them to the server client and
 * counts the request as pending until it is answered. An answer first updates the local state and
 * then runs the caller's completion, so a completion already sees the new values. Neither the
 * server client nor the controller is kept alive by a request in flight.
 */
#include "AudioPlayback/SubsonicJukebox/JukeboxController.h"

#include <limits>

#include "Categories/ValueCoercion.h"
#include "Logging/Log.h"

namespace tonaric {

namespace {
// What actions without an index or an offset send in their place.
constexpr std::int64_t kNoIndex = std::numeric_limits<std::int64_t>::max();
// The same number as kNoIndex, in the unsigned type. Zero could not mark "none", as it is a valid
// offset.
constexpr std::uint64_t kNoOffset = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}  // namespace

std::shared_ptr<JukeboxController> JukeboxController::newWithServer(const std::shared_ptr<MediaHarvesterBase>& server) {
    return std::make_shared<JukeboxController>(server);
}

JukeboxController::OperationPtr JukeboxController::send(const std::string& action, std::int64_t index,
                                                        std::uint64_t offset, const std::vector<std::string>& ids,
                                                        float gain, std::function<void(const OptionalError&)> then) {
    // Without a client the completion runs before send returns, and the caller gets a null
    // operation.
    auto server = server_.lock();
    if (!server) {
        TN_LOG("jukebox", kLogWarning, "jukebox %s: no server client", action.c_str());
        if (then) then(OptionalError(platform::Error("JukeboxController", 1)));
        return nullptr;
    }
    std::weak_ptr<JukeboxController> weak = std::static_pointer_cast<JukeboxController>(shared_from_this());
    // Counted before the call, because the callback may run before jukeboxControl returns.
    ++pendingRequests_;
    // Shared with the callback so that a null operation is not counted down twice: if the callback
    // already ran, the count went 0, 1, 0 and the branch below must leave it alone.
    auto answered = std::make_shared<bool>(false);
    auto op = server->jukeboxControl(action, index, offset, ids, gain,
                                     [weak, then, answered](const platform::Value& result, const OptionalError& error) {
                                         *answered = true;
                                         if (auto self = weak.lock()) {
                                             --self->pendingRequests_;
                                             self->updateFromJukeboxResult(result, error);
                                         }
                                         // Runs even when the controller is gone; only the state
                                         // update is skipped then.
                                         if (then) then(error);
                                     });
    if (!op && !*answered) {
        // A server client without a jukebox.
        --pendingRequests_;
        TN_LOG("jukebox", kLogWarning, "jukebox %s: the server client has no jukebox", action.c_str());
        if (then) then(OptionalError(platform::Error("JukeboxController", 2)));
    }
    return op;
}

JukeboxController::OperationPtr JukeboxController::status() { return send("status", kNoIndex, kNoOffset, {}, 0); }
JukeboxController::OperationPtr JukeboxController::get() { return send("get", kNoIndex, kNoOffset, {}, 0); }
JukeboxController::OperationPtr JukeboxController::getWithCompletion(std::function<void(const OptionalError&)> completion) {
    return send("get", kNoIndex, kNoOffset, {}, 0, std::move(completion));
}
JukeboxController::OperationPtr JukeboxController::set(const std::vector<std::string>& trackIds) {
    // Taken over before the server answers; an answer that carries "entry" replaces it again.
    trackIds_ = trackIds;
    return send("set", kNoIndex, kNoOffset, trackIds, 0);
}
JukeboxController::OperationPtr JukeboxController::add(const std::vector<std::string>& trackIds) {
    return send("add", kNoIndex, kNoOffset, trackIds, 0);
}
JukeboxController::OperationPtr JukeboxController::playAtIndex(std::uint64_t index, std::uint64_t position,
                                                               std::function<void(const OptionalError&)> completion) {
    // The position travels as the offset, so 0 is sent as a real offset, unlike kNoOffset.
    return send("skip", static_cast<std::int64_t>(index), position, {}, 0, std::move(completion));
}
JukeboxController::OperationPtr JukeboxController::start() { return send("start", kNoIndex, kNoOffset, {}, 0); }
JukeboxController::OperationPtr JukeboxController::stop() { return send("stop", kNoIndex, kNoOffset, {}, 0); }
JukeboxController::OperationPtr JukeboxController::remove(std::uint64_t index) {
    return send("remove", static_cast<std::int64_t>(index), kNoOffset, {}, 0);
}
JukeboxController::OperationPtr JukeboxController::clear() { return send("clear", kNoIndex, kNoOffset, {}, 0); }
JukeboxController::OperationPtr JukeboxController::jukeboxGain(float gain) {
    return send("setGain", kNoIndex, kNoOffset, {}, gain);
}

void JukeboxController::updateFromJukeboxResult(const platform::Value& result, const OptionalError& error) {
    // An error leaves the old state and its timestamp untouched.
    if (error) {
        TN_LOG("jukebox", kLogWarning, "jukebox request failed: %s", error->description().c_str());
        return;
    }
    // Keys missing from an answer keep their last values, so a partial answer is fine.
    if (result.contains("currentIndex")) currentIndex_ = asNSInteger(result["currentIndex"]);
    if (result.contains("playing")) isPlaying_ = asNSInteger(result["playing"]) != 0;
    if (result.contains("position")) position_ = asNSInteger(result["position"]);
    if (result.contains("gain")) gain_ = static_cast<float>(asDouble(result["gain"]));
    if (result.contains("entry")) {
        std::vector<std::string> ids;
        // An entry whose id yields no string still adds an empty one, so later tracks keep their
        // index.
        for (const auto& entry : result["entry"].arrayItems()) ids.push_back(stringify(entry["id"]).value_or(""));
        trackIds_ = std::move(ids);
    }
    statusTimestamp_.set(platform::Date::now());
}

}  // namespace tonaric
