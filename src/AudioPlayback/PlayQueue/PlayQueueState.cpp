/*
 * Turns the player's list into a property-list dictionary, writes it to a file named after the
 * play-queue record, and builds a list from that file again. setPlayQueue fixes the file name and
 * setAudioPlayer the source of the list; changes of index, shuffle or repeat lead to saves once a
 * load has been tried, because beginObservingPlaylist does nothing before that. A save reads the
 * list through listToSave, keeps the dictionary in dict_ and passes a copy to the serial write
 * queue. dict_ then tells an unforced save whether the index has moved. The current index and the
 * shuffle sequences are positions in the stored item array, so loading renumbers them when items
 * have disappeared.
 */
#include "AudioPlayback/PlayQueue/PlayQueueState.h"

#include <charconv>

#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Logging/Log.h"
#include "Model/objects/LibraryFactories.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/store/ManagedObjectContext.h"

namespace tonaric {

namespace k = playqueue_keys;
using platform::Value;

namespace {

constexpr const char* kTag = "playqueue";
constexpr const char* kFolderName = "org.tonaric.Tonaric";
constexpr const char* kUriScheme = "x-store://";

Value indexArray(const BasePlaylist::IndexSequence& seq) {
    platform::Array out;
    out.reserve(seq.size());
    for (auto i : seq) out.push_back(Value::fromUnsigned(i));
    return Value(std::move(out));
}

Value uriArray(const BasePlaylist::Items& items) {
    platform::Array out;
    out.reserve(items.size());
    for (const auto& item : items)
        if (item) out.push_back(Value(PlayQueueState::uriForEntity(*item)));
    return Value(std::move(out));
}

// Anything but an integer gives no value. A negative number wraps to a huge one, -1 to
// 18446744073709551615, so the range checks made while loading turn it down as well.
std::optional<std::uint64_t> unsignedValue(const Value& v) {
    if (auto i = v.getInteger()) return static_cast<std::uint64_t>(*i);  // full width survives the cast
    return std::nullopt;
}

// Positions of a saved sequence in the list as restored: entries of dropped items go, the
// others move down by the number of dropped items before them.
BasePlaylist::IndexSequence remap(const Value& v, const std::vector<std::uint64_t>& newPos) {
    // With five saved items of which the second is gone, newPos is 0, kNoIndex, 1, 2, 3. A saved
    // sequence 3, 1, 4 then becomes 2, 3: the order is kept and the lost item leaves no gap.
    BasePlaylist::IndexSequence out;
    for (const auto& e : v.arrayItems()) {
        auto i = unsignedValue(e);
        // The range check has to come before newPos is indexed. A bad entry is skipped, so one
        // damaged position does not cost the whole sequence.
        if (!i || *i >= newPos.size() || newPos[*i] == BasePlaylist::kNoIndex) continue;
        out.push_back(newPos[*i]);
    }
    return out;
}

}  // namespace

PlayQueueState::PlayQueueState()
    : writeQueue_(platform::DispatchQueue::serial("PlayQueueState.write", platform::QualityOfService::Utility)) {}

PlayQueueState::~PlayQueueState() {
    // The observers hold a plain this, so they go before anything else; otherwise a late
    // notification could start a save on a half-destroyed object. The wait comes last and covers
    // the writes already queued.
    statusToken_.reset();
    listTokens_.clear();
    flushPendingWrites();
}

std::filesystem::path PlayQueueState::playQueueFolder() {
    auto folder = platform::files::dataFolder() / kFolderName;
    std::error_code ec;
    // The error_code overloads keep a file system failure from throwing here. The path is returned
    // either way, and a missing folder shows up as a failed write.
    if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directories(folder, ec);
    return folder;
}

std::string PlayQueueState::uriForEntity(const AudioEntity& entity) { return entity.objectID().uriRepresentation(); }

AudioEntity::Ptr PlayQueueState::resolveURI(platform::ManagedObjectContext& ctx, const std::string& uri) {
    // Only permanent identifiers of this store's entities name a record.
    std::string_view s(uri);
    if (s.substr(0, std::char_traits<char>::length(kUriScheme)) != kUriScheme) return nullptr;
    s.remove_prefix(std::char_traits<char>::length(kUriScheme));
    auto slash = s.rfind('/');
    if (slash == std::string_view::npos || slash + 2 > s.size() || s[slash + 1] != 'p') return nullptr;
    const auto* entity = ctx.model().entity(s.substr(0, slash));
    if (!entity) return nullptr;
    std::int64_t key = 0;
    auto digits = s.substr(slash + 2);
    // The digits must fill the rest of the string, so "p42x" and a bare "p" fail, as does a number
    // too large for 64 bits. from_chars accepts a minus sign, hence the separate test for keys of
    // zero or less.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), key);
    if (ec != std::errc() || end != digits.data() + digits.size() || key <= 0) return nullptr;
    auto object = ctx.existingObjectWithID(platform::ObjectID(entity, key, false));
    // The cast also gives null when there is no object or when it is of another class, so callers
    // have one failure value to test.
    return std::dynamic_pointer_cast<AudioEntity>(object);
}

std::filesystem::path PlayQueueState::playQueueFilePath() const {
    // An empty path stands for "no record set". Writing and loading both test for it and then
    // leave the disk alone.
    return fileName_.empty() ? std::filesystem::path() : playQueueFolder() / fileName_;
}

// ---- binding

void PlayQueueState::setPlayQueue(const AudioEntity::Ptr& record) {
    if (record == playQueue_.lock() && (record || playQueue_.expired())) return;
    playQueue_ = record;
    if (record) {
        // The name must not change when a new record reaches the store.
        if (record->objectID().isTemporaryID())
            if (auto ctx = record->context()) ctx->obtainPermanentIDs({record});
        // The identifier contains slashes, so its hash is used: 40 hex digits that fit any file
        // name. It is taken after the permanent identifier was obtained, since another identifier
        // would lead to another file.
        fileName_ = "playqueue_" + platform::sha1Hex(uriForEntity(*record)) + ".plist";
        beginObservingPlaylist();
    } else {
        fileName_.clear();
        listTokens_.clear();
    }
}

void PlayQueueState::setAudioPlayer(const std::shared_ptr<ControlledPlayer>& player) {
    if (player == player_.lock()) return;
    statusToken_.reset();
    player_ = player;
    if (player) {
        // The callback captures this without ownership, so the token must not outlive this object.
        // It is a member and is reset first in the destructor.
        statusToken_ = player->observe("audioPlaybackStatus", [this](const platform::ObservedChange&) {
            onPlaybackStatusChanged();
        });
    }
    // Moves the list observers to the new player. Before the first load this has no effect, and
    // restorePlayerPlaylist registers them later.
    beginObservingPlaylist();
}

void PlayQueueState::beginObservingPlaylist() {
    // Until the stored queue has been read, a change in the player's list must not cause a save,
    // as that would overwrite the queue still to be restored.
    if (!didRestore_) return;
    // Old tokens are dropped first; calling this twice would otherwise run two saves for one
    // change.
    listTokens_.clear();
    auto player = player_.lock();
    if (!player) return;
    // Not forced: savePlayQueue compares the index with dict_ and drops notifications that bring
    // no new position.
    listTokens_.push_back(player->observe("playlist.currentIndex", [this](const platform::ObservedChange&) {
        savePlayQueue(false);
    }));
    // These are forced because savePlayQueue compares just the list and the index, and would miss
    // a change of shuffle or repeat.
    for (const char* key : {"playlist.random", "playlist.repeat"}) {
        listTokens_.push_back(player->observe(key, [this](const platform::ObservedChange&) { savePlayQueue(true); }));
    }
}

void PlayQueueState::onPlaybackStatusChanged() {
    auto player = player_.lock();
    if (!player) return;
    auto status = player->audioPlaybackStatus();
    if (status == AudioPlaybackStatus::Playing) {
        // The flag is not cleared again, so after the first playback each pause or interruption
        // saves.
        saveOnPause_ = true;
    } else if ((status == AudioPlaybackStatus::Paused || status == AudioPlaybackStatus::Interrupted) && saveOnPause_) {
        savePlayQueue(true);
    }
}

// ---- saving

BasePlaylist::Ptr PlayQueueState::listToSave() const {
    auto player = player_.lock();
    if (!player || !player->playlist()) return nullptr;
    // The player's list names the list that stands for it in the file, which need not be the one
    // being played. Comparing and saving both go through here so that they look at the same one.
    return player->playlist()->playlistForSavingPlayQueue();
}

void PlayQueueState::savePlayQueue(bool force) {
    auto list = listToSave();
    if (!list) return;
    // This compares pointers, not contents. Edits inside the same list are not noticed here and
    // need saveChangedPlayQueue or force.
    const bool differentPlaylist = list != playlist_;
    // Compared with what the file holds, so a save is never skipped because of a stale field.
    bool differentTrack = true;
    // Without a dictionary nothing has been read or saved yet, and differentTrack stays true so
    // that the first save goes through.
    if (dict_) {
        auto saved = unsignedValue((*dict_)[k::kCurrentIndex]);
        differentTrack = !saved || *saved != list->currentIndex();
    }
    if (differentPlaylist || differentTrack || force) {
        TN_LOG(kTag, kLogDebug, "savePlayQueue: because differentPlaylist=%d OR differentTrack=%d.", differentPlaylist ? 1 : 0,
               differentTrack ? 1 : 0);
        _savePlayQueue();
    }
}

void PlayQueueState::_savePlayQueue() {
    auto list = listToSave();
    if (!list) return;
    playlist_ = list;
    ++saveCount_;
    TN_LOG(kTag, kLogDebug, "PlayQueueState: begin _savePlayQueue");
    // Has to run before the items and sequences are read, so that whatever it changes in the list
    // ends up in the dictionary.
    list->prepareForSave();

    auto record = playQueue_.lock();
    auto items = list->allItems();
    // resolveURI accepts permanent identifiers alone, so an item written with a temporary one
    // would be missing after the next start. The record and the source need the same treatment,
    // because their identifiers are used as well.
    if (auto ctx = record ? record->context() : nullptr) {
        std::vector<std::shared_ptr<platform::ManagedObject>> objects(items.begin(), items.end());
        ctx->obtainPermanentIDs(objects);
        ctx->obtainPermanentIDs({record});
        if (auto source = list->playlistSource()) ctx->obtainPermanentIDs({source});
    }

    Value dict;
    dict.set(k::kItems, uriArray(items));
    if (auto source = list->playlistSource()) dict.set(k::kSource, Value(uriForEntity(*source)));
    dict.set(k::kCurrentIndex, Value::fromUnsigned(list->currentIndex()));
    dict.set(k::kRepeat, Value(list->repeat() ? 1 : 0));
    dict.set(k::kRandomize, Value(list->random() ? 1 : 0));
    // Both sequences hold positions in kItems, while kItemsInOrder holds identifiers and needs no
    // renumbering on load.
    dict.set(k::kUpcoming, indexArray(list->upcomingTrackIndexSequence()));
    dict.set(k::kHistoric, indexArray(list->historicTrackIndexSequence()));
    dict.set(k::kItemsInOrder, uriArray(list->allItemsInPlaybackOrder()));

    if (auto source = list->playlistSource())
        source->updateContainerPlaybackPosition(static_cast<std::int32_t>(list->currentIndex()));

    // Kept before the write has run, so an index notification that arrives meanwhile is compared
    // with this save and not with the one before.
    dict_ = dict;
    writeAsync(std::move(dict), "[E] Failed to save playQueue: %s");
    TN_LOG(kTag, kLogDebug, "PlayQueueState: end _savePlayQueue");

    if (record && !record->children().empty()) {
        TN_LOG(kTag, 3, "PlayQueue has %zu symlinks - cleaning up", record->children().size());
        cleanUpLegacyQueue(record);
    }
}

void PlayQueueState::_savePlayQueuePosition() {
    auto list = listToSave();
    if (!list) return;
    // A position save changes an existing dictionary, so a full save or a load must have come
    // first.
    if (!dict_ || fileName_.empty()) {
        TN_LOG(kTag, 1, "[E] Failed to write playQueue to plist");
        return;
    }
    const auto& flags = playlist_ ? playlist_ : list;
    // Items, source and playback order stay as they were at the last full save. This is therefore
    // right just as long as the list still has the same items, since the new positions refer to
    // the old array.
    dict_->set(k::kCurrentIndex, Value::fromUnsigned(list->currentIndex()));
    dict_->set(k::kRepeat, Value(flags->repeat() ? 1 : 0));
    dict_->set(k::kRandomize, Value(flags->random() ? 1 : 0));
    dict_->set(k::kUpcoming, indexArray(list->upcomingTrackIndexSequence()));
    dict_->set(k::kHistoric, indexArray(list->historicTrackIndexSequence()));
    if (auto source = list->playlistSource())
        source->updateContainerPlaybackPosition(static_cast<std::int32_t>(list->currentIndex()));
    writeAsync(*dict_, "[E] Failed to write playQueue to plist");
}

void PlayQueueState::writeAsync(Value dict, const char* failureMessage) {
    // The path is fixed now and the dictionary is taken by value. A later setPlayQueue or change
    // to dict_ does not reach a write that is still waiting.
    auto path = playQueueFilePath();
    if (path.empty()) return;
    writeQueue_.async([path, dict = std::move(dict), failureMessage] {
        platform::Error error;
        if (!platform::writePropertyListFile(path, dict, platform::PropertyListFormat::Xml, &error)) {
            std::string text = failureMessage;
            // The error text replaces the "%s" by plain text search, not by formatting. A message
            // without "%s" is logged unchanged and leaves the error out.
            auto at = text.find("%s");
            if (at != std::string::npos) text.replace(at, 2, error.description());
            zzLogText(__FILE__, __LINE__, __func__, kTag, 1, text);
        }
    });
}

// On a serial queue an empty synchronous block returns once all blocks before it are done. It must
// not be called from a write block, which would wait for itself.
void PlayQueueState::flushPendingWrites() const { writeQueue_.sync([] {}); }

void PlayQueueState::waitForCleanup() {
    if (cleanupContext_) cleanupContext_->performAndWait([] {});
}

void PlayQueueState::saveForTermination(bool wasPlaying) {
    // A player that was not playing is saved only if its list or index differs from the last save;
    // the wait follows in both cases.
    savePlayQueue(wasPlaying);
    flushPendingWrites();
}

void PlayQueueState::cleanUpLegacyQueue(const AudioEntity::Ptr& record) {
    auto main = record->context();
    if (!main) return;
    auto child = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue,
                                                           main);
    auto id = record->objectID();
    cleanupContext_ = child;
    // The block gets the identifier and looks the record up again, because a managed object
    // belongs to its own context and must not be used from the child's queue.
    child->perform([child, id] {
        auto queue = std::dynamic_pointer_cast<AudioEntity>(child->existingObjectWithID(id));
        if (!queue) return;
        TN_LOG(kTag, 3, "PlayQueue cleanup begin");
        for (const auto& c : queue->children()) {
            // A symlink is deleted outright. A real item just loses the queue as a parent and
            // stays in the library.
            if (c->type() == AudioEntityTypeSymlink)
                deleteSymlink(*child, c);
            else
                c->removeObject("parents", queue);
        }
        child->saveOneLevel();
    });
}

