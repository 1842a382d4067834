#pragma once
// What album and artist information controllers share: hand the stored information record to
// the caller at once, and ask the server again when the app is online and the record is
// missing or more than a day old. A stale record therefore reaches the caller twice: as it
// was, then as the server refreshed it (or with the server's error).
//
// Threads: main thread. Completions run on the main thread (the repository answers there,
// and so does the server interface).

#include <functional>
#include <memory>
#include <string>

#include "Model/objects/AudioEntity.h"
#include "Model/objects/MediaProvider.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterBase.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

namespace tonaric {

// A record older than this is asked for again.
inline constexpr double kItemInfoMaximumAge = 86400;

// The server interface has no way to ask for the record.
inline platform::Error itemInfoUnavailableError() {
    return platform::Error("ItemInfoController", 2,
                           std::make_shared<const platform::Value>(platform::Value::dictionary(
                               {{"NSLocalizedDescription", platform::Value("The server does not give this information")}})));
}

// The controller outlived the library it was made for (the server was switched meanwhile).
inline platform::Error itemInfoLibraryGoneError() {
    return platform::Error("ItemInfoController", 1,
                           std::make_shared<const platform::Value>(platform::Value::dictionary(
                               {{"NSLocalizedDescription", platform::Value("The library of the server is closed")}})));
}

template <class Record>
class ItemInfoController {
public:
    using EntityPtr = AudioEntity::Ptr;
    using RecordPtr = std::shared_ptr<Record>;
    using Completion = std::function<void(const EntityPtr& item, const RecordPtr& info, const OptionalError& error)>;
    using LoadStored = void (AudioEntityRepository::*)(const EntityPtr&, std::function<void(EntityPtr, RecordPtr)>);
    using AskServer = MediaHarvesterBase::OperationPtr (MediaHarvesterBase::*)(const EntityPtr&,
                                                                               MediaHarvesterBase::ResultCompletion);

    ItemInfoController(const std::shared_ptr<MediaHarvesterBase>& serverInterface,
                       const AudioEntityRepository::Ptr& repository, LoadStored loadStored, AskServer askServer,
                       const char* relation)
        : serverInterface_(serverInterface),
          repository_(repository),
          loadStored_(loadStored),
          askServer_(askServer),
          relation_(relation) {}

    std::shared_ptr<MediaHarvesterBase> serverInterface() const { return serverInterface_.lock(); }
    AudioEntityRepository::Ptr audioEntityRepository() const { return repository_.lock(); }

    // True when a record refreshed at `refreshDate` is to be asked for again now.
    static bool isStale(const std::optional<platform::Date>& refreshDate) {
        return !refreshDate || platform::Date::now().timeIntervalSince(*refreshDate) > kItemInfoMaximumAge;
    }

protected:
    void fetchInfo(const EntityPtr& item, Completion completion) {
        if (!completion) return;
        auto repository = repository_.lock();
        if (!repository) {
            completion(item, nullptr, itemInfoLibraryGoneError());
            return;
        }
        std::weak_ptr<MediaHarvesterBase> weakClient = serverInterface_;
        std::weak_ptr<AudioEntityRepository> weakRepository = repository_;
        const LoadStored load = loadStored_;
        const AskServer ask = askServer_;
        const char* relation = relation_;
        ((*repository).*load)(item, [weakClient, weakRepository, load, ask, relation, completion](EntityPtr found,
                                                                                                  RecordPtr record) {
            auto client = weakClient.lock();
            const bool online = client && !client->offlineMode() && found;
            if (!online || record) completion(found, record, std::nullopt);
            if (!online || (record && !isStale(record->refreshDate()))) return;
            auto answered = std::make_shared<bool>(false);
            auto op = ((*client).*ask)(found, [found, weakRepository, load, relation, completion, answered](
                                                  const platform::Value&, const OptionalError& error) {
                *answered = true;
                if (error) {
                    auto current = found ? std::static_pointer_cast<Record>(found->object(relation)) : nullptr;
                    completion(found, current, error);
                    return;
                }
                auto repository = weakRepository.lock();
                if (!repository) {
                    completion(found, nullptr, itemInfoLibraryGoneError());
                    return;
                }
                ((*repository).*load)(found, [completion](EntityPtr again, RecordPtr refreshed) {
                    completion(again, refreshed, std::nullopt);
                });
            });
            // A server interface that cannot ask (no such view) neither starts a request nor
            // answers: the caller still hears why nothing came.
            if (!op && !*answered)
                completion(found, std::static_pointer_cast<Record>(found->object(relation)), itemInfoUnavailableError());
        });
    }

private:
    std::weak_ptr<MediaHarvesterBase> serverInterface_;
    std::weak_ptr<AudioEntityRepository> repository_;
    LoadStored loadStored_;
    AskServer askServer_;
    const char* relation_;
};

}  // namespace tonaric
