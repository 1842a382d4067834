#pragma once
// JukeboxController: one operation per action of the server jukebox's control request, and
// the last status the server reported. Every successful answer updates the status and stamps
// "statusTimestamp" (observable), which is what the jukebox player follows.
//
// Threads: main thread (the server client answers there and runs the commands in the order
// given).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/server/MediaHarvesterBase.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Observable.h"

namespace tonaric {

class JukeboxController final : public platform::Observable {
public:
    using OperationPtr = std::shared_ptr<platform::Operation>;

    static std::shared_ptr<JukeboxController> newWithServer(const std::shared_ptr<MediaHarvesterBase>& server);
    explicit JukeboxController(const std::shared_ptr<MediaHarvesterBase>& server) : server_(server) {}

    bool isPlaying() const { return isPlaying_; }
    float gain() const { return gain_; }
    std::shared_ptr<MediaHarvesterBase> serverInterface() const { return server_.lock(); }
    std::optional<platform::Date> statusTimestamp() const { return statusTimestamp_(); }
    std::int64_t currentIndex() const { return currentIndex_; }
    std::int64_t position() const { return position_; }
    const std::vector<std::string>& trackIds() const { return trackIds_; }
    // Requests sent and not answered yet.
    int pendingRequestCount() const { return pendingRequests_; }

    // The actions; each answers the request's operation (nothing without a server client).
    OperationPtr status();
    OperationPtr get();
    OperationPtr getWithCompletion(std::function<void(const OptionalError&)> completion);
    // Also takes the list as `trackIds` at once, before the server answers.
    OperationPtr set(const std::vector<std::string>& trackIds);
    OperationPtr add(const std::vector<std::string>& trackIds);
    OperationPtr playAtIndex(std::uint64_t index, std::uint64_t position,
                             std::function<void(const OptionalError&)> completion = nullptr);
    OperationPtr start();
    OperationPtr stop();
    OperationPtr remove(std::uint64_t index);
    OperationPtr clear();
    OperationPtr jukeboxGain(float gain);

    // Takes the keys present in a successful answer; an error changes nothing.
    void updateFromJukeboxResult(const platform::Value& result, const OptionalError& error);

private:
    OperationPtr send(const std::string& action, std::int64_t index, std::uint64_t offset,
                      const std::vector<std::string>& ids, float gain,
                      std::function<void(const OptionalError&)> then = nullptr);

    std::weak_ptr<MediaHarvesterBase> server_;
    bool isPlaying_ = false;
    float gain_ = 0;
    std::int64_t currentIndex_ = 0;
    std::int64_t position_ = 0;
    std::vector<std::string> trackIds_;
    int pendingRequests_ = 0;
    platform::Observed<std::optional<platform::Date>> statusTimestamp_{this, "statusTimestamp", std::nullopt};
};

}  // namespace tonaric
