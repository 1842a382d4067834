// The library harvest: a graph of view requests on the client's queue. Each step hands what
// it found to the harvest consumer and queues the steps after it. Every callback runs on the
// main thread. A failing step ends the harvest at once: the steps still queued are
// cancelled and the consumer hears one final report with that error, so that nothing
// half-imported is reported as done. The genre and radio-station lists are extras: their
// failure is logged and the harvest goes on.

#include "Categories/ValueCoercion.h"
#include "Logging/Log.h"
#include "platform/net/UrlError.h"
#include "Model/objects/MediaProvider.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace tonaric {

namespace {

using platform::QualityOfService;
using platform::Value;

// Folds case byte by byte, so letters that take several bytes in UTF-8 are left as they are. The
// lambda takes unsigned char because std::tolower is undefined for negative values, which a plain
// char can hold.
std::string lowerCased(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The key artists and index entries are matched by: the name (or title), lower-cased.
std::string coverKey(const Value& record) {
    auto name = stringify(record["name"]);
    // The title is used only when there is no name, so records that carry either one can be
    // matched with each other.
    if (!name) name = stringify(record["title"]);
    // An empty key means "cannot be matched", and both loops below skip it. Otherwise all nameless
    // records would share one cover.
    return name ? lowerCased(*name) : std::string();
}

// The index's artist entries (and its shortcuts), each with the cover art of the artist of the
// same name in the artist list, where there is one.
platform::Array indexEntriesWithArtistCovers(const Value& reply, const platform::Array& artists) {
    platform::Array entries = arrayFromKeyPath("subsonic-response.indexes.index.artist", reply);
    for (auto& shortcut : arrayFromKeyPath("subsonic-response.indexes.shortcut", reply)) entries.push_back(std::move(shortcut));
    std::unordered_map<std::string, std::string> covers;
    for (const Value& artist : artists) {
        std::string key = coverKey(artist);
        auto cover = stringify(artist["coverArt"]);
        // Only artists with a cover enter the map. If two names differ only in case, such as Blue
        // Night and blue night, the later one in the list supplies the cover.
        if (!key.empty() && cover && !cover->empty()) covers[key] = *cover;
    }
    for (Value& entry : entries) {
        std::string key = coverKey(entry);
        // A match replaces any cover the entry had; entries without one are left unchanged.
        if (!key.empty())
            if (auto it = covers.find(key); it != covers.end()) entry.set("coverArt", Value(it->second));
    }
    return entries;
}

platform::Error cancelledHarvestError() {
    return platform::Error(kMediaHarvesterErrorDomain, harvestererror::kHarvestCancelled);
}

}  // namespace

// A null operation is ignored. Browse requests, stars and scrobbles pass through here as well, so
// they share one queue with the harvest steps.
void MediaHarvesterSubsonic::enqueue(const OperationPtr& op) {
    if (op) harvestOperationQueue()->addOperation(op);
}

// Makes the failure callback for the steps that must succeed. It keeps the generation of the
// harvest that made the step, so a late failure cannot end a newer harvest. The step name is kept
// as a bare pointer and has to outlive the request; the callers pass string literals.
MediaHarvesterSubsonic::ViewFailure MediaHarvesterSubsonic::endingFailure(std::uint64_t generation, const char* step) {
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    return [weak, generation, step](const platform::Error& error) {
        auto self = weak.lock();
        // Steps cancelled by harvesterDidFinish may still report a failure. The generation has
        // moved on by then, so they are stopped here and the consumer does not hear a second
        // ending.
        if (!self || !self->harvestCurrent(generation)) return;
        // A request the player cancelled (a quit, a switch of server) ends the harvest, but
        // nothing went wrong.
        if (platform::net::isCancelled(error))
            TN_LOG("subsonic", kLogInfo, "%s cancelled", step);
        else
            TN_LOG("subsonic", 1, "[E] %s: %s", step, error.description().c_str());
        self->harvesterDidFinish(error);
    };
}

// ---- start and end

void MediaHarvesterSubsonic::startHarvest(const ConsumerPtr& consumer) {
    if (harvestMediaConsumer_ || !consumer) return;  // one harvest at a time
    if (auto provider = mediaProvider()) provider->setIndexingValue(true);
    consumer->harvesterWillBegin(*this);
    auto provider = mediaProvider();
    setSafeCredentials(activeServerAddress(), provider ? provider->username() : std::string(),
                       provider ? provider->password().value_or("") : std::string());
    // Set only after harvesterWillBegin has returned. Until then impl_cancelMediaHarvesting finds
    // no consumer and does nothing.
    harvestMediaConsumer_ = consumer;
    // This has to come before the first step is created, because each step copies the current
    // number and checks it when its reply arrives.
    ++harvestGeneration_;
    shouldCancelHarvesting_ = false;
    // Results and counters of the previous harvest are cleared, so that paging starts at the first
    // album of the first media folder and no old artist lends its cover.
    artistsFound_.clear();
    albumIndex_ = albumTotal_ = mediaFolderIndexForAlbumHarvest_ = 0;
    enqueue(createHarvestMediaFoldersOperation());
}

// The one way out of a harvest, for success, failure and cancelling alike. A second call finds no
// consumer and returns, so the consumer hears one ending.
void MediaHarvesterSubsonic::harvesterDidFinish(const OptionalError& error) {
    if (!harvestMediaConsumer_) return;
    OptionalError reported = error;
    // A cancel request outranks whatever error or success arrived with this call. The flag is
    // cleared here so that it cannot affect the next harvest.
    if (shouldCancelHarvesting_) {
        shouldCancelHarvesting_ = false;
        reported = cancelledHarvestError();
    }
    // The consumer is moved to a local before it is told. The client then already counts as idle,
    // and the consumer can start a new harvest from inside harvesterDidFinish.
    ConsumerPtr consumer = std::move(harvestMediaConsumer_);
    harvestMediaConsumer_.reset();
    ++harvestGeneration_;  // late replies of this harvest are ignored from here on
    // Only a failed or cancelled harvest clears the queue. On success, operations still queued,
    // such as a browse, keep running.
    if (reported) {
        if (harvestOperationQueue_) {
            // This reaches everything on the queue, including browse requests, stars and scrobbles
            // given to enqueue. The generation was raised before this, so cancelled steps do not
            // report back as failures of a current harvest.
            harvestOperationQueue_->cancelAllOperations();
            replaceHarvestOperationQueue();
        }
    }
    consumer->harvesterDidFinish(*this, reported);
    // Podcasts are loaded only after a complete harvest, and after the consumer has heard that it
    // ended.
    if (!reported) impl_loadPodcastChannelsIncludingNewestEpisodes(20);
}

// Ends the harvest at once instead of waiting for the running step. The consumer hears the
// cancelled error before this returns.
void MediaHarvesterSubsonic::impl_cancelMediaHarvesting() {
    if (!harvestMediaConsumer_) return;
    shouldCancelHarvesting_ = true;
    harvesterDidFinish(cancelledHarvestError());
}

// ---- steps

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::createHarvestMediaFoldersOperation() {
    std::uint64_t gen = harvestGeneration_;
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    return opq_createSubsonicViewOperation(
        "getMusicFolders", activeServerAddress(), Value(), QualityOfService::Background,
        [weak, gen](const Value& reply) {
            auto self = weak.lock();
            if (!self || !self->harvestCurrent(gen)) return;
            // Stored before the graph is built, because the folder and album steps walk this list
            // by index and the album step is skipped when it is empty.
            self->mediaFoldersFound_ = arrayFromKeyPath("subsonic-response.musicFolders.musicFolder", reply);
            self->harvestMediaConsumer_->harvesterFoundMediaFolders(*self, self->mediaFoldersFound_);
            // The consumer may have cancelled the harvest from inside the call above. Here and in
            // later steps the check is repeated after such a call, before anything more is queued.
            if (self->harvestCurrent(gen)) self->buildHarvestGraph();
        },
        endingFailure(gen, "getMusicFolders"));
}

// Creates the steps from last to first, since each takes the one that follows it. A full harvest
// runs artists, folder indexes, albums, playlists, finish, with genres alongside and radio
// stations after the first index. An incremental one runs artists, folder indexes, albums, finish.
void MediaHarvesterSubsonic::buildHarvestGraph() {
    OperationPtr finish = createFinishHarvestOperation();
    if (!incrementalMediaHarvest()) {
        OperationPtr playlists = createHarvestPlaylistsOperation(finish);
        OperationPtr genres = createHarvestGenresOperation();
        OperationPtr albums = createHarvestAlbumsOperation(playlists);
        // The radio stations follow the first folder index once the consumer has it (the
        // index's request ends before that: its entries are matched on a worker).
        OperationPtr radio = createHarvestRadioStationsOperation();
        OperationPtr folders = createHarvestFoldersOperation(kAllMusicFolders, albums, radio);
        OperationPtr artists = createHarvestArtistsOperation();
        // The index entries take their covers from artistsFound_, so the index request must not
        // start before the artists request has ended.
        folders->addDependency(artists);
        // Only steps that wait for no callback are queued here. Albums, playlists, radio stations
        // and finish are queued by the step before them; queued now, they would run too early.
        for (const auto& op : {artists, folders, genres}) enqueue(op);
    } else {
        OperationPtr albums = createHarvestAlbumsOperation(finish);
        // No radio operation is passed, so taken stays null and the folder step has nothing extra
        // to queue.
        OperationPtr folders = createHarvestFoldersOperation(kAllMusicFolders, albums);
        OperationPtr artists = createHarvestArtistsOperation();
        folders->addDependency(artists);
        enqueue(artists);
        enqueue(folders);
    }
}

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::createHarvestArtistsOperation() {
    std::uint64_t gen = harvestGeneration_;
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    return opq_createSubsonicViewOperation(
        "getArtists", activeServerAddress(), Value(), QualityOfService::Background,
        [weak, gen](const Value& reply) {
            auto self = weak.lock();
            if (!self || !self->harvestCurrent(gen)) return;
            // Kept in the client because the folder steps copy it later to match covers.
            self->artistsFound_ = arrayFromKeyPath("subsonic-response.artists.index.artist", reply);
            self->harvestMediaConsumer_->harvesterFoundArtists(*self, self->artistsFound_);
        },
        endingFailure(gen, "getArtists"));
}

// Reads the index of one media folder, or of all when index is kAllMusicFolders, and then queues
// the next folder or followOp. With two media folders the requests are all, 0, 1, and then
// followOp. With none, followOp comes right after the first. The taken operation, if given, is
// queued once the consumer has this index.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::createHarvestFoldersOperation(std::int64_t index,
                                                                                      OperationPtr followOp,
                                                                                      OperationPtr taken) {
    std::uint64_t gen = harvestGeneration_;
    OptionalId musicFolderId;
    // The index is checked before it is used. Without a folder id, the request leaves out the
    // parameter and covers all media folders.
    if (index != kAllMusicFolders && index >= 0 && static_cast<std::size_t>(index) < mediaFoldersFound_.size())
        musicFolderId = stringify(mediaFoldersFound_[static_cast<std::size_t>(index)]["id"]);
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    return opq_createSubsonicViewOperation(
        "getIndexes", activeServerAddress(), SubsonicViewParams().optionalText("musicFolderId", musicFolderId).value(),
        QualityOfService::Background,
        [weak, gen, index, musicFolderId, followOp, taken](const Value& reply) {
            auto self = weak.lock();
            if (!self || !self->harvestCurrent(gen)) return;
            if (auto articles = stringify(reply.valueForKeyPath("subsonic-response.indexes.ignoredArticles"))) {
                auto provider = self->mediaProvider();
                // Written only when the server's list differs, which spares the provider a change
                // on every index reply.
                if (provider && provider->ignoredArticles() != *articles) provider->setValue("ignoredArticles", *articles);
            }
            // The artists' covers are matched to the index's entries on a worker: for a library
            // of thousands of artists that is many thousand small records copied, which held
            // the main loop for a few hundred milliseconds (the allocator's one heap is shared
            // with the workers storing the library meanwhile).
            platform::DispatchQueue::global(QualityOfService::Utility)
                .async([weak, gen, index, musicFolderId, followOp, taken, reply = Value(reply),
                        artists = self->artistsFound_]() mutable {
                    // The worker touches only its own copies of the reply and the artists, not the
                    // client's state. The result sits behind a shared pointer, so posting it to
                    // the main loop copies a pointer and not the records.
                    auto copies = std::make_shared<platform::Array>(indexEntriesWithArtistCovers(reply, artists));
                    // What the reply and the artists held goes here, not on the main loop.
                    reply = Value();
                    artists.clear();
                    // Consumer, queue and counters belong to the main thread, so the rest of the
                    // step goes back there.
                    platform::RunLoop::main().post([weak, gen, index, musicFolderId, followOp, taken, copies] {
                        auto self = weak.lock();
                        // The harvest may have ended or been replaced while the worker ran, so the
                        // check made before the hand-over no longer counts.
                        if (!self || !self->harvestCurrent(gen)) return;
                        self->harvestMediaConsumer_->harvesterFoundFolders(*self, *copies, musicFolderId);
                        if (!self->harvestCurrent(gen)) return;
                        // The steps for later folders are created without it, so the operation is
                        // queued only once.
                        if (taken) self->enqueue(taken);
                        std::int64_t next = index == kAllMusicFolders ? 0 : index + 1;
                        if (static_cast<std::size_t>(next) < self->mediaFoldersFound_.size())
                            self->enqueue(self->createHarvestFoldersOperation(next, followOp));
                        else
                            self->enqueue(followOp);
                    });
                });
        },
        endingFailure(gen, "getIndexes"));
}

