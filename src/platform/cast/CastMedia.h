#pragma once
// The media records of the Cast media namespace, their JSON forms, and the numbers the
// program uses for the protocol's text values.
//
//   player state: 0 unknown, 1 idle, 2 playing, 3 paused, 4 buffering, 5 loading
//   repeat mode:  0 not given, 1 off, 2 one item, 3 all, 4 all shuffled
//   stream type:  0 none, 1 buffered, 2 live
//
// Threads: plain values; any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::cast {

inline constexpr const char* kCastNamespaceConnection = "urn:x-cast:com.google.cast.tp.connection";
inline constexpr const char* kCastNamespaceHeartbeat = "urn:x-cast:com.google.cast.tp.heartbeat";
inline constexpr const char* kCastNamespaceReceiver = "urn:x-cast:com.google.cast.receiver";
inline constexpr const char* kCastNamespaceMedia = "urn:x-cast:com.google.cast.media";
inline constexpr const char* kCastReceiverDestination = "receiver-0";

enum CastPlayerState : std::int64_t {
    kCastPlayerStateUnknown = 0,
    kCastPlayerStateIdle = 1,
    kCastPlayerStatePlaying = 2,
    kCastPlayerStatePaused = 3,
    kCastPlayerStateBuffering = 4,
    kCastPlayerStateLoading = 5,
};

enum CastRepeatMode : std::int64_t {
    kCastRepeatModeUnchanged = 0,
    kCastRepeatModeOff = 1,
    kCastRepeatModeSingle = 2,
    kCastRepeatModeAll = 3,
    kCastRepeatModeAllAndShuffle = 4,
};

enum CastStreamType : std::int64_t { kCastStreamTypeNone = 0, kCastStreamTypeBuffered = 1, kCastStreamTypeLive = 2 };

inline constexpr std::int64_t kCastMetadataTypeMusicTrack = 3;

// Text to number and back; text the program does not know maps to 0 (unknown / not given).
std::int64_t castPlayerStateFromText(const std::string& text);
std::int64_t castRepeatModeFromText(const std::string& text);
const char* castRepeatModeText(std::int64_t mode);  // nullptr for 0 and unknown numbers
std::int64_t castStreamTypeFromText(const std::string& text);
const char* castStreamTypeText(std::int64_t type);

struct CastImage {
    std::string url;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const CastImage&) const = default;
};

struct CastMediaMetadata {
    std::int64_t metadataType = kCastMetadataTypeMusicTrack;
    std::map<std::string, std::string> strings;  // "title", "artist", "albumName", ...
    std::vector<CastImage> images;
    bool operator==(const CastMediaMetadata&) const = default;
};

struct CastMediaInformation {
    std::string contentId;
    std::int64_t streamType = kCastStreamTypeBuffered;
    std::string contentType;
    CastMediaMetadata metadata;
    double duration = 0;  // seconds; 0 unknown
    bool operator==(const CastMediaInformation&) const = default;
};

struct CastQueueItem {
    std::int64_t itemId = 0;  // 0 until the receiver assigned one
    CastMediaInformation media;
    bool autoplay = true;
    double startTime = 0;
    double preloadTime = 0;
    bool operator==(const CastQueueItem&) const = default;
};

struct CastMediaStatus {
    std::int64_t mediaSessionId = 0;
    std::int64_t playerState = kCastPlayerStateUnknown;
    double streamPosition = 0;
    std::int64_t queueRepeatMode = kCastRepeatModeUnchanged;
    std::int64_t currentItemId = 0;
    std::optional<CastMediaInformation> mediaInformation;
    std::optional<CastQueueItem> currentQueueItem;
};

Value castMediaInformationToValue(const CastMediaInformation& media);
CastMediaInformation castMediaInformationFromValue(const Value& value);
Value castQueueItemToValue(const CastQueueItem& item);
CastQueueItem castQueueItemFromValue(const Value& value);
// One entry of a MEDIA_STATUS "status" array.
CastMediaStatus castMediaStatusFromValue(const Value& value);

}  // namespace platform::cast
