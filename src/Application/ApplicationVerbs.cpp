// The playback verbs: how every surface starts, resumes and queues playback. A verb turns a
// library item into a play list, adapts it to the effective offline mode, applies the play
// defaults and hands it to the active player; the loading verbs first make sure the item is
// loaded from the server, the "Next" verbs insert tracks after the current one.
//
// The play list's mode is the one truth for shuffle and repeat: the toggles flip the list and
// then write what it ended with into the play-queue record's flags and into the defaults, and
// every play verb writes the flags of the list it hands over.
#include <algorithm>

#include "Application/AppUseTracker.h"
#include "Application/ApplicationState.h"
#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Logging/Log.h"

namespace tonaric {

namespace {

// Both keys are read afresh on each call below and not cached, so a toggle reaches the next verb
// that asks for the default.
constexpr const char* kDefaultRandom = "playlistDefaultRandomSetting";
constexpr const char* kDefaultRepeat = "playlistDefaultRepeatSetting";
// Serves twice: as the number of songs asked of the server for radio, top songs and decades, and
// as the cap on the random "Next" verb, which cuts its own list.
constexpr std::uint64_t kGeneratedListSize = 50;
// Compared with "greater than": a track of 600 seconds stays in the random list, one of 601 is
// dropped.
constexpr std::int32_t kLongestRandomTrackSeconds = 600;

using Items = BasePlaylist::Items;
using OperationPtr = std::shared_ptr<platform::Operation>;
using Weak = std::weak_ptr<ApplicationState>;

// The state must already be owned by a shared_ptr, so this cannot be used from its constructor.
// Callbacks capture the weak pointer so that a pending request does not keep the state alive.
Weak weakOf(ApplicationState& state) { return std::static_pointer_cast<ApplicationState>(state.shared_from_this()); }

// The song identifiers of a server answer: an array of identifiers or of song records.
std::vector<std::string> songIdsOf(const platform::Value& result) {
    // Order and duplicates of the answer are kept. An entry that is neither a string nor a
    // dictionary is passed over, and an empty answer gives an empty list.
    std::vector<std::string> ids;
    for (const auto& entry : result.arrayItems()) {
        if (entry.isString()) {
            ids.push_back(entry.string());
        } else if (entry.isDictionary()) {
            // A record whose "id" yields no string is skipped, so the result can be shorter than
            // the answer.
            if (auto id = AudioEntity::makeString(entry["id"])) ids.push_back(*id);
        }
    }
    return ids;
}

// The tracks of the selected server with these identifiers, in their order; tracks the
// library does not hold are left out.
Items tracksWithIds(ApplicationState& state, const std::vector<std::string>& ids) {
    // Without a tracks root the result is empty, which callers cannot tell from "no track found".
    auto root = state.tracksRoot();
    return root ? root->childrenWithProviderIds(ids) : Items{};
}

// Takes the weak pointer so that callbacks can pass on what they captured. A state that is gone
// gives an empty list, the same as an answer without known tracks.
Items tracksOfResult(const Weak& weak, const platform::Value& result) {
    auto self = weak.lock();
    return self ? tracksWithIds(*self, songIdsOf(result)) : Items{};
}

// The music folder the media filter narrows the library to; nothing for all folders.
std::optional<std::string> focusedMusicFolderId(ApplicationState& state) {
    // No filter, no focused folder and a folder without an identifier all end as nullopt, so an
    // empty identifier does not reach the server request.
    auto filter = state.mediaFilter();
    auto folder = filter ? filter->focusMediaFolder() : nullptr;
    if (!folder || folder->providerIdValue().empty()) return std::nullopt;
    return folder->providerIdValue();
}

// Cuts the last digit off the year: 1987 - 7 gives 1980, and 1980 stays 1980. Callers add 9 to get
// the last year of the range.
std::uint64_t firstYearOfDecade(std::int64_t year) { return static_cast<std::uint64_t>(year - year % 10); }

}  // namespace

// ---- the player and the defaults

PlaylistPlayerTarget* ApplicationState::playlistPlayer() {
    // Finds the target for play lists in two steps: the active player's own target first, then an
    // adapter around the player it controls. The result is a borrowed pointer and may be null.
    // Look it up again for each use, as the verbs here do, because a change of player can replace
    // the adapter behind it.
    auto player = audioPlayer();
    if (!player) return nullptr;
    if (auto* own = player->playlistPlayer()) return own;
    // A player built on the players' base class is driven through it.
    auto base = std::dynamic_pointer_cast<AudioPlayerBase>(player->controlledPlayer());
    // The cast gives null both when there is no controlled player and when it is not built on
    // AudioPlayerBase.
    if (!base) return nullptr;
    // The adapter is kept as long as the controlled player is the same object, so repeated calls
    // return the same target. It is rebuilt once that player has changed.
    if (!basePlaylistPlayer_ || basePlaylistPlayer_->player() != base)
        basePlaylistPlayer_ = std::make_shared<PlaylistPlayerAdapter<AudioPlayerBase>>(base);
    return basePlaylistPlayer_.get();
}

bool ApplicationState::playlistDefaultRandomSetting() const { return defaults().boolForKey(kDefaultRandom); }
void ApplicationState::setPlaylistDefaultRandomSetting(bool on) {
    defaults().set(kDefaultRandom, on);
    defaults().synchronize();
}
bool ApplicationState::playlistDefaultRepeatSetting() const { return defaults().boolForKey(kDefaultRepeat); }
void ApplicationState::setPlaylistDefaultRepeatSetting(bool on) {
    defaults().set(kDefaultRepeat, on);
    defaults().synchronize();
}

// Copies the modes the list has at this moment, so call it after the last setRepeat or setRandom.
// Without a queue record or a list it does nothing.
void ApplicationState::writePlayQueueFlags(const BasePlaylist::Ptr& list) {
    auto queue = mediaPlayQueue();
    if (!queue || !list) return;
    queue->setFlag(AudioEntityFlagRepeat, list->repeat());
    queue->setFlag(AudioEntityFlagRandom, list->random());
}

// Loads the item (at once when nothing needs loading, or without a server client) and then
// runs `then` with the loaded item on the main thread.
static OperationPtr loadThen(ApplicationState& state, const AudioEntity::Ptr& item,
                             std::function<void(ApplicationState&, const AudioEntity::Ptr&)> then) {
    // A null item ends here: `then` does not run and there is no operation.
    if (!item) return nullptr;
    auto harvester = state.mediaHarvester();
    // Without a client `then` has already run when this returns. A null result therefore does not
    // mean that nothing was done.
    if (!harvester) {
        then(state, item);
        return nullptr;
    }
    // The callback holds the item strongly but the state weakly: the item outlives the load, while
    // a state that has gone away simply drops the rest of the verb.
    Weak weak = weakOf(state);
    return harvester->loadEntity(item, [weak, item, then](const AudioEntity::Ptr& loaded) {
        // When the load hands back no entity, the verb goes on with the item it was given, and so
        // with whatever the library already holds for it.
        if (auto self = weak.lock()) then(*self, loaded ? loaded : item);
    });
}

// ---- play and resume

void ApplicationState::playPlaylist(const BasePlaylist::Ptr& list) { playPlaylist(list, playlistDefaultRandomSetting(), false); }

void ApplicationState::playPlaylist(const BasePlaylist::Ptr& list, bool shuffle) { playPlaylist(list, shuffle, true); }

// The other overloads end here. The order matters: adapting comes first because it may return a
// different list, and the modes must be set on the one that is played. The flags are written after
// the modes, since they are read back from the list, and the player gets the list last.
void ApplicationState::playPlaylist(const BasePlaylist::Ptr& list, bool shuffle, bool selectRandomStartTrack) {
    if (!list) return;
    auto* player = playlistPlayer();
    // Checked before adapting, so without a player neither the list nor the queue record's flags
    // are touched.
    if (!player) {
        TN_LOG("app", kLogError, "[E] playPlaylist: no player takes play lists");
        return;
    }
    auto adapted = PlaylistFactory::adaptPlaylist(list, effectiveOfflineMode());
    if (!adapted) return;
    // The repeat default is applied only to lists of two or more tracks. A list with a single
    // track keeps the repeat mode it came with, and the flag written below then shows that mode
    // and not the default.
    if (adapted->count() > 1) adapted->setRepeat(playlistDefaultRepeatSetting());
    adapted->setRandom(shuffle);
    if (selectRandomStartTrack) adapted->selectRandomStartTrack();
    writePlayQueueFlags(adapted);
    player->playPlaylist(adapted);
}

// Has two readings of fromPosition: for a container it is a track index, for anything else a
// position inside the item. A negative value means no seek. The list is adapted here already, so
// that the index is checked against the tracks of the current offline mode.
void ApplicationState::playAudioEntity(const AudioEntity::Ptr& item, bool shuffle, double fromPosition) {
    auto list = PlaylistFactory::adaptPlaylist(PlaylistFactory::playlistForAudioEntity(item), effectiveOfflineMode());
    if (!list) return;
    if (fromPosition >= 0 && item->isTrackContainer()) {
        // For a container the position names the track to start with.
        const auto index = static_cast<std::uint64_t>(fromPosition);
        // The index counts from zero and loses its fraction: 3.0 picks the fourth track. An index
        // at or past the end, such as 12 in a list of 12, leaves the current track as it is.
        if (index != list->currentIndex() && index < list->count()) list->setCurrentIndex(index);
        auto current = list->current();
        // From here on the value is a position inside the current track, taken from that track's
        // stored one. Without a current track it becomes -1, which skips the seek below.
        fromPosition = current ? current->playbackPositionValue() : -1;
    }
    playPlaylist(list, shuffle);
    // The seek has to follow playPlaylist, because only then does the player have the list it
    // refers to.
    if (fromPosition >= 0)
        if (auto* player = playlistPlayer()) player->seekTo(fromPosition);
}

void ApplicationState::loadAndPlayAudioEntity(const AudioEntity::Ptr& item) {
    // The shuffle default is read now, before loading. A toggle during the load does not change
    // this start, whereas the repeat default is read only when playPlaylist runs.
    loadAndPlayAudioEntity(item, playlistDefaultRandomSetting());
}

void ApplicationState::loadAndPlayAudioEntity(const AudioEntity::Ptr& item, bool shuffle) {
    loadThen(*this, item, [shuffle](ApplicationState& s, const AudioEntity::Ptr& loaded) {
        s.playPlaylist(PlaylistFactory::playlistForAudioEntity(loaded), shuffle);
    });
}

// Loading first matters for containers: the list that fromPosition indexes is built from the
// loaded item.
void ApplicationState::loadAndPlayAudioEntity(const AudioEntity::Ptr& item, bool shuffle, double fromPosition) {
    loadThen(*this, item, [shuffle, fromPosition](ApplicationState& s, const AudioEntity::Ptr& loaded) {
        s.playAudioEntity(loaded, shuffle, fromPosition);
    });
}

// Plays the bookmarked item within its surroundings, so that playback can go on with the tracks
// around it. A bookmark that resolves to no item does nothing.
void ApplicationState::loadAndPlayBookmark(const AudioEntity::Ptr& bookmark) {
    auto item = AudioEntityRepository::resolvedAudioEntityFor(bookmark);
    if (!item) return;
    // The first container found wins, in the order album, podcast, folder. A track with both an
    // album and a folder is queued with its album.
    AudioEntity::Ptr container = item->parentAlbum();
    if (!container) container = item->parentPodcast();
    if (!container) container = item->parentFolder();
    // An item without a container plays on its own.
    if (!container) container = item;
    // The stored position is read once the container is loaded, not when the bookmark was chosen.
    // The inner call passes through loadThen again with the loaded container, and shuffle is off.
    loadThen(*this, container, [item](ApplicationState& s, const AudioEntity::Ptr& loaded) {
        s.loadAndResumeAudioEntity(item, static_cast<double>(item->playbackPositionValue()), loaded, false);
    });
}

// Builds the list from the container but starts it at the item. Here fromPosition is a place
// inside the item, even if the list comes from an album, and a negative value skips the seek.
void ApplicationState::resumeAudioEntity(const AudioEntity::Ptr& item, double fromPosition,
                                         const AudioEntity::Ptr& queuingContainer, bool shuffle) {
    auto list = PlaylistFactory::playlistForAudioEntity(queuingContainer);
    if (!list) return;
    // The item is selected before the list is handed over, since playPlaylist passes the list on
    // to the player.
    list->moveTo(item);
    playPlaylist(list, shuffle);
    if (fromPosition >= 0)
        if (auto* player = playlistPlayer()) player->seekTo(fromPosition);
}

// What gets loaded is the container; the item is used as given. The operation is returned to the
// caller, and is null when there is no container or no server client.
OperationPtr ApplicationState::loadAndResumeAudioEntity(const AudioEntity::Ptr& item, double fromPosition,
                                                        const AudioEntity::Ptr& queuingContainer, bool shuffle) {
    return loadThen(*this, queuingContainer, [item, fromPosition, shuffle](ApplicationState& s, const AudioEntity::Ptr& loaded) {
        s.resumeAudioEntity(item, fromPosition, loaded, shuffle);
    });
}

// Takes up the item where its own stored position says, without shuffle. A container's stored
// position is a track index: with 4 stored, the fifth track becomes current and playback seeks to
// that track's own position.
void ApplicationState::resumeAudioEntity(const AudioEntity::Ptr& item) {
    auto list = PlaylistFactory::playlistForAudioEntity(item);
    if (!list) return;
    double position = item->playbackPositionValue();
    if (position >= 0 && item->isTrackContainer()) {
        const auto index = static_cast<std::uint64_t>(position);
        // Unlike in playAudioEntity, the index is applied to the list before it is adapted to the
        // offline mode, so it counts all the tracks the factory put in.
        if (index != list->currentIndex() && index < list->count()) list->setCurrentIndex(index);
        auto current = list->current();
        position = current ? current->playbackPositionValue() : -1;
    }
    playPlaylist(list, false);
    if (position >= 0)
        if (auto* player = playlistPlayer()) player->seekTo(position);
}

// The stored position is read from the loaded entity, after the load.
OperationPtr ApplicationState::loadAndResumeAudioEntity(const AudioEntity::Ptr& item) {
    return loadThen(*this, item, [](ApplicationState& s, const AudioEntity::Ptr& loaded) { s.resumeAudioEntity(loaded); });
}

// ---- queue

void ApplicationState::queueAudioEntity(const AudioEntity::Ptr& item) {
    // Queuing hands over the list as the factory builds it: the play defaults are not applied, and
    // no queue flags are written.
    auto* player = playlistPlayer();
    auto list = PlaylistFactory::playlistForAudioEntity(item);
    if (!player || !list) return;
    player->queuePlaylist(list, true);
    // Saved after the player has taken the tracks, so that the saved queue can contain them.
    if (auto queue = playQueueState()) queue->saveChangedPlayQueue();
}

// Differs from queueAudioEntity only in the flag given to queuePlaylist: false places the tracks
// after the current one.
void ApplicationState::queueNextAudioEntity(const AudioEntity::Ptr& item) {
    auto* player = playlistPlayer();
    auto list = PlaylistFactory::playlistForAudioEntity(item);
    if (!player || !list) return;
    player->queuePlaylist(list, false);
    if (auto queue = playQueueState()) queue->saveChangedPlayQueue();
}

OperationPtr ApplicationState::loadAndQueueAudioEntity(const AudioEntity::Ptr& item) {
    return loadThen(*this, item, [](ApplicationState& s, const AudioEntity::Ptr& loaded) { s.queueAudioEntity(loaded); });
}

// The shared last step of the "Next" verbs that work with track lists. An empty list returns
// before anything is touched, so a server answer without known tracks neither changes the queue
// nor saves it.
void ApplicationState::queueTracksNext(const std::vector<AudioEntity::Ptr>& tracks) {
    if (tracks.empty()) return;
    auto* player = playlistPlayer();
    if (!player) return;
    player->queuePlaylist(PlaylistFactory::playlistForItems(tracks), false);
    if (auto queue = playQueueState()) queue->saveChangedPlayQueue();
}

// ---- radio stations

void ApplicationState::playRadioStation(const RadioStationMetadata& station) {
    // The resolver is an optional hook; when it is not set, the station verbs do nothing.
    if (!connectivityServices_.resolveRadioStation) return;
    Weak weak = weakOf(*this);
    // The station turns into an entity in a callback, and only then is the shuffle default read. A
    // station that cannot be resolved is ignored. Position 0 is not negative, so playAudioEntity
    // takes its seeking path and starts at the beginning.
    connectivityServices_.resolveRadioStation(station, [weak](const AudioEntity::Ptr& resolved) {
        if (auto self = weak.lock(); self && resolved)
            self->playAudioEntity(resolved, self->playlistDefaultRandomSetting(), 0);
    });
}

void ApplicationState::queueRadioStation(const RadioStationMetadata& station) {
    if (!connectivityServices_.resolveRadioStation) return;
    Weak weak = weakOf(*this);
    // The player is looked up inside queueAudioEntity, so it is the one active when the station
    // has been resolved.
    connectivityServices_.resolveRadioStation(station, [weak](const AudioEntity::Ptr& resolved) {
        if (auto self = weak.lock(); self && resolved) self->queueAudioEntity(resolved);
    });
}

void ApplicationState::queueNextRadioStation(const RadioStationMetadata& station) {
    if (!connectivityServices_.resolveRadioStation) return;
    Weak weak = weakOf(*this);
    connectivityServices_.resolveRadioStation(station, [weak](const AudioEntity::Ptr& resolved) {
        if (auto self = weak.lock(); self && resolved) self->queueNextAudioEntity(resolved);
    });
}

// ---- generated play lists

OperationPtr ApplicationState::startArtistRadio(const AudioEntity::Ptr& artist) {
    // The artist radio exists only on the server, so without a client there is nothing to fall
    // back on and the result is null.
    auto harvester = mediaHarvester();
    if (!harvester || !artist) return nullptr;
    Weak weak = weakOf(*this);
    return harvester->loadArtistRadioTracklist(artist, kGeneratedListSize,
                                               [weak, artist](const platform::Value& result, const OptionalError&) {
        auto self = weak.lock();
        if (!self) return;
        auto tracks = tracksOfResult(weak, result);
        // Counts the tracks found in the library, not the identifiers received: if the server
        // names 50 songs and the library holds 42, n is 42. The artist is passed along as the
        // entity the list belongs to.
        const auto n = static_cast<std::int64_t>(tracks.size());
        self->playPlaylist(PlaylistFactory::playlistForAudioEntity(artist, tracks, 0, n), false);
    });
}

OperationPtr ApplicationState::startTopSongsForArtist(const AudioEntity::Ptr& artist) {
    auto harvester = mediaHarvester();
    if (!harvester || !artist) return nullptr;
    Weak weak = weakOf(*this);
    // The artist is looked up by name here, not by identifier as for the artist radio. Shuffle
    // follows the default as it stands when the answer arrives.
    return harvester->loadTopSongsForArtistNamed(artist->nameValue(), kGeneratedListSize,
                                                 [weak, artist](const platform::Value& result, const OptionalError&) {
        auto self = weak.lock();
        if (!self) return;
        auto tracks = tracksOfResult(weak, result);
        const auto n = static_cast<std::int64_t>(tracks.size());
        self->playPlaylist(PlaylistFactory::playlistForAudioEntity(artist, tracks, 0, n),
                           self->playlistDefaultRandomSetting());
    });
}

// Rounds the item's year down before handing over: an item of 1987 starts a list from 1980 to
// 1989.
OperationPtr ApplicationState::startDecadeRadio(const AudioEntity::Ptr& item) {
    if (!item) return nullptr;
    return startDecadeRadioFromYear(static_cast<std::int64_t>(firstYearOfDecade(item->yearValue())));
}

// Takes the year as the start without rounding it: 1985 asks for 1985 to 1994. Negative years are
// refused because the cast below would turn them into huge unsigned numbers.
OperationPtr ApplicationState::startDecadeRadioFromYear(std::int64_t year) {
    auto harvester = mediaHarvester();
    if (!harvester || year < 0) return nullptr;
    const auto from = static_cast<std::uint64_t>(year);
    auto folder = focusedMusicFolderId(*this);
    Weak weak = weakOf(*this);
    return harvester->loadRandomSongs(kGeneratedListSize, folder, from, from + 9, std::nullopt,
                                      [weak](const platform::Value& result, const OptionalError&) {
        auto self = weak.lock();
        if (!self) return;
        auto tracks = tracksOfResult(weak, result);
        const auto n = static_cast<std::int64_t>(tracks.size());
        // No entity stands behind a decade, so the factory gets null and the tracks alone.
        self->playPlaylist(PlaylistFactory::playlistForAudioEntity(nullptr, tracks, 0, n), false);
    });
}

// Asks for half as many songs again as wanted, because the filter below throws some away: 50 asks
// for 75, and 25 asks for 37, the fraction being cut off.
void ApplicationState::loadPlaylistWithRandomtracks(std::uint64_t count, bool startPlaying) {
    const auto asked = static_cast<std::uint64_t>(static_cast<double>(count) * 1.5);
    Weak weak = weakOf(*this);
    // Shared by the offline and the online path. It takes the songs by value, so the filter works
    // on its own copy.
    auto finish = [weak, count, startPlaying](Items songs) {
        auto self = weak.lock();
        if (!self) return;
        const std::uint64_t before = songs.size();
        songs.erase(std::remove_if(songs.begin(), songs.end(),
                                   [](const AudioEntity::Ptr& t) {
                                       // The null test has to stay first, since the other tests
                                       // use the track. Audio books, podcast episodes and overlong
                                       // tracks are taken out.
                                       return !t || t->isAudioBook() || t->type() == AudioEntityTypePodcastEpisode ||
                                              t->durationValue() > kLongestRandomTrackSeconds;
                                   }),
                    songs.end());
        auto* player = self->playlistPlayer();
        if (!player) return;
        const auto limit = static_cast<std::int64_t>(std::min(count, before));
        auto list = PlaylistFactory::playlistForAudioEntity(self->tracksRoot(), songs, 0, limit);
        // The play defaults are not applied on this path; the record gets the modes the new list
        // came with.
        self->writePlayQueueFlags(list);
        // The list is set without starting it, and play follows only on request. This is how a
        // list can be prepared and left waiting.
        player->setPlaylist(list);
        if (startPlaying) player->play();
    };
    if (offlineMode_()) {
        // Offline only songs available offline can play; the library picks them.
        if (auto repository = audioEntityRepository()) repository->loadRandomSongs(asked, true, 0, 0, finish);
        return;
    }
    auto harvester = mediaHarvester();
    if (!harvester) return;
    // The server's answer is turned into library tracks before it meets the same filter as the
    // offline songs.
    harvester->loadRandomSongs(asked, [weak, finish](const platform::Value& result, const OptionalError&) {
        finish(tracksOfResult(weak, result));
    });
}

// ---- tracks queued next

OperationPtr ApplicationState::playStarredSongsFromArtistNext(const AudioEntity::Ptr& artist) {
    // Works in two steps: load the artist, then ask the repository for the starred tracks. The
    // returned operation is that of the artist's load only.
    return loadThen(*this, artist, [](ApplicationState& s, const AudioEntity::Ptr& loaded) {
        // A track counts as starred also when its album is.
        auto repository = s.audioEntityRepository();
        if (!repository) return;
        Weak weak = weakOf(s);
        repository->loadStarredTracksFrom(loaded, [weak](Items starred) {
            if (auto self = weak.lock()) self->queueTracksNext(starred);
        });
    });
}

OperationPtr ApplicationState::playStarredSongsFromAlbumNext(const AudioEntity::Ptr& album, const AudioEntity::Ptr& except) {
    // Only the identifier is kept for the callback. A null `except`, or one without an identifier,
    // gives an empty string, which the loop reads as "leave nothing out".
    const std::string exceptId = except ? except->providerIdValue() : std::string();
    return loadThen(*this, album, [exceptId](ApplicationState& s, const AudioEntity::Ptr& loaded) {
        Items starred;
        // Only the track's own star counts here, unlike in the artist verb. With tracks 1, 2 and 5
        // starred and 2 as the exception, 1 and 5 are queued.
        for (auto& t : loaded->recursiveTrackList())
            if (t->isStarred() && (exceptId.empty() || t->providerIdValue() != exceptId)) starred.push_back(t);
        s.queueTracksNext(starred);
    });
}

OperationPtr ApplicationState::playArtistRadioNext(const AudioEntity::Ptr& artist) {
    auto harvester = mediaHarvester();
    if (!harvester || !artist) return nullptr;
    Weak weak = weakOf(*this);
    // Asks for the same tracks as startArtistRadio, but they join the playing list, whose shuffle
    // and repeat modes are not set here.
    return harvester->loadArtistRadioTracklist(artist, kGeneratedListSize, [weak](const platform::Value& result, const OptionalError&) {
        if (auto self = weak.lock()) self->queueTracksNext(tracksOfResult(weak, result));
    });
}

OperationPtr ApplicationState::playDecadeRadioNext(const AudioEntity::Ptr& item) {
    auto harvester = mediaHarvester();
    if (!harvester || !item) return nullptr;
    // Rounds the year itself and asks the server directly: 1994 gives the range 1990 to 1999,
    // narrowed to the focused music folder if there is one.
    const auto from = firstYearOfDecade(item->yearValue());
    auto folder = focusedMusicFolderId(*this);
    Weak weak = weakOf(*this);
    return harvester->loadRandomSongs(kGeneratedListSize, folder, from, from + 9, std::nullopt,
                                      [weak](const platform::Value& result, const OptionalError&) {
        if (auto self = weak.lock()) self->queueTracksNext(tracksOfResult(weak, result));
    });
}

OperationPtr ApplicationState::playTopSongsFromArtistNext(const AudioEntity::Ptr& artist) {
    auto harvester = mediaHarvester();
    if (!harvester || !artist) return nullptr;
    Weak weak = weakOf(*this);
    // Found by artist name, as in startTopSongsForArtist, and queued in the order of the answer.
    return harvester->loadTopSongsForArtistNamed(artist->nameValue(), kGeneratedListSize,
                                                 [weak](const platform::Value& result, const OptionalError&) {
        if (auto self = weak.lock()) self->queueTracksNext(tracksOfResult(weak, result));
    });
}

OperationPtr ApplicationState::playAudioEntityNext(const AudioEntity::Ptr& item) {
    return loadThen(*this, item, [](ApplicationState& s, const AudioEntity::Ptr& loaded) {
        // allItems gives the tracks in list order, in contrast to the playback order used by the
        // random verb below.
        if (auto list = PlaylistFactory::playlistForAudioEntity(loaded)) s.queueTracksNext(list->allItems());
    });
}

OperationPtr ApplicationState::playRandomSongsFromAudioEntityNext(const AudioEntity::Ptr& item) {
    return loadThen(*this, item, [](ApplicationState& s, const AudioEntity::Ptr& loaded) {
        auto list = PlaylistFactory::playlistForAudioEntity(loaded);
        if (!list) return;
        // This list serves only to draw an order. It must be shuffled and given its start before
        // the playback order is read, or the order would not be random. The player's own shuffle
        // mode stays as it is.
        list->setRandom(true);
        list->selectRandomStartTrack();
        auto order = list->allItemsInPlaybackOrder();
        // Cut after shuffling, so the tracks are drawn from the whole item: 300 tracks give 50
        // from anywhere in it, not a mix of the first 50.
        if (order.size() > kGeneratedListSize) order.resize(kGeneratedListSize);
        s.queueTracksNext(order);
    });
}

// ---- shuffle and repeat

void ApplicationState::togglePlayerShuffle() {
    auto* player = playlistPlayer();
    auto list = player ? player->playlist() : nullptr;
    // Counts only when no list is loaded. With a list, its own mode is flipped and then overwrites
    // the default: default on and list off ends with both on.
    bool on = !playlistDefaultRandomSetting();
    if (list) {
        list->setRandom(!list->random());
        // Read back from the list and not assumed, so that record and default match what the list
        // really holds.
        on = list->random();
    }
    if (auto queue = mediaPlayQueue()) queue->setFlag(AudioEntityFlagRandom, on);
    setPlaylistDefaultRandomSetting(on);
    // Called after list, record and default are updated, so a listener that reads them finds the
    // new state.
    if (connectivityServices_.remoteCommandsStatusChanged) connectivityServices_.remoteCommandsStatusChanged();
    AppAnalytics::didUseShuffle();
}

// Goes through the toggle, so a real change also updates record, default and remote commands. If
// the list already has the wanted mode nothing happens, and a differing default stays as it was.
void ApplicationState::setPlayerShuffle(bool on) {
    auto* player = playlistPlayer();
    auto list = player ? player->playlist() : nullptr;
    const bool current = list ? list->random() : playlistDefaultRandomSetting();
    if (on != current) togglePlayerShuffle();
}

void ApplicationState::togglePlayerRepeat() {
    auto* player = playlistPlayer();
    auto list = player ? player->playlist() : nullptr;
    // As with shuffle, the flipped default is only the fallback for having no list. The toggle
    // works on a list of any length, while playPlaylist applies the default only to lists of more
    // than one track.
    bool on = !playlistDefaultRepeatSetting();
    if (list) {
        list->setRepeat(!list->repeat());
        on = list->repeat();
    }
    if (auto queue = mediaPlayQueue()) queue->setFlag(AudioEntityFlagRepeat, on);
    setPlaylistDefaultRepeatSetting(on);
    if (connectivityServices_.remoteCommandsStatusChanged) connectivityServices_.remoteCommandsStatusChanged();
    AppAnalytics::didUseRepeat();
}

// Compares with the list's mode first and uses the default only without a list, so that calling it
// twice with the same value does not flip repeat back.
void ApplicationState::setPlayerRepeat(bool on) {
    auto* player = playlistPlayer();
    auto list = player ? player->playlist() : nullptr;
    const bool current = list ? list->repeat() : playlistDefaultRepeatSetting();
    if (on != current) togglePlayerRepeat();
}

// ---- transport

void ApplicationState::play() {
    // The transport verbs look the player up on each call, so they reach the one active now.
    // Without a player they do nothing.
    if (auto* player = playlistPlayer()) player->play();
}
void ApplicationState::pause() {
    if (auto* player = playlistPlayer()) player->pause();
}
void ApplicationState::togglePlaying() {
    if (auto* player = playlistPlayer()) player->togglePlayPause();
}
void ApplicationState::playNext() {
    if (auto* player = playlistPlayer()) player->moveNext();
}
void ApplicationState::playPrev() {
    if (auto* player = playlistPlayer()) player->movePrev();
}

}  // namespace tonaric
