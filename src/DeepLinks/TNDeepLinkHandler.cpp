/*
 * Turns link text into calls on target_. Links pass through the queue into handleUrl(), which
 * splits them into a command and query items. Play items fill one shared playlist builder, whose
 * result arrives through a callback; the other commands answer their sender before returning.
 * Commands also record the play state they aim at, and the minimizing steps compare the player
 * with it when a widget link has asked for that. Server links go round the queue into a single
 * slot that waits for confirmation.
 */
#include "DeepLinks/TNDeepLinkHandler.h"

#include <cstdlib>

#include "Categories/OperationChaining.h"
#include "Logging/Log.h"
#include "platform/foundation/DispatchQueue.h"

namespace tonaric {

using deeplink::QueryItem;

namespace {

constexpr double kMonitorInterval = 0.1;
constexpr double kMonitorDuration = 2.0;
constexpr double kReenableDelay = 10.0;

// Values are lowercased along with names, so artist=Blue reaches the playlist builder as "blue";
// code that needs the sender's spelling must keep the raw item.
QueryItem lowercasedItem(const QueryItem& item) {
    return {deeplink::lowercased(item.name), deeplink::lowercased(item.value)};
}

// What a play link that found nothing says: the names it looked for.
std::string nothingFoundFor(const std::vector<QueryItem>& items) {
    std::string named;
    for (const auto& item : items) {
        const std::string name = deeplink::lowercased(item.name);
        if (name != "artist" && name != "album" && name != "playlist" && name != "genre" && name != "folder" &&
            name != "podcast" && name != "radio")
            continue;
        if (!named.empty()) named += ", ";
        named += name + " named \"" + item.value + "\"";
    }
    // With artist=Blue, random=songs and album=Sky the text is: no artist named "Blue", album
    // named "Sky".
    return named.empty() ? std::string("the link found nothing to play") : "no " + named;
}

}  // namespace

// The private constructor is out of reach for std::make_shared, hence the plain new. A shared_ptr
// must own the handler: otherwise weak_from_this() is empty and the delayed callbacks do nothing.
std::shared_ptr<TNDeepLinkHandler> TNDeepLinkHandler::create(std::shared_ptr<DeepLinkTarget> target) {
    return std::shared_ptr<TNDeepLinkHandler>(new TNDeepLinkHandler(std::move(target)));
}

bool TNDeepLinkHandler::handleDeepLink(const std::string& url, LinkDone done) {
    target_->didUseUrlScheme();
    TN_LOG("app", kLogInfo, "handleDeepLink: %s", deeplink::loggableLink(url).c_str());
    // A server link only becomes the request the owner confirms; it need not wait for a
    // server or a player (it may well be the way to the first server).
    if (deeplink::command(url) == "server") {
        const bool valid = handleServerRequest(deeplink::queryItems(url).value_or(std::vector<QueryItem>{}));
        if (done) done(valid ? std::nullopt : std::optional<std::string>("the server link is not valid"));
        return true;
    }
    pendingUrlQueue_.emplace_back(url, std::move(done));
    handleQueuedUrls();
    return true;
}

// Setting the present state again does nothing, so a builder in use is kept. On enabling, the old
// builder goes before the queue runs, because the first waiting link already creates the new one.
void TNDeepLinkHandler::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // A new builder binds to the server selected now.
    if (enabled_) playlistBuilder_.reset();
    handleQueuedUrls();
}

void TNDeepLinkHandler::handleQueuedUrls() {
    if (!enabled_) return;
    // Read once: a command that disables the handler does not hold back the links behind it.
    while (!pendingUrlQueue_.empty()) {
        // The entry leaves the queue before it runs, so a command that comes back into this method
        // cannot run it twice.
        auto [url, done] = std::move(pendingUrlQueue_.front());
        pendingUrlQueue_.pop_front();
        handleUrl(url, std::move(done));
    }
    // The player may already be in the wanted state, for example when pause reaches a silent
    // player; no state change would then come to trigger the minimizing.
    if (minimizeOnPlayerStateChange_) initiateMinimizeApplication();
}

