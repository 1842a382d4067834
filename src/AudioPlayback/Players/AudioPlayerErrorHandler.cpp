/*
 * Sorts each reported error by its code into a toast, a skip or just a log line. In the foreground
 * the skip waits for the toast's callback and happens only if the failed item is still current; in
 * the background it comes at once. The background path remembers which items failed, using the
 * player's count of started items to notice that something has played in between, and stops the
 * player when no item is left to try.
 */
#include "AudioPlayback/Players/AudioPlayerErrorHandler.h"

#include "Logging/Log.h"

namespace tonaric {

namespace {
constexpr const char* kErrorHandlerTag = "player";
}

// The presenter is held as a plain pointer and must outlive the handler; it may be null, and then
// no toast is shown. An empty isInBackground counts as foreground, an empty localizer leaves the
// English text.
AudioPlayerErrorHandler::AudioPlayerErrorHandler(PlayerToastPresenter* toasts, std::function<bool()> isInBackground,
                                                 Localizer localize)
    : toasts_(toasts), isInBackground_(std::move(isInBackground)), localize_(std::move(localize)) {}

// The move comes first so that play() applies to the next item, not to the one that failed.
void AudioPlayerErrorHandler::skip(AudioPlayerBase& player) {
    player.moveNext();
    player.play();
}

void AudioPlayerErrorHandler::audioPlayerReportedError(AudioPlayerBase& player, const AudioPlayerError& error) {
    const PlayerItem& item = error.audioEntity;
    TN_LOG(kErrorHandlerTag, kLogError, "[E] AudioPlayer error %ld, AudioEntity %s", static_cast<long>(error.code),
           item ? item->debugDescription().c_str() : "(null)");
    std::string title;
    // Disconnected and RemoteStalledSkip return from inside the switch, so they act the same in
    // foreground and background. Codes without a case, such as RemoteStalled, end with the log
    // line above.
    switch (error.code) {
        case kAudioPlayerErrorFailedToPlay:
        case kAudioPlayerErrorFailedToPlay2:
            title = L("Failed to play");
            break;
        case kAudioPlayerErrorUnsupportedFormat:
            title = L("Cannot play this file");
            break;
        case kAudioPlayerErrorFailedToDownload:
            title = L("Failed to download");
            break;
        case kAudioPlayerErrorDisconnected: {
            const std::string name = nameForAudioPlayer(player);
            std::string subtitle = L("Disconnected from %@");
            if (auto at = subtitle.find("%@"); at != std::string::npos) subtitle.replace(at, 2, name);
            if (toasts_) toasts_->showErrorToast(name, subtitle, kDisconnectedToastSeconds, nullptr);
            return;
        }
        case kAudioPlayerErrorRemoteStalledSkip:
            skip(player);
            return;
        default:
            return;
    }

    if (isInBackground_ && isInBackground_()) {
        skipInBackground(player, item);
        return;
    }
    if (!toasts_) return;
    // The toast can outlast the player, so its callback must not keep the player alive.
    auto weak = std::weak_ptr<AudioPlayerBase>(std::static_pointer_cast<AudioPlayerBase>(player.shared_from_this()));
    // The cause follows the track's name: a server that answers with an error is no server
    // that is offline.
    std::string subtitle = item ? item->nameValue() : std::string();
    // Gives "Song: the server failed (HTTP 500)", or the cause alone when there is no item name.
    if (!error.cause.empty()) subtitle += (subtitle.empty() ? "" : ": ") + error.cause;
    toasts_->showErrorToast(title, subtitle, kStandardErrorToastSeconds,
                            [weak, item] {
                                auto p = weak.lock();
                                if (!p) return;
                                // A list of one item is not skipped, since moving on could only
                                // lead back to the item that failed.
                                auto list = p->playlist();
                                // The user may have moved on while the toast showed.
                                if (item && p->currentItem() == item && list && list->count() > 1) skip(*p);
                            });
}

void AudioPlayerErrorHandler::skipInBackground(AudioPlayerBase& player, const PlayerItem& failed) {
    auto list = player.playlist();
    // A new list or a newly started item makes the earlier failures void. The list pointer is only
    // compared, not followed, so it may belong to a list that is gone.
    if (list.get() != failedList_ || player.itemsStarted() != failedStartCount_) {
        failedItems_.clear();
        failedList_ = list.get();
    }
    failedStartCount_ = player.itemsStarted();
    if (failed) {
        // With A, B and C all failing, A and B are skipped and C completes the set, which stops
        // playback. An item failing a second time stops it too, even if others were not tried.
        // Without a list only such a repeat can stop it.
        const bool first = failedItems_.insert(failed->objectID()).second;
        bool everyItemFailed = list != nullptr;
        if (list)
            for (const auto& i : list->allItems())
                if (!i || !failedItems_.count(i->objectID())) everyItemFailed = false;
        if (!first || everyItemFailed) {
            // Nothing in this list plays: stop once rather than going round it again.
            TN_LOG(kErrorHandlerTag, kLogError, "[E] AudioPlayer: no item of the list could be played; stopping");
            player.stop();
            if (toasts_) toasts_->showErrorToast(L("Failed to play"), list && list->name() ? *list->name() : "",
                                                 kStandardErrorToastSeconds, nullptr);
            // Emptied so that a later attempt by the user gets a full round again.
            failedItems_.clear();
            return;
        }
    }
    skip(player);
}

// The player's own name wins; the category only fills in for an empty one. Brand names stay as
// they are, while the general words are localized.
std::string AudioPlayerErrorHandler::nameForAudioPlayer(const AudioPlayerBase& player) const {
    if (!player.name().empty()) return player.name();
    switch (player.category()) {
        case 1: return L("player");
        case 2: return "Sonos";
        case 3: return L("Jukebox");
        case 4: return "Google Cast";
        case 5: return "Alexa";
        default: return player.name();
    }
}

}  // namespace tonaric
