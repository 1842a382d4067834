// What a tap on a row of the list screen does, and the playback verbs the screen hands to the
// application state.
#include "ViewControllers/BrowseViewController.h"

#include <algorithm>

#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"
#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "Logging/Log.h"
#include "Model/server/SubsonicUser.h"
#include "ViewControllers/Main/TabBarControllerNavigation.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr const char* kDownloadEpisodeFirst = "Download episode to server first";
constexpr const char* kEpisodeNotAvailable = "Episode not available on server";
constexpr double kMiniMessageSeconds = 0.5;

// The types a tap plays or queues; an entity of another type opens as a list of its own.
bool isPlayableType(AudioEntityType type) {
    return type == AudioEntityTypeTrack || type == AudioEntityTypeSymlink || type == AudioEntityTypePodcastEpisode ||
           type == AudioEntityTypeBookmark || type == AudioEntityTypeRadioStation;
}
}  // namespace

// Tries the kinds of row in turn: an entity, a search result that leads to its container, a radio
// station's metadata, and last a row for which the data source names the class of the next list.
// Whatever happens, the row is deselected at the end.
void BrowseViewController::didSelectRow(ui::TableView& table, const IndexPath& indexPath) {
    const auto object = dataSource_ ? dataSource_->objectAtIndexPath(indexPath) : BrowseObject{};
    if (auto entity = entityOf(object)) {
        selectAudioEntity(entity, indexPath);
    } else if (auto* result = std::get_if<std::shared_ptr<LibrarySearchResult>>(&object); result && *result) {
        if (auto next = instantiateBrowseViewController()) {
            next->setPresentedEntity((*result)->container());
            next->setInitialSearchFilter(dataSource_->searchString());
            next->setInitialSearchResult(*result);
            // The search bar sits in the navigation controller's view, not in this screen's, so
            // without this it would stay on top of the pushed screen.
            hideSearchUI();
            pushBrowseViewController(next);
        }
    } else if (std::holds_alternative<std::shared_ptr<RadioStationMetadata>>(object)) {
        auto station = std::get<std::shared_ptr<RadioStationMetadata>>(object);
        if (auto state = applicationState(); state && station) {
            state->playRadioStation(*station);
            showPlayer();
        }
    } else if (dataSource_) {
        auto className = dataSource_->dataSourceClassForBrowsingItemAtIndexPath(indexPath);
        auto cls = className ? DataSourceClass::named(*className) : nullptr;
        // A row without a class name simply opens nothing; only a name that matches no registered
        // class is logged.
        if (className && !cls) TN_LOG("browse", kLogError, "no list class %s to open", className->c_str());
        if (cls) {
            if (auto next = instantiateBrowseViewController()) {
                next->setDataSourceClass(cls);
                next->setOverrideMediaFilter(dataSource_->mediaFilterForBrowsingItemAtIndexPath(indexPath));
                hideSearchUI();
                pushBrowseViewController(next);
            }
        }
    }
    table.deselectRow(indexPath, true);
}

