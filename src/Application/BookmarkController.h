#pragma once
// BookmarkController: keeps the selected server's bookmarks (a saved position in a track or
// episode) in step with listening. As the player's bookmarker it sets a bookmark when the
// user pauses far enough into a long item and removes it when the item was heard to its end;
// it also carries out the bookmarks the user adds or deletes. Every change is recorded first
// as a pending server operation (one per item at most), then sent; the local bookmark list
// follows each request whatever its outcome, and a batch sends what is still pending when the
// app synchronises with the server, then reloads the list. A request that succeeds removes
// only the record it carried: a newer change of the item made meanwhile still goes out. A
// batch leaves out the records another request carries until that request's answer.
//
// Threads: main thread, with main-context items. A batch reads its records in the background
// context it is given and sends from the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Application/ControllerServices.h"
#include "Application/RecordsOnTheirWay.h"
#include "platform/store/ObjectID.h"

namespace tonaric {

class BookmarkController final : public BookmarkService, public std::enable_shared_from_this<BookmarkController> {
public:
    using ContextPtr = std::shared_ptr<platform::ManagedObjectContext>;
    using ErrorCompletion = std::function<void(const OptionalError&)>;
    static constexpr const char* kBookmarkComment = "Tonaric bookmark";

    static std::shared_ptr<BookmarkController> bookmarkControllerForServer(
        const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& serverInterface,
        const AudioEntityRepository::Ptr& repository);

    const char* className() const override { return "BookmarkController"; }
    bool autoBookmarking() const { return autoBookmarking_; }
    void setAutoBookmarking(bool on) override { autoBookmarking_ = on; }
    std::int64_t autoBookmarkDurationMinimum() const { return autoBookmarkDurationMinimum_; }
    void setAutoBookmarkDurationMinimum(std::int64_t seconds) override { autoBookmarkDurationMinimum_ = seconds; }
    MediaProvider::Ptr server() const { return server_.lock(); }
    std::shared_ptr<MediaHarvesterBase> serverInterface() const { return serverInterface_.lock(); }
    AudioEntityRepository::Ptr audioEntityRepository() const { return audioEntityRepository_.lock(); }
    bool offlineMode() const;

    // The player paused the item; `secondsPlayed` is its stored resume position.
    void playerDidPausePlaying(const PlayerItem& item, std::int64_t secondsPlayed) override;
    // The item ended after these seconds, or was left for another (its whole duration).
    void playerDidStopPlaying(const PlayerItem& item, double secondsPlayed) override;
    void addRemoveAutoBookmarkFor(const AudioEntity::Ptr& item, double secondsPlayed);
    // The user's own bookmark at a position (whole seconds), and its removal. A position at
    // or past a known duration removes the bookmark.
    void addBookmark(const AudioEntity::Ptr& item, double position);
    void deleteBookmark(const AudioEntity::Ptr& item);

    enum class Change { Automatic, Add, Delete };
    // Records and sends one change. Automatic: a position at or past the duration (also an
    // unknown one, 0) means delete; Add: only past a known duration; Delete: always.
    void syncBookmarkForEntity(const AudioEntity::Ptr& item, std::int64_t positionSeconds, Change change);
    // `carried` is the pending record the request sends; success removes that one alone.
    void createBookmarkWithId(const std::string& id, std::int32_t itemType, std::int64_t positionMs,
                              ErrorCompletion completion, const platform::ObjectID& carried = {});
    void deleteBookmarkWithId(const std::string& id, std::int32_t itemType, ErrorCompletion completion,
                              const platform::ObjectID& carried = {});
    // Sends every pending change (deletes first), then reloads the bookmark list; answers NO.
    // `ended` (main thread) hears once every request has answered, whether any was sent.
    using BatchEnded = std::function<void(bool sent)>;
    bool syncPendingBookmarks(const ContextPtr& context, BatchEnded ended = {});

    // The server's id of an item's bookmark: its stream id, else its server id.
    static std::string bookmarkIdFor(const AudioEntity::Ptr& item);

private:
    BookmarkController(const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& client,
                       const AudioEntityRepository::Ptr& repository);
    void syncServerBookmarkForEntity(const AudioEntity::Ptr& item, std::int64_t positionSeconds, bool isDelete,
                                     const platform::ObjectID& carried);
    // Removes the record a successful request carried; without one, every record of the item
    // of that type.
    void removeSentRecord(const platform::ObjectID& carried, std::int16_t operation, const std::string& id,
                          std::int32_t itemType);

    bool autoBookmarking_ = false;
    std::int64_t autoBookmarkDurationMinimum_ = 0;
    std::weak_ptr<MediaProvider> server_;
    std::weak_ptr<MediaHarvesterBase> serverInterface_;
    std::weak_ptr<AudioEntityRepository> audioEntityRepository_;
    // Records a request carries until its answer: a batch leaves them out.
    RecordsOnTheirWay onTheirWay_;
};

}  // namespace tonaric
