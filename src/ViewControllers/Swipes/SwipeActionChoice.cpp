/*
 * Picks a list of actions by item type, fills some places according to the facts, and ends with
 * one filter through swipeActionAvailable(). The cases can therefore name downloads without
 * checking for offline themselves, but the server-backed top songs and radio are tested where they
 * are added.
 */
#include "ViewControllers/Swipes/SwipeActionChoice.h"

#include "Model/objects/AudioEntityType.h"

namespace tonaric {

SwipeActionKind playOrResume(const SwipeActionFacts& f) {
    // Tested before the resume point, so a playing item that also has one still gets Play.
    if (f.playing) return SwipeActionKind::Play;
    return f.hasResumePoint ? SwipeActionKind::Resume : SwipeActionKind::Play;
}

bool swipeActionAvailable(SwipeActionKind kind, const SwipeActionFacts& f) {
    if (kind == SwipeActionKind::Download || kind == SwipeActionKind::ServerDownload) return !f.offline;
    return true;
}

std::vector<SwipeActionKind> swipeActionsForEntityType(std::int32_t type, const SwipeActionFacts& f) {
    using K = SwipeActionKind;
    std::vector<K> kinds;
    auto optionalStar = [&] {
        if (f.enhancedStarring) kinds.push_back(K::Star);
    };
    switch (type) {
        case AudioEntityTypeArtist:
            // The second place is never empty: Play fills it when top songs cannot be had.
            kinds = {K::Star, f.topSongs && !f.offline ? K::TopSongs : K::Play};
            if (f.similarSongs && !f.offline) kinds.push_back(K::Radio);
            break;
        case AudioEntityTypeAlbum:
            kinds = {K::Star, K::Download, f.audioBook ? playOrResume(f) : K::Play};
            break;
        case AudioEntityTypeTrack:
        case AudioEntityTypeSymlink:
            kinds = {K::Star, K::Download, K::Queue};
            break;
        case AudioEntityTypeFolder:
            kinds = {K::Star, K::Play};
            if (f.similarSongs && !f.offline) kinds.push_back(K::Radio);
            break;
        case AudioEntityTypePlaylist:
            // Both lists have three entries; Star in front takes the place of Queue at the end.
            if (f.enhancedStarring)
                kinds = {K::Star, K::Download, K::Play};
            else
                kinds = {K::Download, K::Play, K::Queue};
            break;
        case AudioEntityTypeGenre:
            optionalStar();
            kinds.push_back(K::Play);
            break;
        case AudioEntityTypePodcast:
            optionalStar();
            kinds.push_back(K::Download);
            kinds.push_back(playOrResume(f));
            break;
        case AudioEntityTypePodcastEpisode:
            // Without the podcast role such an episode offers nothing, since the list stays empty.
            if (f.serverSideActionNeeded) {
                if (f.podcastRole) kinds.push_back(K::ServerDownload);
            } else {
                optionalStar();
                kinds.push_back(K::Download);
                kinds.push_back(playOrResume(f));
            }
            break;
        case AudioEntityTypeBookmark:
            kinds = {K::Resume, K::DeleteBookmark};
            break;
        case AudioEntityTypeRadioStation:
            optionalStar();
            kinds.push_back(K::Play);
            kinds.push_back(K::Queue);
            break;
        default:
            break;
    }
    // Keeps the order of what remains: offline, an ordinary album goes from Star, Download, Play
    // to Star, Play.
    std::erase_if(kinds, [&](K k) { return !swipeActionAvailable(k, f); });
    return kinds;
}

}  // namespace tonaric