// The order of the tests matters: a row of the play queue is a jump within what plays, whatever
// its type, and an episode the server has yet to fetch must be turned away before the playable
// types are handled.
void BrowseViewController::selectAudioEntity(const AudioEntity::Ptr& entity, const IndexPath& indexPath) {
    auto state = applicationState();
    if (presentedEntity_ && presentedEntity_->type() == AudioEntityTypePlayQueue) {
        auto player = state ? state->audioPlayer() : nullptr;
        // The row number serves directly as the playlist index, so nothing is loaded or replaced.
        // With no player of this base class the tap does nothing, but it still ends here.
        if (auto base = std::dynamic_pointer_cast<AudioPlayerBase>(player ? player->controlledPlayer() : nullptr))
            base->moveToPlaylistIndex(static_cast<std::uint64_t>(indexPath.row));
        return;
    }
    if (entity->type() == AudioEntityTypePodcastEpisode && entity->serverSideActionNeededValue()) {
        auto user = state ? state->user() : nullptr;
        // Only a user with the podcast role is told to download the episode first; without the
        // role, or with no user at all, the message is that it is not available.
        showMiniErrorMessage(user && user->podcastRole() ? kDownloadEpisodeFirst : kEpisodeNotAvailable);
        return;
    }
    if (isPlayableType(entity->type())) {
        selectPlayableEntity(entity, indexPath);
        return;
    }
    auto next = instantiateBrowseViewController();
    if (!next) return;
    next->setPresentedEntity(entity);
    next->setDisableSearch(true);
    // True only when an artist is opened from within another artist's list.
    next->setUseDefaultArtistDataSourceSubType(presentedEntity_ && presentedEntity_->type() == AudioEntityTypeArtist &&
                                               entity->type() == AudioEntityTypeArtist);
    // The new list inherits the media filter in force here. dataSource_ is used without a test, so
    // callers must come from a list that has one.
    next->setOverrideMediaFilter(dataSource_->mediaFilterState());
    hideSearchUI();
    pushBrowseViewController(next);
}

// Decides between four outcomes: the playback point menu, playing one item alone, queueing it, or
// playing the list from the tapped row. A trackTapAction of 0 means play; any other value means
// queue.
void BrowseViewController::selectPlayableEntity(const AudioEntity::Ptr& entity, const IndexPath& indexPath) {
    const std::uint64_t tapAction = tweakValue("trackTapAction");
    if (shouldPresentResumeMenuForAudioEntity(entity) || entity->isBookmark()) {
        // The menu is about the tapped item itself for podcasts, bookmarks and queueing taps. For
        // an ordinary track with tap action 0 it is about the presented entity, since such a tap
        // plays from the list rather than the track alone.
        const bool itself = tapAction != 0 || entity->isPodcast() || entity->isBookmark();
        presentOptionsMenuForSelectingPlaybackPointFor(itself ? entity : presentedEntity_);
        return;
    }
    if (entity->isPodcast() || entity->isBookmark() || entity->isRadioStation()) {
        // The limit of 1 keeps the rows that follow out of the playlist. This comes before the tap
        // action test, so a radio station is played even when taps are set to queue.
        if (auto list = dataSource_->playlistForItemsAtIndexPath(indexPath, 1)) {
            playPlaylist(list);
            showPlayer();
        }
        return;
    }
    if (tapAction != 0) {
        queueAudioEntity(entity);
        // The acknowledgement is only for show: the item is queued even if the row has no cell to
        // display it.
        if (auto table = tableView())
            if (auto cell = std::dynamic_pointer_cast<BrowseListBaseTableViewCell>(table->cellForRow(indexPath))) cell->showActionAck();
        return;
    }
    auto list = dataSource_->playlistForItemsAtIndexPath(indexPath, static_cast<std::int64_t>(tweakValue("playlistTrackLimit")));
    // When the data source can make no playlist for the row, the tap falls through to the context
    // menu.
    if (list) {
        playPlaylist(list);
        showPlayer();
        return;
    }
    selectedEntity_ = entity;
    selectedIndexPath_ = indexPath;
    showContextMenuForListItem(entity);
}

// An item of what plays now is played from the tap, not offered its resume point.
bool BrowseViewController::shouldPresentResumeMenuForAudioEntity(const AudioEntity::Ptr& entity) {
    if (!entity || !entity->haveResumePoint()) return false;
    auto state = applicationState();
    BasePlaylist::Ptr playing;
    // The playlist player is asked first; the controlled player's list counts only when there is
    // no playlist player.
    if (auto* lists = state ? state->playlistPlayer() : nullptr) {
        playing = lists->playlist();
    } else if (auto player = state ? state->audioPlayer() : nullptr) {
        if (auto controlled = player->controlledPlayer()) playing = controlled->playlist();
    }
    auto source = playing ? playing->playlistSource() : nullptr;
    // The search runs over a list rebuilt from the playing list's source, not over the playing
    // list itself, so an item of the source counts even if it is no longer queued.
    auto sourceList = source ? PlaylistFactory::playlistForAudioEntity(source) : nullptr;
    // With nothing playing, or a list whose source is unknown, the resume point is offered.
    if (!sourceList) return true;
    const auto items = sourceList->allItems();
    return std::find(items.begin(), items.end(), entity) == items.end();
}