// ---- reading

BasePlaylist::Ptr PlayQueueState::loadPlayqueueFromPlist() {
    auto record = playQueue_.lock();
    auto path = playQueueFilePath();
    Value file;
    // A missing or unreadable file leaves no dictionary. The result is then null, and
    // restorePlayerPlaylist turns to the database.
    if (!path.empty() && std::filesystem::exists(path)) file = platform::readPropertyListFile(path);
    BasePlaylist::Ptr list;
    if (file.isDictionary() && record && record->context()) {
        dict_ = file;
        auto& ctx = *record->context();
        // Items that no longer exist are left out; the positions stored for the others move
        // with them so that the current track and the shuffle state stay on the same tracks.
        const auto& stored = file[k::kItems].arrayItems();
        BasePlaylist::Items items;
        std::vector<std::uint64_t> newPos(stored.size(), BasePlaylist::kNoIndex);
        for (std::size_t i = 0; i < stored.size(); ++i) {
            if (auto item = resolveURI(ctx, stored[i].string())) {
                newPos[i] = items.size();
                items.push_back(std::move(item));
            }
        }
        BasePlaylist::Items inOrder;
        for (const auto& v : file[k::kItemsInOrder].arrayItems())
            if (auto item = resolveURI(ctx, v.string())) inOrder.push_back(std::move(item));

        // A file without a source uses the play-queue record itself. A source that is named but no
        // longer resolves becomes null instead.
        AudioEntity::Ptr source = record;
        if (const auto* s = file[k::kSource].getString()) source = resolveURI(ctx, *s);

        std::uint64_t index = BasePlaylist::kNoIndex;
        if (auto saved = unsignedValue(file[k::kCurrentIndex]); saved && *saved < newPos.size()) {
            index = newPos[*saved];
            if (index == BasePlaylist::kNoIndex) {  // the current track is gone: the one after it
                std::uint64_t before = 0;
                // Counts the surviving items before the lost one, which is the new position of its
                // successor. With items A to E and B lost while current, one item survives before
                // it, giving position 1, now C. If E is lost while current, the count of 4 is
                // capped to 3, so the list ends up on D.
                for (std::size_t i = 0; i < *saved; ++i) before += newPos[i] != BasePlaylist::kNoIndex;
                index = items.empty() ? BasePlaylist::kNoIndex : std::min<std::uint64_t>(before, items.size() - 1);
            }
        }
        // The factory takes a signed index, with -1 standing for no current item.
        list = PlaylistFactory::playlistForAudioEntity(
            source, items, index == BasePlaylist::kNoIndex ? -1 : static_cast<std::int64_t>(index), 0);
        list->setRepeat(file[k::kRepeat].getInteger().value_or(0) != 0);
        // The stored sequences and order are handed over along with the flag, so the earlier
        // shuffle goes on. A missing or non-integer flag counts as off.
        list->setRandom(file[k::kRandomize].getInteger().value_or(0) != 0, remap(file[k::kUpcoming], newPos),
                        remap(file[k::kHistoric], newPos), inOrder);
    }
    // Set even when nothing was read: there is then no stored file state left to protect, and the
    // list observers may start.
    didRestore_ = true;
    TN_LOG(kTag, kLogDebug, "loadPlayqueueFromPlist => %s", list ? list->debugDescription().c_str() : "(null)");
    return list;
}

