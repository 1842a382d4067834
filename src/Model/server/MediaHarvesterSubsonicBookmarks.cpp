// Bookmarks on the server: the list, which goes to the browse consumer, and the writes of
// one bookmark, which report only to their caller.
//
// Threads: main thread (the request callbacks run there).

#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/SubsonicResponse.h"

namespace tonaric {

using platform::Value;

// The operation is neither returned nor queued here, as makeCatalogueOperation takes care of
// running it. The container is captured so that the reply can be matched to the record that was
// browsed.
void MediaHarvesterSubsonic::impl_browseBookmarks(const EntityPtr& container) {
    auto weak = weakSelf();
    makeCatalogueOperation(
        SubsonicView::getBookmarks, activeServerAddress(), Value(),
        [weak, container](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            // The consumer is looked up when the reply arrives, not when the request is made, so a
            // consumer set or removed meanwhile is respected.
            if (auto c = self->browseMediaConsumer())
                c->harvesterBrowsedToBookmarksContainer(*self, container,
                                                        arrayFromKeyPath("subsonic-response.bookmarks.bookmark", reply));
        },
        [weak, container](const platform::Error& e) {
            auto self = weak.lock();
            if (!self) return;
            // The failure names the same container, which lets the consumer end the browse it
            // belongs to.
            if (auto c = self->browseMediaConsumer()) c->harvesterFailedToBrowse(*self, container, e);
        });
}

// Writes one bookmark for the item with this id, at a position in milliseconds: 90000 is a minute
// and a half in. The consumer is not told; the caller gets the id back and updates what it shows.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_createBookmarkWithEntityId(const std::string& id,
                                                                                         std::int64_t positionMs,
                                                                                         const std::string& comment,
                                                                                         ResultCompletion completion) {
    SubsonicViewParams params;
    // The id and the position are set in every request, while the comment goes through
    // optionalText because a bookmark may have none.
    params.text("id", id).number("position", positionMs).optionalText("comment", comment);
    return makeCatalogueOperation(
        SubsonicView::createBookmark, activeServerAddress(), params.value(),
        [id, completion](const Value&) {
            if (completion) completion(Value(id), std::nullopt);
        },
        [id, completion](const platform::Error& e) {
            if (completion) completion(Value(id), e);
        });
}

// The bookmark is addressed by the id of the item it belongs to, the same id that
// impl_createBookmarkWithEntityId takes, and not by an id of its own.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_deleteBookmarkWithEntityId(const std::string& id,
                                                                                         ResultCompletion completion) {
    return makeCatalogueOperation(
        SubsonicView::deleteBookmark, activeServerAddress(), SubsonicViewParams().text("id", id).value(),
        [id, completion](const Value&) {
            if (completion) completion(Value(id), std::nullopt);
        },
        [id, completion](const platform::Error& e) {
            // The completion may be empty in both writes, so each callback tests it before the
            // call.
            if (completion) completion(Value(id), e);
        });
}

}  // namespace tonaric