void TNDeepLinkHandler::handleUrl(const std::string& url, LinkDone done) {
    if (!playlistBuilder_) playlistBuilder_ = target_->newPlaylistBuilder();
    if (playlistBuilder_) playlistBuilder_->setOfflineMode(target_->effectiveOfflineMode());
    auto items = deeplink::queryItems(url).value_or(std::vector<QueryItem>{});
    // The flag is set before the command runs, so a play state change reported during the command
    // already finds it.
    for (const auto& item : items)
        if (deeplink::lowercased(item.name) == "sender" && deeplink::lowercased(item.value) == "widget")
            minimizeOnPlayerStateChange_ = target_->minimizeAfterWidgetCommands();

    std::string command = deeplink::command(url);
    if (command == "developerinfomode") {
        target_->setDeveloperInfoMode(true);
    } else if (command == "set") {
        // handlePlayerSetting() only returns whether some setting was taken; the reason for a
        // failed one travels in settingProblem_, cleared here so that an earlier link's problem is
        // not reported again.
        settingProblem_.reset();
        handlePlayerSetting(items);
        if (settingProblem_) {
            if (done) done(settingProblem_);
            return;
        }
    } else if (command == "play") {
        // The answer may come only after the playlist is built, so done goes along, and the return
        // avoids a second answer below.
        handlePlayRequest(items, std::move(done));
        return;
    } else if (command == "pause") {
        // The wanted state is stored before the call, so that a state change reported while
        // pause() runs is compared with the new value.
        targetIsPlayingState_ = false;
        target_->pause();
    } else if (command == "toggleplaying") {
        targetIsPlayingState_ = !target_->isPlaying();
        target_->togglePlaying();
    } else if (command == "next") {
        // The answer is the only thing a link's sender hears: a next that cannot move says so.
        if (auto problem = target_->playNextProblem()) {
            if (done) done(problem);
            return;
        }
        targetIsPlayingState_ = target_->isPlaying();
        target_->playNext();
    } else if (command == "prev") {
        targetIsPlayingState_ = target_->isPlaying();
        target_->playPrev();
    } else if (command == "server") {
        if (!handleServerRequest(items)) {
            if (done) done("the server link is not valid");
            return;
        }
    }
    if (done) done(std::nullopt);
}

// ---- settings

bool TNDeepLinkHandler::handlePlayerSetting(const std::vector<QueryItem>& items) {
    bool handled = false;
    // The call stands left of ||, because the other way round the first success would keep the
    // remaining settings from being applied.
    for (const auto& item : items) handled = handlePlayerSetting1(lowercasedItem(item)) || handled;
    return handled;
}

// Returns false for an unknown name or a rate out of range. An unknown equalizer preset counts as
// handled and leaves its reason in settingProblem_. handlePlayRequest() passes on items that name
// nothing to play, so one link can choose an album and turn shuffle on.
bool TNDeepLinkHandler::handlePlayerSetting1(const QueryItem& raw) {
    QueryItem item = lowercasedItem(raw);
    const std::string& name = item.name;
    const std::string& value = item.value;
    if (name == "shuffle") {
        target_->setPlayerShuffle(deeplink::linkBoolValue(value));
    } else if (name == "repeat") {
        target_->setPlayerRepeat(deeplink::linkBoolValue(value));
    } else if (name == "replaygain") {
        target_->setPlayerReplayGain(deeplink::linkBoolValue(value));
    } else if (name == "crossfade") {
        target_->setPlayerCrossfade(deeplink::linkBoolValue(value));
    } else if (name == "eq") {
        if (!target_->activateEqualizerNamed(value)) settingProblem_ = "no equalizer preset named \"" + value + "\"";
    } else if (name == "rate") {
        // strtof gives 0 for text without a number, so a word is refused by the lower limit; 2.5
        // is refused too, while 0.5 and 2.0 themselves pass.
        float rate = std::strtof(value.c_str(), nullptr);
        if (rate < 0.5f || rate > 2.0f) {
            TN_LOG("app", kLogWarning, "[W] Unhandled player rate: %s", value.c_str());
            return false;
        }
        target_->setPlayerPlaybackRate(rate);
    } else if (name == "offlinemode") {
        target_->setForcedOfflineMode(deeplink::linkBoolValue(value));
    } else if (name == "sleeptimer") {
        // The value is a word or a number of minutes: 30 starts a timer of 1800 seconds, while 4
        // changes nothing and still counts as handled.
        if (value == "endoftrack") {
            target_->sleepTimerEndOfTrack();
        } else if (value == "off") {
            target_->sleepTimerCancel();
        } else if (auto minutes = deeplink::integerValue(value); minutes >= 5) {
            target_->sleepTimerStart(static_cast<double>(minutes) * 60.0);
        }
    } else {
        TN_LOG("app", kLogWarning, "[W] Unhandled player command: %s=%s", name.c_str(), value.c_str());
        return false;
    }
    return true;
}

// ---- play requests