// Requests one page of albums. The folder and offset are read from the client's counters when the
// operation is created, not when it runs, so the counters must be up to date before each call.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::createHarvestAlbumsOperation(OperationPtr followOp) {
    // Without media folders there is nothing to page through, so the following step takes this
    // one's place and the chain stays whole.
    if (mediaFoldersFound_.empty()) return followOp;
    std::uint64_t gen = harvestGeneration_;
    OptionalId folderId;
    if (mediaFolderIndexForAlbumHarvest_ < mediaFoldersFound_.size())
        folderId = stringify(mediaFoldersFound_[mediaFolderIndexForAlbumHarvest_]["id"]);
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    return opq_createSubsonicViewOperation(
        "getAlbumList2", safeAddress(),
        SubsonicViewParams()
            .text("type", "newest")
            .number("size", static_cast<std::int64_t>(kAlbumPageSize))
            .number("offset", static_cast<std::int64_t>(albumIndex_))
            .optionalText("musicFolderId", folderId)
            .value(),
        QualityOfService::Background,
        [weak, gen, folderId, followOp](const Value& reply) {
            auto self = weak.lock();
            if (!self || !self->harvestCurrent(gen)) return;
            auto& consumer = self->harvestMediaConsumer_;
            if (self->albumTotal_ == 0) consumer->harvesterDidBeginAlbumHarvest(*self);
            platform::Array albums = arrayFromKeyPath("subsonic-response.albumList2.album", reply);
            // albumIndex_ is the offset within the current folder, while albumTotal_ counts over
            // all folders and is not reset between them.
            self->albumIndex_ += albums.size();
            consumer->harvesterFoundAlbums(*self, albums, folderId);
            if (!self->harvestCurrent(gen)) return;
            self->albumTotal_ += albums.size();
            // A full page may have more behind it, so the same folder is asked again at the new
            // offset. A folder with two full pages and 40 more albums takes three requests. One
            // with exactly two full pages also takes three, the last of them empty.
            if (albums.size() == kAlbumPageSize) {
                self->enqueue(self->createHarvestAlbumsOperation(followOp));
                return;
            }
            ++self->mediaFolderIndexForAlbumHarvest_;
            if (self->mediaFolderIndexForAlbumHarvest_ >= self->mediaFoldersFound_.size()) {
                // The consumer hears the end of the albums before the next step is queued, so
                // playlists or the finish cannot overtake it.
                self->harvestMediaConsumer_->harvesterDidFinishAlbumHarvest(*self);
                if (self->harvestCurrent(gen)) self->enqueue(followOp);
                return;
            }
            // The offset belongs to one folder, so it starts again at zero for the next. Left as
            // it was, the first albums of that folder would be skipped.
            self->albumIndex_ = 0;
            self->enqueue(self->createHarvestAlbumsOperation(followOp));
        },
        endingFailure(gen, "getAlbumList2"));
}

