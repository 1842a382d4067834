/*
 * Takes one snapshot of a player per call and fans it out to the system's now-playing information,
 * the widget, the remote commands and the playing marks on library items. Covers take a second
 * path: they arrive later, through the observed "artwork" key, and go to the widget alone. The
 * widget, track and source are held weakly, so each is locked before use.
 */
#include "AudioPlayback/NowPlaying/NowPlayingController.h"

#include <algorithm>

namespace tonaric {

namespace {

// The track with all its ancestors, plus the source when there is one.
std::vector<AudioEntity::Ptr> markedSet(const AudioEntity::Ptr& track, const AudioEntity::Ptr& source) {
    std::vector<AudioEntity::Ptr> out;
    if (track) out = track->recursiveParentList(true);
    if (source && std::find(out.begin(), out.end(), source) == out.end()) out.push_back(source);
    return out;
}

bool contains(const std::vector<AudioEntity::Ptr>& set, const AudioEntity::Ptr& item) {
    return std::find(set.begin(), set.end(), item) != set.end();
}

}  // namespace

NowPlayingController::NowPlayingController(std::shared_ptr<NowPlayingInfo> info, RemoteCommandsManager& commands)
    : info_(std::move(info)), commands_(commands) {
    // The callback captures this, so the observation must not outlive the controller;
    // artworkToken_ is the handle to it.
    artworkToken_ = info_->observe("artwork", [this](const platform::ObservedChange&) { updateWidgetNowPlayingArtwork(); });
}

NowPlayingController::~NowPlayingController() = default;

void NowPlayingController::updateFromAudioPlayer(const std::shared_ptr<ControlledPlayer>& player,
                                                 const AudioEntity::Ptr& currentTrack, double progress, bool isPlaying) {
    auto list = player ? player->playlist() : nullptr;
    const std::uint64_t count = list ? list->count() : 0;
    const std::uint64_t index = list ? list->currentIndex() : 0;
    std::optional<std::string> streamTitle;
    if (player) {
        auto t = player->streamTitle();
        // An empty title becomes no title, so that "nothing to show" has one form and
        // NowPlayingInfo does not take it for a title change.
        if (!t.empty()) streamTitle = std::move(t);
    }
    info_->updateWithAudioEntity(currentTrack, progress, isPlaying, streamTitle, index, count,
                                 player ? player->playbackRate() : 1.0f);
    if (auto widget = widget_.lock()) widget->updateNowPlayingWidget(player, currentTrack, progress, isPlaying);
    commands_.updateWithStatusFromAudioPlayer(player);
    updateNowPlayingItemsFromTrack(currentTrack, list ? list->playlistSource() : nullptr);
}

void NowPlayingController::updateNowPlayingItemsFromTrack(const AudioEntity::Ptr& track,
                                                          const AudioEntity::Ptr& playlistSource) {
    // The old set must be gathered before track_ and source_ are overwritten. Going from track A
    // to track B of the same album writes true to B and false to A; the album is in both sets and
    // is not touched.
    auto oldSet = markedSet(track_.lock(), source_.lock());
    auto newSet = markedSet(track, playlistSource);
    track_ = track;
    source_ = playlistSource;
    for (const auto& item : newSet)
        if (!contains(oldSet, item)) item->setIsPlayingValue(true);
    for (const auto& item : oldSet)
        if (!contains(newSet, item)) item->setIsPlayingValue(false);
}

void NowPlayingController::updateWidgetNowPlayingArtwork() {
    if (auto widget = widget_.lock()) widget->updateNowPlayingImage(info_->artwork(), info_->audioEntity());
}

}  // namespace tonaric