void BrowseViewController::showMiniErrorMessage(const std::string& text) {
    auto state = applicationState();
    // Without a toast service the text goes to the log, so the message is not lost.
    if (auto toasts = state ? state->services().toasts : nullptr) {
        toasts->showErrorToast(text, "", kMiniMessageSeconds);
    } else {
        TN_LOG("browse", kLogError, "%s", text.c_str());
    }
}

void BrowseViewController::showPlayer() {
    tabbar::showPlayer(tabBarController());
}

// ---- playback verbs

void BrowseViewController::playAudioEntity(const AudioEntity::Ptr& entity) {
    auto state = applicationState();
    // Without an application state the shuffle setting counts as off.
    playAudioEntity(entity, state && state->playlistDefaultRandomSetting());
}

void BrowseViewController::playAudioEntity(const AudioEntity::Ptr& entity, bool shuffle) {
    auto state = applicationState();
    auto client = state ? state->mediaHarvester() : nullptr;
    if (!client || !entity) return;
    // The entity is loaded before a playlist is made from it, and the screen is held weakly
    // meanwhile: if it has closed when the load ends, nothing starts to play.
    std::weak_ptr<BrowseViewController> weak = sharedBrowseController();
    client->loadEntity(entity, [weak, shuffle](const AudioEntity::Ptr& loaded) {
        auto self = weak.lock();
        if (!self || !loaded) return;
        if (auto list = PlaylistFactory::playlistForAudioEntity(loaded)) self->playPlaylist(list, shuffle);
    });
}

void BrowseViewController::resumeAudioEntity(const AudioEntity::Ptr& entity) {
    if (auto state = applicationState()) state->loadAndResumeAudioEntity(entity);
}

void BrowseViewController::queueAudioEntity(const AudioEntity::Ptr& entity) {
    if (auto state = applicationState()) state->loadAndQueueAudioEntity(entity);
}

void BrowseViewController::downloadAudioEntity(const AudioEntity::Ptr& entity) {
    auto state = applicationState();
    auto client = state ? state->mediaHarvester() : nullptr;
    if (!client || !entity) return;
    // Unlike playAudioEntity, this holds the application state and not the screen, so a download
    // still gets queued after the user has left the list.
    std::weak_ptr<ApplicationState> weakState = state;
    client->loadEntity(entity, [weakState](const AudioEntity::Ptr& loaded) {
        auto state = weakState.lock();
        if (!state || !loaded) return;
        auto list = PlaylistFactory::playlistForCachingAudioEntity(loaded);
        auto queue = state->cacheRequestManager();
        if (list && queue) queue->addItems(list->allItems());
    });
}

void BrowseViewController::startArtistRadio(const AudioEntity::Ptr& entity) {
    if (auto state = applicationState()) state->startArtistRadio(entity);
}

void BrowseViewController::startDecadeRadio(const AudioEntity::Ptr& entity) {
    if (auto state = applicationState()) state->startDecadeRadio(entity);
}

void BrowseViewController::startTopSongsForArtist(const AudioEntity::Ptr& entity) {
    if (auto state = applicationState()) state->startTopSongsForArtist(entity);
}

void BrowseViewController::playPlaylist(const BasePlaylist::Ptr& list) {
    if (auto state = applicationState()) state->playPlaylist(list);
}

void BrowseViewController::playPlaylist(const BasePlaylist::Ptr& list, bool shuffle) {
    if (auto state = applicationState()) state->playPlaylist(list, shuffle);
}

}  // namespace tonaric
