/*
 * Lists the attributes once and expands the list into an enum, so an attribute's number is its
 * position in the table: providerId is 0, entityType 1, flags 2. Code that holds such a number
 * uses it to index the entity's attribute list, as the bookmark update does for cacheId. The order
 * of rows is therefore part of the contract, and a row put in the middle shifts the number of each
 * one after it.
 */
#pragma once
// The stored attributes of a library item, in the order of the "AudioEntity" entity of the
// library database. One table drives the entity description and the typed accessors.

#include <cstdint>

// X(attribute, Accessor, kind); kinds: String, Int16, Int32, Int64, Bool, Date.
#define TONARIC_AUDIO_ENTITY_ATTRIBUTES(X)                          \
    X(providerId, ProviderId, String)                               \
    X(entityType, EntityType, Int16)                                \
    X(flags, Flags, Int32)                                          \
    X(name, Name, String)                                           \
    X(nameForSorting, NameForSorting, String)                       \
    X(nameForIndex, NameForIndex, String)                           \
    X(artistName, ArtistName, String)                               \
    X(artistId, ArtistId, String)                                   \
    X(albumName, AlbumName, String)                                 \
    X(albumId, AlbumId, String)                                     \
    X(folderId, FolderId, String)                                   \
    X(musicFolderId, MusicFolderId, String)                         \
    X(genre, Genre, String)                                         \
    X(year, Year, Int16)                                            \
    X(trackNo, TrackNo, Int32)                                      \
    X(discNumber, DiscNumber, Int16)                                \
    X(duration, Duration, Int32)                                    \
    X(bitrate, Bitrate, Int16)                                      \
    X(suffix, Suffix, String)                                       \
    X(rawAudioContentType, RawAudioContentType, String)             \
    X(originalSize, OriginalSize, Int64)                            \
    X(relativePath, RelativePath, String)                           \
    X(mediaType, MediaType, String)                                 \
    X(coverArt, CoverArt, String)                                   \
    X(coverArtUrl, CoverArtUrl, String)                             \
    X(comment, Comment, String)                                     \
    X(childCount, ChildCount, Int32)                                \
    X(childIdsCSV, ChildIdsCSV, String)                             \
    X(createdTime, CreatedTime, Date)                               \
    X(changedTime, ChangedTime, Date)                               \
    X(publishDate, PublishDate, Date)                               \
    X(starredDate, StarredDate, Date)                               \
    X(playCount, PlayCount, Int32)                                  \
    X(playbackPosition, PlaybackPosition, Int32)                    \
    X(status, Status, String)                                       \
    X(serverSideActionNeeded, ServerSideActionNeeded, Bool)         \
    X(streamId, StreamId, String)                                   \
    X(streamUrl, StreamUrl, String)                                 \
    X(homePageUrl, HomePageUrl, String)                             \
    X(podcastFeedUrl, PodcastFeedUrl, String)                       \
    X(lyrics, Lyrics, String)                                       \
    X(cacheId, CacheId, String)                                     \
    X(cacheRequestPriority, CacheRequestPriority, Int64)            \
    X(offlineAvailabilityCount, OfflineAvailabilityCount, Int32)    \
    X(cacheConsistencyCheckTimestamp, CacheConsistencyCheckTimestamp, Date) \
    X(fullyLoaded, FullyLoaded, Bool)                               \
    X(isPlaying, IsPlaying, Bool)

namespace tonaric {

// The numbers are given by position alone, with none written out. The last name, count_, is no
// attribute: it comes after the rows and so equals their number, 47 here, with cacheId at 41. The
// one-byte base leaves room for values up to 255.
enum class AudioEntityAttribute : std::uint8_t {
// Takes just the attribute name from a row and ignores the accessor name and the kind. The macro
// is undefined straight after use, so another expansion of the table can define its own.
#define TONARIC_X(attr, Acc, kind) attr,
    TONARIC_AUDIO_ENTITY_ATTRIBUTES(TONARIC_X)
#undef TONARIC_X
    count_
};

}  // namespace tonaric