bool TNDeepLinkHandler::handlePlayItem(const QueryItem& item) {
    // Expects a lowercased item. True means the name belongs to play requests, even when nothing
    // was added because the builder is missing, the kind is unknown or the count was refused;
    // false makes handlePlayRequest() try it as a setting.
    auto& builder = playlistBuilder_;
    const std::string& name = item.name;
    const std::string& value = item.value;
    // Shared by the counted kinds below, which differ in default count and builder method. A
    // refused count adds nothing.
    auto counted = [&](std::int64_t defaultCount, void (PlaylistBuilder::*add)(std::int64_t),
                       const deeplink::CountedValue& v) {
        if (v.refused) {
            TN_LOG("app", kLogWarning, "[W] Refused count in play request: %s=%s", name.c_str(), value.c_str());
            return;
        }
        if (builder) ((*builder).*add)(deeplink::effectiveCount(v, defaultCount));
    };
    if (name == "artist") {
        std::optional<std::string> artist = value == "." ? target_->currentArtistName() : std::optional(value);
        if (artist && builder) builder->addArtistNamed(*artist);
    } else if (name == "album") {
        if (builder) builder->addAlbumNamed(value);
    } else if (name == "playlist") {
        if (builder) builder->addPlaylistNamed(value);
    } else if (name == "genre") {
        if (builder) builder->addRandomSongsWithGenre(value, 50);
    } else if (name == "folder") {
        if (builder) builder->addFolderWithPath(value);
    } else if (name == "folderid") {
        if (builder) builder->addFolderWithId(value);
    } else if (name == "podcast") {
        if (builder) builder->addPodcastNamed(value);
    } else if (name == "radio") {
        if (builder) builder->addRadioNamed(value);
    } else if (name == "years") {
        if (builder) builder->addYearSpan(value);
    } else if (name == "newest") {
        auto v = deeplink::countedValue(value);
        if (v.kind == "albums") counted(5, &PlaylistBuilder::addNewestAlbums, v);
        if (v.kind == "podcasts") counted(5, &PlaylistBuilder::addNewestPodcastEpisodes, v);
    } else if (name == "favourite") {
        auto v = deeplink::countedValue(value);
        if (v.kind == "albums") counted(5, &PlaylistBuilder::addFavouriteAlbums, v);
        if (v.kind == "artists") counted(1, &PlaylistBuilder::addFavouriteArtists, v);
        if (v.kind == "songs") counted(50, &PlaylistBuilder::addFavouriteSongs, v);
        if (v.kind == "radios") counted(5, &PlaylistBuilder::addFavouriteRadioStations, v);
        if (v.kind == "playlists") counted(1, &PlaylistBuilder::addFavouritePlaylists, v);
    } else if (name == "random") {
        auto v = deeplink::countedValue(value);
        if (v.kind == "albums") counted(5, &PlaylistBuilder::addRandomAlbums, v);
        if (v.kind == "artists") counted(1, &PlaylistBuilder::addRandomArtists, v);
        if (v.kind == "songs") counted(50, &PlaylistBuilder::addRandomSongs, v);
        if (v.kind == "radios") counted(5, &PlaylistBuilder::addRandomRadioStations, v);
        if (v.kind == "playlists") counted(1, &PlaylistBuilder::addRandomPlaylists, v);
    } else if (name == "cached") {
        auto v = deeplink::countedValue(value);
        if (v.kind == "albums") counted(5, &PlaylistBuilder::addCachedAlbums, v);
        if (v.kind == "artists") counted(3, &PlaylistBuilder::addCachedArtists, v);
        if (v.kind == "songs") counted(50, &PlaylistBuilder::addCachedSongs, v);
        if (v.kind == "playlists") counted(3, &PlaylistBuilder::addCachedPlaylists, v);
    } else if (name == "morelikethis") {
        if (value != "artist" && value != "topsongs") return true;
        auto artist = target_->currentArtistName();
        if (!artist || !builder) return true;
        if (value == "artist") builder->addArtistRadioForArtistNamed(*artist);
        if (value == "topsongs") builder->addTopSongsForArtistNamed(*artist);
    } else {
        return false;
    }
    return true;
}

