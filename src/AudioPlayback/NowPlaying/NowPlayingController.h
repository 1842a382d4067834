#pragma once
// NowPlayingController: the one receiver of a player's now-playing state. Each push goes on
// to the now-playing information, the home-screen widget and the remote commands, and moves
// the library's playing marks: the playing track, all of its ancestors and the play list's
// source are marked, what stopped playing is unmarked, and only the difference is written.
//
// Threads: main thread.

#include <memory>
#include <vector>

#include "AudioPlayback/NowPlaying/NowPlayingInfo.h"
#include "AudioPlayback/NowPlaying/RemoteCommandsManager.h"
#include "platform/foundation/ObserverToken.h"

namespace tonaric {

class NowPlayingController {
public:
    explicit NowPlayingController(std::shared_ptr<NowPlayingInfo> info = NowPlayingInfo::sharedInstance(),
                                  RemoteCommandsManager& commands = RemoteCommandsManager::sharedInstance());
    ~NowPlayingController();

    void setWidgetCoordinator(const std::shared_ptr<NowPlayingWidgetTarget>& widget) { widget_ = widget; }

    void updateFromAudioPlayer(const std::shared_ptr<ControlledPlayer>& player, const AudioEntity::Ptr& currentTrack,
                               double progress, bool isPlaying);
    void updateNowPlayingItemsFromTrack(const AudioEntity::Ptr& track, const AudioEntity::Ptr& playlistSource);
    void updateWidgetNowPlayingArtwork();

    AudioEntity::Ptr nowPlayingTrack() const { return track_.lock(); }
    AudioEntity::Ptr nowPlayingPlaylistSource() const { return source_.lock(); }

private:
    std::shared_ptr<NowPlayingInfo> info_;
    RemoteCommandsManager& commands_;
    std::weak_ptr<NowPlayingWidgetTarget> widget_;
    std::weak_ptr<AudioEntity> track_, source_;
    platform::ObserverToken artworkToken_;
};

}  // namespace tonaric