BasePlaylist::Ptr PlayQueueState::loadPlayqueueFromDB() {
    auto record = playQueue_.lock();
    if (!record) return nullptr;
    auto list = PlaylistFactory::playlistForAudioEntity(record);
    // An empty list stands in when the factory gives none, so the result is null just when there
    // is no record.
    if (!list) list = PlaylistFactory::playlistForItems({});
    // The record's track number serves as the index here; a negative one, such as -1, becomes 0.
    list->setCurrentIndex(static_cast<std::uint64_t>(std::max<std::int32_t>(record->trackNoValue(), 0)));
    // Bit 0x1 is repeat and bit 0x2 shuffle, so a flag value of 3 turns both on.
    list->setRepeat(record->hasFlag(0x1));
    list->setRandom(record->hasFlag(0x2));
    TN_LOG(kTag, kLogDebug, "loadPlayqueueFromDB => %s", list->debugDescription().c_str());
    return list;
}

void PlayQueueState::restorePlayerPlaylist() {
    auto list = loadPlayqueueFromPlist();
    if (!list) list = loadPlayqueueFromDB();
    // Keeps the restored list itself, also when the player is given an offline view of it below.
    playlist_ = list;
    auto player = player_.lock();
    if (list) {
        auto current = list->current();
        if (current) current->setPrimitive(AudioEntityAttribute::isPlaying, platform::AttributeValue(true));
        if (player) {
            player->setPlaylist(offlineMode_ && offlineMode_() ? PlaylistFactory::offlinePlaylistForPlaylist(list) : list);
            // Positions below one second are not worth a seek, and the track starts from its
            // beginning.
            if (current && current->playbackPositionValue() >= 1) player->seekTo(current->playbackPositionValue());
        }
    }
    // With no file read, the queue from the database is written out at once. This has to follow
    // setPlaylist, because the save takes its list from the player.
    if (!dict_) _savePlayQueue();
    // Comes last so that on a first restore, handing the list to the player does not itself set
    // off saves.
    beginObservingPlaylist();
}

}  // namespace tonaric