// Hands over the playlist list, then queues one request for the entries of each playlist. The last
// of those replies queues followOp.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::createHarvestPlaylistsOperation(OperationPtr followOp) {
    std::uint64_t gen = harvestGeneration_;
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    return opq_createSubsonicViewOperation(
        "getPlaylists", safeAddress(), Value(), QualityOfService::Background,
        [weak, gen, followOp](const Value& reply) {
            auto self = weak.lock();
            if (!self || !self->harvestCurrent(gen)) return;
            platform::Array playlists = arrayFromKeyPath("subsonic-response.playlists.playlist", reply);
            self->harvestMediaConsumer_->harvesterFoundPlaylists(*self, playlists);
            if (!self->harvestCurrent(gen)) return;
            std::vector<OperationPtr> steps;
            for (const Value& playlist : playlists) {
                auto id = stringify(playlist["id"]);
                // Playlists without an id cannot be requested. They are left out of steps, so the
                // count below matches the requests really made.
                if (id && !id->empty()) steps.push_back(self->createPlaylistOperation(*id, followOp));
            }
            // Set before any of the requests is queued, because each reply counts it down.
            self->pendingPlaylistOperations_ = steps.size();
            // With no playlist to read, no reply would ever count down to zero, so followOp is
            // queued here. Otherwise the harvest would not end.
            if (steps.empty()) {
                self->enqueue(followOp);
                return;
            }
            for (const auto& op : steps) self->enqueue(op);
        },
        endingFailure(gen, "getPlaylists"));
}

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::createPlaylistOperation(const std::string& playlistId,
                                                                                OperationPtr followOp) {
    std::uint64_t gen = harvestGeneration_;
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    return opq_createSubsonicViewOperation(
        "getPlaylist", activeServerAddress(), SubsonicViewParams().text("id", playlistId).value(),
        QualityOfService::Background,
        [weak, gen, followOp](const Value& reply) {
            auto self = weak.lock();
            if (!self || !self->harvestCurrent(gen)) return;
            Value playlist = reply.valueForKeyPath("subsonic-response.playlist");
            platform::Array entries = arrayFromKeyPath("entry", playlist);
            platform::Dictionary info;
            for (const char* key : {"owner", "public", "id", "coverArt", "created", "comment", "name"})
                if (const Value* v = playlist.find(key)) info.set(key, *v);
            self->harvestMediaConsumer_->harvesterFoundPlaylist(*self, Value(std::move(info)), entries);
            if (!self->harvestCurrent(gen)) return;
            // Counted down only after the consumer has the playlist, so the follower comes after
            // the last hand-over in whatever order the replies arrive. With three playlists it
            // goes 2, 1, 0 and only the third reply queues followOp. A failed request needs no
            // count, as it ends the harvest.
            if (self->pendingPlaylistOperations_ > 0 && --self->pendingPlaylistOperations_ == 0) self->enqueue(followOp);
        },
        endingFailure(gen, "getPlaylist"));
}

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::createHarvestGenresOperation() {
    // When the server lacks the view, a named placeholder is returned instead of null, so the
    // graph is put together the same way for all servers. The server id is left empty when the
    // capabilities are not known.
    if (!gateOpen(SubsonicView::getGenres)) {
        auto caps = subsonicServerCapabilities();
        return std::make_shared<platform::Operation>("genresAPI not suported by " +
                                                     (caps ? caps->serverId() : std::string()));
    }
    std::uint64_t gen = harvestGeneration_;
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    return opq_createSubsonicViewOperation(
        "getGenres", activeServerAddress(), Value(), QualityOfService::UserInitiated,
        [weak, gen](const Value& reply) {
            auto self = weak.lock();
            if (!self || !self->harvestCurrent(gen)) return;
            // Genres go to the browse consumer, not to the harvest consumer, so a harvest without
            // a browse consumer drops them.
            if (auto consumer = self->browseMediaConsumer())
                consumer->harvesterFoundGenres(*self, arrayFromKeyPath("subsonic-response.genres.genre", reply));
        },
        [](const platform::Error& error) { TN_LOG("subsonic", 1, "[E] getGenres: %s", error.description().c_str()); });
}

