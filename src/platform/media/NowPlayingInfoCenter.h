#pragma once
// The system's now-playing information centre: one dictionary of what plays (title, artist,
// duration, elapsed time, rate, queue position, artwork) that lock screens, desktop widgets
// and media keys read. Here it keeps the dictionary in process and tells its listeners (a
// desktop bridge, tests) about every publication.
//
// Threads: main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "platform/foundation/Value.h"

namespace platform::media {

// Keys of the now-playing dictionary.
inline constexpr const char* kTitle = "MPMediaItemPropertyTitle";
inline constexpr const char* kPlaybackDuration = "MPMediaItemPropertyPlaybackDuration";
inline constexpr const char* kAlbumTitle = "MPMediaItemPropertyAlbumTitle";
inline constexpr const char* kAlbumTrackCount = "MPMediaItemPropertyAlbumTrackCount";
inline constexpr const char* kArtist = "MPMediaItemPropertyArtist";
inline constexpr const char* kAlbumArtist = "MPMediaItemPropertyAlbumArtist";
inline constexpr const char* kGenre = "MPMediaItemPropertyGenre";
inline constexpr const char* kAlbumTrackNumber = "MPMediaItemPropertyAlbumTrackNumber";
inline constexpr const char* kIsLiveStream = "MPNowPlayingInfoPropertyIsLiveStream";
inline constexpr const char* kMediaType = "MPNowPlayingInfoPropertyMediaType";
inline constexpr const char* kPlaybackQueueIndex = "MPNowPlayingInfoPropertyPlaybackQueueIndex";
inline constexpr const char* kPlaybackQueueCount = "MPNowPlayingInfoPropertyPlaybackQueueCount";
inline constexpr const char* kPlaybackRate = "MPNowPlayingInfoPropertyPlaybackRate";
inline constexpr const char* kElapsedPlaybackTime = "MPNowPlayingInfoPropertyElapsedPlaybackTime";
inline constexpr const char* kArtwork = "MPMediaItemPropertyArtwork";

class NowPlayingInfoCenter {
public:
    using Listener = std::function<void(const std::optional<Value>& info)>;

    static NowPlayingInfoCenter& defaultCenter();

    // Nothing clears what is shown.
    void setNowPlayingInfo(std::optional<Value> info);
    const std::optional<Value>& nowPlayingInfo() const { return info_; }
    std::uint64_t publicationCount() const { return publications_; }

    std::uint64_t addListener(Listener listener);
    void removeListener(std::uint64_t token);

private:
    std::optional<Value> info_;
    std::uint64_t publications_ = 0;
    std::uint64_t nextToken_ = 1;
    std::map<std::uint64_t, Listener> listeners_;
};

}  // namespace platform::media
