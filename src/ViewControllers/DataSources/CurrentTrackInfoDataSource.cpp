/*
 * Follows the application state's current playlist item and feeds it to the inherited information
 * page. didConstruct starts the observation, and each notification leads to
 * reconfigureForNewTrack, which looks the item up afresh instead of using the reported change. The
 * state is held weakly.
 */
#include "ViewControllers/DataSources/CurrentTrackInfoDataSource.h"

#include "Application/ApplicationState.h"
#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "AudioPlayback/Playlists/BasePlaylist.h"
#include "Logging/Log.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"

namespace tonaric {

std::shared_ptr<CurrentTrackInfoDataSource> CurrentTrackInfoDataSource::dataSourceForAudioEntity(
    const AudioEntity::Ptr& entity, const Controller& artistInfoController, const Controller& albumInfoController,
    TableViewRef tableView, DelegateRef delegate) {
    return create<CurrentTrackInfoDataSource>(entity, artistInfoController, albumInfoController, std::move(tableView),
                                              std::move(delegate));
}

void CurrentTrackInfoDataSource::didConstruct() {
    AudioEntityInformationDataSource::didConstruct();
    auto state = DataSourceEnvironment::application();
    if (!state) return;
    state_ = state;
    // The observation token is a member, so a strong capture could let the callback keep its own
    // holder alive.
    std::weak_ptr<CurrentTrackInfoDataSource> weak = std::static_pointer_cast<CurrentTrackInfoDataSource>(sharedDataSource());
    currentObservation_ = state->observe("audioPlayer.playlist.current", platform::ObserveOptions::New,
                                         [weak](const platform::ObservedChange&) {
                                             if (auto self = weak.lock()) self->reconfigureForNewTrack();
                                         });
}

void CurrentTrackInfoDataSource::reconfigureForNewTrack() {
    TN_LOG("browse", kLogTrace, "%p %s", static_cast<void*>(this), "reconfigureForNewTrack");
    auto state = state_.lock();
    auto target = state ? state->audioPlayer() : nullptr;
    auto player = std::dynamic_pointer_cast<AudioPlayerBase>(target ? target->controlledPlayer() : nullptr);
    auto list = player ? player->playlist() : nullptr;
    // Any missing link on the way, from state to playlist, ends in a null item, which is still
    // passed on.
    auto current = list ? list->current() : nullptr;
    configureForAudioEntity(current, false);
    // The segment is rebuilt after the entity is set and before the reload, so the reload works on
    // the new item.
    configureForPresentedInfoType();
    reloadInfo();
}

}  // namespace tonaric
