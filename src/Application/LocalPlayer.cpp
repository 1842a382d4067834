/*
 * Carries calls between the application and this device's player. The service setters change an
 * owning member and the player's plain pointer together, and the destructor clears the plain
 * pointers. Two adapters serve the player in the other direction, for now-playing updates and
 * error toasts.
 */
#include "Application/LocalPlayer.h"

#include <algorithm>
#include <chrono>

#include "platform/foundation/DispatchQueue.h"

namespace tonaric {

void NowPlayingBridge::updateFromAudioPlayer(AudioPlayerBase& player, const PlayerItem& item, double progress,
                                             bool isPlaying) {
    // The player must already be owned by a shared_ptr, since shared_from_this has nothing to
    // share otherwise.
    auto shared = std::static_pointer_cast<ControlledPlayer>(
        std::static_pointer_cast<AudioPlayerBase>(player.shared_from_this()));
    controller_->updateFromAudioPlayer(shared, item, progress, isPlaying);
}

void PlayerToasts::showErrorToast(const std::string& title, const std::string& subtitle, double seconds,
                                  std::function<void()> onDismiss) {
    auto toasts = toasts_.lock();
    if (toasts) toasts->showErrorToast(title, subtitle, seconds);
    // onDismiss hangs on a timer, not on the toast, so it runs even when the presenter is gone.
    // With 0.2 seconds it comes after 0.5, with 3 after 3.
    if (!onDismiss) return;
    const double onScreen = std::max(seconds, 0.5);
    platform::DispatchQueue::main().after(
        std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(onScreen)),
        std::move(onDismiss));
}

LocalAudioPlayer::~LocalAudioPlayer() {
    // The player may outlive this wrapper in a completion; it must not reach what goes here.
    player_->setScrobbler(nullptr);
    player_->setBookmarker(nullptr);
    player_->setNowPlayingController(nullptr);
}

void LocalAudioPlayer::setScrobbler(const std::shared_ptr<PlayerScrobbler>& s) {
    scrobbler_ = s;
    // A null scrobbler gives the player a null pointer, which detaches it.
    player_->setScrobbler(s.get());
}

void LocalAudioPlayer::setBookmarker(const std::shared_ptr<PlayerBookmarker>& b) {
    bookmarker_ = b;
    player_->setBookmarker(b.get());
}

void LocalAudioPlayer::setNowPlaying(std::shared_ptr<NowPlayingBridge> bridge) {
    nowPlaying_ = std::move(bridge);
    player_->setNowPlayingController(nowPlaying_.get());
}

void LocalAudioPlayer::setReplayGain(bool enabled, std::uint64_t albumGainMode, double defaultTrackGain) {
    player_->setReplayGainEnabled(enabled);
    // Numbers beyond the last mode are held at it before the cast: 7 becomes 2.
    player_->setAlbumGainMode(static_cast<AlbumGainMode>(std::min<std::uint64_t>(albumGainMode, 2)));
    player_->setDefaultTrackGain(defaultTrackGain);
}

void LocalAudioPlayer::setCrossfade(std::uint64_t mode, std::uint64_t criteria) {
    // Same clamping, with 1 as the highest mode and 3 as the highest criteria.
    player_->setCrossfadeMode(static_cast<CrossfadeMode>(std::min<std::uint64_t>(mode, 1)));
    player_->setCrossfadeCriteria(static_cast<CrossfadeCriteria>(std::min<std::uint64_t>(criteria, 3)));
}

}  // namespace tonaric
