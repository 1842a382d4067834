/*
 * Routes each command of the system's command centre to the bound player or to the environment,
 * and writes back which commands are offered and how they look. All handlers lead to handle(),
 * which acts first and then reads the state to choose its answer. updateCommandHandlerState()
 * derives the offered state afresh from the player, its play list, the environment and the CarPlay
 * flag, so it has to run after a change to any of them. The player is held weakly and may be gone
 * at any call.
 */
#include "AudioPlayback/NowPlaying/RemoteCommandsManager.h"

#include "Logging/Log.h"
#include "Model/objects/AudioEntityType.h"

namespace tonaric {

namespace mk = platform::media;
using Kind = mk::RemoteCommandKind;
using Status = mk::RemoteCommandStatus;

namespace {
constexpr const char* kTag = "remotecmd";

// Zero or a negative value counts as not set: 15 stays 15, while 0 gives 30. Callers without an
// environment pass 0 to get this default.
std::int64_t skipSeconds(std::int64_t stored) { return stored > 0 ? stored : 30; }

// Fills the first "%@" only: "Star '%@'" with the name Dawn gives "Star 'Dawn'". A translation
// without the placeholder is returned unchanged.
std::string withName(std::string format, const std::string& name) {
    auto at = format.find("%@");
    if (at != std::string::npos) format.replace(at, 2, name);
    return format;
}
}  // namespace

RemoteCommandsManager& RemoteCommandsManager::sharedInstance() {
    static RemoteCommandsManager instance;
    return instance;
}

// Clears the fields in place because the registered handlers point at this very object. The update
// comes last so that the commands reflect the cleared state.
void RemoteCommandsManager::resetSharedForTesting() {
    auto& manager = sharedInstance();
    manager.env_.reset();
    manager.player_.reset();
    manager.carPlayIsActive_ = false;
    manager.updateCommandHandlerState();
}

RemoteCommandsManager::RemoteCommandsManager(mk::RemoteCommandCenter& center) : center_(center) {
    registerCommandHandlers();
    TN_LOG(kTag, 0, "created <RemoteCommandsManager %p>", static_cast<void*>(this));
}

void RemoteCommandsManager::registerCommandHandlers() {
    for (int i = 0; i < mk::kRemoteCommandCount; ++i) {
        // The handler captures this, so the manager must stay at its address for as long as the
        // centre can deliver commands. The cast needs the kinds to run from 0 to
        // kRemoteCommandCount - 1 without gaps.
        center_.command(static_cast<Kind>(i)).handler = [this](const mk::RemoteCommandEvent& e) { return handle(e); };
    }
}

// Null when the player is gone, has no play list, or the list has no current item.
AudioEntity::Ptr RemoteCommandsManager::currentItem() const {
    auto player = player_.lock();
    auto list = player ? player->playlist() : nullptr;
    return list ? list->current() : nullptr;
}

// With CarPlay connected, 1 gives false and 2 gives true. A value outside 1 to 3 counts as never.
bool RemoteCommandsManager::shouldActivateCommand(RemoteCommandActivation activation) const {
    switch (activation) {
        case 1: return !carPlayIsActive_;
        case 2: return carPlayIsActive_;
        case 3: return true;
        default: return false;
    }
}

mk::RemoteCommandStatus RemoteCommandsManager::handle(const mk::RemoteCommandEvent& e) {
    TN_LOG(kTag, 3, "%s", mk::remoteCommandName(e.kind));
    // This strong reference keeps the player alive until the command is answered. The lambdas
    // below read its state when called, so using them after a verb gives the outcome, not the
    // state before it.
    auto player = player_.lock();
    auto playing = [&] { return player && player->isPlaying(); };
    // A player whose sound is on its way (its source still opening) did what was asked.
    auto playingOrStarting = [&] { return player && (player->isPlaying() || player->isStartingPlayback()); };
    auto hasCurrent = [&] { return currentItem() != nullptr; };
    switch (e.kind) {
        case Kind::Play:
            if (player) player->play();
            return playingOrStarting() ? Status::Success : Status::NoActionableNowPlayingItem;
        case Kind::Pause:
            if (player) player->pause();
            // Success means that nothing plays afterwards, so pausing with no player bound, or one
            // already paused, succeeds too.
            return playing() ? Status::NoActionableNowPlayingItem : Status::Success;
        case Kind::Stop:
            if (player) player->stop();
            return playing() ? Status::NoActionableNowPlayingItem : Status::Success;
        case Kind::TogglePlayPause: {
            // A toggle that paused did what was asked.
            if (!player) return Status::NoActionableNowPlayingItem;
            // A start under way counts as playing here because togglePlayPause() reports it that
            // way. If a starting player is toggled off, true becomes false and the answer is
            // Success; an unchanged value means the toggle did nothing.
            const bool wasPlaying = playingOrStarting();
            const bool nowPlaying = player->togglePlayPause();
            return nowPlaying != wasPlaying ? Status::Success : Status::NoActionableNowPlayingItem;
        }
        case Kind::NextTrack:
            if (player) player->playNext();
            // The answer tells whether there is a current item afterwards, not whether the track
            // moved.
            return hasCurrent() ? Status::Success : Status::NoActionableNowPlayingItem;
        case Kind::PreviousTrack:
            if (player) player->playPrevious();
            return hasCurrent() ? Status::Success : Status::NoActionableNowPlayingItem;
        case Kind::ChangePlaybackPosition:
            // hasCurrent() is true only with a live player, which is why seekTo below needs no
            // null check of its own.
            if (!e.isPositionEvent || !hasCurrent()) return Status::NoSuchContent;
            player->seekTo(e.positionTime);
            return Status::Success;
        case Kind::Like:
            if (env_) env_->setStarring(!e.isNegative, currentItem());
            // Refreshes the star state and the Star or Unstar titles after the change.
            updateCommandHandlerState();
            return Status::Success;
        case Kind::ChangeRepeatMode:
            if (env_) env_->setPlayerRepeat(e.repeatType != mk::RepeatType::Off);
            updateCommandHandlerState();
            return Status::Success;
        case Kind::ChangeShuffleMode:
            if (env_) env_->setPlayerShuffle(e.shuffleType != mk::ShuffleType::Off);
            updateCommandHandlerState();
            return Status::Success;
        case Kind::ChangePlaybackRate:
            // No refresh follows, since updateCommandHandlerState() publishes the supported rates
            // but not the current one.
            if (env_) env_->setPlayerPlaybackRate(e.playbackRate);
            return Status::Success;
        case Kind::SkipForward:
            if (player) player->seekRelative(e.interval, true);
            return Status::Success;
        case Kind::SkipBackward:
            // The event carries a distance without direction, so 15 becomes a seek of -15 seconds.
            if (player) player->seekRelative(-e.interval, true);
            return Status::Success;
    }
    return Status::CommandFailed;
}

// Refreshes even when the player is the same one, because its status, current item or modes may
// have changed since the last push.
void RemoteCommandsManager::updateWithStatusFromAudioPlayer(const std::shared_ptr<ControlledPlayer>& player) {
    player_ = player;
    updateCommandHandlerState();
}

void RemoteCommandsManager::setCarPlayIsActive(bool active) {
    if (active == carPlayIsActive_) return;
    carPlayIsActive_ = active;
    updateCommandHandlerState();
}

// Works with any of player, list, current item and environment absent. setEnvironment() does not
// call this, so a new environment shows only at the next refresh.
void RemoteCommandsManager::updateCommandHandlerState() {
    auto player = player_.lock();
    auto list = player ? player->playlist() : nullptr;
    auto current = list ? list->current() : nullptr;
    const bool playing = player && player->isPlaying();
    const bool station = current && current->type() == AudioEntityTypeRadioStation;

    // With no player Play stays enabled and Pause is off, as a missing player counts as not
    // playing.
    center_.command(Kind::Play).enabled = !playing;
    center_.command(Kind::Pause).enabled = playing;
    // A paused player has something to stop too (its paused track): the stop takes it.
    center_.command(Kind::Stop).enabled =
        playing || (player && player->audioPlaybackStatus() == AudioPlaybackStatus::Paused);
    center_.command(Kind::TogglePlayPause).enabled = current != nullptr;
    center_.command(Kind::NextTrack).enabled = list && list->next();
    center_.command(Kind::PreviousTrack).enabled = list && list->prev();
    // Only a station turns seeking off. With no current item the command stays enabled, and
    // handle() answers NoSuchContent.
    center_.command(Kind::ChangePlaybackPosition).enabled = !station;
    center_.command(Kind::ChangeRepeatMode).enabled = true;
    center_.command(Kind::ChangeRepeatMode).currentRepeatType =
        list && list->repeat() ? mk::RepeatType::All : mk::RepeatType::Off;
    center_.command(Kind::ChangeShuffleMode).enabled = true;
    center_.command(Kind::ChangeShuffleMode).currentShuffleType =
        list && list->random() ? mk::ShuffleType::Items : mk::ShuffleType::Off;

    auto& rate = center_.command(Kind::ChangePlaybackRate);
    rate.supportedPlaybackRates.assign(std::begin(kSupportedRates), std::end(kSupportedRates));
    // The player must allow a rate change and support variable rates, the item must not be a
    // station, and the setting must permit the command; without an environment it is off.
    rate.enabled = player && player->canChangePlaybackRate() && player->variablePlaybackRateSupported() && !station &&
                   env_ && shouldActivateCommand(env_->playbackRateConfig());

    auto& back = center_.command(Kind::SkipBackward);
    auto& forward = center_.command(Kind::SkipForward);
    back.preferredIntervals = {static_cast<double>(skipSeconds(env_ ? env_->playerBackwardSkipSeconds() : 0))};
    forward.preferredIntervals = {static_cast<double>(skipSeconds(env_ ? env_->playerForwardSkipSeconds() : 0))};
    back.enabled = env_ && shouldActivateCommand(env_->timeSkipBackwardsConfig());
    forward.enabled = env_ && shouldActivateCommand(env_->timeSkipForwardsConfig());

    auto& like = center_.command(Kind::Like);
    if (env_ && shouldActivateCommand(env_->likeConfig())) {
        // Permitted but without a current item, Like is disabled and its titles are still written,
        // with an empty name.
        like.enabled = current != nullptr;
        const bool starred = current && current->isStarred();
        like.active = starred;
        like.localizedShortTitle = env_->localizedString(starred ? "Unstar" : "Star");
        like.localizedTitle =
            withName(env_->localizedString(starred ? "Unstar '%@'" : "Star '%@'"), current ? current->nameValue() : "");
    } else {
        // Only the enabled flag is cleared; the titles and active mark keep their last values.
        like.enabled = false;
    }
    // Comes after every field is written, so that one notification covers the whole new state.
    center_.notifyChanged();
}

}  // namespace tonaric