// Takes the same placeholder path as the genres step when the view is closed. No step waits for
// it: a reply that comes after the harvest has finished fails the generation check and is dropped.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::createHarvestRadioStationsOperation() {
    if (!gateOpen(SubsonicView::getInternetRadioStations)) {
        auto caps = subsonicServerCapabilities();
        return std::make_shared<platform::Operation>("getInternetRadioAPI not suported by " +
                                                     (caps ? caps->serverId() : std::string()));
    }
    std::uint64_t gen = harvestGeneration_;
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    return opq_createSubsonicViewOperation(
        "getInternetRadioStations", activeServerAddress(), Value(), QualityOfService::Background,
        [weak, gen](const Value& reply) {
            auto self = weak.lock();
            if (!self || !self->harvestCurrent(gen)) return;
            self->harvestMediaConsumer_->harvesterFoundRadioStations(
                *self, arrayFromKeyPath("subsonic-response.internetRadioStations.internetRadioStation", reply));
        },
        [](const platform::Error& error) {
            TN_LOG("subsonic", 1, "[E] getInternetRadioStations: %s", error.description().c_str());
        });
}

// The last step of the chain and the only one that reports success. It makes no request.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::createFinishHarvestOperation() {
    std::uint64_t gen = harvestGeneration_;
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    auto op = platform::BlockOperation::create([weak, gen] {
        // The block runs as a queue operation, while harvesterDidFinish changes state that belongs
        // to the main thread, so the call is posted there. The generation is checked on arrival,
        // as a failure or a cancel may have ended the harvest in between.
        platform::RunLoop::main().post([weak, gen] {
            auto self = weak.lock();
            if (self && self->harvestCurrent(gen)) self->harvesterDidFinish(std::nullopt);
        });
    });
    op->setName("FinishHarvestOperation");
    return op;
}

}  // namespace tonaric