void TNDeepLinkHandler::handlePlayRequest(const std::vector<QueryItem>& items, LinkDone done) {
    if (items.empty()) {
        target_->play();
        if (done) done(std::nullopt);
        return;
    }
    // The build may finish later. With the wanted state at true, the check at the end of
    // handleQueuedUrls() then finds a stopped player and leaves the minimizing until playing has
    // begun.
    targetIsPlayingState_ = true;
    for (const auto& raw : items) {
        QueryItem item = lowercasedItem(raw);
        if (handlePlayItem(item)) continue;
        if (!handlePlayerSetting1(item))
            TN_LOG("app", kLogWarning, "[W] Unhandled play request: %s=%s", item.name.c_str(), item.value.c_str());
    }
    // Tested after the loop, so settings in the link take effect even without a builder.
    if (!playlistBuilder_) {
        if (done) done("there is no library to play from");
        return;
    }
    std::weak_ptr<TNDeepLinkHandler> weak = weak_from_this();
    // items is captured raw so that nothingFoundFor() can quote the sender's spelling. If the
    // handler is gone when the build ends, the result is dropped and done is not called.
    playlistBuilder_->buildWithCompletion([weak, items, done](BasePlaylist::Ptr list, const std::vector<std::string>& problems) {
        auto self = weak.lock();
        if (!self) return;
        if (!list) {
            // A server that failed is not "nothing found".
            std::string why;
            // Problems "timeout" and "no login" give "timeout; no login". They are reported only
            // when no list came.
            for (const auto& problem : problems) why += (why.empty() ? "" : "; ") + problem;
            if (done) done(why.empty() ? nothingFoundFor(items) : why);
            return;
        }
        if (self->target_->playlistDefaultRandomSetting()) {
            list->setRandom(true);
            list->selectRandomStartTrack();
        }
        self->target_->playPlaylist(list);
        if (done) done(std::nullopt);
    });
}

// ---- server requests

bool TNDeepLinkHandler::handleServerRequest(const std::vector<QueryItem>& items) {
    auto link = deeplink::serverLink(items);
    if (!link) return false;
    // Adding or switching a server waits for the owner's word.
    TN_LOG("app", kLogInfo, "server link for %s (user %s) waits for confirmation", link->host().c_str(),
           link->username.c_str());
    // Logging comes first because the move may empty the link's strings. Storing comes before the
    // handler call, so the handler can read the request.
    pendingServer_ = std::move(link);
    if (pendingServerHandler_) pendingServerHandler_();
    return true;
}

bool TNDeepLinkHandler::confirmPendingServerRequest() {
    if (!pendingServer_) return false;
    // The request is taken out before the switch, so a confirmation is used once, even if the
    // switch does not start. The reset is needed because moving the value out leaves the optional
    // engaged.
    auto link = std::move(*pendingServer_);
    pendingServer_.reset();
    auto operation = target_->switchToServer(link);
    if (!operation) return false;
    // Links that arrive during the switch wait in the queue. Ten seconds after the operation
    // completes, setEnabled(true) drops the old builder and runs them. A handler that was already
    // disabled stays so.
    if (enabled_) {
        setEnabled(false);
        std::weak_ptr<TNDeepLinkHandler> weak = weak_from_this();
        kwx_addCompletionBlock(operation, [weak] {
            platform::DispatchQueue::main().after(platform::seconds(kReenableDelay), [weak] {
                if (auto self = weak.lock()) self->setEnabled(true);
            });
        });
    }
    return true;
}

// ---- sending the app to the background after widget commands

void TNDeepLinkHandler::playerPlayingStateChanged() {
    if (enabled_) initiateMinimizeApplication();
}

bool TNDeepLinkHandler::initiateMinimizeApplication() {
    // Both conditions must hold: a widget link asked for it and the player has arrived at the
    // wanted state. Clearing the flag below lets one request minimize once.
    if (target_->isPlaying() != targetIsPlayingState_ || !minimizeOnPlayerStateChange_) return false;
    playerStateChangeTime_ = platform::Clock::monotonicNow();
    target_->minimizeApplication();
    minimizeOnPlayerStateChange_ = false;
    stopMonitoring();
    std::weak_ptr<TNDeepLinkHandler> weak = weak_from_this();
    playerStateMonitoringTimer_ =
        platform::Timer::scheduled(platform::seconds(kMonitorInterval), true, [weak](platform::Timer&) {
            if (auto self = weak.lock()) self->attemptMaintainExpectedPlayerState();
        });
    return true;
}

void TNDeepLinkHandler::attemptMaintainExpectedPlayerState() {
    if (target_->isPlaying() != targetIsPlayingState_) target_->togglePlaying();
    // The monotonic clock keeps this limit right when the system time is changed.
    if (platform::Clock::monotonicNow() - playerStateChangeTime_ > platform::seconds(kMonitorDuration)) stopMonitoring();
}

void TNDeepLinkHandler::stopMonitoring() {
    if (playerStateMonitoringTimer_) playerStateMonitoringTimer_->invalidate();
    playerStateMonitoringTimer_.reset();
}

}  // namespace tonaric
