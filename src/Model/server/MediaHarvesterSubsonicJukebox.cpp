// Control of the server's jukebox. Each command waits for the one given before it while that
// one is alive, so the server hears the commands in the order the player gave them even
// though the client's queue runs several requests at once.
//
// Threads: main thread (the commands are given and answered there).

#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/SubsonicResponse.h"

#include <cstdio>

namespace tonaric {

using platform::Value;

namespace {

// The gain as a decimal text, without a float's noise ("0.5", not "0.500000").
std::string jukeboxGainText(float gain) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(gain));
    return text;
}

}  // namespace

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_jukeboxControl(const std::string& action,
                                                                             std::int64_t index, std::uint64_t offset,
                                                                             const std::vector<std::string>& trackIds,
                                                                             float gain, ResultCompletion completion) {
    SubsonicViewParams params;
    params.text("action", action);
    if (action == "skip" || action == "remove") params.number("index", index);
    if (action == "skip")
        params.number("offset", offset > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                                              : static_cast<std::int64_t>(offset));
    if (action == "setGain") params.text("gain", jukeboxGainText(gain));
    params.list("id", trackIds);

    auto weak = weakSelf();
    auto op = opq_createSubsonicViewOperation(
        subsonicViewInfo(SubsonicView::jukeboxControl).name, activeServerAddress(), params.value(),
        platform::QualityOfService::UserInitiated,
        [weak, completion](const Value& reply) {
            const Value& response = reply["subsonic-response"];
            Value status = response["jukeboxStatus"].exists() ? response["jukeboxStatus"] : response["jukeboxPlaylist"];
            platform::Array entries = arrayFromKeyPath("entry", status);
            auto self = weak.lock();
            if (!self || entries.empty()) {
                if (completion) completion(status, std::nullopt);
                return;
            }
            // The queue's songs are in the library before the player hears of them.
            self->handOverBatch([&](MediaHarvesterDelegate& c) { c.harvesterBatchFoundSongs(*self, entries, std::nullopt); },
                                nullptr, [status, completion] {
                                    if (completion) completion(status, std::nullopt);
                                });
        },
        [completion](const platform::Error& e) {
            if (completion) completion(Value(), e);
        });
    if (auto previous = lastJukeboxOperation_.lock()) op->addDependency(previous);
    lastJukeboxOperation_ = op;
    enqueue(op);
    return op;
}

}  // namespace tonaric
